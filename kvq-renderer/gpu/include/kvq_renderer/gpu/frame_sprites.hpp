#pragma once

// The sprite and overlay pass: a frame's `Sprite` list becomes one vertex
// batch in the "sprites" buffer (at most 8192 sprites), drawn in list order
// over the finished picture, a draw per run of one texture and depth state.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu::frame {

using SpriteVertex = sprites::SpriteVertex;

inline constexpr std::size_t kMaxSprites = sprites::kSpriteVertices / 6;

// The game's 640 x 480 layout in screen units, pillarboxed to 4:3 on wider
// targets (aspect = width / height).
std::array<float, 2> layout_to_screen(float x640, float y480, float aspect);

// The six vertices of a sprite: a rectangle as two triangles, a triangle
// with its third corner repeated.
void sprite_vertices(const sprite::Sprite& sprite, float aspect, std::span<SpriteVertex, 6> out);

// The vertices of the first 8192 sprites into `scratch` (exactly 6 a
// sprite; warns once a call when more were given); the count batched.
std::uint32_t make_sprite_vertices(std::span<const sprite::Sprite> sprites, float aspect,
                                   std::vector<SpriteVertex>& scratch);

// The batch of the frame written into "sprites" through the staging belt;
// 0 (nothing written) when `here` is clear or the list is empty.
std::uint32_t build_sprite_batch(Core& core, layer::CommandEncoder& encoder, std::span<const sprite::Sprite> sprites,
                                 bool here, float aspect, std::vector<SpriteVertex>& scratch);

// One draw of the pass.
struct SpriteRun {
  std::uint32_t first = 0;  // sprite index
  std::uint32_t count = 0;
  sprites::Pipeline pipeline = sprites::kNoDepth;
  scene::TextureId texture = 0;
  friend bool operator==(const SpriteRun&, const SpriteRun&) = default;
};

// The runs of the first `count` sprites. A texture without a sprite group,
// or an id outside the table (one warning a call), is skipped and ends the
// run. Without a depth attachment every run takes "sprite (no depth)".
void sprite_runs(const Core& core, std::span<const sprite::Sprite> sprites, std::uint32_t count, bool has_depth,
                 std::vector<SpriteRun>& out);

// Whether any of the first `count` sprites has a depth state.
bool sprites_need_depth(std::span<const sprite::Sprite> sprites, std::uint32_t count);

// Whether none of the first `count` sprites tests depth (each has no depth
// state or the "no depth" kind): they can share a pass without a depth target.
bool sprites_skip_depth_test(std::span<const sprite::Sprite> sprites, std::uint32_t count);

// Records the draws into an open pass.
void draw_sprite_batches(Core& core, layer::RenderPass& pass, const scene::Scene& scene, std::uint32_t count,
                         bool has_depth);

// The "sprite pass" over the colour view (loaded and stored), with the depth
// view when a sprite has a depth state; nothing for a count of 0.
void sprite_pass(Core& core, layer::CommandEncoder& encoder, const scene::Scene& scene, std::uint32_t count,
                 const layer::TextureView& colour, const layer::TextureView& depth);

}  // namespace kvq_renderer::gpu::frame
