/*
 * Filters a cube, stored as six layers of a texture array, into mips 1 to kFilteredMips, each read
 * from the mip before it. A pass call refreshes the uniform slots if face size or projection
 * changed, finds or builds the cube's views and bind groups, then draws one triangle per selected
 * face and mip. The slot number (m - 1) * 6 + f picks the parameter block and the target view
 * alike, so both must keep the same layout. Since mip m samples mip m - 1, the draws must go in
 * rising mip order.
 */
#include "kvq_renderer/coat.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/classes.hpp"

namespace kvq_renderer::coat {

namespace {

constexpr std::string_view kCoatText = R"(
@group(0) @binding(0) var src: texture_2d_array<f32>;
@group(0) @binding(1) var smp: sampler;
struct Params {
  a: vec4<f32>,
  b: vec4<f32>,
};
@group(0) @binding(2) var<uniform> p: Params;

const GAMMA: f32 = 2.2;
const HASH_FACE_SHIFT: f32 = 17.0;
const HASH_SHIFT_Y: f32 = 3.0;
const INV_2_POW_32: f32 = 2.3283064365386963e-10;
const HELPER_TURN: f32 = 0.99;
const TAP_MAX: f32 = 60.0;
const MIN_DIV: f32 = 0.0001;

fn radical_inverse(i: u32) -> f32 {
  var b = (i << 16u) | (i >> 16u);
  b = ((b & 0x55555555u) << 1u) | ((b & 0xAAAAAAAAu) >> 1u);
  b = ((b & 0x33333333u) << 2u) | ((b & 0xCCCCCCCCu) >> 2u);
  b = ((b & 0x0F0F0F0Fu) << 4u) | ((b & 0xF0F0F0F0u) >> 4u);
  b = ((b & 0x00FF00FFu) << 8u) | ((b & 0xFF00FF00u) >> 8u);
  return f32(b) * INV_2_POW_32;
}

// The face pick and projection of the scene shader's reflection lookup.
fn cube_sample(d: vec3<f32>) -> vec4<f32> {
  let f = face_of(d);
  let fwd = face_fwd(f);
  let up = face_up(f);
  let right = cross(up, fwd);
  let z = max(dot(d, fwd), 0.0001);
  let u = 0.5 + 0.5 * dot(d, right) / z * p.a.w;
  let v = 0.5 - 0.5 * dot(d, up) / z * p.a.w;
  return textureSampleLevel(src, smp, vec2<f32>(u, v), f, 0.0);
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let face = i32(p.a.x + 0.5);
  let size = p.a.y;
  let alpha = p.a.z;
  let tan_half = 1.0 / p.a.w;
  let su = pos.x / size;
  let sv = pos.y / size;
  let fwd = face_fwd(face);
  let up = face_up(face);
  let right = cross(up, fwd);
  let n = normalize(fwd + right * ((2.0 * su - 1.0) * tan_half) + up * ((1.0 - 2.0 * sv) * tan_half));
  // No seam at the poles: the helper turns before it meets the normal.
  var helper = vec3<f32>(0.0, 1.0, 0.0);
  if (abs(n.y) > HELPER_TURN) {
    helper = vec3<f32>(1.0, 0.0, 0.0);
  }
  let t1 = normalize(cross(helper, n));
  let t2 = cross(n, t1);
  let rot = ign(pos.xy + vec2<f32>(f32(face) * HASH_FACE_SHIFT, HASH_SHIFT_Y)) * TAU;
  let count = u32(p.b.x + 0.5);
  let a2 = alpha * alpha;
  var colour = vec3<f32>(0.0);
  var mask = 0.0;
  var weight = 0.0;
  for (var i = 0u; i < count; i = i + 1u) {
    let xi = vec2<f32>((f32(i) + 0.5) / f32(count), radical_inverse(i));
    let phi = TAU * xi.x + rot;
    let cos_t = sqrt((1.0 - xi.y) / (1.0 + (a2 - 1.0) * xi.y));
    let sin_t = sqrt(max(1.0 - cos_t * cos_t, 0.0));
    let h = normalize(t1 * (sin_t * cos(phi)) + t2 * (sin_t * sin(phi)) + n * cos_t);
    let l = 2.0 * dot(n, h) * h - n;
    let nl = dot(n, l);
    if (nl > 0.0) {
      let s = cube_sample(l);
      let c = min(max(s.rgb, vec3<f32>(0.0)), vec3<f32>(TAP_MAX));
      mask = mask + s.a * nl;
      colour = colour + pow(c, vec3<f32>(GAMMA)) * nl;
      weight = weight + nl;
    }
  }
  let w = max(weight, MIN_DIV);
  return vec4<f32>(pow(colour / w, vec3<f32>(1.0 / GAMMA)), mask / w);
}
)";

// The lambda describes the pipeline for one target format. Blending is off and all channels are
// written, so a draw replaces both colour and mask. A creation failure panics, as the pass has no
// way to report it.
const layer::RenderPipeline& pipeline_for(CoatPrefilter& coat, const layer::Device& device,
                                          layer::TextureFormat format) {
  return gfx::pipeline_for(coat.pipelines, gfx::FormatKey{format}, [&] {
    layer::RenderPipelineDesc desc;
    desc.label = "coat prefilter";
    desc.module = coat.module;
    desc.vertex_entry = "vs";
    desc.fragment_entry = "fs";
    desc.layout = coat.pipeline_layout;
    desc.targets = {layer::ColourTargetDesc{format, std::nullopt, layer::kColourWriteAll}};
    auto pipeline = device.create_render_pipeline(desc);
    if (!pipeline) kvq_base::panic("coat prefilter pipeline: " + pipeline.error().text);
    return std::move(*pipeline);
  });
}

// The returned reference points into coat.cubes, so use it before the next call, which may erase
// or add records.
const CubeRecord& record_for(CoatPrefilter& coat, const layer::Device& device, const CubeInputs& in) {
  // A rebuilt cube replaces the old one's records.
  std::erase_if(coat.cubes, [&](const CubeRecord& r) { return !gfx::same_resource(r.cube, in.cube); });
  // After the erase above, the records left belong to this cube, so the base layer alone tells
  // them apart.
  for (const auto& r : coat.cubes) {
    if (r.base_layer == in.base_layer) return r;
  }
  CubeRecord r;
  r.cube = in.cube;
  r.base_layer = in.base_layer;
  for (std::uint32_t m = 0; m < kFilteredMips; ++m) {
    // sources[m] shows mip m as a six-layer array and serves the draws into mip m + 1. The buffer
    // range covers one slot; the dynamic offset moves it to the right one.
    const layer::BindGroupEntry entries[3] = {{0, {}, 0, 0, in.cube.create_mip_array_view(m, in.base_layer, 6), {}},
                                              {1, {}, 0, 0, {}, coat.sampler},
                                              {2, coat.params, 0, kParamsBytes, {}, {}}};
    r.sources[m] = device.create_bind_group("coat prefilter", coat.layout, entries);
  }
  // Targets start at mip 1 because mip 0 is the input. Mip 2, face 3 lands at index 9.
  for (std::uint32_t m = 1; m <= kFilteredMips; ++m) {
    for (std::uint32_t f = 0; f < 6; ++f) r.targets[(m - 1) * 6 + f] = in.cube.create_mip_layer_view(m, in.base_layer + f);
  }
  coat.cubes.push_back(std::move(r));
  return coat.cubes.back();
}

}  // namespace

