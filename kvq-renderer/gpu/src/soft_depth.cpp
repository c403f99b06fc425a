/*
 * Converts a scene depth texture into a colour-renderable R32Float image by drawing one fullscreen
 * triangle. create_soft_depth builds one layout and one pipeline for single-sampled sources and
 * another pair for multisampled ones. soft_depth_pass then picks a pair by flag, finds or makes a
 * target of the wanted size, and records the draw into the caller's encoder. The targets live in
 * SoftDepthResources and are reused from call to call, so creation has to come first.
 */
#include "kvq_renderer/gpu/soft_depth.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_renderer/gfx/depth_helpers.hpp"

namespace kvq_renderer::gpu::soft_depth {

KVQ_LOG_TARGET("kvq_renderer::gpu::soft_depth");

namespace {

// Vertex indices 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so clip corners (-1,-1), (3,-1) and
// (-1,3): one triangle that covers the viewport without a vertex buffer. WGSL gives multisampled
// and plain depth textures different types, hence two entry points and two bindings; each
// pipeline's layout carries just the binding its entry point reads.
constexpr std::string_view kSoftDepthWgsl = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

@group(0) @binding(0) var depth_ms: texture_depth_multisampled_2d;
@group(0) @binding(1) var depth_1: texture_depth_2d;

// The nearest sample: a particle fades wherever any sample has geometry behind it.
@fragment
fn fs_ms(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let p = vec2<i32>(floor(pos.xy));
  var d = 1.0;
  let n = textureNumSamples(depth_ms);
  for (var s = 0u; s < n; s++) {
    d = min(d, textureLoad(depth_ms, p, i32(s)));
  }
  return vec4<f32>(d, 0.0, 0.0, 1.0);
}

@fragment
fn fs_1(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  return vec4<f32>(textureLoad(depth_1, vec2<i32>(floor(pos.xy)), 0), 0.0, 0.0, 1.0);
}
)";

constexpr std::size_t kMaxSizes = 7;

}  // namespace

SoftDepthResources create_soft_depth(const layer::Device& device) {
  SoftDepthResources r;
  auto module = device.create_shader_module("soft depth", kSoftDepthWgsl);
  // A compile failure is logged and not returned: setup goes on with an empty module, and the
  // caller still gets a resource struct.
  if (!module) KVQ_ERROR("soft depth shader failed to compile", field("error", module.error().text));
  const layer::BindGroupLayoutEntry single = gfx::depth_layout_entry(gfx::DepthKind::Single);
  const layer::BindGroupLayoutEntry multi = gfx::depth_layout_entry(gfx::DepthKind::Multisampled);
  r.single_layout = device.create_bind_group_layout("soft depth 1", std::span(&single, 1));
  r.multi_layout = device.create_bind_group_layout("soft depth ms", std::span(&multi, 1));
  const layer::ShaderModule m = module ? std::move(*module) : layer::ShaderModule{};
  r.single = gfx::make_fullscreen_pipeline(device, m, "soft depth 1", "fs_1", r.single_layout,
                                           layer::TextureFormat::R32Float, std::nullopt, 1, layer::kColourWriteAll);
  r.multi = gfx::make_fullscreen_pipeline(device, m, "soft depth ms", "fs_ms", r.multi_layout,
                                          layer::TextureFormat::R32Float, std::nullopt, 1, layer::kColourWriteAll);
  return r;
}

SoftDepthImage soft_depth_pass(SoftDepthResources& res, const layer::Device& device, layer::CommandEncoder& encoder,
                               const layer::TextureView& source, bool multisampled, std::uint32_t width,
                               std::uint32_t height) {
  // Texture extents must be at least 1, so a zero-sized window is served by a 1-pixel image. The
  // clamp comes before the lookup so that cached sizes and requested sizes agree.
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  auto& targets = res.targets;
  const auto same = [&](const SoftDepthTarget& t) { return t.width == width && t.height == height; };
  auto found = std::find_if(targets.begin(), targets.end(), same);
  // A window that cycles through many sizes keeps at most seven images.
  if (found == targets.end() && targets.size() >= kMaxSizes) {
    // The eighth distinct size empties the whole list instead of evicting one entry, leaving one
    // image after the push below. clear() invalidates iterators, so found is set again.
    targets.clear();
    found = targets.end();
  }
  if (found == targets.end()) {
    layer::TextureDesc desc;
    desc.label = "soft depth";
    desc.width = width;
    desc.height = height;
    desc.format = layer::TextureFormat::R32Float;
    desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kRenderAttachment;
    SoftDepthTarget t;
    t.width = width;
    t.height = height;
    t.texture = device.create_texture(desc);
    t.view = t.texture.create_view();
    targets.push_back(std::move(t));
    // push_back may move the storage, so the iterator is taken afresh after it.
    found = targets.end() - 1;
  }
  SoftDepthTarget& target = *found;
  // The flag is part of the key because both the binding number and the layout depend on it, not
  // just on the source view.
  const layer::BindGroup& group = target.group.get_or_build(SourceKey{source, multisampled}, [&] {
    layer::BindGroupEntry e;
    e.binding = gfx::depth_binding(multisampled ? gfx::DepthKind::Multisampled : gfx::DepthKind::Single);
    e.view = source;
    return device.create_bind_group("soft depth", multisampled ? res.multi_layout : res.single_layout,
                                    std::span(&e, 1));
  });
  gfx::draw_fullscreen(encoder, "soft depth pass", "soft depth convert", target.view, layer::Colour{1, 1, 1, 1},
                       multisampled ? res.multi : res.single, std::span(&group, 1));
  return SoftDepthImage{target.texture, target.view, width, height};
}

}  // namespace kvq_renderer::gpu::soft_depth
