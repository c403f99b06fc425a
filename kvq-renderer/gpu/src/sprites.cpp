/*
 * Supplies the shader, the four pipelines and the vertex buffer for drawing textured, tinted
 * sprites. The pipelines share one vertex layout and blend mode and differ in depth state and in
 * whether the fragment shader tests alpha. sprite_pipeline_descs only fills in descriptions, and
 * create_sprite_pipelines turns them into GPU objects under the same indices.
 */
#include "kvq_renderer/gpu/sprites.hpp"

#include "kvq_renderer/gpu/base.hpp"

namespace kvq_renderer::gpu::sprites {

// Positions arrive already in clip space and get w = 1, so no camera is applied here. For the
// alpha test, alpha 0.5 becomes 127.5 and rounds to 128, which passes a reference of 127 and is
// discarded at 128. The extern is needed because a const at namespace scope would otherwise be
// private to this source.
extern const std::string_view kSpriteShader = R"(
const BYTE: f32 = 255.0;

@group(0) @binding(0) var t_sprite: texture_2d<f32>;
@group(0) @binding(1) var s_sprite: sampler;

struct VsIn {
  @location(0) pos: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) color: vec4<f32>,
  @location(3) alpha_ref: f32,
};

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) color: vec4<f32>,
  @location(2) @interpolate(flat) alpha_ref: f32,
};

@vertex
fn vs_main(v: VsIn) -> VsOut {
  var out: VsOut;
  out.clip = vec4<f32>(v.pos, 1.0);
  out.uv = v.uv;
  out.color = v.color;
  out.alpha_ref = v.alpha_ref;
  return out;
}

@fragment
fn fs_main(v: VsOut) -> @location(0) vec4<f32> {
  return textureSample(t_sprite, s_sprite, v.uv) * v.color;
}

// The title's alpha test: pass only above the reference in bytes; -1 passes all.
@fragment
fn fs_alpha_test(v: VsOut) -> @location(0) vec4<f32> {
  let c = textureSample(t_sprite, s_sprite, v.uv) * v.color;
  let a = round(clamp(c.a, 0.0, 1.0) * BYTE);
  if (a <= v.alpha_ref) {
    discard;
  }
  return c;
}
)";

std::array<layer::RenderPipelineDesc, 4> sprite_pipeline_descs(const layer::ShaderModule& module,
                                                               const layer::PipelineLayout& layout,
                                                               layer::TextureFormat format) {
  using layer::BlendFactor;
  using layer::CompareFunction;
  layer::RenderPipelineDesc d;
  d.module = module;
  d.layout = layout;
  d.vertex_entry = "vs_main";
  // Offsets follow the packed floats: 12 bytes of position, 8 of uv, 16 of colour, then alpha_ref
  // at 36, ending at 40. The stride, the vertex writer and the shader locations must change
  // together.
  d.buffers = {layer::VertexBufferLayout{kSpriteVertexBytes,
                                         {{layer::VertexFormat::Float32x3, 0, 0},
                                          {layer::VertexFormat::Float32x2, 12, 1},
                                          {layer::VertexFormat::Float32x4, 20, 2},
                                          {layer::VertexFormat::Float32, 36, 3}}}};
  // Colour uses straight alpha, while the alpha channel takes the source at full weight so that
  // coverage accumulates: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
  d.targets = {layer::ColourTargetDesc{
      format,
      layer::BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
                        {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}},
      layer::kColourWriteAll}};
  std::array<layer::RenderPipelineDesc, 4> out{d, d, d, d};
  out[kDepthAlways].label = "sprite";
  out[kDepthAlways].fragment_entry = "fs_main";
  // Always with no write ignores the depth contents, yet the format must still be declared, since
  // a pipeline has to match the attachments of the pass it runs in.
  out[kDepthAlways].depth = layer::DepthState{.format = layer::TextureFormat::Depth32Float, .write = false, .compare = CompareFunction::Always};
  // No depth state is set here, which suits passes that have no depth attachment.
  out[kNoDepth].label = "sprite (no depth)";
  out[kNoDepth].fragment_entry = "fs_main";
  out[kLessEqual].label = "sprite lessequal";
  out[kLessEqual].fragment_entry = "fs_alpha_test";
  // This variant writes depth, so it pairs with the alpha test: discarded texels leave no depth
  // behind and do not hide what is drawn later.
  out[kLessEqual].depth = layer::DepthState{.format = layer::TextureFormat::Depth32Float, .write = true, .compare = CompareFunction::LessEqual};
  out[kGreaterEqual].label = "sprite greaterequal";
  out[kGreaterEqual].fragment_entry = "fs_alpha_test";
  out[kGreaterEqual].depth = layer::DepthState{.format = layer::TextureFormat::Depth32Float, .write = true, .compare = CompareFunction::GreaterEqual};
  return out;
}

void create_sprite_pipelines(SpriteSet& set, const layer::Device& device, const layer::BindGroupLayout& sprite_layout,
                             layer::TextureFormat format) {
  auto module = device.create_shader_module("sprite", kSpriteShader);
  // A failed compile leaves an empty module, and pipeline creation is still attempted with it.
  set.module = module ? std::move(*module) : layer::ShaderModule{};
  set.layout = base::make_pipeline_layout(device, "sprite", std::span(&sprite_layout, 1));
  const auto descs = sprite_pipeline_descs(set.module, set.layout, format);
  for (std::size_t i = 0; i < descs.size(); ++i) {
    // Errors reach the uncaptured-error handler; the slot stays empty.
    auto made = device.create_render_pipeline(descs[i]);
    if (made) set.pipelines[i] = std::move(*made);
  }
}

void create_sprite_buffer(SpriteSet& set, const layer::Device& device) {
  // The size is fixed at creation; kCopyDst is what permits later uploads of vertex data.
  set.vertices = device.create_buffer(
      {"sprites", kSpriteBufferBytes, layer::buffer_usage::kVertex | layer::buffer_usage::kCopyDst});
}

}  // namespace kvq_renderer::gpu::sprites