float lobe_width(std::uint32_t mip) {
  const float r = kMipFilters[mip - 1].roughness;
  const float prev = mip > 1 ? kMipFilters[mip - 2].roughness : 0.0f;
  return std::sqrt(std::max(r * r - prev * prev, 1e-6f));
}

// Shifting a 32-bit value by 32 or more is undefined, hence the test. The size stops at 1: a 256
// face has 32 texels a side at mip 3 and 1 from mip 8 on.
std::uint32_t mip_size(std::uint32_t face_size, std::uint32_t mip) {
  return std::max<std::uint32_t>(mip < 32 ? face_size >> mip : 0, 1);
}

// A slot needs 32 bytes for its eight floats. Alignments are powers of two, so the larger of the
// two values is also a valid dynamic offset step.
std::uint64_t param_stride(std::uint32_t min_alignment) { return std::max<std::uint64_t>(min_alignment, 32); }

std::vector<std::uint8_t> param_bytes(std::uint64_t stride, std::uint32_t face_size, float projection) {
  std::vector<std::uint8_t> bytes(kParamSlots * stride);
  for (std::uint32_t m = 1; m <= kFilteredMips; ++m) {
    for (std::uint32_t f = 0; f < 6; ++f) {
      // The order must match Params in the shader: a.xyzw, then b.x and three unused floats.
      const float slot[8] = {static_cast<float>(f),
                             static_cast<float>(mip_size(face_size, m)),
                             lobe_width(m),
                             projection,
                             static_cast<float>(kMipFilters[m - 1].samples),
                             0.0f,
                             0.0f,
                             0.0f};
      // With a stride of 256, mip 2 and face 1 make slot 7, at byte 1792. kParamSlots must cover
      // kFilteredMips * 6 slots or this writes past the buffer.
      std::memcpy(bytes.data() + ((m - 1) * 6 + f) * stride, slot, sizeof slot);
    }
  }
  return bytes;
}

