// The depth-of-field shader: a gather over the Vogel disc, turned per pixel
// by interleaved gradient noise, each tap weighted by how far its own circle
// of confusion reaches the pixel.

#include <string>
#include <string_view>

#include "kvq_renderer/camfx/dof_pass.hpp"
#include "kvq_renderer/gfx/depth_helpers.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::camfx::dof {

namespace {

// ign turns a pixel position into a value from 0 up to 1, which the body multiplies by TAU to turn
// the disc differently at neighbouring pixels.
constexpr std::string_view kHelpers = R"(
fn ign(p: vec2<f32>) -> f32 {
  return fract(52.9829189 * fract(dot(p, vec2<f32>(0.06711056, 0.00583715))));
}

const TAU: f32 = 6.2831853;
)";

// The circle is 0 at the focus distance: with focus 2, scale 13.5 and depth 4 it is 13.5 * |1 -
// 0.5| = 6.75 pixels. A tap 6.75 pixels away then weighs 0.5, and one 8 pixels away nothing. The
// square root in r spreads the taps evenly over the disc's area. The pixel itself starts the sum
// with weight 1, so the final division is never by 0, and its alpha passes through.
constexpr std::string_view kBody = R"(
struct U {
  a: vec4<f32>,
  b: vec4<f32>,
};

@group(2) @binding(0) var<uniform> u: U;
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;

const HDR_CAP: vec3<f32> = vec3<f32>(24.0);

fn lin(z: f32) -> f32 {
  return proj_dist(z, u.b.x, u.b.y);
}

fn coc_of(d: f32) -> f32 {
  return min(u.a.y * abs(1.0 - u.a.x / max(d, 0.01)), u.a.z);
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let dims = vec2<i32>(i32(u.b.z), i32(u.b.w));
  let dimsf = vec2<f32>(dims);
  let c = textureSampleLevel(t, s, in.uv, 0.0);
  let d0 = lin(dload(vec2<i32>(floor(in.pos.xy)), dimsf));
  let c0 = coc_of(d0);
  let reach = u.a.z;
  let n = i32(u.a.w);
  var sum = min(c.rgb, HDR_CAP);
  var weight = 1.0;
  let rot = ign(in.pos.xy) * TAU;
  let cr = cos(rot);
  let sr = sin(rot);
  // One copy a pixel: indexing the constant itself copies the whole table at every tap.
  var dirs = VOGEL_DIR;
  for (var i = 0; i < n; i++) {
    let r = sqrt((f32(i) + 0.5) / f32(n)) * reach;
    let d = dirs[i];
    let sp = in.pos.xy + vec2<f32>(d.x * cr - d.y * sr, d.x * sr + d.y * cr) * r;
    let tp = clamp(vec2<i32>(sp), vec2<i32>(0), dims - 1);
    let dt = lin(dload(tp, dimsf));
    var ct = coc_of(dt);
    // A background tap blurs a nearer pixel no more than the pixel's own circle.
    if (dt > d0) {
      ct = min(ct, c0 + 0.5);
    }
    let w = clamp(ct - r + 0.5, 0.0, 1.0);
    if (w > 0.0) {
      sum += min(textureSampleLevel(t, s, sp / dimsf, 0.0).rgb, HDR_CAP) * w;
      weight += w;
    }
  }
  return vec4<f32>(sum / weight, c.a);
}
)";

}  // namespace

std::string dof_wgsl(bool multisampled_depth) {
  std::string out;
  out += gfx::kFullscreenVertexWgsl;
  // The flag changes only this part, so it must agree with the depth layout that dof_pass chooses
  // for the same frame.
  out += gfx::chain_depth_wgsl(multisampled_depth);
  out += kHelpers;
  out += vogel_table_wgsl();
  out += gfx::kProjDistWgsl;
  out += kBody;
  return out;
}

}  // namespace kvq_renderer::camfx::dof
