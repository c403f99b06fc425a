/*
 * Assembles the WGSL text that lets post shaders read scene depth from several kinds of texture.
 * Each kind declares its own binding but the same depth_at and depth_dims functions, so a shader
 * body works with whichever one is joined in. The layout entry for the bind group is chosen by the
 * same DepthKind, and the two must agree.
 */
#include "kvq_renderer/gfx/depth_helpers.hpp"

namespace kvq_renderer::gfx {

namespace {

// Indices 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3), one triangle that covers the
// whole target without a vertex buffer.
constexpr std::string_view kHead = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

fn ign(p: vec2<f32>) -> f32 {
  return fract(52.9829189 * fract(dot(p, vec2<f32>(0.06711056, 0.00583715))));
}
)";

constexpr std::string_view kSingle = R"(
@group(0) @binding(1) var depth_1: texture_depth_2d;
fn depth_at(p: vec2<i32>) -> f32 { return textureLoad(depth_1, p, 0); }
fn depth_dims() -> vec2<u32> { return textureDimensions(depth_1); }
)";

constexpr std::string_view kMultisampled = R"(
@group(0) @binding(0) var depth_ms: texture_depth_multisampled_2d;
fn depth_at(p: vec2<i32>) -> f32 { return textureLoad(depth_ms, p, 0); }
fn depth_dims() -> vec2<u32> { return textureDimensions(depth_ms); }
)";

constexpr std::string_view kSoft = R"(
@group(0) @binding(5) var soft_t: texture_2d<f32>;
fn depth_at(p: vec2<i32>) -> f32 { return textureLoad(soft_t, p, 0).r; }
fn depth_dims() -> vec2<u32> { return textureDimensions(soft_t); }
)";

constexpr std::string_view kChainDepth1 = R"(
@group(1) @binding(0) var dtex: texture_depth_2d;
)";

constexpr std::string_view kChainDepthMs = R"(
@group(1) @binding(0) var dtex: texture_depth_multisampled_2d;
)";

// Past the depth's size, the depth texel under the target pixel's centre.
constexpr std::string_view kChainDload = R"(
fn dload(p: vec2<i32>, dims: vec2<f32>) -> f32 {
  let dd = vec2<f32>(textureDimensions(dtex));
  if (all(dd == dims)) {
    return textureLoad(dtex, p, 0);
  }
  let q = min(floor((vec2<f32>(p) + 0.5) * dd / dims), dd - 1.0);
  return textureLoad(dtex, vec2<i32>(q), 0);
}
)";

// Depth 0 gives near and depth 1 gives far; the floor on the divisor keeps it from reaching zero.
constexpr std::string_view kLinearZ = R"(
fn linear_z(d: f32, near: f32, far: f32) -> f32 {
  return near * far / max(far - d * (far - near), 0.0001);
}
)";

}  // namespace

const std::string_view kProjDistWgsl = R"(
fn proj_dist(z: f32, r: f32, near: f32) -> f32 {
  return r * near / (z + r);
}
)";

// Needs a uniform u with inv_vp and cam in the shader it is joined to. The uv (0,0) becomes ndc
// (-1,1), as y points the other way.
const std::string_view kViewDirWgsl = R"(
fn view_dir(uv: vec2<f32>) -> vec3<f32> {
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  let h = u.inv_vp * vec4<f32>(ndc, 0.0, 1.0);
  return normalize(h.xyz / h.w - u.cam.xyz);
}
)";

std::string depth_helpers_wgsl(DepthKind kind, std::initializer_list<std::string_view> pieces) {
  std::string out(kHead);
  out += kind == DepthKind::Single ? kSingle : kind == DepthKind::Multisampled ? kMultisampled : kSoft;
  out += kLinearZ;
  for (const auto piece : pieces) out += piece;
  return out;
}

// One dload text serves both textures: the last argument of textureLoad is the mip level for the
// plain one and the sample index for the multisampled one.
std::string chain_depth_wgsl(bool multisampled) {
  std::string out(multisampled ? kChainDepthMs : kChainDepth1);
  out += kChainDload;
  return out;
}

kvq_platform::gpu::BindGroupLayoutEntry depth_layout_entry(DepthKind kind) {
  namespace l = kvq_platform::gpu;
  l::BindGroupLayoutEntry e{depth_binding(kind), l::shader_stage::kFragment, l::BindingType::Texture};
  if (kind == DepthKind::Soft) {
    // The shader reads this kind with textureLoad and no sampler, so the format need not be
    // filterable.
    e.sample = l::SampleType::UnfilterableFloat;
  } else {
    e.sample = l::SampleType::Depth;
    e.multisampled = kind == DepthKind::Multisampled;
  }
  return e;
}

}  // namespace kvq_renderer::gfx
