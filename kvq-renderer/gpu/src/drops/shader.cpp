/*
 * Builds the WGSL source of the full-screen pass that paints water drops over the picture as seen
 * through the windscreen. The fixed text holds two markers: drops_wgsl fills one with sizes taken
 * from the simulation constants and the other with one of two keep functions, then joins the
 * result with shared helper snippets. In the shader, a pixel is mapped onto the glass, looked up
 * in a grid of drop records, and either left through keep or shaded as a small lens. The C++ side
 * holds no state, so equal arguments give equal text.
 */
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "kvq_renderer/drops/pass.hpp"
#include "kvq_renderer/gfx/depth_helpers.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::drops::pass {

namespace {

// Gives each pixel a repeatable value from 0 up to 1 out of its position alone. The body
// multiplies it by TAU to turn the blur taps, so neighbouring pixels sample in different
// directions and six taps don't show as a fixed pattern.
constexpr std::string_view kIgn = R"(
fn ign(p: vec2<f32>) -> f32 {
  return fract(52.9829189 * fract(dot(p, vec2<f32>(0.06711056, 0.00583715))));
}
)";

// ndc_of_px flips y, because pixel rows run down and clip space runs up: with a size of 1920 by
// 1080, pixel (960, 270) becomes (0.0, 0.5).
constexpr std::string_view kCommon = R"(
const TAU: f32 = 6.2831853;
const GOLDEN_ANGLE: f32 = 2.39996323;
const LUMA_709 = vec3<f32>(0.2126, 0.7152, 0.0722);

fn ndc_of_px(p: vec2<f32>, size: vec2<f32>) -> vec2<f32> {
  return vec2<f32>(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0);
}
)";

// For a target whose old contents can't be relied on: a pixel without a drop is written again with
// its source texel.
constexpr std::string_view kKeepCopy = R"(
fn keep(c: vec4<f32>) -> vec4<f32> {
  return c;
}
)";

// Leaves the target's pixel untouched, so the picture must already be there. WGSL does not treat
// discard as the end of a function, hence the return that follows it.
constexpr std::string_view kKeepDiscard = R"(
fn keep(c: vec4<f32>) -> vec4<f32> {
  discard;
  return vec4<f32>(0.0);
}
)";

// A cell's slots are read until the first NONE, so they must be filled from slot 0 without gaps.
// Drop k takes texels 2k and 2k+1: if INST_W were 8, drop 5 would sit at (2, 1) and (3, 1). A drop
// is a segment with a radius at each end; MIN_SEG2 avoids dividing by zero when both ends
// coincide, but radii must be above zero. The tallest drop wins: radius 2 at distance 1.2 gives
// 0.8 of its height. Off-glass taps count as the pixel's own colour, keeping the divisor at 7.
constexpr std::string_view kBody = R"(
// The drops' tuned look, ENHANCEMENT E40.
struct DropsU {
  h0: vec4<f32>,
  h1: vec4<f32>,
  h2: vec4<f32>,
  inv: vec4<f32>,
  a: vec4<f32>,
  b: vec4<f32>,
  sky: vec4<f32>,
  bx: vec4<f32>,
  bz: vec4<f32>,
};

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(2) @binding(0) var<uniform> u: DropsU;
@group(2) @binding(1) var inst: texture_2d<f32>;
@group(2) @binding(2) var grid: texture_2d<u32>;

//SIZES

const MIN_SEG2: f32 = 1e-12;
const GLASS_SLACK: f32 = 0.03;
const HEIGHT_COVER: f32 = 4.0;
const EDGE_FADE: f32 = 0.015;
const MIN_INSIDE: f32 = 0.002;
const BLUR_PER_R: f32 = 0.22;
const BLUR_MIN: f32 = 0.5;
const BLUR_MAX: f32 = 2.5;
const TAP_MAX: f32 = 24.0;
const N_TAPS: i32 = 6;
const TAP_WEIGHTS: f32 = 7.0;
const RIM_POW: f32 = 1.6;
const RIM_DARK: f32 = 0.55;
const MID_GAIN: f32 = 1.12;
const MID_TINT = vec3<f32>(0.018, 0.024, 0.03);
const LIGHT_DIR = vec2<f32>(-0.5, 0.7);
const SKY_GAIN: f32 = 1.3;
const SCENE_SHARE: f32 = 0.6;
const HL_R: f32 = 0.42;
const CR_R = vec2<f32>(0.6, 0.1);
const CR_GAIN: f32 = 0.4;
const BODY_SKY: f32 = 0.10;
const HL_SHARE: f32 = 0.9;
const CR_SHARE: f32 = 0.45;
const TAPS = array<vec2<f32>, 6>(
  vec2<f32>(0.2041, 0.0),
  vec2<f32>(-0.2898, 0.2652),
  vec2<f32>(0.0302, -0.5138),
  vec2<f32>(0.4167, 0.4366),
  vec2<f32>(-0.7137, -0.1052),
  vec2<f32>(0.6573, -0.5909),
);

