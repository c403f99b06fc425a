/*
 * Checks how text is laid out, cached and turned into glyph sprites, and how HUD elements find
 * their place on screens of different sizes. A text is first resolved to a cached run with a font
 * and a scale; drawing then adds one sprite per glyph and one mark for the run. The tray function
 * later moves or removes everything from a given sprite onward and uses up the marks. Screen size,
 * configured placements and marks are shared state outside the art, so the tests set up a
 * HudScreen and reset the placements.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "kvq_base/panic.hpp"
#include "open_driftmoor/hud/placement.hpp"

namespace hud_text_runs_test {
namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
namespace art = open_driftmoor::hud::art;

struct Art {
  fr::RendererFront front = fr::new_headless_front(640, 480);
  art::HudArt art = th::demo_art(front);
  th::HudScreen screen;
};

// Counts the runs of all the maps together, because the cache's bound applies to their sum and not
// to each map.
std::size_t cached(const art::HudArt& a) {
  std::size_t n = 0;
  for (const auto& m : a.run_cache.maps) n += m.size();
  return n;
}

TEST(HudTextRuns, FontByClassAndCoverage) {
  Art a;
  // The demo fonts have printable ASCII only: U+0416 has no Windows-1252 byte.
  struct Case {
    const char* name;
    const char* text;
    float size;
    std::uint8_t font;
    float scale;
  };
  const float f14 = geo::base_size(*a.art.font_14), f11 = geo::base_size(*a.art.font_11);
  // Fonts are numbered 0 for the default, 1 for font_14 and 2 for font_11. One uncovered character
  // moves the whole run to the default font. At 11 that fallback is drawn at 14, whereas other
  // sizes such as 9 keep their own.
  const Case cases[] = {
      {"14 covered", "12:34", 14.0f, 1, f14},
      {"14 with a Cyrillic letter", "12\xD0\x96", 14.0f, 0, 14.0f},
      {"11 covered", "5.2", 11.0f, 2, f11},
      {"11 not covered falls back at 14", "\xD0\x96", 11.0f, 0, 14.0f},
      {"spaces only at 14", "   ", 14.0f, 1, f14},
      {"other size", "77", 9.0f, 0, 9.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, scale] = geo::cached_text_run(a.art, c.text, c.size);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->font, c.font);
    EXPECT_EQ(scale, c.scale);
  }
}

// Size 9 depends on the default font, so without it the text has no sprites, no width and no mark.
// Size 14 still draws its two digits from font_14.
TEST(HudTextRuns, WithoutTheDefaultFont) {
  Art a;
  a.art.default_font.reset();
  geo::Sprites sprites;
  geo::emit_text_run(a.art, sprites, "77", 0, 0, 9.0f, geo::kWhite);
  EXPECT_TRUE(sprites.empty());
  EXPECT_EQ(geo::measure_text_run(a.art, "77", 9.0f), 0.0f);
  EXPECT_TRUE(geo::run_marks().empty());
  geo::emit_text_run(a.art, sprites, "77", 0, 0, 14.0f, geo::kWhite);
  EXPECT_EQ(sprites.size(), 2u);
}

TEST(HudTextRuns, OtherSizesShareOneRunAndScale) {
  Art a;
  const float w10 = geo::measure_text_run(a.art, "123", 10.0f);
  const float w20 = geo::measure_text_run(a.art, "123", 20.0f);
  EXPECT_GT(w10, 0.0f);
  EXPECT_FLOAT_EQ(w20, 2.0f * w10);
  // Sizes 10 and 20 share one entry, so the stored run does not depend on the size; the scale is
  // applied when it is used.
  EXPECT_EQ(a.art.run_cache.maps[2].size(), 1u);
}

TEST(HudTextRuns, GlyphSpritesAndOneMarkPerRun) {
  Art a;
  geo::Sprites sprites;
  geo::emit_text_run(a.art, sprites, "", 10, 10, 18.0f, geo::kWhite);
  EXPECT_TRUE(sprites.empty());
  // An empty text leaves no mark, so a mark stands for at least one sprite.
  EXPECT_TRUE(geo::run_marks().empty());
  geo::emit_text_run(a.art, sprites, "1:2", 100, 50, 18.0f, geo::kWhite);
  ASSERT_EQ(sprites.size(), 3u);
  ASSERT_EQ(geo::run_marks().size(), 1u);
  const auto& m = geo::run_marks()[0];
  EXPECT_EQ(m.count, 3u);
  // origin_x keeps the frame coordinate that was passed in, while first_x is the first sprite's
  // position as a fraction of the screen.
  EXPECT_EQ(m.origin_x, 100.0f);
  EXPECT_EQ(m.first_x, sprites[0].pos[0]);
  EXPECT_EQ(m.texture, a.art.default_font->texture);
  EXPECT_EQ(sprites[0].anchor, (kvq_renderer::sprite::Point{0.0f, 0.0f}));
}

TEST(HudTextRuns, CacheEmptiesPastItsBound) {
  Art a;
  // The bound is tested before a run is added. The 4097th finds 4096 runs, which is not past the
  // limit, and is stored; the next miss finds 4097 and clears first.
  for (std::size_t i = 0; i < geo::kRunCacheLimit + 1; ++i) geo::cached_text_run(a.art, std::to_string(i), 18.0f);
  EXPECT_EQ(cached(a.art), geo::kRunCacheLimit + 1);  // the 4097th is added without clearing
  const auto held = geo::cached_text_run(a.art, "0", 18.0f).first;  // a hit changes nothing
  EXPECT_EQ(cached(a.art), geo::kRunCacheLimit + 1);
  geo::cached_text_run(a.art, "new", 14.0f);
  EXPECT_EQ(cached(a.art), 1u);  // the next miss cleared all three maps first
  EXPECT_EQ(a.art.run_cache.maps[0].count("new"), 1u);
  EXPECT_TRUE(held && !held->quads.empty());  // a caller's run outlives the clearing
}

TEST(HudTextRuns, ARunWhoseFontWentAwayStops) {
  Art a;
  geo::cached_text_run(a.art, "12", 14.0f);
  // The cached run still names font_14. Using another font's measures for it would give wrong
  // widths, so the lookup panics; code that removes a font has to empty the cache too.
  a.art.font_14.reset();
  EXPECT_THROW(geo::measure_text_run(a.art, "12", 14.0f), kvq_base::Panic);
}

TEST(HudPlacement, AnchoringByScreen) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float x, y, ew, eh;
    float ax, ay;
  };
  // Results are in frame units, and at 1280 x 720 the frame starts at pixel (320, 120), so the top
  // of the screen is -120. For x = 555 the distance of 85 to the right edge is kept: 1280 - 85 is
  // pixel 1195, and 1195 - 320 = 875. A straddling element of width 240 goes to (640 - 240) / 2 =
  // 200. At 640 x 900 the frame starts at row 210, so pixel row 400 becomes 190.
  const Case cases[] = {
      {"640: own place", 640, 480, 16, 16, 10, 10, 16, 16},
      {"640: y 17 rounds down", 640, 480, 20, 17, 10, 10, 20, 16},
      {"640: x 7 rounds down", 640, 480, 7, 20, 10, 10, 6, 20},
      {"1280: right and bottom kept", 1280, 720, 555, 444, 85, 35, 875, 563},
      {"1280: straddling is centred", 1280, 720, 185, 0, 240, 20, 200, -120},
      {"1280: x 320 stays", 1280, 720, 320, 0, 10, 10, 0, -120},
      {"tall but 640 wide: y kept", 640, 900, 10, 400, 10, 10, 10, 190},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    th::HudScreen screen(c.w, c.h);
    geo::set_hud_placements(0, std::nullopt);
    const auto p = geo::anchor_hud_element(c.x, c.y, c.ew, c.eh, 1);
    EXPECT_EQ(p.x, c.ax);
    EXPECT_EQ(p.y, c.ay);
  }
}

TEST(HudPlacement, ConfiguredPlacementsByKeyAndFileInput) {
  th::HudScreen screen(1280, 720);
  std::array<std::array<float, 2>, 13> placements{};
  placements.fill({0.5f, 0.5f});
  // One coordinate that is not a number is enough to drop the whole placement, though its y is
  // valid.
  placements[3] = {std::numeric_limits<float>::quiet_NaN(), 0.1f};
  geo::set_hud_placements(0, placements);
  EXPECT_EQ(geo::hud_placements().size(), 12u);  // the NaN one counts as none
  const auto p = geo::anchor_hud_element(555, 444, 85, 35, 2);
  // Half of 1280 x 720 is pixel (640, 360); less the frame's start at (320, 120) this is (320,
  // 240).
  EXPECT_EQ(p.x, 320.0f);  // (640 - 320): the screen's centre, whatever the mode
  EXPECT_EQ(p.y, 240.0f);
  // Element 3 (380, 444, 73) keeps its default anchoring.
  EXPECT_EQ(geo::anchor_hud_element(380, 444, 73, 35, 1).x, 380.0f + 640.0f - 320.0f);
  // Another key is not matched.
  EXPECT_NE(geo::anchor_hud_element(555, 444, 84, 35, 1).x, 320.0f);
  // The placements outlive this test and would move elements in later ones.
  geo::set_hud_placements(0, std::nullopt);
}

TEST(HudPlacement, TraySlidesAndHiddenRemoves) {
  fr::RendererFront front = fr::new_headless_front(640, 480);
  auto a = th::demo_art(front);
  th::HudScreen screen;
  geo::set_hud_placements(0, std::nullopt);
  geo::Sprites sprites;
  // Drawn ahead of index first, which is where the tray's own sprites begin.
  geo::push_flat(sprites, a, {0, 0, 5, 5}, geo::kWhite);  // before the tray: untouched
  const auto before = sprites[0];
  const std::size_t first = sprites.size();
  geo::push_flat(sprites, a, {100, 40, 50, 20}, geo::kWhite);
  geo::emit_text_run(a, sprites, "12", 100, 40, 18.0f, geo::kWhite);
  // Slides a copy, so that the original list can be used for the hidden case. The marks are not
  // copied with it.
  auto moved = sprites;
  // Sliding out on the left at step 11 ends TW units left of the screen.
  geo::place_hud_tray(moved, first, {100, 40, 50, 20}, 11, geo::kTraySlidingOut, 1);
  // The sprite ends at minus its tray's width of 50, just outside the left edge.
  EXPECT_FLOAT_EQ(moved[first].pos[0] * 640.0f, -50.0f);
  EXPECT_EQ(moved[0], before);
  EXPECT_TRUE(geo::run_marks().empty());
  // The slide used up the marks, so a new run is drawn to give the hidden tray one to drop.
  geo::emit_text_run(a, sprites, "34", 100, 40, 18.0f, geo::kWhite);
  geo::place_hud_tray(sprites, first, {100, 40, 50, 20}, 0, geo::kTrayHidden, 1);
  EXPECT_EQ(sprites.size(), first);
  EXPECT_EQ(sprites[0], before);
  EXPECT_TRUE(geo::run_marks().empty());
  // The list now ends at first, so first + 1 lies beyond its end and is refused.
  EXPECT_THROW(geo::place_hud_tray(sprites, first + 1, {0, 0, 1, 1}, 0, geo::kTrayShown, 1), kvq_base::Panic);
}

}  // namespace
}  // namespace hud_text_runs_test
