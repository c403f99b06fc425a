// The motion blur shader: the scene image smeared along each pixel's move
// since the last frame, the cockpit, hood and the player's car kept sharp.

#include <string>
#include <string_view>

#include "kvq_renderer/gfx/depth_helpers.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::gfx {

namespace {

// Flips y, so uv (0,0) is ndc (-1,1). The main shader negates the y move again when it turns the
// motion back into uv.
constexpr std::string_view kBlurNdcOfUv = R"(
fn ndc_of_uv(uv: vec2<f32>) -> vec2<f32> {
  return vec2<f32>(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
}
)";

// Each pixel is projected with u.reproj, and the difference between the two positions, halved, is
// its move in uv. The streak is capped at u.p.y: a length of 0.1 with a cap of 0.05 halves it.
// Twelve taps then run from about -0.46 to +0.46 of the streak, centred on the pixel. The pixel's
// own colour enters with weight 1, so wsum cannot be zero even when every tap is rejected.
constexpr std::string_view kBlurMain = R"(
struct U {
  reproj: mat4x4<f32>,
  p: vec4<f32>,
  keep: vec4<f32>,
  q: vec4<f32>,
};

@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(2) @binding(0) var<uniform> u: U;

const KEEP_EDGE: vec2<f32> = vec2<f32>(0.85, 1.15);
const COCKPIT_DEPTH: vec2<f32> = vec2<f32>(1.5, 3.5);
const MIN_W: f32 = 0.0001;
const MIN_MOVE: f32 = 0.00001;
const MIN_STREAK_PX: f32 = 0.6;
const TAPS: i32 = 12;
const TAP_DEPTH: vec2<f32> = vec2<f32>(0.55, 0.95);
const MIN_DEPTH: f32 = 0.05;

fn lin(z: f32) -> f32 {
  return proj_dist(z, u.p.z, u.p.w);
}

// 0 inside the player's car, 1 outside.
fn keep_w(uv: vec2<f32>) -> f32 {
  if (u.keep.z <= 0.0) {
    return 1.0;
  }
  return smoothstep(KEEP_EDGE.x, KEEP_EDGE.y, length((uv - u.keep.xy) / u.keep.zw));
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let c = textureSampleLevel(t, s, in.uv, 0.0);
  let dims = u.q.yz;
  let z = dload(vec2<i32>(floor(in.pos.xy)), dims);
  let dl = lin(z);
  let k = smoothstep(COCKPIT_DEPTH.x, COCKPIT_DEPTH.y, dl) * keep_w(in.uv);
  if (k <= 0.0) {
    return c;
  }
  let ndc = vec4<f32>(ndc_of_uv(in.uv), z, 1.0);
  let rp = u.reproj * ndc;
  if (rp.w < MIN_W) {
    return c;
  }
  let pn = rp.xy / rp.w;
  let v = vec2<f32>(ndc.x - pn.x, -(ndc.y - pn.y)) * 0.5;
  let len = length(vec2<f32>(v.x * u.q.x, v.y)) * u.p.x * k;
  if (len < MIN_MOVE) {
    return c;
  }
  let ve = v * (u.p.x * k * min(1.0, u.p.y / len));
  if (length(ve * dims) < MIN_STREAK_PX) {
    return c;
  }
  var sum = c.rgb;
  var wsum = 1.0;
  for (var i = 0; i < TAPS; i++) {
    let tt = (f32(i) + 0.5) / f32(TAPS) - 0.5;
    let suv = in.uv + ve * tt;
    let sc = vec2<i32>(clamp(trunc(suv * dims), vec2<f32>(0.0), dims - 1.0));
    let dt = lin(dload(sc, dims));
    // A nearer tap does not smear over the pixel; a tap inside the car is not taken.
    let w = smoothstep(TAP_DEPTH.x, TAP_DEPTH.y, dt / max(dl, MIN_DEPTH)) * keep_w(suv);
    sum += textureSampleLevel(t, s, suv, 0.0).rgb * w;
    wsum += w;
  }
  return vec4<f32>(sum / wsum, c.a);
}
)";

}  // namespace

// Joins the pieces that the main text relies on: VsOut from the vertex text, dload from the depth
// text and proj_dist for lin. The flag decides how dtex is declared in group 1, so the layout
// given for that group must be of the same kind. Groups 0 and 2 hold the image with its sampler
// and the uniform.
std::string motion_blur_wgsl(bool multisampled_depth) {
  std::string out;
  out += kFullscreenVertexWgsl;
  out += chain_depth_wgsl(multisampled_depth);
  out += kProjDistWgsl;
  out += kBlurNdcOfUv;
  out += kBlurMain;
  return out;
}

}  // namespace kvq_renderer::gfx
