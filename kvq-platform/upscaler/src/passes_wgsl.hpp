#pragma once

// The WGSL texts of the upscaler's four compute passes. Each is its own
// module over the shared uniform block, so each pipeline's automatic layout
// holds only what its pass binds.

#include <string_view>

namespace kvq_platform::upscaler::wgsl {

// render: (w, h, 1/w, 1/h); output: (W, H, 1/W, 1/H); jm: (jitter px, motion
// scale); misc: (sharpness, pre-exposure, reset, hdr); more: (sharpen, near,
// far, unused).
inline constexpr std::string_view kCommon = R"(
struct P {
  render: vec4<f32>,
  output: vec4<f32>,
  jm: vec4<f32>,
  misc: vec4<f32>,
  more: vec4<f32>,
};
@group(0) @binding(0) var<uniform> p: P;
const EMPTY: u32 = 0xffffffffu;
fn render_size() -> vec2<i32> { return vec2<i32>(p.render.xy); }
fn max3(c: vec3<f32>) -> f32 { return max(c.r, max(c.g, c.b)); }
// A reversible tone curve, so that one bright sample does not outweigh its
// neighbours when HDR samples are blended.
fn to_blend(c: vec3<f32>) -> vec3<f32> {
  let v = max(c, vec3<f32>(0.0));
  if (p.misc.w > 0.5) { return v / (1.0 + max3(v)); }
  return v;
}
fn from_blend(c: vec3<f32>) -> vec3<f32> {
  if (p.misc.w > 0.5) { return c / max(1.0 - max3(c), 0.001); }
  return c;
}
fn linear_z(d: f32) -> f32 {
  let n = p.more.y;
  let f = p.more.z;
  return n * f / max(f - d * (f - n), 0.0001);
}
)";

// The reconstructed previous depth starts empty each frame.
inline constexpr std::string_view kClear = R"(
@group(0) @binding(1) var<storage, read_write> prev_depth: array<u32>;
@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let s = render_size();
  if (i32(id.x) >= s.x || i32(id.y) >= s.y) { return; }
  prev_depth[id.y * u32(s.x) + id.x] = EMPTY;
}
)";

// Per render pixel: the nearest depth of the 3 x 3 neighbourhood and its
// motion, so that thin near edges carry their own motion; the depth is also
// scattered to where the pixel was last frame (the nearest one wins).
inline constexpr std::string_view kDilate = R"(
@group(0) @binding(1) var depth_t: texture_depth_2d;
@group(0) @binding(2) var mv_t: texture_2d<f32>;
@group(0) @binding(3) var dil_depth: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var dil_mv: texture_storage_2d<rg16float, write>;
@group(0) @binding(5) var<storage, read_write> prev_depth: array<atomic<u32>>;
@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let s = render_size();
  let px = vec2<i32>(id.xy);
  if (px.x >= s.x || px.y >= s.y) { return; }
  var best = 2.0;
  var at = px;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      let q = clamp(px + vec2<i32>(dx, dy), vec2<i32>(0), s - 1);
      let d = textureLoad(depth_t, q, 0);
      if (d < best) { best = d; at = q; }
    }
  }
  best = clamp(best, 0.0, 1.0);
  let mv = textureLoad(mv_t, at, 0).xy * p.jm.zw;
  textureStore(dil_depth, px, vec4<f32>(best, 0.0, 0.0, 0.0));
  textureStore(dil_mv, px, vec4<f32>(mv, 0.0, 0.0));
  let prev = vec2<i32>(floor(vec2<f32>(px) + 0.5 + mv));
  if (all(prev >= vec2<i32>(0)) && all(prev < s)) {
    atomicMin(&prev_depth[u32(prev.y * s.x + prev.x)], bitcast<u32>(best));
  }
}
)";

