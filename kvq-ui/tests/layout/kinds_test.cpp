/*
 * Draws single elements of many widget kinds and checks the number, place, colour, texture and
 * depth of the sprites that come out. A test builds a screen with the element at index 1, fills
 * the per-element state its kind reads, such as a level, a slider state or a picture, and then
 * calls draw_one. Kinds that show text or pictures also need the font or picture added to the
 * screen before drawing.
 */
#include <gtest/gtest.h>

#include <map>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/text_draw.hpp"

namespace layout_kinds_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
namespace lt = screenload_fixture::lt;
using widget_kind::WidgetKind;

using draw_fixture::TableTexts;

// Element 1 of the screen drawn alone through its kind.
std::vector<Sprite> draw_one(screen::Screen& s, const widgets::AccessorTexts* texts = nullptr,
                             kvq_formats::fe_strings::FeStringTables* strings = nullptr) {
  // Position and size are worked out first and handed over in the context along with the element.
  // Both text sources may stay null, as they do for the kinds that read no bound text.
  const auto [x, y] = geometry::element_pos(s, s.elements[1]);
  const auto [w, h] = geometry::element_size(s, s.elements[1], 0);
  widgets::ElementDrawContext c;
  c.element = &s.elements[1];
  c.index = 1;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.accessors = texts;
  c.strings = strings;
  std::vector<Sprite> out;
  kinds::draw_kind(s, c, s.kinds[1], out);
  return out;
}

// The label takes index 0, so the element under test lands at index 1, the key used by draw_one
// and by the state maps.
screen::Screen one(lt::LayElement e) { return screen_of({{"KVQ5.LABEL", {}}, std::move(e)}); }

// Sprite positions are fractions of a 640 x 480 screen.
float left_x(const Sprite& s) { return s.pos[0] * 640.0f; }

TEST(Kinds, IndicatorBarSlicesAndDirection) {
  struct Case {
    std::int32_t level;
    bool left;
    std::size_t slices;
    float first_x;
  };
  // first_x counts slices, not units: 200 units over 100 slices make 2 units each, so a bar of 30
  // growing left starts at slice 70, which is x 140. A level of 130 is held at 100, and the padded
  // " 1 " still counts as set.
  for (const Case c : {Case{37, false, 37, 0}, Case{130, false, 100, 0}, Case{30, true, 30, 70}}) {
    lt::KeyValues kv = {{"pos", "0,0"}, {"size", "200,10"}, {"c0", "0xFFFF0000"}};
    if (c.left) kv.push_back({"goingleft", " 1 "});
    screen::Screen s = one({"KVQ5.GouraudIndicatorBar", kv});
    s.indicator_levels[1] = c.level;
    const auto out = draw_one(s);
    ASSERT_EQ(out.size(), c.slices) << c.level;
    EXPECT_NEAR(left_x(out[0]), c.first_x * 2.0f, 1e-3f);
    // Widths are scaled by 480, the screen's height, although x positions are scaled by 640.
    EXPECT_NEAR(out[0].size[0] * 480.0f, 2.0f, 1e-4f);
    EXPECT_EQ(out.back().colour, (Rgba{1, 0, 0, 1}));
  }
  screen::Screen none = one({"KVQ5.GouraudIndicatorBar", {}});
  EXPECT_TRUE(draw_one(none).empty()) << "no level, no bar";
}

TEST(Kinds, IndicatorBarColoursThroughTheMiddle) {
  screen::Screen s = one({"KVQ5.GouraudIndicatorBar",
                          {{"size", "100,4"}, {"c0", "0xFFFF0000"}, {"c50", "0xFFFFFF00"}, {"c100", "0xFF00FF00"}}});
  s.indicator_levels[1] = 100;
  // A slice takes its colour at its middle, p = i + 0.5. For slice 49 green is 49.5 / 50 = 0.99 on
  // the way from c0 to c50; for slice 99 red is 1 - 49.5 / 50 = 0.01 on the way from c50 to c100.
  const auto out = draw_one(s);
  ASSERT_EQ(out.size(), 100u);
  EXPECT_NEAR(out[49].colour[0], 1.0f, 1e-6f);
  EXPECT_NEAR(out[49].colour[1], 0.99f, 1e-6f) << "p = 49.5: almost yellow";
  EXPECT_NEAR(out[99].colour[0], 0.01f, 1e-6f) << "p = 99.5: almost green";
}

