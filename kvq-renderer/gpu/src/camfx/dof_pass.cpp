#include "kvq_renderer/camfx/dof_pass.hpp"

#include <array>
#include <span>

namespace kvq_renderer::camfx::dof {

namespace {

namespace layer = kvq_platform::gpu;
constexpr auto kFragment = layer::shader_stage::kFragment;

layer::BindGroupLayout depth_layout(const layer::Device& device, bool multisampled) {
  layer::BindGroupLayoutEntry entry{0, kFragment, layer::BindingType::Texture, 0, layer::SampleType::Depth};
  entry.multisampled = multisampled;
  return device.create_bind_group_layout("dof depth", std::span(&entry, 1));
}

}  // namespace

DofResources create_dof_resources(const layer::Device& device, const layer::BindGroupLayout& source_layout) {
  DofResources res;
  const layer::BindGroupLayoutEntry uniform{0, kFragment, layer::BindingType::UniformBuffer};
  res.uniform_layout = device.create_bind_group_layout("dof", std::span(&uniform, 1));
  namespace bu = layer::buffer_usage;
  res.uniform.buffer = device.create_buffer({"dof", sizeof(DofUniforms), bu::kUniform | bu::kCopyDst});
  layer::BindGroupEntry entry;
  entry.buffer = res.uniform.buffer;
  res.uniform_group = device.create_bind_group("dof", res.uniform_layout, std::span(&entry, 1));
  res.source_layout = source_layout;
  res.depth.label = "dof depth";
  res.depth.layouts = {depth_layout(device, false), depth_layout(device, true)};
  return res;
}

void dof_pass(DofResources& res, const DepthPassFrame& frame, const layer::BindGroup& source, float focus,
              float f_number, const layer::TextureView& target) {
  dof_pass(res, frame, source, dof_uniforms(*frame.camera, focus, f_number, frame.width, frame.height), target);
}

void dof_pass(DofResources& res, const DepthPassFrame& frame, const layer::BindGroup& source,
              const DofUniforms& uniforms, const layer::TextureView& target) {
  gfx::write_if_changed(res.uniform, *frame.belt, *frame.encoder,
                        std::span(reinterpret_cast<const std::uint8_t*>(&uniforms), sizeof uniforms));
  const std::uint8_t ms = frame.msaa ? 1 : 0;
  const auto& pipeline = gfx::pipeline_for(res.pipelines, gfx::DepthFlagKey{ms}, [&] {
    const gfx::ThreeLayouts layouts{res.source_layout, res.depth.layouts[ms], res.uniform_layout};
    return gfx::build_dof_pipeline(*frame.device, dof_wgsl(frame.msaa), layouts);
  });
  const std::array<layer::BindGroup, 3> groups{source, gfx::view_bind_group(res.depth, *frame.device, frame.depth, ms),
                                               res.uniform_group};
  gfx::draw_fullscreen(*frame.encoder, "dof", "depth of field", target, layer::Colour{0, 0, 0, 1}, pipeline, groups);
}

}  // namespace kvq_renderer::camfx::dof
