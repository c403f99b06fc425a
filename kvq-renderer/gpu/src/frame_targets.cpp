/*
 * Supplies the render targets that depend on the frame's size: a depth target, and a multisampled
 * colour and depth pair. The caller owns the caches, and each lookup passes a key with a callback
 * that makes the textures. The references and pointers handed back point into those caches.
 */
#include "kvq_renderer/gpu/frame_targets.hpp"

#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::gpu::frame {

namespace {

base::TargetTexture make_target(const layer::Device& device, std::string_view label, std::uint32_t width,
                                std::uint32_t height, std::uint32_t samples, layer::TextureFormat format,
                                std::uint64_t usage) {
  auto desc = gfx::texture_desc(label, width, height, format, usage);
  desc.sample_count = samples;
  return base::create_target(device, desc);
}

}  // namespace

const base::TargetTexture& frame_targets_for_size(FrameCaches& caches, const layer::Device& device,
                                                  std::uint32_t width, std::uint32_t height) {
  return caches.depth.get({width, height, 0}, [&] { return base::create_depth_target(device, width, height); });
}

const MsaaTargets* ensure_msaa_targets(FrameCaches& caches, const layer::Device& device, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t samples, bool hdr,
                                       layer::TextureFormat format) {
  // With 0 or 1 samples there is no multisampled pair, so callers must handle null.
  if (samples <= 1) return nullptr;
  // The HDR flag sits above the sample count in one field: 4 samples give 4, or 0x104 with HDR.
  const SizeKey key{width, height, samples | (hdr ? 0x100u : 0u)};
  return &caches.msaa.get(key, [&] {
    MsaaTargets m;
    m.samples = samples;
    m.colour = make_target(device, "msaa colour", width, height, samples,
                           hdr ? layer::TextureFormat::Rgba16Float : format, layer::texture_usage::kRenderAttachment);
    // Shaders may read this depth as a texture, which the usage of the colour above does not
    // allow.
    m.depth = make_target(device, "msaa depth", width, height, samples, layer::TextureFormat::Depth32Float,
                          layer::texture_usage::kRenderAttachment | layer::texture_usage::kTextureBinding);
    return m;
  });
}

}  // namespace kvq_renderer::gpu::frame
