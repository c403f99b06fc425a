#pragma once

// The motion blur pass: the chain's image smeared along the camera's own
// move since the last frame, read back through the scene depth.

#include <cstdint>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camfx/depth_frame.hpp"
#include "kvq_renderer/camfx/motion_blur.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::camfx::motion_blur {

// Its bindings under "motion blur" (the block 112 bytes) and "motion blur depth".
struct MotionBlurResources : DepthPassBindings {
  gfx::MotionBlurTable pipelines;
};

MotionBlurResources create_motion_blur_resources(const kvq_platform::gpu::Device& device,
                                                 const kvq_platform::gpu::BindGroupLayout& source_layout);

// Draws the blur of the source into the target (cleared first). The caller
// skips it for a camera that did not move.
void motion_blur_pass(MotionBlurResources& res, const DepthPassFrame& frame,
                      const kvq_platform::gpu::BindGroup& source, const scene::MotionBlur& input,
                      std::uint8_t level, const kvq_platform::gpu::TextureView& target);

// The same with the frame's reprojection_matrix already built.
void motion_blur_pass(MotionBlurResources& res, const DepthPassFrame& frame,
                      const kvq_platform::gpu::BindGroup& source, const scene::MotionBlur& input,
                      std::uint8_t level, const kvq_platform::gpu::TextureView& target,
                      const std::array<float, 16>& reproj);

}  // namespace kvq_renderer::camfx::motion_blur