fn lin(z: f32) -> f32 {
  return proj_dist(z, u.b.x, u.b.y);
}

fn base(p: vec2<f32>) -> vec4<f32> {
  return textureSampleLevel(src, samp, (p - u.bx.xy) / u.bx.zw, 0.0);
}

fn done(c: vec4<f32>, col: vec3<f32>, k: f32) -> vec4<f32> {
  return vec4<f32>(mix(c.rgb, col, k), c.a);
}

// Hermite from e0 to e1, either way round.
fn edge_step(e0: f32, e1: f32, x: f32) -> f32 {
  let t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

fn glass_uv(p: vec2<f32>) -> vec3<f32> {
  let nd = ndc_of_px(p, u.a.xy);
  let q = u.h0.xyz * nd.x + u.h1.xyz * nd.y + u.h2.xyz;
  return q;
}

fn on_glass(p: vec2<f32>) -> bool {
  let q = glass_uv(p);
  if (q.z <= 0.0) {
    return false;
  }
  let uv = q.xy / q.z;
  return all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0));
}

fn record(i: i32) -> vec4<f32> {
  return textureLoad(inst, vec2<i32>(i % INST_W, i / INST_W), 0);
}

//MODE

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let p = pos.xy;
  // The source texel, fetched once: what every early exit keeps.
  let c = base(p);
  let nd = ndc_of_px(p, u.a.xy);
  let q = u.h0.xyz * nd.x + u.h1.xyz * nd.y + u.h2.xyz;
  if (q.z <= 0.0) {
    return keep(c);
  }
  let uv = q.xy / q.z;
  if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0))) {
    return keep(c);
  }
  let gw = u.inv.w;
  let gh = u.a.z;
  let cell = clamp(vec2<i32>(floor(uv * vec2<f32>(GRID))), vec2<i32>(0), GRID - vec2<i32>(1));
  if (textureLoad(grid, vec2<i32>(cell.x * SLOTS, cell.y), 0).x == NONE) {
    return keep(c);
  }
  let iw = u.inv.x * nd.x + u.inv.y * nd.y + u.inv.z;
  if (iw <= 0.0) {
    return keep(c);
  }
  let wg = 1.0 / iw;
  let pm = vec2<f32>(uv.x * gw, uv.y * gh);

  var best = 0.0;
  var boff = vec2<f32>(0.0);
  var bp = vec2<f32>(0.0);
  var br = 0.0;
  for (var s = 0; s < SLOTS; s = s + 1) {
    let k = textureLoad(grid, vec2<i32>(cell.x * SLOTS + s, cell.y), 0).x;
    if (k == NONE) {
      break;
    }
    let r0 = record(i32(k) * 2);
    let r1 = record(i32(k) * 2 + 1);
    let a = r0.xy;
    let ab = r0.zw - a;
    let l2 = max(dot(ab, ab), MIN_SEG2);
    let t = clamp(dot(pm - a, ab) / l2, 0.0, 1.0);
    let off = pm - (a + ab * t);
    let r = mix(r1.x, r1.y, t);
    let dd = dot(off, off) / (r * r);
    if (dd < 1.0) {
      let h = sqrt(1.0 - dd) * r1.z;
      if (h > best) {
        best = h;
        boff = off;
        bp = off / r;
        br = r;
      }
    }
  }
  if (best <= 0.0) {
    return keep(c);
  }
  // The dashboard, a pillar or the mirror in front of the glass.
  if (lin(dload(vec2<i32>(floor(p)), u.a.xy)) < wg - GLASS_SLACK) {
    return keep(c);
  }
  let edge = min(min(pm.x, gw - pm.x), min(pm.y, gh - pm.y));
  let inside = clamp(best * HEIGHT_COVER, 0.0, 1.0) * clamp(edge / EDGE_FADE, 0.0, 1.0) * u.a.w;
  if (inside <= MIN_INSIDE) {
    return keep(c);
  }

  // The lens: the world on the far side of the centre, inverted and wider;
  // screen y runs down while glass y runs up.
  let ppm = u.b.z / wg;
  let so = vec2<f32>(-boff.x, boff.y) * u.b.w * ppm;
  let blur = clamp(BLUR_PER_R * br * ppm, BLUR_MIN, BLUR_MAX);
  let own = min(c.rgb, vec3<f32>(TAP_MAX));
  let rot = ign(p) * TAU;
  let cs = vec2<f32>(cos(rot), sin(rot));
  var sum = own;
  for (var i = 0; i < N_TAPS; i = i + 1) {
    let tp = TAPS[i];
    let turned = vec2<f32>(tp.x * cs.x - tp.y * cs.y, tp.x * cs.y + tp.y * cs.x) * blur;
    let sp = p + so + turned;
    // A tap off the glass (a pillar, the dash) is not the world behind it.
    if (on_glass(sp)) {
      sum = sum + min(textureSampleLevel(src, samp, (sp - u.bx.xy) / u.bx.zw, 0.0).rgb, vec3<f32>(TAP_MAX));
    } else {
      sum = sum + own;
    }
  }
  var col = sum / TAP_WEIGHTS;

  let rim = pow(clamp(1.0 - best, 0.0, 1.0), RIM_POW);
  col = col * (1.0 - RIM_DARK * rim) * MID_GAIN + MID_TINT * (1.0 - rim);

  let l = normalize(LIGHT_DIR);
  let lum = dot(col, LUMA_709);
  let sky_light = max(u.sky.rgb, vec3<f32>(0.0)) * SKY_GAIN + SCENE_SHARE * min(lum, 1.0);
  let highlight = edge_step(HL_R, 0.0, length(bp - HL_R * l));
  let crescent = edge_step(CR_R.x, CR_R.y, length(bp + CR_R.x * l)) * CR_GAIN;
  let body = (1.0 - rim) * (BODY_SKY + 0.10 * (0.5 - 0.5 * bp.y));
  col = col + sky_light * (highlight * HL_SHARE + crescent * CR_SHARE + body);
  return done(c, col, inside);
}
)";

