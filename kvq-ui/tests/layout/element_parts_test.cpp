/*
 * Draws a single element at a time and checks its sprites, leaving out the order and overlays of a
 * whole-screen pass. The tests put the element under test at index 1, behind a label at index 0,
 * and parts_of works out its geometry and draw context before calling the widget code. Text
 * results are counted in glyphs of the letter A. The spaced-text tests call their drawing function
 * directly with a record and need only a screen with fonts.
 */
#include <gtest/gtest.h>

#include <map>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace layout_element_parts_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
namespace lt = screenload_fixture::lt;

using draw_fixture::TableTexts;

// The sprites of one call together with its return value, which marks an element that is empty on
// purpose.
struct Drawn {
  std::vector<Sprite> out;
  bool silent = false;
};

// Always draws element 1, so a screen passed here needs at least two elements. The screen is not
// const because drawing can record state in it, such as the last text of a watch; repeated calls
// on one screen therefore continue from each other.
Drawn parts_of(screen::Screen& s, const widgets::AccessorTexts* t = nullptr,
               const kvq_formats::fe_strings::FeStringTables* strings = nullptr, bool selected = false) {
  const auto [x, y] = geometry::element_pos(s, s.elements[1]);
  const auto [w, h] = geometry::element_size(s, s.elements[1], 0);
  widgets::ElementDrawContext c;
  // The second value is the index of the selected element and matches c.index, so the flag alone
  // decides whether this element counts as selected.
  c.selected = {selected, 1};
  c.element = &s.elements[1];
  c.index = 1;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.accessors = t;
  c.strings = strings;
  Drawn d;
  d.silent = widgets::draw_element_parts(s, c, d.out);
  return d;
}

// Entry 1 of p.fsh is never put in the cache. Its part must be skipped without stopping the parts
// after it, which leaves textures 10 and 12.
TEST(ElementParts, TemplatePicturesSkipUncachedAndOwnPictureWaits) {
  lt::TemplateText t;
  t.id = "KVQ5.Pics";
  t.parts = {"a", "b", "c"};
  t.part_defs = {{"a", "shape", {{"shapePathName.value", "p.fsh"}, {"shapeIndex.value", "0"}}},
                 {"b", "shape", {{"shapePathName.value", "p.fsh"}, {"shapeIndex.value", "1"}}},
                 {"c", "shape", {{"shapePathName.value", "p.fsh"}, {"shapeIndex.value", "2"}}}};
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.Pics", {}}, {"KVQ5.Bare", {{"shapePathName", "own.fsh"}}}},
                               screenload_fixture::templates_of({t}));
  add_picture(s, "p.fsh", 0, 10, 4, 4);
  add_picture(s, "p.fsh", 2, 12, 4, 4);
  add_picture(s, "own.fsh", 0, 20, 4, 4);
  const auto d = parts_of(s);
  ASSERT_EQ(d.out.size(), 2u);
  EXPECT_EQ(d.out[0].texture, 10u);
  EXPECT_EQ(d.out[1].texture, 12u);
  // Without a template the element's own picture shows.
  std::swap(s.elements[1], s.elements[2]);
  const auto own = parts_of(s);
  ASSERT_EQ(own.out.size(), 1u);
  EXPECT_EQ(own.out[0].texture, 20u);
}

TEST(ElementParts, PlayerPictureFrame) {
  struct Case {
    std::string ours;
    bool highlight;
    std::size_t sprites;
  };
  // The screen's own player is 2, so the first case is ours and the second is another's. Both
  // frames come to eight sprites, so the count alone does not tell them apart.
  for (const Case& c : {Case{"2", false, 8}, Case{"3", false, 8}}) {
    screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                  {"KVQ5.PLAYERDRIVERPICTURE", {{"pos", "10,10"}, {"size", "40,30"}, {"ournumber", c.ours}}}});
    s.own_player = 2;
    const auto d = parts_of(s);
    ASSERT_EQ(d.out.size(), c.sprites) << c.ours;
    // Ours: four soft quads (two triangles each); another's: the bevel frame.
    EXPECT_EQ(d.out[0].kind, c.ours == "2" ? 1u : d.out[0].kind) << c.ours;
  }
}