TEST(Kinds, GouraudBoxWithOneCorner) {
  screen::Screen s = one({"KVQ5.GOURAUDBOX", {{"pos", "10,10"}, {"size", "20,20"}, {"cUL", "0xFFFFFFFF"}}});
  const auto out = draw_one(s);
  ASSERT_EQ(out.size(), 2u);
  int opaque = 0, clear = 0;
  // The first condition picks the counter and the second decides whether to add to it. A corner of
  // any other colour therefore adds to neither count. Corners without a colour key are expected as
  // transparent black.
  for (const auto& sp : out)
    for (const auto& c : sp.corner_colours) (c == Rgba{1, 1, 1, 1} ? opaque : clear) += (c == Rgba{0, 0, 0, 0} || c == Rgba{1, 1, 1, 1}) ? 1 : 0;
  EXPECT_GE(opaque, 1);
  EXPECT_GE(clear, 3);
}

TEST(Kinds, GlintyRectangleEdges) {
  // Without a "col" key there is nothing to draw, whatever the size.
  screen::Screen nocol = one({"KVQ5.GlintyRectangle", {{"width", "10"}, {"height", "10"}}});
  EXPECT_TRUE(draw_one(nocol).empty());
  screen::Screen zero = one({"KVQ5.GlintyRectangle", {{"col", "0xFF00FF00"}, {"width", "0"}, {"height", "6"}}});
  const auto out = draw_one(zero);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[0].size[0] * 480.0f, 1.0f, 1e-4f) << "width 0 counts as 1";
  EXPECT_EQ(out[0].colour, (Rgba{0, 1, 0, 1}));
}

TEST(Kinds, TrackPreviewsCycleEveryTwoSeconds) {
  screen::Screen s = one({"KVQ5.TrackSmall2dSpline", {}});
  for (int i = 0; i < 3; ++i) {
    records::TrackArtRecord r;
    r.label = "A";
    r.base = records::TrackArtPicture{static_cast<kvq_renderer::scene::TextureId>(10 + i), 5, 5, 1, 2};
    s.track_art[1].push_back(r);
  }
  add_fonts(s, {"univers8b.ffn"});
  struct Case {
    std::uint32_t ms;
    std::uint32_t texture;
  };
  // The preview index is ms x 128 / 256000, modulo the three records, which changes every 2000 ms.
  // At ten hours the product is 4,608,000,000 and no longer fits 32 bits: the right index is 18000
  // % 3 = 0, while a wrapped product would give 1222 % 3 = 1 and the wrong picture.
  for (const Case c : {Case{0, 10}, Case{1999, 10}, Case{2000, 11}, Case{4000, 12}, Case{6000, 10},
                       Case{3'600'000u * 10, 10 + (36'000'000ull * 128 / 256000) % 3}}) {
    s.clock_ms = c.ms;
    const auto out = draw_one(s);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].texture, c.texture) << c.ms;
  }
  // At time 0 the first record is current, so its name is the highlighted one. Sprite 0 is the
  // picture and sprites 1 to 3 are the three names, each a single glyph.
  s.clock_ms = 0;
  const auto out = draw_one(s);
  // The list at (352, 280 + 15 i): "-" (no glyph in the test font) then
  // the name 4 units right.
  ASSERT_EQ(out.size(), 1u + 3u);
  EXPECT_NEAR(out[1].pos[1] * 480.0f, 280.0f, 1e-3f);
  EXPECT_NEAR(out[3].pos[1] * 480.0f, 310.0f, 1e-3f);
  EXPECT_NEAR(left_x(out[1]), 356.0f, 1e-3f);
  EXPECT_EQ(out[1].colour, (Rgba{1.0f, 187.0f / 255.0f, 0.0f, 1.0f})) << "the current entry in orange";
  EXPECT_EQ(out[2].colour, (Rgba{1, 1, 1, 1}));
}

