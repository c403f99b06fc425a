/*
 * Checks the list scrollbar, the two-option picker, the glinty box and the glint latch by the
 * sprites they append or the values they return. The drawing tests count sprites and then pick out
 * single ones by position in the output, so they depend on the order in which a widget draws its
 * pieces. Sprite positions are fractions of a 640 by 480 screen, hence the factors 640 and 480 in
 * the checks.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace layout_widgets_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;

TEST(Widgets, ScrollThumbs) {
  struct Case {
    float height;
    std::int32_t steps, pos;
    widgets::ScrollThumb want;
  };
  // The expected pairs are length and offset. The room is the height less 26, and the length is
  // the room less the steps, but at least 16. For 100, 80, 40 the room is 74, the length 16, and
  // the offset 58 * 40 / 80 = 29; for position 79 it is 57.275, cut to 57. A bar 30 high has a
  // room of 4, so the free space is -12 and the offset -12 * 1 / 3 = -4.
  const Case cases[] = {{100, 0, 0, {74, 0}},  {100, 80, 40, {16, 29}}, {100, 80, 79, {16, 57}},
                        {100, 30, 7, {44, 7}}, {30, 3, 1, {16, -4}}};
  for (const Case& c : cases) EXPECT_EQ(widgets::scroll_thumb(c.height, c.steps, c.pos), c.want) << c.steps;
  EXPECT_EQ(widgets::scroll_thumb(-1e30f, 2, 1).length, 16) << "a bar far below 26 high";
}

TEST(Widgets, ScrollBarSprites) {
  struct Case {
    std::int32_t steps, pos;
    std::size_t want;  // track, outline box, thumb units, bevel, lines inside the track
  };
  // With no steps the thumb fills all 74 units of the room and leaves no track for lines. At
  // position 0 it touches the top, and 3 lines remain instead of 6.
  const Case cases[] = {{0, 0, 1 + 12 + 74 + 8 + 0}, {80, 40, 1 + 12 + 16 + 8 + 6}, {80, 0, 1 + 12 + 16 + 8 + 3}};
  auto s = screen_of();
  for (const Case& c : cases) {
    std::vector<Sprite> out;
    widgets::draw_list_scrollbar(s, out, 4.0f / 3.0f, 50, 100, 100, c.steps, c.pos);
    EXPECT_EQ(out.size(), c.want) << c.steps << " " << c.pos;
  }
  // Arrows follow the press: the pressed up arrow and the normal down arrow.
  s.picker_arrows = std::array<std::uint64_t, 6>{10, 11, 12, 13, 14, 15};
  // Each texture number equals its picture index, so the texture checks show directly which arrow
  // was picked.
  for (std::uint64_t i = 10; i < 16; ++i) add_picture(s, "weeicons.fsh", i, static_cast<std::uint32_t>(i), 16, 13);
  s.scrollbar_press = {0, 1, 1};
  std::vector<Sprite> out;
  widgets::draw_list_scrollbar(s, out, 4.0f / 3.0f, 50, 100, 100, 0, 0);
  // Sprites 0 to 12 are the track and the outline, so the arrows are 13 and 14 and the thumb
  // begins at 15. Arrows are 13 high: the lower one starts at 100 + 100 - 13 = 187.
  EXPECT_EQ(out[13].texture, 12u);
  EXPECT_EQ(out[14].texture, 13u);
  EXPECT_TRUE(near(out[14].pos[1] * 480, 187));
  // The first thumb unit is light blue, the thumb starts under the up arrow.
  EXPECT_TRUE(near(out[15].pos[1] * 480, 113));
  // The shade is taken at the middle of the unit, half a unit into the 74.
  EXPECT_TRUE(near(out[15].colour[0], (156 + 98 * 0.5f / 74) / 255.0f));
}

TEST(Widgets, TwoOptionPickerWithoutSwatch) {
  auto s = screen_of();
  const auto f = test_font();
  widgets::PickerEntry e;
  e.options = {"A", "AA"};
  e.caption = "A";
  e.value = "A";
  e.small_lines = 1;
  std::vector<Sprite> out;
  widgets::draw_picker(s, out, 4.0f / 3.0f, f, e, {false, {}, 100, 200, 60, {0, 1, 0, 1}});
  // Rows: 2 lines, the glyphs and 8 frame Sprites each; caption, separator, value.
  ASSERT_EQ(out.size(), (2 + 1 + 8) + (2 + 2 + 8) + 1 + 1 + 1u);
  // The first row takes 2 + 1 + 8 = 11 sprites, so index 11 opens the second. Rows are 13 apart,
  // which puts the separator below both at 200 + 26 = 226.
  EXPECT_TRUE(near(out[11].pos[1] * 480, 213));          // second row
  const Sprite& caption = out[23];
  EXPECT_TRUE(near(caption.pos[0] * 640, 103) && near(caption.pos[1] * 480, 228));
  const Sprite& sep = out[24];
  EXPECT_TRUE(near(sep.pos[0] * 640, 122) && near(sep.pos[1] * 480, 226) && near(sep.size[1] * 480, 14));
  EXPECT_EQ(out[25].colour, (Rgba{0, 1, 0, 1}));
}

TEST(Widgets, GlintyBox) {
  auto s = screen_of({{"KVQ5.BOX", {{"glintybox", "7"}, {"width", "40"}, {"height", "20"}}},
                      {"KVQ5.BOX", {{"glintybox", "-1"}, {"width", "40"}, {"height", "20"}}},
                      {"KVQ5.TABBUTTON", {{"glintybox", "2"}, {"width", "40"}, {"state", "selected"}}},
                      {"KVQ5.BOX", {{"glintybox", "3"}, {"width", "40"}, {"height", "0.5"}}}});
  std::vector<widgets::GlintRequest> calls;
  // The recorder adds no sprites, so the counts below are those of the box itself.
  const widgets::GlintDrawer rec = [&](const widgets::GlintRequest& r, std::vector<Sprite>&) { calls.push_back(r); };
  struct Case {
    std::uint64_t index;
    std::size_t want_sprites, want_calls;
  };
  // Style 7 draws its box without calling the drawer, style 2 does both, and a negative style or a
  // height of 0.5 draws nothing.
  const Case cases[] = {{0, 4, 0}, {1, 0, 0}, {2, 4, 1}, {3, 0, 0}};
  for (const Case& c : cases) {
    std::vector<Sprite> out;
    calls.clear();
    widgets::draw_glinty_box(s, {{}, {}, &s.elements[c.index], nullptr, nullptr, c.index, 10, 20, 0, 0, 1, 4.0f / 3.0f}, out, rec);
    EXPECT_EQ(out.size(), c.want_sprites) << c.index;
    EXPECT_EQ(calls.size(), c.want_calls) << c.index;
  }
  s.disabled.insert(2);
  std::vector<Sprite> out;
  // The loop's last case leaves calls empty, which the count of one below relies on. The height of
  // 18 is reported although the element sets none.
  widgets::draw_glinty_box(s, {{}, {true, 2}, &s.elements[2], nullptr, nullptr, 2, 10, 20, 0, 0, 1, 4.0f / 3.0f}, out, rec);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].height, 18);
  EXPECT_TRUE(calls[0].button);
  EXPECT_EQ(calls[0].style, 2);
  EXPECT_EQ(calls[0].flags, (widgets::GlintFlags{true, true, true, false, true}));
}

TEST(Widgets, GlintLatch) {
  using F = widgets::GlintFlags;
  struct Step {
    F flags;
    bool want;
  };
  // Disabled sets the latch: afterwards only hover, selection or focus glint.
  const Step steps[] = {{{true, false, false, false, true}, false}, {{false, false, false, false, true}, false},
                        {{false, true, false, false, false}, true}, {{false, false, false, true, false}, true}};
  bool latch = false;
  // The latch carries over from step to step, so the order of the steps matters.
  for (const Step& st : steps) EXPECT_EQ(widgets::glint_condition(st.flags, latch), st.want);
  bool fresh = false;
  EXPECT_FALSE(widgets::glint_condition({false, true, false, false, false}, fresh));
  // With a clear latch the last flag glints once and sets the latch, so the same call then returns
  // false. The hover call before it returned false and left the latch clear.
  EXPECT_TRUE(widgets::glint_condition({false, false, false, false, true}, fresh));
  EXPECT_FALSE(widgets::glint_condition({false, false, false, false, true}, fresh));
}

}  // namespace

}  // namespace layout_widgets_test