// Replaces the first occurrence only, and returns the text unchanged if the marker is absent. A
// marker left behind is a plain WGSL comment, so the mistake would only surface when the shader is
// compiled without the names it should have brought in.
std::string replace_marker(std::string text, std::string_view marker, std::string_view with) {
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), with);
  return text;
}

}  // namespace

// The flag selects the depth helper text and has to agree with the kind of depth texture that gets
// bound.
std::string drops_wgsl(KeepMode mode, bool multisampled_depth) {
  // Taking these from the simulation's own constants keeps the shader's indexing in step with the
  // data. The sentinel is printed as an unsigned hex literal, so 65535 would read 0xFFFFu. Only
  // this header goes through fmt, which would take the braces in kBody for replacement fields.
  const std::string sizes = fmt::format(
      "const GRID = vec2<i32>({}, {});\nconst SLOTS: i32 = {};\nconst NONE: u32 = 0x{:X}u;\nconst INST_W: i32 = {};\n",
      sim::kGridColumns, sim::kGridRows, sim::kCellSlots, sim::kNoInstance, kInstanceTexWidth);
  std::string body = replace_marker(std::string(kBody), "//MODE", mode == KeepMode::Copy ? kKeepCopy : kKeepDiscard);
  body = replace_marker(std::move(body), "//SIZES", sizes);
  // WGSL accepts module-level declarations in any order, so the body may call helpers wherever
  // they stand, but each name must be declared exactly once across the joined pieces.
  std::string out(gfx::kFullscreenVertexWgsl);
  out += gfx::chain_depth_wgsl(multisampled_depth);
  out += kIgn;
  out += kCommon;
  out += gfx::kProjDistWgsl;
  out += body;
  return out;
}

}  // namespace kvq_renderer::drops::pass