CoatPrefilter create_coat_prefilter(const layer::Device& device) {
  CoatPrefilter c;
  const std::string wgsl = gpu::classes::fullscreen_noise_wgsl() + gpu::classes::faces_wgsl() + std::string(kCoatText);
  auto module = device.create_shader_module("coat prefilter", wgsl);
  if (!module) kvq_base::panic("coat prefilter shader: " + module.error().text);
  c.module = std::move(*module);
  namespace stage = layer::shader_stage;
  // Binding numbers and types mirror the declarations in kCoatText. The dynamic offset lets one
  // bind group serve the six faces of a mip.
  layer::BindGroupLayoutEntry entries[3];
  entries[0].binding = 0;
  entries[0].visibility = stage::kFragment;
  entries[0].type = layer::BindingType::Texture;
  entries[0].view = layer::ViewDimension::D2Array;
  entries[1].binding = 1;
  entries[1].visibility = stage::kFragment;
  entries[1].type = layer::BindingType::Sampler;
  entries[2].binding = 2;
  entries[2].visibility = stage::kFragment;
  entries[2].type = layer::BindingType::UniformBuffer;
  entries[2].min_binding_size = kParamsBytes;
  entries[2].dynamic_offset = true;
  c.layout = device.create_bind_group_layout("coat prefilter", entries);
  c.pipeline_layout = gfx::make_pipeline_layout(device, "coat prefilter", std::span(&c.layout, 1));
  layer::SamplerDesc s;
  s.label = "coat prefilter";
  s.mag = layer::FilterMode::Linear;
  s.min = layer::FilterMode::Linear;
  // The shader asks for level 0 explicitly, so no blending between mips is wanted.
  s.mipmap = layer::FilterMode::Nearest;
  s.lod_min = 0.0f;
  s.lod_max = 32.0f;
  c.sampler = device.create_sampler(s);
  c.stride = param_stride(device.min_uniform_offset_alignment());
  namespace bu = layer::buffer_usage;
  c.params = device.create_buffer({"coat prefilter params", kParamSlots * c.stride, bu::kUniform | bu::kCopyDst});
  return c;
}

// Bit f of in.mask selects face f; unselected faces keep their contents, and a mask of 0 records
// nothing.
void coat_prefilter_pass(CoatPrefilter& coat, const layer::Device& device, gpu::belt::StagingBelt& belt,
                         layer::CommandEncoder& encoder, const CubeInputs& in) {
  if (in.mask == 0) return;
  // The slots are filled for all six faces whatever the mask, so a new mask alone needs no
  // rewrite.
  if (!coat.written || coat.written_size != in.face_size || coat.written_projection != in.projection) {
    gfx::write_uniform_buffer(belt, encoder, coat.params, param_bytes(coat.stride, in.face_size, in.projection));
    coat.written = true;
    coat.written_size = in.face_size;
    coat.written_projection = in.projection;
  }
  const CubeRecord& record = record_for(coat, device, in);
  const layer::RenderPipeline& pipeline = pipeline_for(coat, device, in.format);
  // Mips form the outer loop because a wide lobe can reach neighbouring faces: the selected faces
  // of mip m - 1 must be finished before any face of mip m reads them.
  for (std::uint32_t m = 1; m <= kFilteredMips; ++m) {
    for (std::uint32_t f = 0; f < 6; ++f) {
      if ((in.mask & (1u << f)) == 0) continue;
      const std::uint32_t slot = (m - 1) * 6 + f;
      layer::ColourAttachment colour;
      colour.view = record.targets[slot];
      colour.clear = layer::Colour{0, 0, 0, 0};
      auto pass = encoder.begin_render_pass("coat prefilter", std::span(&colour, 1));
      pass.set_pipeline(pipeline);
      const std::uint32_t offset = static_cast<std::uint32_t>(slot * coat.stride);
      // Reading mip m - 1 while drawing into mip m keeps the source and the target of a pass
      // apart.
      pass.set_bind_group(0, record.sources[m - 1], std::span(&offset, 1));
      pass.draw(3);
      pass.end();
    }
  }
}

}  // namespace kvq_renderer::coat
