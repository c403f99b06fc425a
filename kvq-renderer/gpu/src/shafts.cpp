/*
 * Draws sun rays in two steps: a half-size pass marches through the depth image towards the sun,
 * and a composite pass brings the result onto the target. light_shafts_pass runs once per frame
 * and obtains pipelines by depth kind and sample count, and bind groups by the views they refer
 * to. The uniform block, the WGSL struct and the binding numbers are written out separately and
 * have to agree.
 */
#include "kvq_renderer/gpu/shafts.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gfx/depth_helpers.hpp"

namespace kvq_renderer::gpu::shafts {

KVQ_LOG_TARGET("kvq_renderer::gpu::shafts");

namespace {

// The fs entry sums sky samples on the way from a pixel to the sun. Its 40 steps cover 0.95 of
// that distance, and the weight falls by 0.975 a step to about 0.37 at the last one. Samples
// outside the image add nothing but still count in the division by TAPS, so rays fade when the sun
// is off screen. The factor 2 on pos.xy turns half-size pixels into full-size ones: x = 480.5 in a
// 1920-wide view gives 961 / 1920. The far distance for linear_z travels in tint.w.
constexpr std::string_view kShaftsWgsl = R"(
struct U {
  sun: vec2<f32>,
  strength: f32,
  near: f32,
  tint: vec4<f32>,
};
@group(0) @binding(2) var<uniform> u: U;
@group(0) @binding(3) var rays_t: texture_2d<f32>;
@group(0) @binding(4) var rays_s: sampler;

const TAPS = 40;
const DENSITY = 0.95;
const DECAY = 0.975;
const GLOW = 0.3;
const GAIN = 0.42;

fn sky(q: vec2<i32>) -> f32 { return select(0.0, 1.0, depth_at(q) >= 0.99999); }

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let dims = vec2<f32>(depth_dims());
  let uv = pos.xy * 2.0 / dims;
  let aspect = dims.x / dims.y;
  let stp = (u.sun - uv) * (DENSITY / f32(TAPS));
  // A fixed offset a pixel: the banding of 40 taps is hidden and nothing crawls.
  var q = uv + stp * ign(pos.xy);
  var w = 1.0;
  var sum = 0.0;
  for (var i = 0; i < TAPS; i++) {
    if (all(q >= vec2<f32>(0.0)) && all(q < vec2<f32>(1.0))) {
      let d = length((q - u.sun) * vec2<f32>(aspect, 1.0)) / GLOW;
      sum += sky(vec2<i32>(floor(q * dims))) * w / (1.0 + 3.0 * d * d);
    }
    w *= DECAY;
    q += stp;
  }
  let dp = length((uv - u.sun) * vec2<f32>(aspect, 1.0)) / 0.5;
  let l = sum / f32(TAPS) * GAIN * u.strength / (1.0 + 2.0 * dp * dp);
  return vec4<f32>(u.tint.rgb * l, 0.0);
}

// The cockpit's own panels and pillars take no ray.
@fragment
fn fs_comp(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let z = linear_z(depth_at(vec2<i32>(floor(pos.xy))), u.near, u.tint.w);
  if (z < 1.5) {
    return vec4<f32>(0.0);
  }
  let dims = vec2<f32>(depth_dims());
  return vec4<f32>(textureSampleLevel(rays_t, rays_s, pos.xy / dims, 0.0).rgb, 0.0);
}
)";

