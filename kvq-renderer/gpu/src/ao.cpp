/*
 * Computes ambient occlusion from the depth buffer at half resolution and applies it to the colour
 * target. ao_pass draws four fullscreen passes in a fixed order: occlusion into half_a, a
 * horizontal blur into half_b, a vertical blur back into half_a, then the full-size apply pass
 * that reads half_a. create_ao_pipelines makes the layouts, the parameter buffer and the first
 * three pipelines up front, while the targets, bind groups and apply pipelines are cached in
 * AoResources and built when a frame needs them.
 */
#include "kvq_renderer/gpu/ao.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kvq_base/log.hpp"

namespace kvq_renderer::gpu::ao {

KVQ_LOG_TARGET("kvq_renderer::gpu::ao");

namespace {

// The vertex shader needs no vertex buffer: indices 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3),
// one triangle that covers the whole screen. linear_z turns a depth of 0 into near and a depth of
// 1 into far, and its lower bound on the divisor prevents a division by zero.
constexpr std::string_view kHead = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

fn linear_z(d: f32, near: f32, far: f32) -> f32 {
  return near * far / max(far - d * (far - near), 0.0001);
}

const PI = 3.14159265;
)";

// For each slice direction, fs_ao marches both ways from the pixel, keeps the highest horizon on
// each side and integrates the visible arc around the projected normal. Samples lose influence
// with distance: for a radius of 1, falloff is 1 up to 0.385, 0.5 at 0.6925 and 0 from 1 on. The
// normal is built from the horizontal and vertical neighbour nearer in depth, so that it does not
// span a silhouette. The Bayer table varies slice angles and step offsets in a 4 x 4 pattern,
// which the blurs then smooth out.
constexpr std::string_view kAoWgsl = R"(
struct Params {
  cam: vec4<f32>,
  ao: vec4<f32>,
  n: vec4<f32>,
  size: vec4<f32>,
  half: vec4<f32>,
};
@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var t_depth: texture_2d<f32>;
@group(0) @binding(2) var t_ao: texture_2d<f32>;
@group(0) @binding(3) var t_ms: texture_depth_multisampled_2d;

const HALF_PI = 1.57079633;
const SKY = 0.99999;
const MAX_RADIUS_PX = 48.0;
const MIN_RADIUS_PX = 2.0;
const FALLOFF_RANGE = 0.615;
const MIN_OFFSET_PX = 1.3;
const SAME_SURFACE_REL = 0.03;
const SAME_SURFACE_ABS = 0.05;
var<private> BAYER: array<u32, 16> = array<u32, 16>(0u, 8u, 2u, 10u, 12u, 4u, 14u, 6u, 3u, 11u, 1u, 9u, 15u, 7u, 13u, 5u);

fn view_z(d: f32) -> f32 { return linear_z(d, p.cam.z, p.cam.w); }

fn clamp_px(c: vec2<i32>) -> vec2<i32> {
  return clamp(c, vec2<i32>(0), vec2<i32>(p.size.xy) - vec2<i32>(1));
}

fn raw_at(c: vec2<i32>) -> f32 { return textureLoad(t_depth, clamp_px(c), 0).r; }

fn view_pos(c: vec2<f32>, z: f32) -> vec3<f32> {
  let ndc = vec2<f32>(c.x / p.size.x * 2.0 - 1.0, 1.0 - c.y / p.size.y * 2.0);
  return vec3<f32>(ndc.x * p.cam.x * z, ndc.y * p.cam.y * z, z);
}

fn at(c: vec2<f32>) -> vec3<f32> {
  let q = clamp_px(vec2<i32>(floor(c)));
  return view_pos(vec2<f32>(q) + 0.5, view_z(textureLoad(t_depth, q, 0).r));
}

fn falloff(l: f32) -> f32 {
  let range = FALLOFF_RANGE * p.ao.x;
  return clamp(l * (-1.0 / range) + p.ao.x * (1.0 - FALLOFF_RANGE) / range + 1.0, 0.0, 1.0);
}

fn arc(h: f32, n: f32) -> f32 { return (cos(n) + 2.0 * h * sin(n) - cos(2.0 * h - n)) / 4.0; }

@fragment
fn fs_ao(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let h = vec2<i32>(floor(pos.xy));
  let px = h * 2 + vec2<i32>(1, 1);
  let d0 = raw_at(px);
  let z0 = view_z(d0);
  if (d0 >= SKY || z0 > p.ao.w) {
    return vec4<f32>(1.0);
  }
  let radius = p.ao.x;
  let rpx = min(radius * p.size.y * 0.5 / p.cam.y / z0, MAX_RADIUS_PX);
  if (rpx < MIN_RADIUS_PX) {
    return vec4<f32>(1.0);
  }
  let c = vec2<f32>(px) + 0.5;
  let P = view_pos(c, z0);
  let left = at(c - vec2<f32>(1.0, 0.0));
  let right = at(c + vec2<f32>(1.0, 0.0));
  let top = at(c - vec2<f32>(0.0, 1.0));
  let bottom = at(c + vec2<f32>(0.0, 1.0));
  var th = P - left;
  if (abs(right.z - z0) < abs(left.z - z0)) {
    th = right - P;
  }
  var tv = P - top;
  if (abs(bottom.z - z0) < abs(top.z - z0)) {
    tv = bottom - P;
  }
  let N = normalize(cross(th, tv));
  let V = normalize(-P);
  let idx = u32(h.x & 3) + 4u * u32(h.y & 3);
  let slice_noise = (f32(BAYER[idx]) + 0.5) / 16.0;
  let step_noise = (f32(BAYER[(idx * 7u + 5u) & 15u]) + 0.5) / 16.0;
  let slices = p.n.x;
  let steps = p.n.y;
  var sum = 0.0;
  for (var s = 0u; s < u32(slices); s++) {
    let phi = (f32(s) + slice_noise) * PI / slices;
    let omega = vec2<f32>(cos(phi), -sin(phi));
    let dir = vec3<f32>(cos(phi), sin(phi), 0.0);
    let ortho = dir - dot(dir, V) * V;
    let axis = normalize(cross(dir, V));
    let proj_n = N - axis * dot(N, axis);
    let proj_len = length(proj_n);
    if (proj_len < 0.0001) {
      sum += 1.0;
      continue;
    }
    let n = sign(dot(ortho, proj_n)) * acos(clamp(dot(proj_n, V) / proj_len, -1.0, 1.0));
    let low0 = cos(n + HALF_PI);
    let low1 = cos(n - HALF_PI);
    var c0 = low0;
    var c1 = low1;
    for (var t = 0u; t < u32(steps); t++) {
      let u0 = (f32(t) + step_noise) / steps;
      let offset = MIN_OFFSET_PX + u0 * u0 * (rpx - MIN_OFFSET_PX);
      let s0 = at(c + omega * offset) - P;
      let l0 = length(s0);
      let s1 = at(c - omega * offset) - P;
      let l1 = length(s1);
      c0 = max(c0, mix(low0, dot(s0, V) / max(l0, 0.0001), falloff(l0)));
      c1 = max(c1, mix(low1, dot(s1, V) / max(l1, 0.0001), falloff(l1)));
    }
    let h0 = clamp(-acos(clamp(c1, -1.0, 1.0)), n - HALF_PI, n + HALF_PI);
    let h1 = clamp(acos(clamp(c0, -1.0, 1.0)), n - HALF_PI, n + HALF_PI);
    sum += proj_len * (arc(h0, n) + arc(h1, n));
  }
  let vis = clamp(sum / slices, 0.0, 1.0);
  return vec4<f32>(pow(vis, p.n.z), 0.0, 0.0, 1.0);
}

fn bw(zs: f32, zc: f32) -> f32 {
  return clamp(1.0 - abs(zs - zc) / (SAME_SURFACE_REL * zc + SAME_SURFACE_ABS), 0.0, 1.0);
}

// A half texel stands for the full pixel 2q + 1.
fn half_z(q: vec2<i32>) -> f32 { return view_z(raw_at(q * 2 + vec2<i32>(1, 1))); }

fn half_max() -> vec2<i32> { return vec2<i32>(p.half.xy) - vec2<i32>(1); }

fn blur(pos: vec4<f32>, along: vec2<i32>) -> vec4<f32> {
  let q = vec2<i32>(floor(pos.xy));
  let zc = half_z(q);
  var acc = 0.0;
  var wsum = 0.0;
  for (var i = -2; i <= 2; i++) {
    let s = clamp(q + along * i, vec2<i32>(0), half_max());
    var w = select(1.0, 0.5, abs(i) == 2);
    if (i != 0) {
      w *= bw(half_z(s), zc);
    }
    acc += w * textureLoad(t_ao, s, 0).r;
    wsum += w;
  }
  let v = acc / wsum;
  return vec4<f32>(v, 0.0, 0.0, 1.0);
}

@fragment
fn fs_blur(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> { return blur(pos, vec2<i32>(1, 0)); }

@fragment
fn fs_blur_v(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> { return blur(pos, vec2<i32>(0, 1)); }

fn upsample(px: vec2<i32>, zc: f32) -> f32 {
  let hp = (vec2<f32>(px) + 0.5) * 0.5 - 0.5;
  let base = floor(hp);
  let f = hp - base;
  var sum = 0.0;
  var wsum = 0.0;
  var best = 1.0;
  var best_w = -1.0;
  for (var k = 0; k < 4; k++) {
    let o = vec2<i32>(k & 1, k >> 1u);
    let tex = clamp(vec2<i32>(base) + o, vec2<i32>(0), half_max());
    let bx = select(1.0 - f.x, f.x, o.x == 1);
    let by = select(1.0 - f.y, f.y, o.y == 1);
    let bl = bx * by;
    let v = textureLoad(t_ao, tex, 0).r;
    let w = bl * bw(half_z(tex), zc);
    sum += w * v;
    wsum += w;
    if (bl > best_w) {
      best_w = bl;
      best = v;
    }
  }
  if (wsum <= 0.001) {
    return best;
  }
  return sum / wsum;
}

fn multiplier(vis: f32, zs: f32) -> vec4<f32> {
  if (zs > p.ao.w) {
    return vec4<f32>(1.0);
  }
  let m = 1.0 - p.ao.y * (1.0 - smoothstep(p.ao.z, p.ao.w, zs)) * (1.0 - vis);
  return vec4<f32>(m, m, m, 1.0);
}

@fragment
fn fs_apply_1(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let px = vec2<i32>(floor(pos.xy));
  let d = raw_at(px);
  if (d >= SKY) {
    return vec4<f32>(1.0);
  }
  let zc = view_z(d);
  return multiplier(upsample(px, zc), zc);
}

// One multiplier a pixel; a pixel whose samples meet the sky or another
// surface is left alone.
@fragment
fn fs_apply_ms(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let px = vec2<i32>(floor(pos.xy));
  let zc = view_z(raw_at(px));
  let n = i32(textureNumSamples(t_ms));
  for (var s = 0; s < n; s++) {
    let ds = textureLoad(t_ms, px, s);
    if (ds >= SKY || abs(view_z(ds) - zc) > SAME_SURFACE_REL * zc + SAME_SURFACE_ABS) {
      return vec4<f32>(1.0);
    }
  }
  return multiplier(upsample(px, zc), zc);
}
)";

}  // namespace

// Every level above 1 shares the second shape. Level 0 would get the first one, but ao_pass
// returns before asking for it.
LevelShape level_shape(std::uint8_t level) noexcept {
  if (level <= 1) return {1.0f, 0.3f, 2, 6, 25, 45, 1.5f};
  return {1.4f, 0.55f, 3, 8, 25, 45, 1.5f};
}

Params ao_params(std::uint8_t level, const camera::Camera& camera, float aspect, std::uint32_t width,
                 std::uint32_t height) noexcept {
  const LevelShape s = level_shape(level);
  // Half the vertical field of view, in radians. view_pos multiplies by this tangent and by depth,
  // so with a 90 degree view ty is 1 and the top edge of the screen at depth 5 lies at y = 5.
  const float ty = std::tan(camera.fov / 2.0f);
  // Halves rounding up, so an odd width of 1921 gives 961 and 1920 gives 960. The last half texel
  // of an odd size would map to pixel 1921, which clamp_px pulls back to 1920.
  const std::uint32_t hw = width - width / 2;
  const std::uint32_t hh = height - height / 2;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Follows the WGSL Params struct member by member as five groups of four values, with zeros as
  // padding. The shader reads by position, so a field moved here has to move there as well. A zero
  // width or height gives a reciprocal of 0 and not infinity.
  return Params{aspect * ty, ty, camera.near, camera.far,
                s.radius, s.strength, s.fade_start, s.fade_end,
                s.slices, s.steps, s.power, 0,
                w, h, w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f,
                static_cast<float>(hw), static_cast<float>(hh), 0, 0};
}

AoResources create_ao_pipelines(const layer::Device& device) {
  AoResources r;
  r.device = device;
  auto module = device.create_shader_module("ao", std::string(kHead) + std::string(kAoWgsl));
  if (module) {
    r.module = std::move(*module);
  } else {
    KVQ_ERROR("ao shader failed to compile", field("error", module.error().text));
  }
  namespace st = layer::shader_stage;
  // The three layouts are prefixes of this one array, so binding numbers mean the same in all of
  // them: parameters and depth for the occlusion pass, plus the occlusion texture for the blurs,
  // plus the multisampled depth for the apply pass.
  layer::BindGroupLayoutEntry e[4] = {{0, st::kFragment, layer::BindingType::UniformBuffer},
                                      {1, st::kFragment, layer::BindingType::Texture},
                                      {2, st::kFragment, layer::BindingType::Texture},
                                      {3, st::kFragment, layer::BindingType::Texture}};
  // Enough here because the shader reads this depth with textureLoad only and never through a
  // sampler.
  e[1].sample = layer::SampleType::UnfilterableFloat;
  e[3].sample = layer::SampleType::Depth;
  e[3].multisampled = true;
  r.layout = device.create_bind_group_layout("ao", std::span(e, 2));
  r.blur_layout = device.create_bind_group_layout("ao blur", std::span(e, 3));
  r.apply_ms_layout = device.create_bind_group_layout("ao apply ms", std::span(e, 4));
  r.params.buffer = device.create_buffer(
      {"ao params", kParamsBytes, layer::buffer_usage::kUniform | layer::buffer_usage::kCopyDst});
  const auto r8 = layer::TextureFormat::R8Unorm;
  // Leaves a texel at 1, meaning fully open, for sky, for anything beyond the fade end and where
  // the radius covers less than 2 pixels. The radius is also cut to 48 pixels, which bounds how
  // far apart the samples get close to the camera.
  r.occlusion = gfx::make_fullscreen_pipeline(device, r.module, "fs_ao", "fs_ao", r.layout, r8, std::nullopt, 1,
                                              layer::kColourWriteAll);
  // Five taps, the outer two at half weight, each scaled by how close its depth is to the centre.
  // The tolerance is 0.03 * z + 0.05, so at depth 10 a tap 0.175 away counts half and one 0.35
  // away not at all. The centre tap keeps weight 1, so the sum of weights cannot be zero.
  r.blur_h = gfx::make_fullscreen_pipeline(device, r.module, "fs_blur", "fs_blur", r.blur_layout, r8, std::nullopt, 1,
                                           layer::kColourWriteAll);
  r.blur_v = gfx::make_fullscreen_pipeline(device, r.module, "fs_blur_v", "fs_blur_v", r.blur_layout, r8,
                                           std::nullopt, 1, layer::kColourWriteAll);
  return r;
}

void ao_pass(AoResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder, std::uint8_t level,
             const AoFrame& f) {
  if (level == 0 || f.camera == nullptr || !f.soft_depth || !f.colour) return;
  const auto& dev = res.device;
  const auto& a = gfx::ensure_post_target(res.half_a, dev, "ao half a", f.width, f.height, 2,
                                          layer::TextureFormat::R8Unorm);
  const auto& b = gfx::ensure_post_target(res.half_b, dev, "ao half b", f.width, f.height, 2,
                                          layer::TextureFormat::R8Unorm);
  const Params params = ao_params(level, *f.camera, f.aspect, f.width, f.height);
  static_assert(sizeof(params) == kParamsBytes);
  (void)gfx::write_if_changed(res.params, belt, encoder, params);
  const std::uint32_t samples = std::max<std::uint32_t>(f.samples, 1);
  // A multisampled target without a multisampled depth view falls back to the bindings of the
  // single-sample case.
  const bool ms = samples > 1 && f.depth_ms.has_value();
  const auto& apply = gfx::pipeline_for(res.apply, gfx::AoApplyKey{f.format, samples}, [&] {
    return gfx::build_ao_apply_pipeline(dev, res.module, res.blur_layout, res.apply_ms_layout, ms, f.format, samples);
  });
  // The key is made of the views that the groups hold, so a replaced depth view or a recreated
  // half_a leads to new groups.
  const GroupKey key{f.soft_depth, a.view, ms ? f.depth_ms : std::nullopt};
  const auto& groups = res.groups.get_or_build(key, [&] {
    const gfx::AoBindBase base{res.params.buffer, f.soft_depth, dev};
    layer::BindGroupEntry ha;
    ha.binding = 2;
    ha.view = a.view;
    layer::BindGroupEntry hb = ha;
    hb.view = b.view;
    // Indexed by pass. A texture cannot be sampled while it is being rendered to, so the first
    // group binds no occlusion texture while half_a is written, and the two blurs read one half
    // target while writing the other.
    std::array<layer::BindGroup, 4> g;
    g[0] = gfx::make_ao_bind_group(base, res.layout, {});
    g[1] = gfx::make_ao_bind_group(base, res.blur_layout, std::span(&ha, 1));
    g[2] = gfx::make_ao_bind_group(base, res.blur_layout, std::span(&hb, 1));
    if (ms) {
      layer::BindGroupEntry extra[2] = {ha, {}};
      extra[1].binding = 3;
      extra[1].view = *f.depth_ms;
      g[3] = gfx::make_ao_bind_group(base, res.apply_ms_layout, extra);
    } else {
      g[3] = gfx::make_ao_bind_group(base, res.blur_layout, std::span(&ha, 1));
    }
    return g;
  });
  // 1 in the occlusion targets means unoccluded.
  const layer::Colour white{1, 1, 1, 1};
  gfx::draw_fullscreen(encoder, "ao pass (half)", "ao pass (half)", a.view, white, res.occlusion,
                       std::span(&groups[0], 1));
  gfx::draw_fullscreen(encoder, "ao blur h (half)", "ao blur h (half)", b.view, white, res.blur_h,
                       std::span(&groups[1], 1));
  gfx::draw_fullscreen(encoder, "ao blur v (half)", "ao blur v (half)", a.view, white, res.blur_v,
                       std::span(&groups[2], 1));
  // No clear colour is passed, since the target already holds the image to be darkened. The shader
  // blends the four nearest half texels by distance and depth match; if none lies on the pixel's
  // surface, it takes the one with the largest distance weight. The effect fades to a multiplier
  // of 1 between fade_start and fade_end.
  gfx::draw_fullscreen(encoder, "ao apply pass", "ao apply pass", f.colour, std::nullopt, apply,
                       std::span(&groups[3], 1));
}

}  // namespace kvq_renderer::gpu::ao
