#pragma once

// The depth-of-field pass: a gather over a turned Vogel disc in which each
// tap counts only as far as its own circle of confusion reaches the pixel.

#include <string>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camfx/depth_frame.hpp"
#include "kvq_renderer/camfx/dof.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::camfx::dof {

// The shader for single-sample or multisampled depth.
std::string dof_wgsl(bool multisampled_depth);

// Its bindings under "dof" (the block 32 bytes) and "dof depth".
struct DofResources : DepthPassBindings {
  gfx::DofTable pipelines;
};

DofResources create_dof_resources(const kvq_platform::gpu::Device& device,
                                  const kvq_platform::gpu::BindGroupLayout& source_layout);

// Draws the focused image of the source into the target (cleared first).
void dof_pass(DofResources& res, const DepthPassFrame& frame, const kvq_platform::gpu::BindGroup& source, float focus,
              float f_number, const kvq_platform::gpu::TextureView& target);
// The same from a record already filled.
void dof_pass(DofResources& res, const DepthPassFrame& frame, const kvq_platform::gpu::BindGroup& source,
              const DofUniforms& uniforms, const kvq_platform::gpu::TextureView& target);

}  // namespace kvq_renderer::camfx::dof
