#include "kvq_renderer/camfx/motion_blur_pass.hpp"

#include <array>
#include <span>
#include <vector>

namespace kvq_renderer::camfx::motion_blur {

namespace {

namespace layer = kvq_platform::gpu;
constexpr auto kFragment = layer::shader_stage::kFragment;

layer::BindGroupLayout depth_layout(const layer::Device& device, bool multisampled) {
  layer::BindGroupLayoutEntry entry{0, kFragment, layer::BindingType::Texture, 0, layer::SampleType::Depth};
  entry.multisampled = multisampled;
  return device.create_bind_group_layout("motion blur depth", std::span(&entry, 1));
}

}  // namespace

MotionBlurResources create_motion_blur_resources(const layer::Device& device,
                                                 const layer::BindGroupLayout& source_layout) {
  MotionBlurResources res;
  const layer::BindGroupLayoutEntry uniform{0, kFragment, layer::BindingType::UniformBuffer};
  res.uniform_layout = device.create_bind_group_layout("motion blur", std::span(&uniform, 1));
  namespace bu = layer::buffer_usage;
  res.uniform.buffer = device.create_buffer({"motion blur", gfx::kMotionBlurUniformBytes, bu::kUniform | bu::kCopyDst});
  layer::BindGroupEntry entry;
  entry.buffer = res.uniform.buffer;
  res.uniform_group = device.create_bind_group("motion blur", res.uniform_layout, std::span(&entry, 1));
  res.source_layout = source_layout;
  res.depth.label = "motion blur depth";
  res.depth.layouts = {depth_layout(device, false), depth_layout(device, true)};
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
  const std::uint8_t ms = frame.msaa ? 1 : 0;
  const auto& pipeline = gfx::pipeline_for(res.pipelines, gfx::DepthFlagKey{ms}, [&] {
    const gfx::ThreeLayouts layouts{res.source_layout, res.depth.layouts[ms], res.uniform_layout};
    return gfx::build_motion_blur_pipeline(*frame.device, frame.msaa, layouts);
  });
  const std::array<layer::BindGroup, 3> groups{source, gfx::view_bind_group(res.depth, *frame.device, frame.depth, ms),
                                               res.uniform_group};
  gfx::draw_fullscreen(*frame.encoder, "motion blur", "motion blur", target, layer::Colour{0, 0, 0, 1}, pipeline,
                       groups);
}

}  // namespace kvq_renderer::camfx::motion_blur
