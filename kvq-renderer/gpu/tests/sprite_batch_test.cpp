/*
 * Checks how a sprite becomes six vertices in clip space, how 640 by 480 layout points map to the
 * screen, and how a batch is cut to its budget. sprite_vertices handles one quad or triangle with
 * its colours, uvs and depth state, and make_sprite_vertices does it for a list, writing to a
 * scratch vector the caller keeps between frames.
 */
#include "kvq_renderer/gpu/frame_sprites.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sprite_batch_tests {

namespace frame = kvq_renderer::gpu::frame;
using kvq_renderer::sprite::Sprite;
using kvq_renderer::sprite::SpriteDepth;

// Clip space has y up and runs from -1 to 1; the result has y down and runs from 0 to 1, so clip
// (-1, 1) becomes (0, 0).
std::array<float, 2> screen_of(const frame::SpriteVertex& v) { return {(v.pos[0] + 1) / 2, (1 - v.pos[1]) / 2}; }

TEST(GpuSpriteBatch, RotatedSquareAtAspectTwo) {
  Sprite s;
  // The position is a fraction of the screen, while the size counts in screen heights: 0.5 high is
  // 0.5 / 2 = 0.25 of the width at aspect 2. The centre is then x = 0.25 + 0.125 = 0.375 and y =
  // 0.25 + 0.25 = 0.5.
  s.pos = {0.25f, 0.25f};
  s.size = {0.5f, 0.5f};
  s.anchor = {0.5f, 0.5f};
  s.uv = {0, 0, 1, 1};
  // Rotation counts in whole turns.
  s.rotation = 0.25f;
  std::array<frame::SpriteVertex, 6> v;
  frame::sprite_vertices(s, 2.0f, v);
  float lo_x = 9, hi_x = -9, lo_y = 9, hi_y = -9;
  for (const auto& vertex : v) {
    const auto p = screen_of(vertex);
    lo_x = std::min(lo_x, p[0]);
    hi_x = std::max(hi_x, p[0]);
    lo_y = std::min(lo_y, p[1]);
    hi_y = std::max(hi_y, p[1]);
  }
  // A quarter of the width, half the height, about the centre.
  EXPECT_NEAR(hi_x - lo_x, 0.25f, 1e-6);
  EXPECT_NEAR(hi_y - lo_y, 0.5f, 1e-6);
  EXPECT_NEAR((hi_x + lo_x) / 2, 0.375f, 1e-6);
  EXPECT_NEAR((hi_y + lo_y) / 2, 0.5f, 1e-6);
  // A quarter turn takes the top-left corner to the top-right.
  const auto tl = screen_of(v[0]);
  EXPECT_NEAR(tl[0], hi_x, 1e-6);
  EXPECT_NEAR(tl[1], lo_y, 1e-6);
  // Vertex order TL TR BR TL BR BL, with their uvs.
  EXPECT_EQ(v[3].pos, v[0].pos);
  EXPECT_EQ(v[4].pos, v[2].pos);
  EXPECT_EQ(v[1].uv, (std::array<float, 2>{1, 0}));
  EXPECT_EQ(v[5].uv, (std::array<float, 2>{0, 1}));
  EXPECT_EQ(v[0].alpha_ref, 0.0f);
  EXPECT_EQ(v[0].pos[2], 0.0f);
}

TEST(GpuSpriteBatch, TriangleAndDepthStates) {
  Sprite t;
  t.kind = 1;
  t.corners = {{{0.1f, 0.2f}, {0.9f, 0.2f}, {0.5f, 0.8f}}};
  t.corner_colours = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
  t.uv = {0.25f, 0.5f, 1, 1};
  t.depth = SpriteDepth{0.75f, 0, 40, 0};
  std::array<frame::SpriteVertex, 6> v;
  frame::sprite_vertices(t, 1.0f, v);
  // A triangle still fills six vertices: the last three repeat its third corner, so the second
  // triangle has no area.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(v[i].pos, v[2].pos);
    EXPECT_EQ(v[i].colour, v[2].colour);
  }
  EXPECT_EQ(v[1].colour, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(v[1].uv, (std::array<float, 2>{0.25f, 0.5f}));
  // x is 2 * 0.1 - 1 = -0.8 and y is 1 - 2 * 0.2 = 0.6.
  EXPECT_NEAR(v[0].pos[0], -0.8f, 1e-6);
  EXPECT_NEAR(v[0].pos[1], 0.6f, 1e-6);
  EXPECT_EQ(v[0].pos[2], 0.75f);
  EXPECT_EQ(v[0].alpha_ref, -1.0f);  // a depth state without the test keeps every pixel
  t.depth->alpha_test_on = 1;
  frame::sprite_vertices(t, 1.0f, v);
  EXPECT_EQ(v[0].alpha_ref, 40.0f);
}

TEST(GpuSpriteBatch, PerCornerColours) {
  Sprite s;
  s.size = {1, 1};
  s.per_corner = 1;
  s.quad_colours = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}}};
  std::array<frame::SpriteVertex, 6> v;
  frame::sprite_vertices(s, 1.0f, v);
  EXPECT_EQ(v[1].colour, s.quad_colours[1]);
  // Colours go round the corners as TL TR BR BL, so vertex 4 (BR) takes colour 2 and vertex 5 (BL)
  // colour 3.
  EXPECT_EQ(v[4].colour, s.quad_colours[2]);
  EXPECT_EQ(v[5].colour, s.quad_colours[3]);
}

TEST(GpuSpriteBatch, Pillarbox) {
  // A 4:3 layout covers (4/3) / (16/9) = 0.75 of a 16:9 screen, which leaves a bar of 0.125 on
  // each side.
  const auto wide = frame::layout_to_screen(0, 480, 16.0f / 9.0f);
  EXPECT_NEAR(wide[0], 0.125f, 1e-6);
  EXPECT_EQ(wide[1], 1.0f);
  EXPECT_NEAR(frame::layout_to_screen(640, 0, 16.0f / 9.0f)[0], 0.875f, 1e-6);
  EXPECT_EQ(frame::layout_to_screen(320, 240, 4.0f / 3.0f), (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(frame::layout_to_screen(640, 0, 1.0f)[0], 1.0f);  // narrower: no bars
}

TEST(GpuSpriteBatch, BudgetAndScratch) {
  std::vector<Sprite> many(8193);
  std::vector<frame::SpriteVertex> scratch;
  // One sprite over the budget is left out, and the return value counts those written.
  EXPECT_EQ(frame::make_sprite_vertices(many, 1.0f, scratch), 8192u);
  EXPECT_EQ(scratch.size(), 8192u * 6);
  const auto* storage = scratch.data();
  EXPECT_EQ(frame::make_sprite_vertices(std::span(many).first(3), 1.0f, scratch), 3u);
  EXPECT_EQ(scratch.size(), 18u);
  EXPECT_EQ(scratch.data(), storage);  // the storage is reused
  EXPECT_EQ(frame::make_sprite_vertices({}, 1.0f, scratch), 0u);
}

}  // namespace sprite_batch_tests
