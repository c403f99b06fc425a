/*
 * Checks the sprites that the race dashboard and the HUD boxes append to a list. Each test builds
 * demo art on a 640 x 480 front, changes a few inputs, draws into an empty list and then counts or
 * measures sprites by texture. Sprite positions are fractions of the screen's width and height,
 * while both sizes are fractions of its height, so the checks multiply x by 640 but widths by 480.
 * Text is checked through the number of glyph sprites, since every visible character adds one.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "open_driftmoor/hud/race/boxes.hpp"
#include "open_driftmoor/hud/race/dashboard.hpp"

namespace hud_dashboard_test {
namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace hr = open_driftmoor::hud::race;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
namespace art = open_driftmoor::hud::art;

// The members are initialised in the order they are declared, and the art needs the front, so
// front must stay first. The constructor clears the configured placements, which are shared
// outside this object and would otherwise carry over from another test.
struct Art {
  fr::RendererFront front = fr::new_headless_front(640, 480);
  art::HudArt art = th::demo_art(front);
  th::HudScreen screen;
  Art() { geo::set_hud_placements(0, std::nullopt); }
};

std::size_t count_texture(const geo::Sprites& s, art::TextureId t) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [&](const auto& x) { return x.texture == t; }));
}

// The pointer leads into the list and is valid until the list grows or is destroyed; null means
// that no sprite uses the texture.
const geo::Sprite* first_with(const geo::Sprites& s, art::TextureId t) {
  for (const auto& x : s)
    if (x.texture == t) return &x;
  return nullptr;
}

// Inputs with both trays shown and every element at its default place, taken from the x and y of
// the placement keys. Tests switch on the parts they need, such as live or progress, before
// drawing.
hr::DashInputs shown(std::uint64_t ticks = 1000) {
  hr::DashInputs in;
  for (std::size_t i = 0; i < in.layout.size(); ++i) {
    in.layout[i] = {geo::kPlacementKeys[0][i][0], geo::kPlacementKeys[0][i][1]};
  }
  in.race_ticks = ticks;
  in.box_state = geo::kTrayShown;
  in.dash_state = geo::kTrayShown;
  in.texts.clock_label = "TIME";
  return in;
}

TEST(HudDashboard, NeedleAngles) {
  Art a;
  // 200 units starting at -40 degrees, with 1000 thousandths of a degree per unit, so one unit
  // turns the needle by one degree.
  const art::DialSpec scale{0, 200, 0, -40, 1000, 18};
  const hr::DialArt dial{a.art.speedo_dial, a.art.speedo_needle, 18.0f};
  struct Case {
    std::int32_t value;
    float turns;
  };
  // a = start + per_unit x (total - 1 - k) / 1000; rotation (90 - a) / 360.
  for (const Case c : {Case{250, (90.0f - (-40.0f + 0.0f)) / 360.0f}, Case{-5, (90.0f - (-40.0f + 199.0f)) / 360.0f},
                       Case{100, (90.0f - (-40.0f + 99.0f)) / 360.0f}}) {
    SCOPED_TRACE(c.value);
    geo::Sprites s;
    hr::draw_dial(a.art, s, {100, 100}, dial, scale, c.value);
    const auto* needle = first_with(s, a.art.speedo_needle.texture);
    ASSERT_TRUE(needle);
    EXPECT_FLOAT_EQ(needle->rotation, c.turns);
    // The needle turns about a point 18 units above its lower end, hence the subtraction from 1,
    // the bottom of the picture.
    EXPECT_FLOAT_EQ(needle->anchor[1], 1.0f - 18.0f / a.art.speedo_needle.height);
  }
  geo::Sprites none;
  // A scale of zero units gives no angle to point at, so the dial is drawn without a needle.
  hr::draw_dial(a.art, none, {100, 100}, dial, {0, 0, 0, 0, 0, 0}, 50);
  EXPECT_EQ(count_texture(none, a.art.speedo_needle.texture), 0u);
  EXPECT_EQ(count_texture(none, a.art.speedo_dial), 1u);
}

TEST(HudDashboard, TachometerBoxTexts) {
  Art a;
  // The speed is cut to a whole number and padded to at least four digits: 0.5 gives 0000, while
  // 12345 keeps all five.
  for (const auto& [rpm, text] : {std::pair{0.5f, "0000"}, std::pair{7250.0f, "7250"}, std::pair{12345.0f, "12345"}}) {
    SCOPED_TRACE(text);
    auto in = shown();
    in.texts.tach = 1;
    in.texts.speedometer = 0;
    in.engine_speed = rpm;
    geo::Sprites out, expected;
    hr::build_dashboard(a.art, 1.0f, in, out);
    const auto colour = geo::Rgba{a.art.hud_colour[0], a.art.hud_colour[1], a.art.hud_colour[2], a.art.hud_colour[3]};
    const float x = in.layout[3].x, y = in.layout[3].y;
    // The same box drawn by hand with the text expected.
    th::HudScreen again;
    hr::draw_info_box(a.art, expected, 1.0f, {x, y, 73, 35}, text, "", colour);
    const std::size_t glyphs = count_texture(expected, a.art.default_font->texture);
    EXPECT_EQ(count_texture(out, a.art.default_font->texture), glyphs);
    EXPECT_EQ(glyphs, std::string_view(text).size());
  }
}

// The clock runs at 64 ticks a second, so 3840 make a minute. From 61 minutes on it shows
// 59:59.99, though one tick earlier it still reads 60:59.98. Hundredths are cut, not rounded: 65
// ticks are 1.0156 seconds and show as 01.01.
TEST(HudDashboard, ClockTexts) {
  EXPECT_EQ(hr::clock_text(3840 * 61), "59:59.99");
  EXPECT_EQ(hr::clock_text(3840 * 60), "60:00.00");
  EXPECT_EQ(hr::clock_text(234239), "60:59.98");
  EXPECT_EQ(hr::clock_text(65), "00:01.01");
}

TEST(HudDashboard, Countdown) {
  Art a;
  struct Case {
    std::uint64_t tick;
    float digit_w, digit_h, alpha;
    std::size_t wipe;
  };
  // Both ticks show the same picture at the same alpha, 128 / 255. By tick 330 it has shrunk to a
  // third, 174 to 58 in height, and fewer wipe pieces remain.
  const Case cases[] = {{300, 134, 174, 128.0f / 255.0f, 11}, {330, 45, 58, 0.5019608f, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    auto in = shown(c.tick);
    in.live = true;
    geo::Sprites out;
    hr::build_dashboard(a.art, 1.0f, in, out);
    const auto* digit = first_with(out, a.art.countdown[0].texture);
    ASSERT_TRUE(digit);
    EXPECT_FLOAT_EQ(digit->size[0] * 480.0f, c.digit_w);
    EXPECT_FLOAT_EQ(digit->size[1] * 480.0f, c.digit_h);
    EXPECT_FLOAT_EQ(digit->colour[3], c.alpha);
    // Kind 1 sprites carry their own four corners; here they are the pieces of the wipe.
    const auto wipe = std::count_if(out.begin(), out.end(), [](const auto& s) { return s.kind == 1; });
    EXPECT_EQ(static_cast<std::size_t>(wipe), c.wipe);
  }
  auto in = shown(300);
  geo::Sprites out;
  hr::build_dashboard(a.art, 1.0f, in, out);  // not live: no countdown
  EXPECT_EQ(count_texture(out, a.art.countdown[0].texture), 0u);
}

TEST(HudDashboard, WithoutTheDefaultFontDialsAndCountdownStillDraw) {
  Art a;
  // Everything that could need text is switched on below, so a path that uses the missing font
  // without a check would fail here.
  a.art.default_font.reset();
  auto in = shown(300);
  in.live = true;
  in.progress = true;
  in.texts.show_gear = true;
  in.blink = 1;
  geo::Sprites out;
  hr::build_dashboard(a.art, 1.0f, in, out);
  EXPECT_EQ(count_texture(out, a.art.speedo_dial), 1u);
  EXPECT_EQ(count_texture(out, a.art.tach_dial), 1u);
  EXPECT_EQ(count_texture(out, a.art.countdown[0].texture), 1u);
  EXPECT_EQ(count_texture(out, a.art.replay_bar_texture), 0u);  // no info boxes
}

TEST(HudDashboard, HiddenTrayDropsTheInstrumentsButNotTheNotice) {
  Art a;
  auto in = shown();
  // Just the box tray is hidden; dash_state stays shown.
  in.box_state = geo::kTrayHidden;
  in.progress = true;
  in.blink = 1;
  in.texts.notice = "12";
  geo::Sprites out;
  hr::build_dashboard(a.art, 1.0f, in, out);
  EXPECT_EQ(count_texture(out, a.art.speedo_dial), 0u);
  // The clock does not count from race tick 0: at 64 ticks a second 8.62 is 552 ticks, 448 fewer
  // than the 1000 set by shown().
  EXPECT_EQ(count_texture(out, a.art.default_font->texture), 8u + 4u + 2u);  // "00:08.62", its label and the notice
}

TEST(HudBoxes, SweepFooterAndPrompts) {
  Art a;
  a.art.box_clock = 40;
  geo::Sprites s;
  ASSERT_TRUE(hr::draw_hud_box(a.art, s, 1.0f, {"T", "", std::nullopt, std::nullopt}));
  // Background, then the title band's two sweep parts meeting at 445.
  ASSERT_GE(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[1].size[0] * 480.0f, 445.0f - 70.0f);
  EXPECT_FLOAT_EQ(s[2].pos[0] * 640.0f, 445.0f);
  // No footer texts and no pad glyph without footer_left; the footer band and bar stay.
  EXPECT_EQ(count_texture(s, a.art.box_sweep_texture), 4u);
  EXPECT_EQ(count_texture(s, a.art.bar_top_texture), 2u);
  a.art.pad_glyph_row = 1;
  // An id picked to stand apart from the demo art's own textures, so that counting 999 counts pad
  // glyphs alone.
  a.art.pad_glyph_texture = 999;
  geo::Sprites f;
  hr::draw_hud_box(a.art, f, 1.0f, {"T", "", std::string_view("L"), std::string_view("R")});
  EXPECT_EQ(count_texture(f, 999), 1u);
  a.art.pad_glyph_row = 255;
  geo::Sprites none;
  // The same footer texts as before, but row 255 turns off the glyphs in the footer and in the
  // separate prompts alike.
  hr::draw_hud_box(a.art, none, 1.0f, {"T", "", std::string_view("L"), std::string_view("R")});
  hr::draw_pad_prompts(a.art, none, 1.0f, 249, 238, hr::kConfirmAndBack);
  EXPECT_EQ(count_texture(none, 999), 0u);
}

TEST(HudBoxes, MenuRowsAndTheirGlyphs) {
  Art a;
  a.art.pad_glyph_row = 0;
  a.art.pad_glyph_texture = 999;
  const std::array<std::string_view, 4> rows{"A", "B", "C", "D"};
  geo::Sprites s;
  // The rows are single letters, so the one amber sprite counted below is the whole text of the
  // selected row.
  hr::draw_menu_box(a.art, s, 1.0f, {"M", "", std::nullopt, std::nullopt}, rows, 2, 1, false);
  std::vector<float> columns;
  // The glyph atlas is 8 columns wide, so u times 8 is the column: 0 for confirm and 1 for back.
  for (const auto& x : s)
    if (x.texture == 999) columns.push_back(x.uv[0] * 8.0f);
  // Row 0 (not selected) shows back only; row 1 (selected) confirm.
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_FLOAT_EQ(columns[0], 1.0f);
  EXPECT_FLOAT_EQ(columns[1], 0.0f);
  const auto amber = geo::rgba_bytes(250, 180, 0, 255);
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [&](const auto& x) { return x.colour == amber; }), 1);
  // A box still opening draws no rows.
  a.art.box_height = 100.0f;
  geo::Sprites opening;
  hr::draw_menu_box(a.art, opening, 1.0f, {"M", "", std::nullopt, std::nullopt}, rows, 2, 1, false);
  EXPECT_EQ(count_texture(opening, 999), 0u);
}

TEST(HudBoxes, PortraitTypesCharactersNotBytes) {
  Art a;
  struct Case {
    std::optional<std::uint64_t> budget;
    std::vector<std::string_view> lines;
    std::size_t glyphs;  // of the lines, at size 14 (font_14 covers ASCII)
  };
  // The budget is shared by the lines in order. With 5, abc takes 3 and defgh gets the remaining
  // 2; with 3, nothing is left for the second line; without a budget all 8 characters show.
  const Case cases[] = {
      {5, {"abc", "defgh"}, 5},
      {std::nullopt, {"abc", "defgh"}, 8},
      {3, {"abc", "defgh"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyphs);
    geo::Sprites s;
    hr::PortraitBox p;
    p.lines = c.lines;
    p.typed = c.budget;
    // The title is empty, so its letters cannot be mistaken for those of the lines in the count by
    // position below.
    hr::draw_portrait_box(a.art, s, 1.0f, {"", "", std::nullopt, std::nullopt}, p);
    std::size_t glyphs = 0;
    for (const auto& x : s)
      if (x.pos[0] * 640.0f >= 194.9f && x.pos[1] * 480.0f < 240.0f && x.texture != a.art.white_texture) ++glyphs;
    EXPECT_EQ(glyphs, c.glyphs);
  }
  // Each of these characters takes two bytes, so two characters are four bytes. Counting bytes
  // would return just one.
  EXPECT_EQ(hr::first_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

}  // namespace
}  // namespace hud_dashboard_test
