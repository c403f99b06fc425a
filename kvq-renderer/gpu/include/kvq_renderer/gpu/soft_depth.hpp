#pragma once

// The frame's depth as a single-sample R32Float image (raw depth, the
// nearest sample of a multisampled pixel), for the soft particles and the
// screen passes that read depth as a texture.

#include <cstdint>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::gpu::soft_depth {

namespace layer = kvq_platform::gpu;

struct SourceKey {
  layer::TextureView view;
  bool multisampled = false;
  friend bool operator==(const SourceKey&, const SourceKey&) = default;
};

struct SoftDepthTarget {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::Texture texture;  // "soft depth"
  layer::TextureView view;
  gfx::KeyedValue<SourceKey, layer::BindGroup> group;
};

struct SoftDepthResources {
  layer::RenderPipeline single;  // "soft depth 1"
  layer::RenderPipeline multi;   // "soft depth ms"
  layer::BindGroupLayout single_layout;
  layer::BindGroupLayout multi_layout;
  std::vector<SoftDepthTarget> targets;  // one a size, at most seven
};

// What the frame keeps of the conversion.
struct SoftDepthImage {
  layer::Texture texture;
  layer::TextureView view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

SoftDepthResources create_soft_depth(const layer::Device& device);

// One fullscreen pass ("soft depth pass", scope "soft depth convert") into
// the image of the size.
SoftDepthImage soft_depth_pass(SoftDepthResources& res, const layer::Device& device, layer::CommandEncoder& encoder,
                               const layer::TextureView& source, bool multisampled, std::uint32_t width,
                               std::uint32_t height);

}  // namespace kvq_renderer::gpu::soft_depth
