#pragma once

// What a post pass that reads the scene depth takes from the frame: the
// device and encoder, this frame's camera and projection, the depth view and
// the size of the image it writes.

#include <cstdint>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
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

}  // namespace kvq_renderer::camfx
