#include "kvq_renderer/gpu/shadowmap.hpp"

#include <string>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/classes.hpp"

namespace kvq_renderer::gpu::shadowmap {

namespace busage = layer::buffer_usage;
namespace tusage = layer::texture_usage;

std::string shadow_shader_source(std::string_view object_struct) {
  std::string out = "const BYTE: f32 = 255.0;\n";
  out += object_struct;
  out += kShadowShaderBody;
  return out;
}

UniformBlock create_uniform_block(const layer::Device& device, std::string_view label, std::uint64_t size) {
  UniformBlock block;
  // Mapped at creation and unmapped at once: it starts zero-filled.
  block.buffer = device.create_buffer({std::string(label), size, busage::kUniform | busage::kCopyDst, true});
  block.buffer.unmap();
  block.size = size;
  return block;
}

MatrixSlots create_matrix_slots(const layer::Device& device, std::string_view label, std::size_t count,
                                const layer::BindGroupLayout& layout) {
  MatrixSlots slots;
  for (std::size_t i = 0; i < count; ++i) {
    auto buffer = device.create_buffer({std::string(label), kMatrixBytes, busage::kUniform | busage::kCopyDst});
    const layer::BindGroupEntry entry{0, buffer, 0, 0, {}, {}};
    slots.bind_groups.push_back(device.create_bind_group(label, layout, std::span(&entry, 1)));
    slots.buffers.push_back(std::move(buffer));
  }
  return slots;
}

Placeholder create_shadow_placeholder(const layer::Device& device, std::string_view label,
                                      layer::ViewDimension view) {
  layer::TextureDesc desc;
  desc.label = std::string(label);
  desc.format = layer::TextureFormat::Depth32Float;
  desc.usage = tusage::kTextureBinding | tusage::kRenderAttachment;
  Placeholder p;
  p.texture = device.create_texture(desc);
  p.view = view == layer::ViewDimension::D2 ? p.texture.create_view() : p.texture.create_view(view);
  return p;
}

CsmState create_shadow_pipelines(const layer::Device& device, const layer::BindGroupLayout& object_layout,
                                 const layer::BindGroupLayout& material_layout) {
  CsmState s;
  const layer::BindGroupLayoutEntry entry{0, layer::shader_stage::kVertex, layer::BindingType::UniformBuffer};
  s.light_layout = device.create_bind_group_layout("shadow light", std::span(&entry, 1));
  auto module = device.create_shader_module("shadow shader", shadow_shader_source(classes::object_struct_wgsl()));
  if (!module) kvq_base::panic("shadow shader: " + module.error().text);
  const layer::BindGroupLayout groups[3] = {s.light_layout, object_layout, material_layout};
  s.pipeline_layout = device.create_pipeline_layout("shadow pipeline layout", groups);
  layer::RenderPipelineDesc desc;
  desc.module = *module;
  desc.buffers = {layer::VertexBufferLayout{48,
                                            {{layer::VertexFormat::Float32x3, 0, 0},
                                             {layer::VertexFormat::Float32x3, 12, 1},
                                             {layer::VertexFormat::Float32x2, 24, 2},
                                             {layer::VertexFormat::Float32x4, 32, 3}}}};
  desc.colour_target = false;
  desc.depth = layer::DepthState{layer::TextureFormat::Depth32Float, true, layer::CompareFunction::Less, 2, 2.0f, 0.0f};
  desc.layout = s.pipeline_layout;
  desc.label = "shadow opaque";
  desc.fragment_entry.clear();
  auto opaque = device.create_render_pipeline(desc);
  desc.label = "shadow cut-out";
  desc.fragment_entry = "fs_cut";
  auto cut_out = device.create_render_pipeline(desc);
  if (!opaque || !cut_out) {
    kvq_base::panic("shadow pipelines: " + (!opaque ? opaque.error().text : cut_out.error().text));
  }
  s.opaque = std::move(*opaque);
  s.cut_out = std::move(*cut_out);
  layer::SamplerDesc compare;
  compare.label = "shadow compare";
  compare.compare_less_equal = true;
  compare.mag = layer::FilterMode::Linear;
  compare.min = layer::FilterMode::Linear;
  s.compare = device.create_sampler(compare);
  s.light_slots = create_matrix_slots(device, "shadow light vp", 4, s.light_layout);
  s.placeholder = create_shadow_placeholder(device, "shadow map placeholder", layer::ViewDimension::D2Array);
  s.csm = create_uniform_block(device, "csm uniform", kCsmBytes);
  return s;
}

SpotState create_spot_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout) {
  SpotState s;
  s.placeholder = create_shadow_placeholder(device, "spot map placeholder", layer::ViewDimension::D2);
  s.spots = create_uniform_block(device, "spot uniform", kSpotsBytes);
  s.light_slots = create_matrix_slots(device, "spot light vp", 1, light_layout);
  return s;
}

LampShadowState create_lamp_shadow_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout) {
  LampShadowState s;
  s.light_slots = create_matrix_slots(device, "lamp shadow vp", 4, light_layout);
  s.placeholder = create_shadow_placeholder(device, "lamp shadow placeholder", layer::ViewDimension::D2Array);
  s.lamps = create_uniform_block(device, "lamp uniform", kLampsBytes);
  return s;
}

layer::BindGroup create_globals_bind_group(const layer::Device& device, const GlobalsResources& r,
                                           const layer::BindGroupLayout& layout) {
  using namespace base;
  std::vector<layer::BindGroupEntry> e;
  const auto buffer = [&](std::uint32_t binding, const layer::Buffer& b) {
    layer::BindGroupEntry entry;
    entry.binding = binding;
    entry.buffer = b;
    e.push_back(entry);
  };
  const auto view = [&](std::uint32_t binding, const layer::TextureView& v) {
    layer::BindGroupEntry entry;
    entry.binding = binding;
    entry.view = v;
    e.push_back(entry);
  };
  const auto sampler = [&](std::uint32_t binding, const layer::Sampler& s) {
    layer::BindGroupEntry entry;
    entry.binding = binding;
    entry.sampler = s;
    e.push_back(entry);
  };
  buffer(B_GLOBALS, r.globals);
  buffer(B_NIGHT_MAP, r.night_map);
  view(B_PROJ_TEX, r.projector);
  sampler(B_PROJ_SAMPLER, r.projector_sampler);
  view(B_HEAD_TEX, r.headlight);
  view(B_REFL, r.refl);
  view(B_CSM_MAP, r.csm->placeholder.view);
  sampler(B_CSM_SAMPLER, r.csm->compare);
  buffer(B_CSM, r.csm->csm.buffer);
  view(B_SOFT, r.soft);
  view(B_SPOT_MAP, r.spot->placeholder.view);
  buffer(B_SPOTS, r.spot->spots.buffer);
  buffer(B_PROBE_SH, r.probe_sh);
  buffer(B_LAMPS, r.lamps->lamps.buffer);
  buffer(B_CONTACTS, r.contacts);
  view(B_LAMP_SHADOW, r.lamps->placeholder.view);
  return device.create_bind_group("globals", layout, e);
}

}  // namespace kvq_renderer::gpu::shadowmap
