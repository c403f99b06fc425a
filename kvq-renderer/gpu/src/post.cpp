/*
 * Draws a source texture through a gamma ramp with one full-screen pass, and repeats the ramp's
 * arithmetic on the CPU. create_gamma_ramp builds the pipeline and the uniform;
 * ensure_gamma_source then supplies the texture and the bind group that ties it to that uniform,
 * so the ramp must exist first. The shader reads the source by pixel position, without scaling.
 */
#include "kvq_renderer/gpu/post.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/base.hpp"

namespace kvq_renderer::gpu::post {

namespace {

// Indices 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3), one triangle that covers the
// whole target without a vertex buffer. The ramp widens 8-bit steps to 16 bits: 255 * 257 = 65535.
constexpr std::string_view kGammaWgsl = R"wgsl(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var<uniform> g: vec4<f32>;

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let c = textureLoad(src, vec2<i32>(pos.xy), 0);
  let i = round(c.rgb * 255.0);
  let w = min(floor(i * 257.0 * g.x), vec3<f32>(65535.0));
  return vec4<f32>(w / 65535.0, c.a);
}
)wgsl";

}  // namespace

std::string_view gamma_shader() { return kGammaWgsl; }

GammaRamp create_gamma_ramp(const layer::Device& device, layer::TextureFormat format) {
  GammaRamp r;
  r.format = format;
  auto module = device.create_shader_module("gamma", kGammaWgsl);
  if (!module) kvq_base::panic("gamma shader: " + module.error().text);
  r.module = *module;
  // The 16 bytes are the shader's vec4, of which only x, the factor, is read.
  const std::array<layer::BindGroupLayoutEntry, 2> entries{{
      {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
      {1, layer::shader_stage::kFragment, layer::BindingType::UniformBuffer, 16},
  }};
  r.layout = device.create_bind_group_layout("gamma", entries);
  r.pipeline_layout = base::make_pipeline_layout(device, "gamma", std::span(&r.layout, 1));
  layer::RenderPipelineDesc desc;
  desc.label = "gamma";
  desc.module = r.module;
  desc.vertex_entry = "vs";
  desc.fragment_entry = "fs";
  desc.target = format;
  desc.layout = r.pipeline_layout;
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) kvq_base::panic("gamma pipeline: " + pipeline.error().text);
  r.pipeline = *pipeline;
  r.uniform = device.create_buffer({"gamma", 16, layer::buffer_usage::kUniform | layer::buffer_usage::kCopyDst});
  return r;
}

std::shared_ptr<GammaSource> ensure_gamma_source(GammaRamp& ramp, const layer::Device& device,
                                                 layer::TextureFormat format, std::uint32_t width,
                                                 std::uint32_t height) {
  // An unchanged size returns the cached source. After a resize, a caller still holding the old
  // pointer keeps the old texture alive.
  if (ramp.source && ramp.source->width == width && ramp.source->height == height) return ramp.source;
  auto s = std::make_shared<GammaSource>();
  layer::TextureDesc desc;
  desc.label = "gamma source";
  desc.width = width;
  desc.height = height;
  desc.format = format;
  desc.usage = layer::texture_usage::kRenderAttachment | layer::texture_usage::kTextureBinding |
               layer::texture_usage::kCopySrc;
  s->texture = device.create_texture(desc);
  s->view = s->texture.create_view();
  const std::array<layer::BindGroupEntry, 2> entries{{{0, {}, 0, 0, s->view, {}}, {1, ramp.uniform, 0, 16, {}, {}}}};
  s->bind_group = device.create_bind_group("gamma", ramp.layout, entries);
  s->width = width;
  s->height = height;
  ramp.source = s;
  return s;
}

// Must follow the same formula as fs. With factor 1.5, channel 100 gives 38550, which maps back to
// 150; channel 200 gives 77100, is capped at 65535 and becomes 255.
std::uint8_t gamma_ramp_value(std::uint8_t channel, float factor) {
  const float w = std::min(std::floor(static_cast<float>(channel) * 257.0f * factor), 65535.0f);
  return static_cast<std::uint8_t>(std::lround(w / 65535.0f * 255.0f));
}

}  // namespace kvq_renderer::gpu::post