TEST(Kinds, AccountDigitsRightAlignedWithTheNarrowComma) {
  screen::Screen s = one({"KVQ5.ACCOUNTTHING", {{"pos", "100,50"}, {"size", "80,20"}}});
  add_fonts(s, {"univers7b.ffn"});
  TableTexts t;
  t.values["Tournament.Data(CASH)"] = "AA,AAA";
  const auto out = draw_one(s, &t);
  // One glyph a character; each right-aligned at x'.
  const float adv = kvq_game::text::measure_text(*text_draw::find_font(s, "univers7b.ffn"), "A").width;
  ASSERT_EQ(out.size(), 5u) << "the comma has no glyph in the test font";
  // Sprites come out from the last character to the first. The right edges start at 100 + 80 - 1 =
  // 179 and step by 9. The comma's edge is 152, but it takes up only 3 units, so the next digit
  // ends at 149 instead of 143.
  const float want[] = {179, 170, 161, 149, 140};  // x + width - 1, -9, -9, (comma) -9 -3 ...
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(left_x(out[i]), std::round(want[i] - adv), 1e-3f) << i;
}

TEST(Kinds, SliderKnobMovesWithItsValue) {
  lt::TemplateText t;
  t.id = "KVQ5.CarSettingSlider";
  t.parts = {"knob"};
  // The knob's own place is 0,0 and the element sets no pos, so the 60 units expected below come
  // from the slider state.
  t.part_defs = {{"knob", "shape", {{"shapePathName.value", "k.fsh"}, {"shapeIndex.value", "0"}, {"pos.value", "0,0"}}}};
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.CarSettingSlider", {{"size", "100,10"}}}},
                               screenload_fixture::templates_of({t}));
  add_picture(s, "k.fsh", 0, 9, 20, 10);
  s.slider_states[1] = {3, 5};
  const auto out = draw_one(s);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(left_x(out[0]), 60.0f, 1e-3f);
}

TEST(Kinds, CheckBoxOnAndOff) {
  screen::Screen s = one({"KVQ5.CheckBox", {{"pos", "5,5"}, {"shapePathName", "c.fsh"}, {"onIndex", "1"}, {"offIndex", "0"}}});
  add_picture(s, "c.fsh", 0, 30, 8, 8);
  add_picture(s, "c.fsh", 1, 31, 8, 8);
  // No entry in checkbox_states counts as off, so offIndex 0 selects texture 30 until the state is
  // set.
  EXPECT_EQ(draw_one(s).at(0).texture, 30u);
  s.checkbox_states[1] = true;
  EXPECT_EQ(draw_one(s).at(0).texture, 31u);
  screen::Screen bare = one({"KVQ5.CheckBox", {{"shapePathName", "c.fsh"}}});
  EXPECT_TRUE(draw_one(bare).empty());
}

TEST(Kinds, CarLogoAlignAndGlintMarking) {
  // Picture 4 is joined by the one after it: 20 + 10 = 30 units in a row. Align 0 starts the row
  // at pos, 1 shifts it left by half, 15, and 2 by the full 30. Vertically the 10 high pictures
  // are centred in 20, hence y 5.
  for (const auto& [align, shift] : std::vector<std::pair<std::string, float>>{{"0", 0}, {"1", 15}, {"2", 30}}) {
    screen::Screen s = one({"KVQ5.CarLogo", {{"pos", "100,0"}, {"size", "40,20"}, {"align", align}}});
    s.element_pictures[1] = {"logo.fsh", 4};
    add_picture(s, "logo.fsh", 4, 1, 20, 10);
    add_picture(s, "logo.fsh", 5, 2, 10, 10);
    const auto out = draw_one(s);
    ASSERT_GE(out.size(), 2u);
    EXPECT_NEAR(left_x(out[0]), 100.0f - shift, 1e-3f) << align;
    EXPECT_NEAR(left_x(out[1]), 120.0f - shift, 1e-3f);
    EXPECT_NEAR(out[0].pos[1] * 480.0f, 5.0f, 1e-4f);
    ASSERT_TRUE(out[0].depth && out[1].depth);
    EXPECT_EQ(out[0].depth->depth_kind, 0);
  }
}