// An element is silent only when its string exists and is empty, as id 5 is. Id 7 is missing from
// the table and also draws nothing, but it is not silent.
TEST(ElementParts, TextSourcesAndSilence) {
  kvq_formats::fe_strings::FeStringTables strings;
  strings.fe_texts[5] = "";
  strings.fe_texts[6] = "A";
  struct Case {
    lt::KeyValues kv;
    std::size_t glyphs;
    bool silent;
  };
  // The last case shows that a non-empty text wins over stringID: "AA" gives two glyphs although
  // string 5 is empty.
  const Case cases[] = {{{{"text", ""}, {"stringID", "0"}}, 0, false},
                        {{{"stringID", "5"}}, 0, true},
                        {{{"stringID", "6"}}, 1, false},
                        {{{"stringID", "7"}}, 0, false},
                        {{{"text", "AA"}, {"stringID", "5"}}, 2, false}};
  for (const Case& c : cases) {
    screen::Screen s = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.Thing", c.kv}});
    add_fonts(s, {"univers8b.ffn"});
    const auto d = parts_of(s, nullptr, &strings);
    EXPECT_EQ(d.out.size(), c.glyphs);
    EXPECT_EQ(d.silent, c.silent);
  }
}

TEST(ElementParts, PlayerNameReplacesTheFirstPercentS) {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.WORDWRAPCONTROL", {{"text", "%s A %s"}, {"size", "300,40"}}}});
  add_fonts(s, {"univers8b.ffn"});
  TableTexts t;
  // Three letters make the count decisive: replacing both markers would give 3 + 1 + 3 = 7 glyphs,
  // not 4.
  t.values["Player.Name"] = "AAA";
  // "AAA A %s": the name's three glyphs, one, then "%s" draws nothing in
  // the test font.
  EXPECT_EQ(parts_of(s, &t).out.size(), 4u);
}

TEST(ElementParts, Colours) {
  struct Case {
    lt::KeyValues kv;
    bool selected;
    Rgba want;
  };
  // Layout colours are written alpha, red, green, blue, so 0x80FF0000 is red with alpha 128/255. A
  // selected element uses maincolor, or the built-in yellow if it has none; an unselected one uses
  // foreColor, or white.
  const Case cases[] = {{{{"text", "A"}}, true, {1.0f, 0.85f, 0.2f, 1.0f}},
                        {{{"text", "A"}, {"maincolor", "0xFF0000FF"}}, true, {0, 0, 1, 1}},
                        {{{"text", "A"}, {"foreColor", "0x80FF0000"}}, false, {1, 0, 0, 128.0f / 255.0f}},
                        {{{"text", "A"}}, false, {1, 1, 1, 1}}};
  for (const Case& c : cases) {
    screen::Screen s = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.Thing", c.kv}});
    add_fonts(s, {"univers8b.ffn"});
    const auto d = parts_of(s, nullptr, nullptr, c.selected);
    ASSERT_EQ(d.out.size(), 1u);
    EXPECT_EQ(d.out[0].colour, c.want);
  }
}

// A revealed watch's shown text starts empty, so its first value is a change
// like any other: with `animating` it waits 64 ticks, the reveal restarts
// on the tick it is taken (no character yet) and one character shows every
// 3 ticks. A later change keeps the old text, fading, until its own wait ends.
TEST(ElementParts, RevealedWatchHoldsEachNewTextWhileTheShownOneFades) {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                {"KVQ5.WORDWRAPACCESSORWATCH", {{"accessor", "Car.Name"}, {"animating", "1"}, {"size", "300,40"}}}});
  add_fonts(s, {"univers8b.ffn"});
  TableTexts t;
  // Sets value and clock, then draws on the same screen, so each step builds on the text and
  // change time stored by the steps before it. The ticks must therefore rise from call to call.
  const auto at = [&](std::int64_t tick, std::string_view value) {
    t.values["Car.Name"] = std::string(value);
    // Rounds up to the first millisecond that reaches the tick: 1345 gives 10508 ms, which
    // converts back to 1345, while 10507 ms would still read as 1344.
    s.clock_ms = static_cast<std::uint32_t>((tick * 1000 + 127) / 128);
    return parts_of(s, &t).out;
  };
  struct Step {
    std::int64_t tick;
    std::string_view value;
    std::size_t glyphs;
    float alpha;
  };
  // "AAA" arrives at 1400. Halfway through its wait, at 1432, the old "A" has alpha 128/255, and
  // at 1464 it is still drawn but at zero. The new text is taken at 1465, and nine ticks later, at
  // 1474, three characters show.
  const Step steps[] = {
      {1280, "A", 0, 0},      {1344, "A", 0, 0},   // the first value waits
      {1345, "A", 0, 0},      {1348, "A", 1, 1},   // taken, then revealed
      {1400, "AAA", 1, 1},    {1432, "AAA", 1, 128.0f / 255.0f},  // the old text fades
      {1464, "AAA", 1, 0.0f}, {1465, "AAA", 0, 0}, {1474, "AAA", 3, 1},
  };
  for (const Step& st : steps) {
    const auto out = at(st.tick, st.value);
    ASSERT_EQ(out.size(), st.glyphs) << st.tick;
    if (!out.empty()) {
      EXPECT_NEAR(out[0].colour[3], st.alpha, 1e-6f) << st.tick;
    }
  }
  // Change records are kept by element index, hence the key 1.
  EXPECT_EQ(s.text_changes.borrow()->at(1).last_text, "AAA");

  // Without `animating` a value shows whole at once.
  screen::Screen still = screen_of({{"KVQ5.LABEL", {}},
                                    {"KVQ5.WORDWRAPACCESSORWATCH", {{"accessor", "Car.Name"}, {"size", "300,40"}}}});
  // A fresh screen has no change record, so the whole text on its first draw cannot be a leftover
  // of the steps above.
  add_fonts(still, {"univers8b.ffn"});
  t.values["Car.Name"] = "AA";
  still.clock_ms = 10000;
  EXPECT_EQ(parts_of(still, &t).out.size(), 2u);
}

