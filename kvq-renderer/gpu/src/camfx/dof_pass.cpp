/*
 * Records the depth-of-field draw: it uploads the uniforms if they changed, picks the pipeline for
 * plain or multisampled depth, and draws the source image into the target.
 */
#include "kvq_renderer/camfx/dof_pass.hpp"

#include <array>
#include <span>

namespace kvq_renderer::camfx::dof {

namespace layer = kvq_platform::gpu;

DofResources create_dof_resources(const layer::Device& device, const layer::BindGroupLayout& source_layout) {
  DofResources res;
  static_cast<DepthPassBindings&>(res) = create_depth_pass_bindings(device, "dof", sizeof(DofUniforms), source_layout);
  return res;
}

void dof_pass(DofResources& res, const DepthPassFrame& frame, const layer::BindGroup& source, float focus,
              float f_number, const layer::TextureView& target) {
  // The camera is dereferenced, so it must be set; depth_of_field_step checks that before calling.
  dof_pass(res, frame, source, dof_uniforms(*frame.camera, focus, f_number, frame.width, frame.height), target);
}

void dof_pass(DofResources& res, const DepthPassFrame& frame, const layer::BindGroup& source,
              const DofUniforms& uniforms, const layer::TextureView& target) {
  gfx::write_if_changed(res.uniform, *frame.belt, *frame.encoder,
                        std::span(reinterpret_cast<const std::uint8_t*>(&uniforms), sizeof uniforms));
  // One index serves as pipeline key, depth layout and depth view, so the three cannot disagree
  // about multisampling.
  const std::uint8_t ms = frame.msaa ? 1 : 0;
  const auto& pipeline = gfx::pipeline_for(res.pipelines, gfx::DepthFlagKey{ms}, [&] {
    const gfx::ThreeLayouts layouts{res.source_layout, res.depth.layouts[ms], res.uniform_layout};
    return gfx::build_dof_pipeline(*frame.device, dof_wgsl(frame.msaa), layouts);
  });
  // The order sets the group numbers in the shader: 0 source, 1 depth, 2 uniforms. It must match
  // the layouts above.
  const std::array<layer::BindGroup, 3> groups{source, gfx::view_bind_group(res.depth, *frame.device, frame.depth, ms),
                                               res.uniform_group};
  gfx::draw_fullscreen(*frame.encoder, "dof", "depth of field", target, layer::Colour{0, 0, 0, 1}, pipeline, groups);
}

}  // namespace kvq_renderer::camfx::dof
