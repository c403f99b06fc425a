/*
 * Checks the geometry under the HUD: how the 640 x 480 frame is placed on a screen, how bars and
 * bevels are cut into sprites, and the two images drawn in code, the grid and the pad glyph atlas.
 * The frame keeps its size and is centred, and the sprite functions turn its units into fractions
 * of the current HudScreen. A HudScreen must therefore exist before any sprite is made. The image
 * tests read single pixels at places where a line, a glyph or empty space is expected.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/app/render_scene/hud_size.hpp"
#include "open_driftmoor/hud/placement.hpp"
#include "open_driftmoor/hud/race/glyphs.hpp"

namespace hud_geometry_test {
namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;

// The art is made from the front, so the front has to be declared first.
struct Art {
  fr::RendererFront front = fr::new_headless_front(640, 480);
  open_driftmoor::hud::art::HudArt art = th::demo_art(front);
};

TEST(HudGeometry, FrameToSpriteMapping) {
  struct Case {
    std::uint32_t surface_w, surface_h;
    float scale;
    float px_of_x0, px_of_y0;  // HUD pixel of frame (0, 0)
  };
  // The surface is divided by the scale and the frame is centred in the result. 1920 x 1080 at 1.5
  // gives 1280 x 720, so the frame starts at (1280 - 640) / 2 = 320 and (720 - 480) / 2 = 120. A
  // width of 1281 leaves 320.5, which is cut to 320. A scale of 0.5 acts as 1, since 1280 x 960
  // would have given 320 and 240.
  const Case cases[] = {{640, 480, 1.0f, 0, 0}, {1920, 1080, 1.5f, 320, 120}, {1281, 480, 1.0f, 320, 0},
                        {640, 480, 0.5f, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.surface_w);
    const auto size = open_driftmoor::app::render_scene::hud_size::hud_screen_size(
        std::nullopt, std::pair{c.surface_w, c.surface_h}, c.scale);
    th::HudScreen screen(size[0], size[1]);
    const auto s = geo::frame_rect_sprite({0, 0, 640, 480});
    EXPECT_FLOAT_EQ(s.pos[0] * size[0], c.px_of_x0);
    EXPECT_FLOAT_EQ(s.pos[1] * size[1], c.px_of_y0);
    EXPECT_FLOAT_EQ(s.size[1], 480.0f / size[1]);
  }
  th::HudScreen screen(640, 480);
  const auto s = geo::frame_rect_sprite({0, 0, 640, 480});
  EXPECT_EQ(s.pos[0], 0.0f);
  // Widths are divided by the screen's height, so 640 / 480 is 1.3333 and a square keeps equal
  // sides.
  EXPECT_EQ(s.size[0], 1.3333334f);
  EXPECT_EQ(s.size[1], 1.0f);
  // A surface of 0 pixels is a screen of 1 on that axis.
  EXPECT_EQ(open_driftmoor::app::render_scene::hud_size::hud_screen_size(std::nullopt, std::pair{0u, 0u}, 1.0f),
            (std::array<std::uint32_t, 2>{1, 1}));
}

TEST(HudGeometry, BarHalvesAndBevelOrder) {
  Art a;
  th::HudScreen screen;
  // The upper half is rounded down and the lower half takes the rest, so no row is lost: 23 gives
  // 11 and 12. A height of 1 gives 0 and 1, and the empty upper sprite is still pushed, which
  // keeps the count at two.
  for (const auto& [h, top, bottom] : {std::tuple{23.0f, 11.0f, 12.0f}, std::tuple{1.0f, 0.0f, 1.0f}}) {
    geo::Sprites sprites;
    geo::push_hud_bar(a.art, sprites, 10, 20, 100, h);
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].texture, a.art.bar_top_texture);
    EXPECT_FLOAT_EQ(sprites[0].size[1] * 480.0f, top);
    EXPECT_EQ(sprites[1].texture, a.art.bar_bottom_texture);
    EXPECT_FLOAT_EQ(sprites[1].size[1] * 480.0f, bottom);
    EXPECT_FLOAT_EQ(sprites[1].pos[1] * 480.0f, 20.0f + top);
    EXPECT_EQ(sprites[1].uv, geo::kVerticalUv);
  }
  geo::Sprites sprites;
  geo::push_hud_bevel(a.art, sprites, {70, 77, 500, 325}, 4, true);
  // Two sprites per edge, so index 0 starts the top edge and index 2 the right one.
  ASSERT_EQ(sprites.size(), 8u);
  for (const auto& s : sprites) EXPECT_EQ(s.kind, 1u);
  // Top first: its outer corners at y = 73; then right: outer x = 574.
  EXPECT_FLOAT_EQ(sprites[0].corners[0][1] * 480.0f, 73.0f);
  EXPECT_FLOAT_EQ(sprites[2].corners[0][0] * 640.0f, 574.0f);
  // On the raised top edge the alpha rises from 5 at corner 0, on the outside, to 76 at corner 2,
  // on the inside.
  EXPECT_FLOAT_EQ(sprites[0].corner_colours[0][3], 5.0f / 255.0f);
  EXPECT_FLOAT_EQ(sprites[0].corner_colours[2][3], 76.0f / 255.0f);
  EXPECT_FLOAT_EQ(sprites[2].corner_colours[0][0], 0.0f);  // right edge: black when raised
  geo::Sprites sunken;
  geo::push_hud_bevel(a.art, sunken, {70, 77, 500, 325}, 4, false);
  EXPECT_FLOAT_EQ(sunken[0].corner_colours[2][0], 0.0f);        // top inner black
  EXPECT_FLOAT_EQ(sunken[2].corner_colours[2][0], 1.0f);        // right inner white
  EXPECT_FLOAT_EQ(sunken[2].corner_colours[0][3], 76.0f / 255.0f);
}

TEST(HudGeometry, GridImage) {
  const auto& g = geo::hud_grid_image();
  ASSERT_EQ(g.pixels.size(), 120u * 120u * 4u);
  // Pixels are stored row by row with 4 bytes each, so (x, y) starts at byte (y * 120 + x) * 4.
  const auto at = [&](int x, int y) {
    const auto* p = &g.pixels[(static_cast<std::size_t>(y) * 120 + static_cast<std::size_t>(x)) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // x = 20 and y = 100 lie on faint white lines, while (21, 21) falls in the clear gap between
  // lines.
  EXPECT_EQ(at(20, 5), (std::array<int, 4>{255, 255, 255, 76}));
  EXPECT_EQ(at(5, 100), (std::array<int, 4>{255, 255, 255, 76}));
  EXPECT_EQ(at(21, 21), (std::array<int, 4>{0, 0, 0, 0}));
  // The same address means the same image, so a caller can keep the reference.
  EXPECT_EQ(&geo::hud_grid_image(), &g);  // built once
}

TEST(HudGlyphs, AtlasLevelsAndPixelProbes) {
  const auto atlas = open_driftmoor::hud::race::draw_pad_glyphs();
  ASSERT_EQ(atlas.levels.size(), 5u);
  // 1024 x 384 pixels at 4 bytes, or 8 columns by 3 families of 128-pixel cells. Each level halves
  // both sides, so level 4 is 64 x 24.
  EXPECT_EQ(atlas.levels[0].size(), 1572864u);
  EXPECT_EQ(atlas.levels[4].size(), 64u * 24u * 4u);
  const auto at = [&](int x, int y) {
    const auto* p = &atlas.levels[0][(static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Family 1, column 1: the circle. Its centre is the dark body; radius 23 the circle's colour.
  const int cx = 128 + 64, cy = 128 + 64;
  EXPECT_EQ(at(cx, cy), (std::array<int, 4>{23, 23, 26, 255}));
  EXPECT_EQ(at(cx + 23, cy), (std::array<int, 4>{0xF0, 0x62, 0x4F, 255}));
  EXPECT_EQ(at(cx, cy - 23), (std::array<int, 4>{0xF0, 0x62, 0x4F, 255}));
  // Alpha is 0 but the body's colour stays, so blending neighbouring pixels at a glyph's edge
  // brings in no foreign colour.
  EXPECT_EQ(at(0, 0), (std::array<int, 4>{23, 23, 26, 0}));
  // The lower left corner of the cell in column 3 of the last family, outside the round body.
  EXPECT_EQ(at(128 * 3 + 1, 128 * 2 + 127)[3], 0);
}

}  // namespace
}  // namespace hud_geometry_test
