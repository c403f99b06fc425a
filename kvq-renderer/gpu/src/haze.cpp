/*
 * Adds the light that spots and lamps scatter in the air to the scene, in two passes. The march
 * pass steps along view rays at a quarter of the width and height and stores light in rgb and
 * scene distance in alpha; the composite pass spreads this over the full-size image, guided by
 * those distances. haze_pass runs it all: pipelines come first because the bind groups need their
 * layouts, then the march target, the uniform block and the groups, and the draws last.
 * HazeResources keeps these objects between calls for reuse.
 */
#include "kvq_renderer/gpu/haze.hpp"

#include <algorithm>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gfx/depth_helpers.hpp"

namespace kvq_renderer::gpu::haze {

KVQ_LOG_TARGET("kvq_renderer::gpu::haze");

namespace {

// The steps sit at tmax times s squared, so they crowd near the eye, and dt is the derivative of
// that spacing. With 10 steps and an offset of 0.5 they run from 0.0025 to 0.9025 of tmax and the
// dt values add up to tmax. The composite weighs four march texels by distance: at 10 units the
// tolerance is 0.15 * 10 + 0.3 = 1.8, so a texel at 13.6 counts only exp(-4), about 0.02. The
// small constant in the weight keeps the divisor above zero when no texel matches.
constexpr std::string_view kHazeWgsl = R"(
struct U {
  inv_vp: mat4x4<f32>,
  cam: vec4<f32>,
  fwd: vec4<f32>,
  air: vec4<f32>,
  gain: vec4<f32>,
  lamp_pos: array<vec4<f32>, HAZE_LAMPS_N>,
  lamp_col: array<vec4<f32>, HAZE_LAMPS_N>,
};
struct Spots {
  pos: array<vec4<f32>, MAX_SPOTS_N>,
  dir: array<vec4<f32>, MAX_SPOTS_N>,
  params: vec4<f32>,
  shadow: vec4<f32>,
  mat: mat4x4<f32>,
  origin: vec4<f32>,
};
@group(0) @binding(2) var<uniform> u: U;
@group(0) @binding(3) var rays: texture_2d<f32>;
@group(0) @binding(6) var<uniform> spots: Spots;
@group(0) @binding(7) var t_spot: texture_depth_2d;
@group(0) @binding(8) var s_shadow: sampler_comparison;

const STEPS = STEPS_N;
const CONE_COLOUR = vec3<f32>(1.0, 0.9, 0.7);
const SKY_DIST = 1000.0;
const SKY_DEPTH = 0.99999;
const LAMP_MIN_DIST = 0.3;
const FALLOFF_DIST = 25.0;
const FADE_IN = vec2<f32>(3.0, 9.0);
const HG_G = 0.45;
const MARCH_DIV = MARCH_DIV_N;
const MARCH_TAP = MARCH_DIV_N / 2.0 - 1.0;
const NEAR_CUT = 1.5;
const MATCH_CAP = 80.0;
const MATCH_REL = 0.15;
const MATCH_ABS = 0.3;
// Well past the rounding of a step's position at track distances.
const LAMP_KEEP_REL = 1.01;
const LAMP_KEEP_ABS = 0.05;

fn scene_dist(d: f32, dir: vec3<f32>) -> f32 {
  if (d >= SKY_DEPTH) {
    return SKY_DIST;
  }
  return linear_z(d, u.cam.w, u.fwd.w) / max(dot(dir, u.fwd.xyz), 0.05);
}

fn phase(c: f32) -> f32 {
  let g2 = HG_G * HG_G;
  return 0.5 + 0.5 * (1.0 - g2) / pow(1.0 + g2 - 2.0 * HG_G * c, 1.5);
}

// The lamp pair's shadow at a point of the air, looked up as the surfaces do.
fn spot_visibility(world: vec3<f32>) -> f32 {
  let to = spots.origin.xyz - world;
  let dist = length(to);
  let texel = spots.shadow.y * dist;
  let q = world + to / max(dist, 0.0001) * texel;
  let c = spots.mat * vec4<f32>(q, 1.0);
  let near = spots.shadow.z;
  let far = spots.shadow.w;
  if (c.w <= near) {
    return 1.0;
  }
  let ndc = c.xyz / c.w;
  let uv = vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0)) || ndc.z > 1.0) {
    return 1.0;
  }
  let bias = (0.05 + 1.5 * texel) * far * near / ((far - near) * c.w * c.w);
  let z = ndc.z - bias;
  let st = spots.origin.w;
  var sum = textureSampleCompareLevel(t_spot, s_shadow, uv + vec2<f32>(-st, -st), z);
  sum += textureSampleCompareLevel(t_spot, s_shadow, uv + vec2<f32>(st, -st), z);
  sum += textureSampleCompareLevel(t_spot, s_shadow, uv + vec2<f32>(-st, st), z);
  sum += textureSampleCompareLevel(t_spot, s_shadow, uv + vec2<f32>(st, st), z);
  return mix(sum * 0.25, 1.0, smoothstep(0.85, 1.0, max(abs(ndc.x), abs(ndc.y))));
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let size = vec2<i32>(depth_dims());
  let fp = min(vec2<i32>(floor(pos.xy)) * i32(MARCH_DIV) + vec2<i32>(i32(MARCH_TAP)), size - vec2<i32>(1));
  let uv = (vec2<f32>(fp) + 0.5) / vec2<f32>(size);
  let dir = view_dir(uv);
  let ts = scene_dist(depth_at(fp), dir);
  let tmax = min(ts, u.air.z);
  var sum = vec3<f32>(0.0);
  if (tmax > 0.05) {
    // A fixed offset a pixel hides the banding of the few steps without crawling.
    let j = ign(pos.xy);
    let eye = u.cam.xyz;
    // The counts (and so the branches) also hang on a texture query: Mesa 22's
    // lavapipe builds a shader anew at each draw whose loop bounds or
    // branches rest on uniforms alone, and keeps every build (~1.5 MB a frame).
    let live = u32(size.x > 0);
    let nspots = min(u32(max(spots.params.x, 0.0)), MAX_SPOTS_N) * live;
    let nlamps = min(u32(max(u.air.w, 0.0)), HAZE_LAMPS_N) * live;
    // The lamps whose reach the ray's segment comes near; the others add
    // exactly 0 at every step, so the steps skip them.
    var near_lamps = 0u;
    for (var m = 0u; m < nlamps; m++) {
      let rad = u.lamp_pos[m].w;
      let w = u.lamp_pos[m].xyz - eye;
      let off = w - dir * clamp(dot(w, dir), 0.0, tmax);
      let keep = LAMP_KEEP_REL * rad + LAMP_KEEP_ABS;
      if (!(rad > 0.0 && dot(off, off) >= keep * keep)) {
        near_lamps |= 1u << m;
      }
    }
    for (var i = 0; i < STEPS; i++) {
      let s = (f32(i) + j) / f32(STEPS);
      let t = tmax * s * s;
      let dt = tmax * 2.0 * s / f32(STEPS);
      let p = eye + dir * t;
      var beam = vec3<f32>(0.0);
      if (u.air.x > 0.0 && nspots > 0u) {
        var vis = -1.0;  // looked up at most once a step
        for (var k = 0u; k < nspots; k++) {
          let lv = p - spots.pos[k].xyz;
          let d = max(length(lv), LAMP_MIN_DIST);
          let l = lv / d;
          let cone = smoothstep(spots.params.y, spots.params.z, dot(l, spots.dir[k].xyz));
          if (cone <= 0.0) {
            continue;
          }
          let r = clamp(1.0 - d / spots.params.w, 0.0, 1.0);
          if (r <= 0.0) {
            continue;
          }
          let fd = d / FALLOFF_DIST;
          var w = spots.pos[k].w * cone * r * r / (1.0 + fd * fd) * smoothstep(FADE_IN.x, FADE_IN.y, d);
          if (f32(k) < spots.shadow.x) {
            if (vis < 0.0) {
              vis = spot_visibility(p);
            }
            w *= vis;
          }
          beam += CONE_COLOUR * w * phase(dot(l, -dir));
        }
        beam *= u.air.x * u.gain.x * exp(-u.air.x * 0.5 * t);
      }
      var g = vec3<f32>(0.0);
      if (u.air.y > 0.0 && near_lamps != 0u) {
        var left = near_lamps;
        while (left != 0u) {
          let m = firstTrailingBit(left);
          left &= left - 1u;
          let r = clamp(1.0 - length(p - u.lamp_pos[m].xyz) / u.lamp_pos[m].w, 0.0, 1.0);
          g += u.lamp_col[m].rgb * r * r;
        }
        g *= u.air.y * u.gain.y;
      }
      sum += (beam + g) * dt;
    }
  }
  return vec4<f32>(sum, min(ts, SKY_DIST));
}