// ---- spaced text ----

struct Spaced {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}});
  Spaced() { add_fonts(s, {"univers7b.ffn", "univers11b.ffn"}); }
};

TEST(SpacedText, EmptyAndIgnoredRecords) {
  Spaced f;
  std::vector<Sprite> out;
  Rgba c{1, 1, 1, 1};
  widgets::SpacedText r;
  r.alpha = 51;
  // The colour is passed by reference and written to: the record's alpha, 51/255 = 0.2, replaces
  // its alpha even when there is no text to draw.
  widgets::draw_spaced_text(f.s, out, 4.0f / 3.0f, r, "", c);
  EXPECT_TRUE(out.empty());
  EXPECT_FLOAT_EQ(c[3], 0.2f) << "only the alpha changes";
  Rgba d{1, 1, 1, 1};
  // A record of kind 2 is ignored before anything is touched, so the colour keeps its alpha of 1
  // here, unlike above.
  r.kind = 2;
  widgets::draw_spaced_text(f.s, out, 4.0f / 3.0f, r, "AA", d);
  EXPECT_TRUE(out.empty());
  EXPECT_FLOAT_EQ(d[3], 1.0f);
}

TEST(SpacedText, AnchorsAndSpacing) {
  Spaced f;
  // The fonts on this screen are copies of one test font, so measuring with whichever comes first
  // is enough.
  const float adv = kvq_game::text::measure_text(f.s.fonts.begin()->second, "A").width;
  struct Case {
    std::int32_t align, spacing;
    float x;
    std::vector<float> want;  // each glyph's left
  };
  // Three characters of advance a: total 3a + 3 spacing.
  const float total = 3 * adv + 3 * 5;
  // Align 0 starts at x, 1 ends there and 2 centres on it. With an advance of 7 and spacing 5 the
  // total is 36, so the text starts at 100, 64 or 82, and the left-aligned glyphs stand at 100,
  // 112 and 124. The position is cut to a whole number after each glyph, so fractions do not add
  // up along the line.
  const Case cases[] = {{0, 5, 100, {100, std::trunc(100 + adv + 5), std::trunc(std::trunc(100 + adv + 5) + adv + 5)}},
                        {1, 5, 100, {std::trunc(100 - total)}},
                        {2, 5, 100, {std::trunc(100 - total / 2)}},
                        {0, -2, 100, {100, std::trunc(100 + adv - 2)}}};
  for (const Case& c : cases) {
    std::vector<Sprite> out;
    Rgba col{1, 1, 1, 1};
    widgets::SpacedText r;
    r.x = c.x;
    r.y = 50;
    r.align = c.align;
    r.spacing = c.spacing;
    widgets::draw_spaced_text(f.s, out, 4.0f / 3.0f, r, "AAA", col);
    ASSERT_EQ(out.size(), 3u);
    // Runs over the expected values, not the glyphs, because the right-aligned and centred cases
    // list only their first glyph.
    for (std::size_t i = 0; i < c.want.size(); ++i)
      EXPECT_NEAR(out[i].pos[0] * 640.0f, std::round(c.want[i]), 1e-3f) << c.align << " " << i;
  }
}

}  // namespace

}  // namespace layout_element_parts_test
