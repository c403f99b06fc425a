/*
 * Checks the sprites and measurements behind dialogs, career tabs, labels and the oval highlight.
 * The tests put small made-up fonts and pictures into a screen, call a draw function and inspect
 * the returned or appended sprites by position in the list, so the drawing order matters as well
 * as the count. Sprite positions and sizes are fractions of the screen, and the tests multiply
 * them by 640 or 480 to compare in layout units. Drawing the oval also advances its phase, which
 * is kept in the screen.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/label.hpp"
#include "kvq_ui/layout/overlays.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/units.hpp"

namespace layout_overlays_label_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
namespace lt = screenload_fixture::lt;

// A font whose 'A' is 12 high: one line measures 12.
kvq_game::text::FeFont tall_font() {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 12;
  // The 96 pixels fill the 8 by 12 atlas with 15, the highest value a nibble holds.
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(96, 15));
  const kvq_testkit::FntGlyph glyphs[] = {{'A', 6, 12, 0, 0, 7, 0, 0}, {' ', 1, 1, 7, 11, 4, 0, 0}};
  kvq_renderer::images::HeadlessImageUpload upload;
  return kvq_game::text::load_fe_font(upload,
                                      kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
}

TEST(RoomDialog, BoxAndButtons) {
  auto s = screen_of();
  s.fonts.insert_or_assign("univers10b.ffn", tall_font());
  s.fonts.insert_or_assign("universc11m.ffn", tall_font());
  struct Case {
    std::uint8_t kind;
    overlays::DialogBox want;
    float button_top;
  };
  // In both boxes the last value is the second plus the third: 55 + 213 = 268 and 94 + 193 = 287.
  // A change to one of them therefore has to move another.
  const Case cases[] = {{0, {34, 55, 213, 268}, 247}, {2, {34, 94, 193, 287}, 245}};
  for (const Case& c : cases) {
    overlays::FeDialog d;
    d.message = "AA";
    d.box_kind = c.kind;
    d.buttons = {{0, false}};
    EXPECT_EQ(overlays::room_dialog_box(s, d), c.want) << int(c.kind);
    const auto out = overlays::draw_room_dialog(s, d, 4.0f / 3.0f, nullptr, false);
    // Box 2, button 5 + shadow 8 + 4, message 2 glyphs, bands 8, shadow 8.
    ASSERT_EQ(out.size(), 2 + 5 + 12 + 2 + 8 + 8u);
    // The box takes the first two sprites, so index 2 is where the button begins.
    EXPECT_TRUE(near(out[2].pos[1] * 480, c.button_top, 1e-3f)) << int(c.kind);
    EXPECT_EQ(out[2].colour, primitives::byte_colour(188, 0, 0, 255));
  }
  overlays::FeDialog d;
  d.message = "AA";
  d.fade = 0;
  d.input_line = "A";
  for (const Sprite& sp : overlays::draw_room_dialog(s, d, 4.0f / 3.0f, nullptr, true)) {
    EXPECT_EQ(sp.colour[3], 0.0f);
    // Sprites of kind 1 also carry a colour per corner with its own alpha, so fading the main
    // colour alone would leave them visible.
    if (sp.kind == 1) {
      for (const auto& c : sp.corner_colours) EXPECT_EQ(c[3], 0.0f);
    }
  }
}

TEST(CareerTabStrip, LabelsPictureAndFade) {
  auto s = screen_of();
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  // Only two of the three label texts exist; the third lookup yields "Not Found", which adds no
  // sprite with this font.
  strings->fe_texts = {{480, "A"}, {481, "AA"}};
  records::CareerTabs tabs;
  tabs.small_font = test_font();
  tabs.large_font = test_font();
  tabs.tab2 = records::ArtPicture{66, 40, 20, 5, 6};
  s.career_tabs = std::move(tabs);
  struct Case {
    std::uint32_t level;
    bool shown;
    std::size_t want;
    float label_alpha;
  };
  // Labels "A", "AA" and "Not Found" (no glyph of it in the test font);
  // shown: the picture too, the number has no glyphs either.
  const Case cases[] = {{0, false, 3, 204 / 255.0f}, {0, true, 4, 204 / 255.0f}, {512, true, 4, 0.0f}};
  // "A" is sprite 0 and "AA" is sprites 1 and 2, which gives the count of 3, and the picture
  // follows at index 3. With tab 1 shown, its label begins at index 1 and has the brighter colour
  // 195 instead of 90. Level 512 fades both labels and picture to alpha 0 but still emits the
  // sprites.
  for (const Case& c : cases) {
    const auto out = overlays::draw_career_tabs(s, 4.0f / 3.0f, strings.get(), c.level, c.shown, 1, 42);
    ASSERT_EQ(out.size(), c.want);
    EXPECT_TRUE(near(out[0].colour[3], c.label_alpha));
    EXPECT_TRUE(near(out[0].colour[0], 90 / 255.0f));
    if (c.shown) {
      EXPECT_TRUE(near(out[1].colour[0], 195 / 255.0f));
      EXPECT_EQ(out[3].texture, 66u);
      EXPECT_EQ(out[3].colour[3], c.level == 512 ? 0.0f : 1.0f);
    }
  }
  s.career_tabs.reset();
  EXPECT_TRUE(overlays::draw_career_tabs(s, 1.0f, strings.get(), 0, true, 0, 1).empty());
}

TEST(Label, Widths) {
  lt::TemplateText t;
  t.id = "KVQ5.Opt";
  t.part_defs = {{"labelleft", "text", {{"fontPathName.value", "Missing.ffn"}}}};
  lt::TemplateText big;
  big.id = "KVQ5.Big";
  big.part_defs = {{"labelleft", "text", {{"fontPathName.value", "Tall.FFN"}}}};
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  strings->fe_texts = {{5, "AA"}};
  auto s = screen_of({{"KVQ5.Opt", {{"stringID", "5"}, {"nolabel", "1"}}},
                      {"KVQ5.Opt", {{"stringID", "0"}}},
                      {"KVQ5.Opt", {{"stringID", "9"}}},
                      {"KVQ5.Opt", {{"stringID", "5"}}},
                      {"KVQ5.Big", {{"stringID", "5"}}}},
                     screenload_fixture::templates_of({t, big}), strings);
  add_fonts(s, {"univers8b.ffn"});
  s.fonts.insert_or_assign("tall.ffn", tall_font());
  // The nolabel element measures 0. Text number 0 and the unknown number 9 leave only the fixed 6,
  // and "AA" adds two advances of 7. Missing.ffn is not loaded, so that width comes from a
  // fallback font, while Tall.FFN is found under its lower-case key.
  const float want[] = {0, 6, 6, 14 + 6, 14 + 6};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(label::label_width(s, s.elements[i]), want[i]) << i;
  s.fonts.clear();
  // With no font at all the width is 0, without even the fixed 6.
  EXPECT_EQ(label::label_width(s, s.elements[3]), 0.0f);
}

TEST(Label, RectOutlineAtSixteenByNine) {
  auto s = screen_of();
  std::vector<Sprite> out;
  label::push_rect_outline(s, out, 16.0f / 9.0f, 10, 20, 100, 50, {1, 0, 0, 1});
  ASSERT_EQ(out.size(), 4u);
  // A 4:3 picture fills 0.75 of a 16:9 screen, which leaves 0.125 on each side. The right edge
  // lies on the last column inside the box, 10 + 100 - 1 = 109, and the bottom edge likewise at 20
  // + 50 - 1 = 69.
  EXPECT_TRUE(near(out[3].pos[0], 0.125f + 0.75f * 109 / 640));
  EXPECT_TRUE(near(out[1].pos[1] * 480, 69));
  EXPECT_TRUE(near(out[2].size[1] * 480, 50));
}

TEST(Label, OvalHighlight) {
  auto s = screen_of();
  screen::OvalHighlight o;
  o.picture = screen::OvalPicture{88, 40, 20, 300, 250};
  o.on = true;
  o.caught_up = true;
  o.phase_start = 1000;
  o.phase_length = 100;
  s.oval = o;
  // Converting ticks to ms rounds up here, because fe_ticks rounds down: 8203.125 becomes 8204,
  // which converts back to 1050. Plain truncation to 8203 would give 1049.
  s.clock_ms = static_cast<std::uint32_t>((1050 * 1000 + 127) / 128);  // tick 1050
  ASSERT_EQ(units::fe_ticks(s.clock_ms), 1050u);
  struct Case {
    std::uint32_t level;
    float alpha;
  };
  for (const Case c : {Case{0, 55 / 255.0f}, Case{512, 0.0f}}) {
    s.panel_level = c.level;
    std::vector<Sprite> out;
    label::draw_oval_highlight(s, 4.0f / 3.0f, out);
    ASSERT_EQ(out.size(), 4u);
    // 50 ticks into 100: grown by 1.5 times its size, 2.5 times in all.
    EXPECT_TRUE(near(out[0].size[0] * 480, 100) && near(out[0].size[1] * 480, 50));
    // The first quarter moves left and up by its growth: 300 - 40 * 1.5 = 240 and 250 - 20 * 1.5 =
    // 220.
    EXPECT_TRUE(near(out[0].pos[0] * 640, 240) && near(out[0].pos[1] * 480, 220));
    EXPECT_TRUE(near(out[3].pos[0] * 640, 320) && near(out[3].pos[1] * 480, 273));
    // One picture serves all four quarters: swapped u values mirror it sideways, and swapping v as
    // well turns it over.
    EXPECT_EQ(out[1].uv, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(out[3].uv, (std::array<float, 4>{1, 1, 0, 0}));
    EXPECT_TRUE(near(out[0].colour[3], c.alpha));
  }
  // Past its end the visible phase turns hidden and draws nothing.
  s.clock_ms = 9000;
  std::vector<Sprite> out;
  label::draw_oval_highlight(s, 4.0f / 3.0f, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(s.oval->on);
  EXPECT_GE(s.oval->phase_length, 256);
}

TEST(Label, OvalWithoutItsFile) {
  screenload_fixture::Tree tree;
  auto s = screen_of();
  s.clock_ms = 5000;
  s.clock_ticks = 300;
  kvq_renderer::images::HeadlessImageUpload upload;
  label::load_oval_highlight(s, upload, tree.root);
  ASSERT_TRUE(s.oval.has_value());
  EXPECT_FALSE(s.oval->picture.has_value());
  // 5000 ms is 640 ticks, and the screen's own clock_ticks of 300 are taken off, so the phase
  // starts at 340.
  EXPECT_EQ(s.oval->phase_start, 640 - 300);
  std::vector<Sprite> out;
  // Draws 150 times over 15 seconds, about 1920 ticks, so phases can change along the way. The
  // list is not cleared between draws, so a single sprite from any of them would fail the check.
  for (std::uint32_t ms = 5000; ms < 20000; ms += 100) {
    s.clock_ms = ms;
    label::draw_oval_highlight(s, 1.0f, out);
  }
  EXPECT_TRUE(out.empty());
}

}  // namespace

}  // namespace layout_overlays_label_test