// Depth-matched upsample: march texels of another distance (a distant wall
// behind a pole) hardly count.
@fragment
fn fs_comp(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let dims = vec2<f32>(depth_dims());
  let ts = scene_dist(depth_at(vec2<i32>(floor(pos.xy))), view_dir(pos.xy / dims));
  if (ts < NEAR_CUT) {
    return vec4<f32>(0.0);
  }
  let hp = pos.xy / MARCH_DIV - 0.5;
  let base = floor(hp);
  let f = hp - base;
  let last = vec2<i32>(textureDimensions(rays)) - vec2<i32>(1);
  let tc = min(ts, MATCH_CAP);
  var sum = vec3<f32>(0.0);
  var wsum = 0.0;
  for (var k = 0; k < 4; k++) {
    let o = vec2<i32>(k & 1, k >> 1u);
    let tex = clamp(vec2<i32>(base) + o, vec2<i32>(0), last);
    let v = textureLoad(rays, tex, 0);
    let bx = select(1.0 - f.x, f.x, o.x == 1);
    let by = select(1.0 - f.y, f.y, o.y == 1);
    let dd = abs(min(v.a, MATCH_CAP) - tc) / (MATCH_REL * tc + MATCH_ABS);
    let w = bx * by * exp(-dd * dd) + 0.0001;
    sum += v.rgb * w;
    wsum += w;
  }
  return vec4<f32>(sum / wsum, 0.0);
}
)";

}  // namespace

