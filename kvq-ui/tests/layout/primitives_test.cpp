#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/primitives.hpp"

namespace layout_primitives_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using primitives::Rect;

TEST(Primitives, PillarboxMappingByAspect) {
  struct Case {
    float aspect, x, want_x;
  };
  const Case cases[] = {
      {4.0f / 3.0f, 0, 0}, {4.0f / 3.0f, 640, 1},       {16.0f / 9.0f, 0, 0.125f},
      {16.0f / 9.0f, 640, 0.875f}, {1.0f, 320, 0.5f}, {1.0f, 640, 1.0f},
  };
  const auto s = screen_of();
  for (const Case& c : cases) {
    std::vector<Sprite> out;
    primitives::push_flat_rect(s, out, c.aspect, {c.x, 240, 48, 96}, primitives::kOpaqueBlack);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(near(out[0].pos[0], c.want_x)) << c.aspect << " " << c.x;
    EXPECT_TRUE(near(out[0].pos[1], 0.5f));
    // Sizes stay in window heights, also on a window narrower than 4:3.
    EXPECT_TRUE(near(out[0].size[0], 0.1f));
    EXPECT_TRUE(near(out[0].size[1], 0.2f));
    EXPECT_EQ(out[0].texture, kWhite);
    EXPECT_EQ(out[0].depth->depth_kind, 2);
  }
}

TEST(Primitives, FixedCountsAppendToTheList) {
  const auto s = screen_of();
  std::vector<Sprite> out(3);
  primitives::push_quad_pair(s, out, 1.5f, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, {});
  EXPECT_EQ(out.size(), 5u);
  primitives::push_drop_shadow(s, out, 1.5f, {0, 0, 0, 0}, 4);
  EXPECT_EQ(out.size(), 13u);
  primitives::push_button_frame(s, out, 1.5f, {0, 0, 0, 0});
  EXPECT_EQ(out.size(), 21u);
  primitives::push_outline_box(s, out, 1.5f, {0, 0, 0, 0});
  EXPECT_EQ(out.size(), 33u);
  for (std::size_t i = 21; i < 33; ++i) {
    EXPECT_GE(out[i].size[0] * 480.0f, 0.5f - 1e-4f);
    EXPECT_GE(out[i].size[1] * 480.0f, 0.5f - 1e-4f);
  }
}

TEST(Primitives, QuadPairTriangleOrder) {
  const auto s = screen_of();
  std::vector<Sprite> out;
  const Rgba c0{1, 0, 0, 1}, c1{0, 1, 0, 1}, c2{0, 0, 1, 1}, c3{1, 1, 1, 0};
  primitives::push_quad_pair(s, out, 4.0f / 3.0f, {{{0, 0}, {640, 0}, {0, 480}, {640, 480}}}, {c0, c1, c2, c3});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, 1u);
  EXPECT_EQ(out[0].corners, (std::array<kvq_renderer::sprite::Point, 3>{{{1, 1}, {0, 1}, {0, 0}}}));
  EXPECT_EQ(out[0].corner_colours, (std::array<Rgba, 3>{c3, c2, c0}));
  EXPECT_EQ(out[1].corners, (std::array<kvq_renderer::sprite::Point, 3>{{{1, 1}, {0, 0}, {1, 0}}}));
  EXPECT_EQ(out[1].corner_colours, (std::array<Rgba, 3>{c3, c0, c1}));
  EXPECT_EQ(out[0].uv, (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(Primitives, OutlineBoxBands) {
  const auto s = screen_of();
  std::vector<Sprite> out;
  primitives::push_outline_box(s, out, 4.0f / 3.0f, {100, 100, 60, 30});
  ASSERT_EQ(out.size(), 12u);
  // Top edge: band 0 spans y 101..102, x from 101 to 159 (both ends interpolated).
  EXPECT_TRUE(near(out[0].pos[0] * 640, 101));
  EXPECT_TRUE(near(out[0].pos[1] * 480, 101));
  EXPECT_TRUE(near(out[0].size[0] * 480, 58, 1e-3f));
  EXPECT_TRUE(near(out[0].size[1] * 480, 1, 1e-3f));
  EXPECT_TRUE(near(out[0].colour[3], 0.8f + (25.0f / 255.0f - 0.8f) / 6.0f));
  // Left edge bands are 2/3 wide, raised to 0.5 never needed; middle band at f = 1/2.
  EXPECT_TRUE(near(out[4].colour[3], 0.8f + (25.0f / 255.0f - 0.8f) * 0.5f));
  // Right edge is white; bottom edge's outer line starts at x - 2.
  EXPECT_EQ(out[6].colour[0], 1.0f);
  EXPECT_TRUE(near(out[9].pos[0] * 640, 98));
  // A band of an edge with no inward travel is raised to 0.5 units.
  out.clear();
  primitives::push_outline_box(s, out, 4.0f / 3.0f, {0, 0, 0, 0});
  EXPECT_TRUE(near(out[3].size[0] * 480, 2.0f / 3.0f, 1e-4f));
}

TEST(Primitives, DropShadowReach) {
  const auto s = screen_of();
  struct Case {
    float reach;
    float right_outer_x;  // the right strip's top-right corner
    float bottom_left_x;  // the bottom strip's bottom-left corner
  };
  const Case cases[] = {{4, 164, 104}, {-4, 156, 96}};
  for (const Case& c : cases) {
    std::vector<Sprite> out;
    primitives::push_drop_shadow(s, out, 4.0f / 3.0f, {100, 100, 60, 30}, c.reach);
    ASSERT_EQ(out.size(), 8u);
    // Triangle 1 of the right strip is (P3, P0, P1): P1 is the top-right.
    EXPECT_TRUE(near(out[1].corners[2][0] * 640, c.right_outer_x, 1e-3f));
    EXPECT_TRUE(near(out[1].corner_colours[2][3], 25.0f / 255.0f));
    // Triangle 0 of the bottom strip is (P3, P2, P0): P2 is the bottom-left.
    EXPECT_TRUE(near(out[2].corners[1][0] * 640, c.bottom_left_x, 1e-3f));
    EXPECT_TRUE(near(out[2].corner_colours[2][3], 0.8f));
  }
}

TEST(Primitives, OutlineMinimumSide) {
  const auto s = screen_of();
  struct Case {
    float min_side, want_w;
  };
  for (const Case c : {Case{1.0f, 1.0f}, Case{0.0f, 0.0f}}) {
    std::vector<Sprite> out;
    primitives::push_outline(s, out, 4.0f / 3.0f, {10, 20, 0, 50}, primitives::kOpaqueBlack, c.min_side);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(near(out[0].size[0] * 480, c.want_w));
    EXPECT_TRUE(near(out[3].pos[0] * 640, 9));
  }
}

}  // namespace

}  // namespace layout_primitives_test
