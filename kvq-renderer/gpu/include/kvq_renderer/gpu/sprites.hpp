#pragma once

// The sprite set: the small shader of 2-D and overlay sprites, its four
// pipelines (depth handling and the title's alpha test) and the buffer a
// frame's sprite vertices go into.

#include <array>
#include <cstdint>
#include <string_view>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::sprites {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kSpriteVertexBytes = 40;
inline constexpr std::uint64_t kSpriteVertices = 49152;
inline constexpr std::uint64_t kSpriteBufferBytes = kSpriteVertices * kSpriteVertexBytes;

// One vertex as the sprite pipelines read it: clip position with the depth
// value, uv, colour and the alpha test's reference (-1 keeps every pixel).
struct SpriteVertex {
  std::array<float, 3> pos{};
  std::array<float, 2> uv{};
  std::array<float, 4> colour{};
  float alpha_ref = 0.0f;
};
static_assert(sizeof(SpriteVertex) == kSpriteVertexBytes);

// The WGSL of "sprite".
extern const std::string_view kSpriteShader;

enum Pipeline : std::size_t { kDepthAlways = 0, kNoDepth = 1, kLessEqual = 2, kGreaterEqual = 3 };

struct SpriteSet {
  layer::ShaderModule module;
  layer::PipelineLayout layout;
  std::array<layer::RenderPipeline, 4> pipelines;  // in Pipeline order
  layer::Buffer vertices;                          // "sprites"
};

// The descriptions of the four pipelines, in Pipeline order.
std::array<layer::RenderPipelineDesc, 4> sprite_pipeline_descs(const layer::ShaderModule& module,
                                                               const layer::PipelineLayout& layout,
                                                               layer::TextureFormat format);

// Step one: the module, the pipeline layout over `sprite_layout` and the pipelines.
void create_sprite_pipelines(SpriteSet& set, const layer::Device& device, const layer::BindGroupLayout& sprite_layout,
                             layer::TextureFormat format);
// Step two, after the staging belt: the "sprites" buffer.
void create_sprite_buffer(SpriteSet& set, const layer::Device& device);

}  // namespace kvq_renderer::gpu::sprites