// Exactly 0.8 still gives 10. Returning just two values matters because the step count is part of
// the pipeline key, and each new value would compile another shader.
std::uint32_t march_steps(float strength) noexcept { return strength > 0.8f ? 14u : 10u; }

// Packs the frame in the order of the shader's struct U, in floats: the matrix at 0, four vectors
// from 16, lamp positions from 32 and lamp colours from 96. A change to either side needs the same
// change in the other.
Block haze_block(const HazeFrame& f) noexcept {
  // Zeroed first, so padding and unused lamp slots have fixed contents and equal frames compare
  // equal in write_if_changed.
  Block b{};
  std::copy(f.inv_vp.begin(), f.inv_vp.end(), b.begin());
  // The fourth components carry near here and far on the next line, where the shader's scene_dist
  // looks for them.
  b[16] = f.eye[0], b[17] = f.eye[1], b[18] = f.eye[2], b[19] = f.near;
  b[20] = f.forward[0], b[21] = f.forward[1], b[22] = f.forward[2], b[23] = f.far;
  // Lamps beyond the limit are ignored. The shader gets this clamped count, as a float that it
  // turns back into an integer.
  const std::size_t n = std::min<std::size_t>(f.lamp_count, kMaxLamps);
  // The third value caps the march: a ray ends at the scene or at 72 units, whichever is nearer.
  b[24] = f.beam, b[25] = f.lamp, b[26] = 72.0f, b[27] = static_cast<float>(n);
  // Strength scales the two gains separately; 0.5 gives 2.25 for the spot beams and 2 for the
  // lamps.
  b[28] = 4.5f * f.strength, b[29] = 4.0f * f.strength;
  for (std::size_t i = 0; i < n; ++i) {
    const HazeLamp& l = f.lamps[i];
    // Lamp 3, for example, has its position and radius at 44 to 47 and its colour at 108 to 110.
    float* p = &b[32 + i * 4];
    float* c = &b[96 + i * 4];
    p[0] = l.position[0], p[1] = l.position[1], p[2] = l.position[2], p[3] = l.radius;
    c[0] = l.colour[0], c[1] = l.colour[1], c[2] = l.colour[2];
  }
  return b;
}

// Makes only what does not depend on size, depth kind or sample count. The march target, pipelines
// and bind groups are left to haze_pass, which is why the device and format are stored.
HazeResources create_haze_targets(const layer::Device& device, layer::TextureFormat format) {
  HazeResources r;
  r.uniform.buffer =
      device.create_buffer({"haze", kUniformBytes, layer::buffer_usage::kUniform | layer::buffer_usage::kCopyDst});
  layer::SamplerDesc s;
  s.label = "haze shadow";
  s.mag = s.min = layer::FilterMode::Linear;
  // The lookup yields 1 where the tested depth is at or in front of the stored one, meaning lit.
  // Linear filtering blends neighbouring results, which softens the shadow's edge.
  s.compare_less_equal = true;
  r.compare = device.create_sampler(s);
  r.device = device;
  r.format = format;
  return r;
}

