/*
 * Creates the GPU objects that a full-screen pass reading depth needs: a uniform buffer with its
 * layout and group, the source layout, and the depth views. The layout and the buffer come first
 * because the uniform group refers to both.
 */
#include "kvq_renderer/camfx/depth_frame.hpp"

#include <span>
#include <string>

namespace kvq_renderer::camfx {

namespace layer = kvq_platform::gpu;

DepthPassBindings create_depth_pass_bindings(const layer::Device& device, std::string_view label,
                                             std::uint64_t uniform_bytes, const layer::BindGroupLayout& source_layout) {
  DepthPassBindings res;
  const std::string name(label);
  const layer::BindGroupLayoutEntry uniform{0, layer::shader_stage::kFragment, layer::BindingType::UniformBuffer};
  res.uniform_layout = device.create_bind_group_layout(name, std::span(&uniform, 1));
  namespace bu = layer::buffer_usage;
  // The buffer starts without contents; kCopyDst lets each pass copy its uniforms in later.
  res.uniform.buffer = device.create_buffer({name, uniform_bytes, bu::kUniform | bu::kCopyDst});
  layer::BindGroupEntry entry;
  entry.buffer = res.uniform.buffer;
  res.uniform_group = device.create_bind_group(name, res.uniform_layout, std::span(&entry, 1));
  res.source_layout = source_layout;
  res.depth = gfx::depth_view_group(device, name + " depth");
  return res;
}

}  // namespace kvq_renderer::camfx
