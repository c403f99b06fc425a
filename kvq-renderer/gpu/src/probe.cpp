/*
 * Projects the six faces of a cube map onto nine spherical-harmonic coefficients per colour on the
 * GPU. create_probe_sh builds the pipelines and buffers. run_probe_sh then records one compute
 * pass per call, in which sh_partial writes nine sums for each face and sh_final adds them up,
 * normalises them and blends them into a state kept between calls. That state is copied into the
 * uniform buffer that holds the result.
 */
#include "kvq_renderer/probe.hpp"

#include <string>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/prof.hpp"

namespace kvq_renderer::probe {

namespace {

constexpr std::string_view kPi = R"(
const PI: f32 = 3.14159265;
)";

// Each of the 16 by 16 invocations handles one cell of a face, 0.125 wide in the -1 to 1 plane,
// and averages 16 taps in it. The weight is the cell's solid angle, which shrinks towards the
// corners. The reduction halves 256 values eight times until sums[0] holds the total; the barriers
// keep a step from reading sums that the last one hasn't written yet. partial has 6 * 9 = 54
// entries; state has nine coefficients and, at index 9, a flag set to 1 once they are filled.
constexpr std::string_view kProbeText = R"(
@group(0) @binding(0) var t_faces: texture_2d_array<f32>;
@group(0) @binding(1) var<storage, read_write> partial: array<vec4<f32>, 54>;
@group(0) @binding(2) var<storage, read_write> state: array<vec4<f32>, 10>;
@group(0) @binding(3) var<uniform> p: vec4<f32>;

const LOBE_L0: f32 = PI;
const LOBE_L1: f32 = 2.0943951;
const LOBE_L2: f32 = 0.78539816;
const UPPER_Y1: f32 = 0.244301;
const MIN_LUM: f32 = 0.002;
const CELLS: u32 = 16u;
const TAPS: u32 = 4u;
const TAP_CENTRE: f32 = 1.5;
const TAP_COUNT: f32 = 16.0;
const REDUCE_HALF: u32 = 128u;
const SOLID_ANGLE_POW: f32 = 1.5;

var<workgroup> sums: array<vec3<f32>, 256>;

fn basis(d: vec3<f32>, k: u32) -> f32 {
  switch k {
    case 0u: { return SH_Y00; }
    case 1u: { return SH_Y1 * d.y; }
    case 2u: { return SH_Y1 * d.z; }
    case 3u: { return SH_Y1 * d.x; }
    case 4u: { return SH_Y2 * d.x * d.y; }
    case 5u: { return SH_Y2 * d.y * d.z; }
    case 6u: { return SH_Y20 * (3.0 * d.z * d.z - 1.0); }
    case 7u: { return SH_Y2 * d.x * d.z; }
    default: { return SH_Y22 * (d.x * d.x - d.y * d.y); }
  }
}

@compute @workgroup_size(16, 16)
fn sh_partial(@builtin(workgroup_id) wg: vec3<u32>, @builtin(local_invocation_id) lid: vec3<u32>,
              @builtin(local_invocation_index) tid: u32) {
  let face = i32(wg.x);
  let fwd = face_fwd(face);
  let up = face_up(face);
  let right = cross(up, fwd);
  let cw = 2.0 / f32(CELLS);
  let a0 = (f32(lid.x) + 0.5) * cw - 1.0;
  let b0 = (f32(lid.y) + 0.5) * cw - 1.0;
  let size = p.x;
  let k = p.y;
  let last = i32(size) - 1;
  var c = vec3<f32>(0.0);
  for (var ty = 0u; ty < TAPS; ty = ty + 1u) {
    for (var tx = 0u; tx < TAPS; tx = tx + 1u) {
      let a = a0 + (f32(tx) - TAP_CENTRE) * cw * 0.25;
      let b = b0 + (f32(ty) - TAP_CENTRE) * cw * 0.25;
      let px = clamp(vec2<i32>(i32(floor((0.5 + 0.5 * a * k) * size)), i32(floor((0.5 - 0.5 * b * k) * size))),
                     vec2<i32>(0), vec2<i32>(last));
      // Radiance above 1 (the sun, lamps) counts as white.
      c = c + min(textureLoad(t_faces, px, face, 0).rgb, vec3<f32>(1.0));
    }
  }
  c = c / TAP_COUNT;
  let d = normalize(fwd + a0 * right + b0 * up);
  let w = cw * cw / pow(1.0 + a0 * a0 + b0 * b0, SOLID_ANGLE_POW);
  for (var i = 0u; i < 9u; i = i + 1u) {
    sums[tid] = c * basis(d, i) * w;
    workgroupBarrier();
    for (var s = REDUCE_HALF; s > 0u; s = s >> 1u) {
      if (tid < s) {
        sums[tid] = sums[tid] + sums[tid + s];
      }
      workgroupBarrier();
    }
    if (tid == 0u) {
      partial[u32(face) * 9u + i] = vec4<f32>(sums[0], 0.0);
    }
    workgroupBarrier();
  }
}

@compute @workgroup_size(1)
fn sh_final() {
  var e: array<vec3<f32>, 9>;
  for (var i = 0u; i < 9u; i = i + 1u) {
    var l = vec3<f32>(0.0);
    for (var f = 0u; f < 6u; f = f + 1u) {
      l = l + partial[f * 9u + i].xyz;
    }
    var lobe = LOBE_L2;
    if (i == 0u) {
      lobe = LOBE_L0;
    } else if (i < 4u) {
      lobe = LOBE_L1;
    }
    e[i] = l * lobe;
  }
  // The band-2 terms integrate to 0 over the upper hemisphere.
  let mean = e[0] * SH_Y00 + e[1] * UPPER_Y1;
  let lum = dot(mean, LUMA);
  var o: array<vec3<f32>, 9>;
  if (lum > MIN_LUM) {
    for (var i = 0u; i < 9u; i = i + 1u) {
      o[i] = e[i] / lum;
    }
  } else {
    // A black map: the flat probe, irradiance 1 everywhere.
    for (var i = 1u; i < 9u; i = i + 1u) {
      o[i] = vec3<f32>(0.0);
    }
    o[0] = vec3<f32>(1.0 / SH_Y00);
  }
  let first = state[9].x < 0.5 || p.w > 0.5;
  for (var i = 0u; i < 9u; i = i + 1u) {
    var prev = state[i].xyz;
    if (first) {
      prev = o[i];
    }
    state[i] = vec4<f32>(mix(prev, o[i], p.z), 0.0);
  }
  state[9] = vec4<f32>(1.0, 0.0, 0.0, 0.0);
}
)";

