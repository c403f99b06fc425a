/*
 * Common building blocks for fullscreen post passes: textures kept until the size changes, uniform
 * uploads, pipelines, bind groups and draws. The caller owns the slots and cached objects, and the
 * functions that fill them return references into them. An effect with a rays and a composite step
 * gets its pipelines and layouts together, builds its bind groups from those layouts, and then has
 * both passes recorded in order. A missing shader module gives an empty pipeline, whereas a
 * uniform write of the wrong size panics.
 */
#include "kvq_renderer/gfx/toolkit.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kvq_renderer/gpu/prof.hpp"

namespace kvq_renderer::gfx {

namespace {

// Rounds up and never returns 0: 1081 by 4 is 270 plus 1 for the remainder, and a size of 0 gives
// 1. A divisor of 0 counts as 1. Testing the remainder avoids the overflow that adding divisor - 1
// could cause.
std::uint32_t divided_up(std::uint32_t size, std::uint32_t divisor) {
  const std::uint32_t d = std::max<std::uint32_t>(divisor, 1);
  return std::max<std::uint32_t>(size / d + (size % d != 0 ? 1 : 0), 1);
}

}  // namespace

const PostTarget& ensure_post_target(PostTargetSlot& slot, const layer::Device& device, std::string_view label,
                                     std::uint32_t width, std::uint32_t height, std::uint32_t divisor,
                                     layer::TextureFormat format) {
  // The slot is asked by width and height alone, so a slot should stay with one divisor and one
  // format.
  return slot.get_or_make(width, height, [&] {
    layer::TextureDesc desc;
    desc.label = std::string(label);
    desc.width = divided_up(width, divisor);
    desc.height = divided_up(height, divisor);
    desc.format = format;
    desc.usage = layer::texture_usage::kTextureBinding | layer::texture_usage::kRenderAttachment;
    auto texture = gpu::base::create_target(device, desc);
    // The record keeps the undivided size, the same pair the slot is asked for. For 1920x1080 with
    // divisor 4 it says 1920x1080 while the texture is 480x270.
    return PostTarget{width, height, std::move(texture.texture), std::move(texture.view)};
  });
}

layer::TextureDesc texture_desc(std::string_view label, std::uint32_t width, std::uint32_t height,
                                layer::TextureFormat format, std::uint64_t usage) {
  layer::TextureDesc desc;
  desc.label = std::string(label);
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.usage = usage;
  return desc;
}

layer::Texture create_texture(const layer::Device& device, std::string_view label, std::uint32_t width,
                              std::uint32_t height, layer::TextureFormat format, std::uint64_t usage) {
  return device.create_texture(texture_desc(label, width, height, format, usage));
}

// Makes the texture together with a group that lets a later pass sample it. The layout must
// therefore have a texture at binding 0 and a sampler at binding 1, and the usage must include
// texture binding.
RenderTarget create_render_target(const layer::Device& device, std::string_view label,
                                  const layer::BindGroupLayout& layout, const layer::Sampler& sampler,
                                  std::uint32_t width, std::uint32_t height, layer::TextureFormat format,
                                  std::uint64_t usage) {
  auto texture = gpu::base::create_target(device, texture_desc(label, width, height, format, usage));
  RenderTarget t;
  t.width = width;
  t.height = height;
  t.texture = std::move(texture.texture);
  t.view = std::move(texture.view);
  layer::BindGroupEntry entries[2];
  entries[0].binding = 0;
  entries[0].view = t.view;
  entries[1].binding = 1;
  entries[1].sampler = sampler;
  t.bind_group = device.create_bind_group(label, layout, entries);
  return t;
}

const RenderTarget& ensure_render_target(RenderTargetSlot& slot, const layer::Device& device, std::string_view label,
                                         const layer::BindGroupLayout& layout, const layer::Sampler& sampler,
                                         std::uint32_t width, std::uint32_t height, layer::TextureFormat format,
                                         std::uint64_t usage) {
  // Only the size is compared. A changed format, usage, layout or sampler does not rebuild the
  // target, so the caller must empty the slot for that.
  if (slot && slot->width == width && slot->height == height) return *slot;
  RenderTarget made = create_render_target(device, label, layout, sampler, width, height, format, usage);
  // The old target goes only once its replacement is complete. References from earlier calls end
  // here, so callers should not hold them across a resize.
  slot.reset();
  slot = std::move(made);
  if (!slot) kvq_base::panic("render target");
  return *slot;
}

const layer::BindGroup& view_bind_group(ViewBindGroup& group, const layer::Device& device,
                                        const layer::TextureView& view, std::uint8_t index) {
  // The key holds the whole index but only its lowest bit picks the layout: index 3 uses layout 1
  // and still has a key of its own.
  return group.slot.get_or_build(ViewKey{view, index}, [&] {
    layer::BindGroupEntry entry;
    entry.binding = 0;
    entry.view = view;
    return device.create_bind_group(group.label, group.layouts[index & 1], std::span(&entry, 1));
  });
}

// Prepares two layouts under one label, for plain depth at index 0 and multisampled depth at index
// 1. No bind group is made yet; view_bind_group does that when it is given a view.
ViewBindGroup depth_view_group(const layer::Device& device, std::string label) {
  ViewBindGroup group;
  group.label = std::move(label);
  for (std::size_t i = 0; i < group.layouts.size(); ++i) {
    layer::BindGroupLayoutEntry entry{0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0,
                                      layer::SampleType::Depth};
    entry.multisampled = i == 1;
    group.layouts[i] = device.create_bind_group_layout(group.label, std::span(&entry, 1));
  }
  return group;
}

void write_uniform_buffer(gpu::belt::StagingBelt& belt, layer::CommandEncoder& encoder, const layer::Buffer& buffer,
                          std::span<const std::uint8_t> bytes) {
  // An empty upload is treated as a caller's mistake and stops the process.
  if (bytes.empty()) kvq_base::panic("non-empty write");
  const auto range = belt.write_buffer(encoder, buffer, 0, bytes.size());
  // The copy below writes bytes.size() bytes, so the range must be exactly that long.
  if (range.size() != bytes.size()) kvq_base::panic("destination and source slices have different lengths");
  std::memcpy(range.data(), bytes.data(), bytes.size());
}

// Returns true when an upload was recorded. It compares with the bytes of the last upload, which
// holds only as long as nothing else writes to the buffer.
bool write_if_changed(CachedUniform& uniform, gpu::belt::StagingBelt& belt, layer::CommandEncoder& encoder,
                      std::span<const std::uint8_t> bytes) {
  if (uniform.written && std::ranges::equal(uniform.last, bytes)) return false;
  write_uniform_buffer(belt, encoder, uniform.buffer, bytes);
  // Remembered only after the upload is recorded, so the next comparison is against what the
  // buffer will hold.
  uniform.last.assign(bytes.begin(), bytes.end());
  uniform.written = true;
  return true;
}

// Shorthand for a pipeline with a single bind group, at index 0, and no constants.
layer::RenderPipeline make_fullscreen_pipeline(const layer::Device& device, const layer::ShaderModule& module,
                                               std::string_view label, std::string_view fragment_entry,
                                               const layer::BindGroupLayout& layout, layer::TextureFormat format,
                                               const std::optional<layer::BlendState>& blend, std::uint32_t samples,
                                               std::uint32_t write_mask) {
  return make_fullscreen_pipeline(device, module, label, fragment_entry, std::span(&layout, 1), format, blend, samples,
                                  write_mask, {});
}

layer::RenderPipeline make_fullscreen_pipeline(const layer::Device& device, const layer::ShaderModule& module,
                                               std::string_view label, std::string_view fragment_entry,
                                               std::span<const layer::BindGroupLayout> layouts,
                                               layer::TextureFormat format,
                                               const std::optional<layer::BlendState>& blend, std::uint32_t samples,
                                               std::uint32_t write_mask, std::vector<layer::PipelineConstant> constants) {
  if (!module) return {};  // the layer would stop the process
  layer::RenderPipelineDesc desc;
  desc.label = std::string(label);
  desc.module = module;
  desc.vertex_entry = "vs";
  desc.fragment_entry = std::string(fragment_entry);
  desc.layout = make_pipeline_layout(device, label, layouts);
  desc.targets.push_back({format, blend, write_mask});
  // With culling off, the winding of the fullscreen triangle does not matter.
  desc.cull = layer::CullMode::None;
  desc.front_clockwise = false;
  desc.sample_count = samples;
  desc.constants = std::move(constants);
  auto made = device.create_render_pipeline(desc);
  // A failure has gone to the device's error handling; the slot keeps what was made.
  return made ? std::move(*made) : layer::RenderPipeline{};
}

// The rays pipeline overwrites a single-sampled Rgba16Float target, while the composite adds onto
// a target with the caller's format and sample count. Both come from one module, which must define
// vs, fs and fs_comp.
RaysCompositePipelines make_rays_composite_pipelines(const layer::Device& device, const layer::ShaderModule& module,
                                                     std::string_view name, const layer::BindGroupLayout& rays_layout,
                                                     const layer::BindGroupLayout& composite_layout,
                                                     layer::TextureFormat format, std::uint32_t samples) {
  const std::string n(name);
  const layer::BlendComponent add{layer::BlendFactor::One, layer::BlendFactor::One, layer::BlendOperation::Add};
  // Red, green and blue only: the composite leaves the target's alpha alone, whatever the shader
  // returns there.
  constexpr std::uint32_t kRgb = 0x7;
  RaysCompositePipelines p;
  p.rays = make_fullscreen_pipeline(device, module, n + " rays", "fs", rays_layout, layer::TextureFormat::Rgba16Float,
                                    std::nullopt, 1, layer::kColourWriteAll);
  // The layouts travel with the pipelines so that callers can build matching bind groups later.
  p.rays_layout = rays_layout;
  p.composite = make_fullscreen_pipeline(device, module, n + " composite", "fs_comp", composite_layout, format,
                                         layer::BlendState{add, add}, samples, kRgb);
  p.composite_layout = composite_layout;
  return p;
}

// The position in groups is the bind group index, so the order must follow the pipeline's layouts.
void draw_fullscreen_in_pass(layer::RenderPass& pass, const layer::RenderPipeline& pipeline,
                             std::span<const layer::BindGroup> groups) {
  pass.set_pipeline(pipeline);
  for (std::size_t i = 0; i < groups.size(); ++i) pass.set_bind_group(static_cast<std::uint32_t>(i), groups[i]);
  // Three vertices and no vertex buffer: the shader's vs has to make the covering triangle from
  // the vertex index.
  pass.draw(3, 1);
}

void draw_fullscreen(layer::CommandEncoder& encoder, std::string_view pass_label, std::string_view scope,
                     const layer::TextureView& target, const std::optional<layer::Colour>& clear,
                     const layer::RenderPipeline& pipeline, std::span<const layer::BindGroup> groups) {
  // Taken before the pass begins because the marks are part of its description.
  const auto marks = gpu::prof::prof_mark(scope);
  const layer::ColourAttachment colour{target, clear};
  auto pass = encoder.begin_render_pass(pass_label, std::span(&colour, 1), std::nullopt, marks);
  draw_fullscreen_in_pass(pass, pipeline, groups);
  pass.end();
}

layer::ColourAttachment composite_attachment(const PassTarget& target) {
  // No clear colour, since the composite adds to the image already in the target.
  layer::ColourAttachment a{target.colour, std::nullopt};
  if (target.resolve) a.resolve_target = *target.resolve;
  // Samples are dropped after the pass only when the target is multisampled and nobody needs them
  // later. With 4 samples, keep_samples 0 discards and 1 keeps; a single-sampled target is kept in
  // either case.
  a.discard = target.samples >= 2 && target.keep_samples == 0;
  return a;
}

void draw_rays_and_composite(const RaysCompositePipelines& pipelines, layer::CommandEncoder& encoder,
                             const RaysCompositeLabels& labels, const layer::TextureView& rays_view,
                             const PassTarget& target, const layer::BindGroup& rays_group,
                             const layer::BindGroup& composite_group) {
  // The rays go first because the composite reads their texture through composite_group.
  draw_fullscreen(encoder, labels.rays_pass, labels.rays_scope, rays_view, layer::Colour{0, 0, 0, 1}, pipelines.rays,
                  std::span(&rays_group, 1));
  const auto marks = gpu::prof::prof_mark(labels.composite_scope);
  const layer::ColourAttachment colour = composite_attachment(target);
  // Opened here rather than through draw_fullscreen, which has no way to pass on the resolve
  // target and the discard flag.
  auto pass = encoder.begin_render_pass(labels.composite_pass, std::span(&colour, 1), std::nullopt, marks);
  draw_fullscreen_in_pass(pass, pipelines.composite, std::span(&composite_group, 1));
  pass.end();
}

// The uniform and the depth take bindings 0 and 1. Extra entries keep the binding numbers the
// caller gave them, so those must differ from 0 and 1 and match the layout.
layer::BindGroup make_ao_bind_group(const AoBindBase& base, const layer::BindGroupLayout& layout,
                                    std::span<const layer::BindGroupEntry> extra) {
  std::array<layer::BindGroupEntry, 4> entries;
  entries[0].binding = 0;
  entries[0].buffer = base.uniform;
  entries[1].binding = 1;
  entries[1].view = base.depth;
  // The array has room for two extras, and further ones are ignored. With one extra the group gets
  // three entries.
  const std::size_t n = std::min<std::size_t>(extra.size(), 2);
  for (std::size_t i = 0; i < n; ++i) entries[2 + i] = extra[i];
  return base.device.create_bind_group("ao", layout, std::span(entries.data(), 2 + n));
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, as an empty one matches at every
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace kvq_renderer::gfx