gfx::RaysCompositePipelines haze_pipelines(const layer::Device& device, layer::TextureFormat format,
                                           gfx::DepthKind kind, std::uint32_t samples, std::uint32_t steps) {
  std::string text(kHazeWgsl);
  // The placeholders are not declared anywhere in WGSL, so each has to be replaced before the text
  // is compiled.
  gfx::replace_all(text, "STEPS_N", std::to_string(steps));
  // Struct U has room for 16 lamps, and haze_block relies on it when it puts the colours at 96 =
  // 32 + 16 * 4. The shader also marks near lamps in the bits of one u32, so more than 32 would
  // not fit.
  gfx::replace_all(text, "HAZE_LAMPS_N", "16");
  gfx::replace_all(text, "MAX_SPOTS_N", "8");
  // Must equal the divisor that haze_pass gives for the march target. With 4, march pixel 0 reads
  // depth pixel 1 and march pixel 1 reads depth pixel 5.
  gfx::replace_all(text, "MARCH_DIV_N", "4.0");
  auto module = device.create_shader_module("haze", gfx::depth_helpers_wgsl(kind, {gfx::kViewDirWgsl, text}));
  // Logged but not fatal: the empty module passed on below leads to empty pipelines, while the
  // layouts are still made.
  if (!module) KVQ_ERROR("haze shader failed to compile", field("error", module.error().text));
  namespace st = layer::shader_stage;
  // The numbers repeat the @binding values of the shader. Binding 3 is left out since the march
  // pass writes that texture and cannot read it at the same time.
  layer::BindGroupLayoutEntry rays[5] = {gfx::depth_layout_entry(kind),
                                         {2, st::kFragment, layer::BindingType::UniformBuffer},
                                         {6, st::kFragment, layer::BindingType::UniformBuffer},
                                         {7, st::kFragment, layer::BindingType::Texture},
                                         {8, st::kFragment, layer::BindingType::Sampler}};
  rays[3].sample = layer::SampleType::Depth;
  rays[4].sampler = layer::SamplerType::Comparison;
  // The composite entry uses neither spots nor shadow, so bindings 6 to 8 are absent.
  layer::BindGroupLayoutEntry comp[3] = {gfx::depth_layout_entry(kind),
                                         {2, st::kFragment, layer::BindingType::UniformBuffer},
                                         {3, st::kFragment, layer::BindingType::Texture}};
  // fs_comp loads the march texels directly and does its own weighting, so no filtering is asked
  // for.
  comp[2].sample = layer::SampleType::UnfilterableFloat;
  const auto rays_layout = device.create_bind_group_layout("haze rays", rays);
  const auto comp_layout = device.create_bind_group_layout("haze composite", comp);
  return gfx::make_rays_composite_pipelines(device, module ? *module : layer::ShaderModule{}, "haze", rays_layout,
                                            comp_layout, format, samples);
}

void haze_pass(HazeResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder, const HazeFrame& frame,
               const gfx::PassTarget& target, std::uint32_t width, std::uint32_t height, const layer::Buffer& spots,
               const layer::TextureView& spot_shadow) {
  const std::uint32_t steps = march_steps(frame.strength);
  // A count of 0 becomes 1, so both share one pipeline and one set of bind groups.
  const std::uint32_t samples = std::max<std::uint32_t>(target.samples, 1);
  // The key holds each value that the callback varies by. The format is not in it because it is
  // fixed in res when the resources are created.
  const auto& p = gfx::pipeline_for(res.pipelines, gfx::HazeKey{samples, target.depth_kind, steps}, [&] {
    return haze_pipelines(res.device, res.format, target.depth_kind, samples, steps);
  });
  // Sides are rounded up, so 1920x1080 marches at 480x270 and a width of 1921 gives 481.
  const auto& march = gfx::ensure_post_target(res.rays, res.device, "haze rays", width, height, 4,
                                              layer::TextureFormat::Rgba16Float);
  // Uploaded before either pass is begun, as both read the block; an unchanged block is not
  // uploaded again.
  const Block block = haze_block(frame);
  static_assert(sizeof(block) == kUniformBytes);
  (void)gfx::write_if_changed(res.uniform, belt, encoder, block);
  // Lists the views and the buffer that may differ between calls, so a resized target or a new
  // shadow map leads to new groups. The step count is absent because it changes the shader text
  // but not the layout entries.
  const GroupKey key{target.depth, target.depth_kind, samples, march.view, gfx::KeyedBuffer{spots}, spot_shadow};
  const auto& groups = res.groups.get_or_build(key, [&] {
    layer::BindGroupEntry r[5];
    r[0].binding = gfx::depth_binding(target.depth_kind);
    r[0].view = target.depth;
    r[1].binding = 2;
    r[1].buffer = res.uniform.buffer;
    r[2].binding = 6;
    r[2].buffer = spots;
    r[3].binding = 7;
    r[3].view = spot_shadow;
    r[4].binding = 8;
    r[4].sampler = res.compare;
    // Both passes read the same depth and uniform block, so the first two entries are reused.
    layer::BindGroupEntry c[3] = {r[0], r[1], {}};
    c[2].binding = 3;
    c[2].view = march.view;
    // The order counts: the draw below takes index 0 for the march and index 1 for the composite.
    return std::array<layer::BindGroup, 2>{res.device.create_bind_group("haze rays", p.rays_layout, r),
                                           res.device.create_bind_group("haze composite", p.composite_layout, c)};
  });
  const gfx::RaysCompositeLabels labels{"haze (march, quarter size)", "haze march (quarter)", "haze (composite)",
                                        "haze composite"};
  gfx::draw_rays_and_composite(p, encoder, labels, march.view, target, groups[0], groups[1]);
}

}  // namespace kvq_renderer::gpu::haze
