/*
 * Builds the render pipelines for applying ambient occlusion, measuring the eye with bloom, depth
 * of field and motion blur. The builders differ in shader text, layouts, format and constants, and
 * pass these to one shared function that fills in the description. Failure travels as an empty
 * object: a shader that does not compile yields an empty module, which yields an empty pipeline,
 * so callers must test the result before drawing with it.
 */
#include "kvq_renderer/gfx/tables.hpp"

#include "kvq_base/log.hpp"

KVQ_LOG_TARGET("kvq_renderer::gfx");

namespace kvq_renderer::gfx {

namespace {

layer::ShaderModule table_module(const layer::Device& device, std::string_view label, std::string_view text) {
  auto module = device.create_shader_module(label, text);
  if (module) return std::move(*module);
  // The label and the compiler's message are logged here because the empty module returned next
  // carries neither.
  KVQ_ERROR("post shader failed to compile", field("label", label), field("error", module.error().text));
  return {};
}

// One fullscreen target of the format, triangles of either winding, no depth.
layer::RenderPipeline table_pipeline(const layer::Device& device, std::string_view label,
                                     const layer::ShaderModule& module, std::span<const layer::BindGroupLayout> layouts,
                                     std::string_view entry, layer::TextureFormat format,
                                     std::optional<layer::BlendState> blend, std::uint32_t samples,
                                     std::vector<layer::PipelineConstant> constants) {
  // The layer stops the process on a pipeline without a module; the failed
  // compile was logged.
  if (!module) return {};
  layer::RenderPipelineDesc desc;
  desc.label = std::string(label);
  desc.module = module;
  // The vertex entry is fixed, so each shader text passed in must define a function named vs.
  desc.vertex_entry = "vs";
  desc.fragment_entry = std::string(entry);
  desc.layout = make_pipeline_layout(device, label, layouts);
  desc.targets.push_back({format, blend, layer::kColourWriteAll});
  desc.cull = layer::CullMode::None;
  desc.front_clockwise = false;
  desc.sample_count = samples;
  desc.constants = std::move(constants);
  auto made = device.create_render_pipeline(desc);
  return made ? std::move(*made) : layer::RenderPipeline{};
}

}  // namespace

// Counts of 0 and 1 both select the single-sample entry.
std::string_view ao_apply_entry(std::uint32_t samples) noexcept { return samples > 1 ? "fs_apply_ms" : "fs_apply_1"; }

layer::RenderPipeline build_ao_apply_pipeline(const layer::Device& device, const layer::ShaderModule& module,
                                              const layer::BindGroupLayout& layout_1,
                                              const layer::BindGroupLayout& layout_ms, bool multisampled,
                                              layer::TextureFormat format, std::uint32_t samples) {
  // The entry follows the target's sample count while the layout follows the separate multisampled
  // flag. The entry name also serves as the pipeline's label.
  const std::string_view entry = ao_apply_entry(samples);
  const layer::BindGroupLayout& layout = multisampled ? layout_ms : layout_1;
  // Colour becomes source times destination, so a factor of 0.5 over 0.8 leaves 0.4. The alpha
  // factors keep the target's alpha as it was.
  const layer::BlendState multiply{{layer::BlendFactor::Dst, layer::BlendFactor::Zero, layer::BlendOperation::Add},
                                   {layer::BlendFactor::Zero, layer::BlendFactor::One, layer::BlendOperation::Add}};
  return table_pipeline(device, entry, module, std::span(&layout, 1), entry, format, multiply, samples, {});
}

// Level 0 turns bloom off, and level 2 and above share one strength.
double bloom_intensity(std::uint8_t level) noexcept {
  if (level == 0) return 0.0;
  if (level == 1) return 0.25;
  // Widening the float passes on about 0.400000006, which is not the same value as the double 0.4.
  return static_cast<double>(0.4f);
}

std::vector<layer::PipelineConstant> eye_measure_bloom_constants(std::uint8_t bloom_level, bool dirt) {
  // These names have to match the override constants in the shader text. Their values are fixed
  // when the pipeline is made, so another level or dirt setting needs another pipeline.
  return {{"BLOOM_INTENSITY", bloom_intensity(bloom_level)}, {"BLOOM_DIRT", dirt ? 70.0 : 0.0}};
}

layer::RenderPipeline build_eye_measure_bloom_pipeline(const layer::Device& device, std::string_view text,
                                                       const ThreeLayouts& layouts, std::uint8_t bloom_level,
                                                       bool dirt) {
  constexpr std::string_view kLabel = "eye measure (bloom)";
  return table_pipeline(device, kLabel, table_module(device, kLabel, text), layouts, "fs",
                        layer::TextureFormat::Rgba32Float,
                        std::nullopt, 1, eye_measure_bloom_constants(bloom_level, dirt));
}

layer::RenderPipeline build_dof_pipeline(const layer::Device& device, std::string_view text,
                                         const ThreeLayouts& layouts) {
  return table_pipeline(device, "dof", table_module(device, "dof", text), layouts, "fs",
                        layer::TextureFormat::Rgba16Float, std::nullopt, 1, {});
}

// The flag changes the shader's declaration of the depth texture, so the second of the three
// layouts must be made for the same kind of depth.
layer::RenderPipeline build_motion_blur_pipeline(const layer::Device& device, bool multisampled_depth,
                                                 const ThreeLayouts& layouts) {
  return table_pipeline(device, "motion blur",
                        table_module(device, "motion blur", motion_blur_wgsl(multisampled_depth)), layouts, "fs",
                        layer::TextureFormat::Rgba16Float, std::nullopt, 1, {});
}

}  // namespace kvq_renderer::gfx
