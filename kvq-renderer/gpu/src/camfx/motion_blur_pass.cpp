/*
 * Draws a motion-blurred copy of a source image into a target view with one full-screen pass. The
 * first overload derives the reprojection matrix from the current and previous cameras and hands
 * over to the second, which takes a ready matrix, fills the uniforms, picks a pipeline by MSAA
 * state and records the draw. MotionBlurResources lives across calls and holds the uniform buffer,
 * the layouts and the pipelines built so far.
 */
#include "kvq_renderer/camfx/motion_blur_pass.hpp"

#include <array>
#include <span>
#include <vector>

namespace kvq_renderer::camfx::motion_blur {

namespace layer = kvq_platform::gpu;

MotionBlurResources create_motion_blur_resources(const layer::Device& device,
                                                 const layer::BindGroupLayout& source_layout) {
  MotionBlurResources res;
  // Only the base part is assigned; members that MotionBlurResources adds keep their initial
  // values, and pipelines are built at the first draw.
  static_cast<DepthPassBindings&>(res) =
      create_depth_pass_bindings(device, "motion blur", gfx::kMotionBlurUniformBytes, source_layout);
  return res;
}

void motion_blur_pass(MotionBlurResources& res, const DepthPassFrame& frame, const layer::BindGroup& source,
                      const scene::MotionBlur& input, std::uint8_t level, const layer::TextureView& target) {
  motion_blur_pass(res, frame, source, input, level, target,
                   reprojection_matrix(*frame.camera, input.previous_camera, frame.aspect, frame.mirror));
}

void motion_blur_pass(MotionBlurResources& res, const DepthPassFrame& frame, const layer::BindGroup& source,
                      const scene::MotionBlur& input, std::uint8_t level, const layer::TextureView& target,
                      const std::array<float, 16>& reproj) {
  const MotionBlurUniforms u =
      motion_blur_uniforms(reproj, *frame.camera, input, level, frame.aspect, frame.width, frame.height);
  gfx::write_if_changed(res.uniform, *frame.belt, *frame.encoder,
                        std::span(reinterpret_cast<const std::uint8_t*>(&u), sizeof u));
  // One index serves as pipeline key, depth layout and depth view choice, so the three agree.
  const std::uint8_t ms = frame.msaa ? 1 : 0;
  const auto& pipeline = gfx::pipeline_for(res.pipelines, gfx::DepthFlagKey{ms}, [&] {
    const gfx::ThreeLayouts layouts{res.source_layout, res.depth.layouts[ms], res.uniform_layout};
    return gfx::build_motion_blur_pipeline(*frame.device, frame.msaa, layouts);
  });
  // Same order as in ThreeLayouts above: source, depth, uniforms.
  const std::array<layer::BindGroup, 3> groups{source, gfx::view_bind_group(res.depth, *frame.device, frame.depth, ms),
                                               res.uniform_group};
  gfx::draw_fullscreen(*frame.encoder, "motion blur", "motion blur", target, layer::Colour{0, 0, 0, 1}, pipeline,
                       groups);
}

}  // namespace kvq_renderer::camfx::motion_blur