layer::ComputePipeline compute_pipeline(const layer::Device& device, const ProbeSh& p, const char* entry) {
  auto pipeline = device.create_compute_pipeline({entry, p.module, entry}, p.pipeline_layout);
  if (!pipeline) kvq_base::panic(std::string("probe pipeline ") + entry + ": " + pipeline.error().text);
  return std::move(*pipeline);
}

}  // namespace

ProbeSh create_probe_sh(const layer::Device& device) {
  ProbeSh p;
  const std::string wgsl = std::string(gpu::classes::sh_basis_wgsl()) + gpu::classes::faces_wgsl() +
                           std::string(kPi) + std::string(kProbeText);
  auto module = device.create_shader_module("probe", wgsl);
  if (!module) kvq_base::panic("probe shader: " + module.error().text);
  p.module = std::move(*module);
  namespace stage = layer::shader_stage;
  layer::BindGroupLayoutEntry entries[4];
  entries[0].binding = 0;
  entries[0].visibility = stage::kCompute;
  entries[0].type = layer::BindingType::Texture;
  // The shader reads the faces with textureLoad and no sampler, so their format needn't be
  // filterable.
  entries[0].sample = layer::SampleType::UnfilterableFloat;
  entries[0].view = layer::ViewDimension::D2Array;
  for (std::uint32_t b = 1; b <= 3; ++b) {
    entries[b].binding = b;
    entries[b].visibility = stage::kCompute;
    entries[b].type = b == 3 ? layer::BindingType::UniformBuffer : layer::BindingType::StorageBuffer;
  }
  p.layout = device.create_bind_group_layout("probe", entries);
  p.pipeline_layout = gfx::make_pipeline_layout(device, "probe", std::span(&p.layout, 1));
  p.partial_pipeline = compute_pipeline(device, p, "sh_partial");
  p.final_pipeline = compute_pipeline(device, p, "sh_final");
  namespace bu = layer::buffer_usage;
  // Only the two shaders touch the partial sums, so storage use is enough. The state also needs
  // kCopySrc for the copy that ends run_probe_sh.
  p.partial = device.create_buffer({"probe partial", kPartialBytes, bu::kStorage});
  p.state = device.create_buffer({"probe state", kStateBytes, bu::kStorage | bu::kCopySrc});
  p.params.buffer = device.create_buffer({"probe params", kParamsBytes, bu::kUniform | bu::kCopyDst});
  p.sh = device.create_buffer({"probe sh", kShBytes, bu::kUniform | bu::kCopyDst});
  return p;
}

void run_probe_sh(ProbeSh& p, const layer::Device& device, gpu::belt::StagingBelt& belt,
                  layer::CommandEncoder& encoder, const layer::TextureView& faces, std::uint32_t face_size,
                  float blend) {
  // The order matches the shader's p: x is the face size, y the projection scale, z the blend and
  // w the restart flag. With w at 1 the old state is ignored and the new result is stored
  // unblended.
  const std::array<float, 4> params{static_cast<float>(face_size), kFaceProjection, blend, p.first_run ? 1.0f : 0.0f};
  static_assert(sizeof(params) == kParamsBytes);
  (void)gfx::write_if_changed(p.params, belt, encoder, params);
  // Cleared only after params took its value, so a set flag is sent as 1 once.
  p.first_run = false;
  p.computed = true;
  // The three buffers are made once in create_probe_sh; the faces view is the one entry a caller
  // can change, so the group is looked up by it.
  const layer::BindGroup& group = p.group.get_or_build(faces, [&] {
    const layer::BindGroupEntry entries[4] = {{0, {}, 0, 0, faces, {}},
                                              {1, p.partial, 0, 0, {}, {}},
                                              {2, p.state, 0, 0, {}, {}},
                                              {3, p.params.buffer, 0, 0, {}, {}}};
    return device.create_bind_group("probe", p.layout, entries);
  });
  auto pass = encoder.begin_compute_pass("probe", gpu::prof::prof_mark("E16 probe SH compute"));
  pass.set_bind_group(0, group);
  pass.set_pipeline(p.partial_pipeline);
  // One workgroup per face: wg.x runs from 0 to 5 and picks the face.
  pass.dispatch(6);
  pass.set_pipeline(p.final_pipeline);
  // Runs second because it needs the sums of all six faces. It scales each band for
  // cosine-weighted irradiance, then divides by the mean luminance over the upper hemisphere, so
  // overall brightness drops out and colour and direction remain. A mean of 0.002 or less yields
  // the flat probe instead of a division by nearly zero.
  pass.dispatch(1);
  pass.end();
  // Recorded after pass.end(), as an encoder takes no copies while a pass is open. Offset 0 is
  // where the coefficients start.
  encoder.copy_buffer_to_buffer(p.state, 0, p.sh, 0, kShBytes);
}

}  // namespace kvq_renderer::probe
