#pragma once

// What a post pass that reads the scene depth takes from the frame: the
// device and encoder, this frame's camera and projection, the depth view and
// the size of the image it writes.

#include <cstdint>
#include <string_view>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::camfx {

struct DepthPassFrame {
  const kvq_platform::gpu::Device* device = nullptr;
  kvq_platform::gpu::CommandEncoder* encoder = nullptr;
  gpu::belt::StagingBelt* belt = nullptr;
  const camera::Camera* camera = nullptr;
  kvq_platform::gpu::TextureView depth;
  bool msaa = false;  // the depth view is multisampled
  float aspect = 1.0f;
  bool mirror = false;
  std::uint32_t width = 0;  // the written image
  std::uint32_t height = 0;
};

// What such a pass binds besides its pipelines: its uniform block with the
// block's layout and group, the chain's source layout and the depth views.
struct DepthPassBindings {
  kvq_platform::gpu::BindGroupLayout uniform_layout;
  gfx::CachedUniform uniform;  // the last record written kept
  kvq_platform::gpu::BindGroup uniform_group;
  kvq_platform::gpu::BindGroupLayout source_layout;
  gfx::ViewBindGroup depth;  // single-sample, multisampled
};

// The block, its layout and group under `label`, the depth views under
// "`label` depth".
DepthPassBindings create_depth_pass_bindings(const kvq_platform::gpu::Device& device, std::string_view label,
                                             std::uint64_t uniform_bytes,
                                             const kvq_platform::gpu::BindGroupLayout& source_layout);

}  // namespace kvq_renderer::camfx