TEST(Kinds, KnockoutTableNeedsRows) {
  screen::Screen s = one({"KVQ5.KNOCKOUTTRACKLIST", {{"pos", "0,0"}, {"size", "300,70"}}});
  // With a track count of zero even the background is left out.
  s.knockout_tracks[1] = {0, 0};
  EXPECT_TRUE(draw_one(s).empty());
  s.knockout_tracks[1] = {3, 1};
  // Background, the selected row, two row lines, four columns, two edges.
  EXPECT_EQ(draw_one(s).size(), 10u);
}

TEST(Kinds, HeaderTwoGlintLayers) {
  lt::TemplateText t;
  t.id = "KVQ5.HEADER";
  t.parts = {"label"};
  t.part_defs = {{"label", "text", {{"text.value", "AA"}, {"pos.value", "0,0"}, {"foreColor.value", "0xFFFFFFFF"}}}};
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.HEADER", {{"pos", "0,40"}}}},
                               screenload_fixture::templates_of({t}));
  add_fonts(s, {"univers8b.ffn"});
  add_picture(s, "weeicons.fsh", 4, 3, 16, 16);
  s.glint_icon = 4;
  // emplace leaves an entry that already exists as it is, so the map is cleared to make sure this
  // sweep is the state under index 1.
  s.animations.borrow_mut()->clear();
  records::AnimState sweep{};
  sweep.variant = records::AnimVariant::SweepGlint;
  sweep.running = 1;
  sweep.initialised = 1;
  s.animations.borrow_mut()->emplace(1, sweep);
  s.clock_ms = 100;
  // The glint depth carries over from earlier draws; resetting it starts this draw from a known
  // phase.
  text_draw::reset_glint_state();
  const auto out = draw_one(s);
  ASSERT_EQ(out.size(), 3u);
  ASSERT_TRUE(out[0].depth && out[2].depth);
  EXPECT_EQ(out[0].depth->depth_kind, 0);
  EXPECT_EQ(out[2].depth->depth_kind, 1);
  // The second layer lies 0.001 behind the first in depth value, which keeps the two apart
  // although they share a phase.
  EXPECT_FLOAT_EQ(out[2].depth->depth_value, out[0].depth->depth_value + 0.001f);
}

TEST(Kinds, GotoButtonGlossAndFace) {
  screen::Screen plain = one({"KVQ5.GOTOBUTTON", {{"pos", "0,0"}, {"size", "60,20"}, {"glintybox", "-1"}}});
  EXPECT_EQ(draw_one(plain).size(), 4u) << "the gloss: two quad pairs";
  // The dropshadow key changes the whole look: the four gloss sprites give way to a two-sprite
  // face and eight for the bevel.
  screen::Screen face = one({"KVQ5.GOTOBUTTON", {{"pos", "0,0"}, {"size", "60,20"}, {"glintybox", "-1"},
                                                 {"dropshadow", "2"}}});
  const auto out = draw_one(face);
  ASSERT_EQ(out.size(), 2u + 8u) << "the face, then the inner bevel";
  bool left_red = false;
  // Accepts the red value at any corner, so the check doesn't depend on how the face is split or
  // in which order its corners are listed.
  for (const auto& c : out[0].corner_colours) left_red = left_red || near(c[0], 224.0f / 255.0f);
  EXPECT_TRUE(left_red);
}

}  // namespace

}  // namespace layout_kinds_test