gfx::RaysCompositePipelines build(const ShaftsResources& res, gfx::DepthKind kind, std::uint32_t samples) {
  const auto& dev = res.device;
  auto module = dev.create_shader_module("shafts", gfx::depth_helpers_wgsl(kind, {kShaftsWgsl}));
  // The build goes on after a failed compile and passes an empty module to the pipeline helper.
  if (!module) KVQ_ERROR("shafts shader failed to compile", field("error", module.error().text));
  namespace st = layer::shader_stage;
  layer::BindGroupLayoutEntry e[4] = {gfx::depth_layout_entry(kind),
                                      {2, st::kFragment, layer::BindingType::UniformBuffer},
                                      {3, st::kFragment, layer::BindingType::Texture},
                                      {4, st::kFragment, layer::BindingType::Sampler}};
  // The rays pass gets just the first two entries, depth and uniform. It renders into the rays
  // texture, so that texture must not be among its own inputs.
  const auto rays = dev.create_bind_group_layout("shafts rays", std::span(e, 2));
  const auto comp = dev.create_bind_group_layout("shafts composite", std::span(e, 4));
  return gfx::make_rays_composite_pipelines(dev, module ? *module : layer::ShaderModule{}, "shafts", rays, comp,
                                            res.format, samples);
}

}  // namespace

// The order has to follow the WGSL struct U: sun, strength and near fill the first 16 bytes, then
// the tint colour with far in its fourth component.
Block shafts_block(const ShaftsFrame& f) noexcept {
  return Block{f.sun[0], f.sun[1], f.strength, f.near, f.tint[0], f.tint[1], f.tint[2], f.far};
}

// Creates what does not depend on the target. Pipelines, the rays texture and bind groups follow
// in light_shafts_pass, where depth kind, sample count and size are known.
ShaftsResources shafts_pipelines(const layer::Device& device, layer::TextureFormat format) {
  ShaftsResources r;
  r.uniform.buffer =
      device.create_buffer({"shafts", kUniformBytes, layer::buffer_usage::kUniform | layer::buffer_usage::kCopyDst});
  layer::SamplerDesc s;
  s.label = "shafts rays";
  s.mag = s.min = layer::FilterMode::Linear;
  r.sampler = device.create_sampler(s);
  r.device = device;
  r.format = format;
  return r;
}

void light_shafts_pass(ShaftsResources& res, belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                       const ShaftsFrame& frame, const gfx::PassTarget& target, std::uint32_t width,
                       std::uint32_t height) {
  // A count of 0 is treated as 1, so both share one pipeline key.
  const std::uint32_t samples = std::max<std::uint32_t>(target.samples, 1);
  const auto& p = gfx::pipeline_for(res.pipelines, gfx::DepthSamplesKey{target.depth_kind, samples},
                                    [&] { return build(res, target.depth_kind, samples); });
  // This has to come before the group key, which contains the rays view: when the target is made
  // again, its new view leads to new bind groups.
  const auto& rays = gfx::ensure_post_target(res.rays, res.device, "shafts rays", width, height, 2,
                                             layer::TextureFormat::Rgba16Float);
  const Block block = shafts_block(frame);
  static_assert(sizeof(block) == kUniformBytes);
  (void)gfx::write_if_changed(res.uniform, belt, encoder, block);
  // The key lists the depth and rays views, which can change between frames, and the two values
  // that select the pipeline layouts. The uniform buffer and sampler stay the same for the life of
  // res and are left out.
  const GroupKey key{target.depth, target.depth_kind, samples, rays.view};
  const auto& groups = res.groups.get_or_build(key, [&] {
    layer::BindGroupEntry e[4];
    e[0].binding = gfx::depth_binding(target.depth_kind);
    e[0].view = target.depth;
    e[1].binding = 2;
    e[1].buffer = res.uniform.buffer;
    e[2].binding = 3;
    e[2].view = rays.view;
    e[3].binding = 4;
    e[3].sampler = res.sampler;
    return std::array<layer::BindGroup, 2>{res.device.create_bind_group("shafts rays", p.rays_layout, std::span(e, 2)),
                                           res.device.create_bind_group("shafts composite", p.composite_layout, e)};
  });
  const gfx::RaysCompositeLabels labels{"light shafts (rays, half size)", "light shafts rays (half)",
                                        "light shafts (composite)", "light shafts composite"};
  // Group 0 of the array is for the rays pass and group 1 for the composite, in the order the
  // builder above returns them.
  gfx::draw_rays_and_composite(p, encoder, labels, rays.view, target, groups[0], groups[1]);
}

}  // namespace kvq_renderer::gpu::shafts