// Per output pixel: this frame's jittered samples around the pixel weighed
// by their distance, the history at the pixel's previous position clamped to
// the samples' range, and the two blended by their accumulated weights.
inline constexpr std::string_view kAccumulate = R"(
@group(0) @binding(1) var colour_t: texture_2d<f32>;
@group(0) @binding(2) var dil_depth_t: texture_2d<f32>;
@group(0) @binding(3) var dil_mv_t: texture_2d<f32>;
@group(0) @binding(4) var reactive_t: texture_2d<f32>;
@group(0) @binding(5) var comp_t: texture_2d<f32>;
@group(0) @binding(6) var<storage, read> prev_depth: array<u32>;
@group(0) @binding(7) var history_t: texture_2d<f32>;
@group(0) @binding(8) var lin: sampler;
@group(0) @binding(9) var history_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(10) var out_t: texture_storage_2d<rgba16float, write>;
const MAX_WEIGHT: f32 = 16.0;  // the history's memory, in near samples
const FULL_WEIGHT: f32 = 2.0;  // history weight from which it alone is shown
const WIDE_SIGMA: f32 = 0.6;   // render pixels
const NARROW_SIGMA: f32 = 0.45; // output pixels
const DISOCCLUDED: f32 = 0.1;  // relative depth step that ends the history
@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let o = vec2<i32>(id.xy);
  let out_size = vec2<i32>(p.output.xy);
  if (o.x >= out_size.x || o.y >= out_size.y) { return; }
  let s = render_size();
  let ratio = p.output.xy * p.render.zw;           // output pixels per render pixel
  let pos = (vec2<f32>(o) + 0.5) / ratio;          // the pixel centre in render pixels
  let here = clamp(vec2<i32>(floor(pos)), vec2<i32>(0), s - 1);
  let mv = textureLoad(dil_mv_t, here, 0).xy;
  let reactive = textureLoad(reactive_t, here, 0).r;
  let comp = textureLoad(comp_t, here, 0).r;

  // The history: weight in alpha, zero when reset, off screen or disoccluded.
  let prev_pos = (pos + mv) * ratio;                // in output pixels
  let huv = prev_pos / vec2<f32>(textureDimensions(history_t));
  var history = vec3<f32>(0.0);
  var hw = 0.0;
  let inside = all(prev_pos > vec2<f32>(0.0)) && all(prev_pos < p.output.xy);
  if (p.misc.z < 0.5 && inside) {
    let h = textureSampleLevel(history_t, lin, huv, 0.0);
    history = h.rgb;
    hw = h.a;
    let pp = clamp(vec2<i32>(floor(pos + mv)), vec2<i32>(0), s - 1);
    let pd = prev_depth[u32(pp.y * s.x + pp.x)];
    if (pd != EMPTY) {
      let z_here = linear_z(textureLoad(dil_depth_t, here, 0).r);
      if (z_here - linear_z(bitcast<f32>(pd)) > DISOCCLUDED * z_here) { hw = 0.0; }
    }
  }
  // Reactive pixels keep no history; composited ones little.
  hw = min(hw, mix(MAX_WEIGHT, 0.0, clamp(reactive, 0.0, 1.0)));
  hw = min(hw, mix(MAX_WEIGHT, 0.5, clamp(comp, 0.0, 1.0)));

  // The 2 x 2 samples around the pixel, twice: a narrow Gaussian (in
  // output pixels) whose unnormalised weight adds to the history, so that
  // the history is the weighted mean of every sample that fell near the
  // pixel; and a wide one (a smooth interpolation) shown while the history
  // holds too little weight.
  let kn = 0.5 * ratio.x * ratio.x / (NARROW_SIGMA * NARROW_SIGMA);
  let kw = 0.5 / (WIDE_SIGMA * WIDE_SIGMA);
  let c = pos + p.jm.xy;                            // the pixel centre in the jittered image
  let corner = vec2<i32>(floor(c - 0.5));
  var narrow = vec3<f32>(0.0);
  var nw = 0.0;
  var wide = vec3<f32>(0.0);
  var ww = 0.0;
  var lo = vec3<f32>(1e30);
  var hi = vec3<f32>(-1e30);
  for (var dy = 0; dy <= 1; dy++) {
    for (var dx = 0; dx <= 1; dx++) {
      let q = clamp(corner + vec2<i32>(dx, dy), vec2<i32>(0), s - 1);
      let v = to_blend(textureLoad(colour_t, q, 0).rgb / p.misc.y);
      let d = vec2<f32>(q) + 0.5 - p.jm.xy - pos;  // the sample's scene point from the pixel, render pixels
      let r2 = dot(d, d);
      let a = exp(-kn * r2);
      let b = exp(-kw * r2);
      narrow += v * a;
      nw += a;
      wide += v * b;
      ww += b;
      lo = min(lo, v);
      hi = max(hi, v);
    }
  }
  history = clamp(history, lo, hi);
  let cw = max(nw, 1e-6);
  let total = hw + cw;
  let blended = (history * hw + narrow) / total;
  let shown = mix(wide / max(ww, 1e-6), blended, clamp(total / FULL_WEIGHT, 0.0, 1.0));
  textureStore(history_out, o, vec4<f32>(blended, min(total, MAX_WEIGHT)));
  textureStore(out_t, o, vec4<f32>(from_blend(shown) * p.misc.y, 1.0));
}
)";

// Contrast-adaptive sharpening of the new history into the output: a
// negative cross lobe, smaller where the neighbourhood is near its limits.
inline constexpr std::string_view kSharpen = R"(
@group(0) @binding(1) var history_t: texture_2d<f32>;
@group(0) @binding(2) var out_t: texture_storage_2d<rgba16float, write>;
const LOBE_MIN: f32 = 0.0625;
const LOBE_MAX: f32 = 0.1875;
@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let o = vec2<i32>(id.xy);
  let s = vec2<i32>(p.output.xy);
  if (o.x >= s.x || o.y >= s.y) { return; }
  let e = textureLoad(history_t, o, 0).rgb;
  let b = textureLoad(history_t, clamp(o + vec2<i32>(0, -1), vec2<i32>(0), s - 1), 0).rgb;
  let d = textureLoad(history_t, clamp(o + vec2<i32>(-1, 0), vec2<i32>(0), s - 1), 0).rgb;
  let f = textureLoad(history_t, clamp(o + vec2<i32>(1, 0), vec2<i32>(0), s - 1), 0).rgb;
  let h = textureLoad(history_t, clamp(o + vec2<i32>(0, 1), vec2<i32>(0), s - 1), 0).rgb;
  let lo = min(e, min(min(b, d), min(f, h)));
  let hi = max(e, max(max(b, d), max(f, h)));
  let room = clamp(min(lo, vec3<f32>(1.0) - hi) / max(hi, vec3<f32>(1e-4)), vec3<f32>(0.0), vec3<f32>(1.0));
  let amp = sqrt(room.g);
  let w = -amp * mix(LOBE_MIN, LOBE_MAX, clamp(p.misc.x, 0.0, 1.0));
  let top = select(1e30, 0.999, p.misc.w > 0.5);
  let r = clamp(((b + d + f + h) * w + e) / (1.0 + 4.0 * w), vec3<f32>(0.0), vec3<f32>(top));
  textureStore(out_t, o, vec4<f32>(from_blend(r) * p.misc.y, 1.0));
}
)";

}  // namespace kvq_platform::upscaler::wgsl
