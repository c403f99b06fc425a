/*
 * Checks the lists behind combo boxes, list boxes, colour boxes and knockout tables: filling rows,
 * scrolling, and turning a point into a row or a scrollbar part. Rows and scroll position are held
 * in two maps on the screen, lists and list_scroll, keyed by element. Rows have to be built first,
 * since their number and height decide the scroll range, whether a bar is shown and how wide the
 * rows are. Calls given an index past the outer screen's elements reach into its panels, where the
 * state is stored under the panel's own index.
 */
#include <gtest/gtest.h>

#include <climits>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/state.hpp"

namespace lists_combo_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using combo::ScrollbarPart;
using lists::ListRow;
using records::EntryRow;
using records::TextRow;
using screen::Screen;

std::vector<ListRow> text_rows(std::size_t n) {
  std::vector<ListRow> rows;
  for (std::size_t i = 0; i < n; ++i) rows.emplace_back(TextRow{"r" + std::to_string(i)});
  return rows;
}

// Extra keys are appended after the fixed ones. With pos 100,50 and height 20 the drop-down opens
// at y 70.
lt::LayElement combo_el(lt::KeyValues more = {}) {
  lt::KeyValues kv = {{"pos", "100,50"}, {"width", "120"}, {"height", "20"}};
  kv.insert(kv.end(), more.begin(), more.end());
  return {"KVQ5.ComboBoxSlider", kv};
}

// Builds the rows together with the screen, because scroll state and hit tests have nothing to
// work on before that.
Screen with_rows(std::vector<lt::LayElement> els, std::uint64_t element, std::size_t rows,
                 std::shared_ptr<const lc::ControlTemplates> t = nullptr) {
  Screen s = draw_fixture::screen_of(std::move(els), std::move(t));
  lists::build_list_rows(s, element, text_rows(rows), std::nullopt);
  return s;
}

// 99 marks a missing entry, so that it can't be mistaken for a list scrolled to 0.
std::uint64_t scroll_of(const Screen& s, std::uint64_t i) { return s.list_scroll.contains(i) ? s.list_scroll.at(i) : 99; }

TEST(ListScroll, LimitStepsAndClamping) {
  struct Case {
    std::size_t rows;
    std::string max_height;
    bool state;           // a drop-down scroll state exists
    std::uint64_t limit;  // what a large position is clamped to
  };
  // Rows are 14 high and the box is 160 high by default. Heights are added from the last row
  // upwards until they pass the box: with 20 rows, rows 19 to 9 make 154 and row 8 makes 168, so j
  // = 8, the limit is 10 and there are 11 steps.
  const Case cases[] = {
      {20, "", true, 10},     // 11 rows fill 154 units, row 8 overflows: j + 2
      {5, "", false, 1},      // everything fits: no state, yet position 1 is taken
      {10, "140", true, 1},   // T exactly H: N = 2
      {12, "160", true, 2},   // 168 from the end passes at row 0
  };
  for (const Case& c : cases) {
    lt::KeyValues kv;
    if (!c.max_height.empty()) kv.push_back({"selectionboxmaxheight", c.max_height});
    Screen s = with_rows({{"KVQ5.LABEL", {}}, combo_el(kv)}, 1, c.rows);
    const auto st = combo::list_scroll_state(s, 1);
    ASSERT_EQ(st.has_value(), c.state) << c.rows;
    if (st) {
      EXPECT_EQ(st->steps, c.limit + 1);
    }
    // Positions out of range are clamped at both ends, not refused.
    lists::set_list_scroll(s, 1, 1000);
    EXPECT_EQ(scroll_of(s, 1), c.limit);
    lists::set_list_scroll(s, 1, -5);
    EXPECT_EQ(scroll_of(s, 1), 0u);
    EXPECT_EQ(lists::scroll_list_by(s, 1, INT32_MAX), c.limit);
    // 10 + 2147483647 doesn't fit a signed 32-bit sum; a wrapped one would turn negative and jump
    // back to the top.
    EXPECT_EQ(lists::scroll_list_by(s, 1, INT32_MAX), c.limit) << "no wrap past the limit";
    EXPECT_EQ(lists::scroll_list_by(s, 1, INT32_MIN), 0u);
  }
  Screen fits = with_rows({{"KVQ5.LABEL", {}}, combo_el()}, 1, 5);
  // A single step is refused when the rows fit, even though setting a position directly would
  // still take 1.
  EXPECT_FALSE(lists::step_list_scroll(fits, 1, 2));
  EXPECT_FALSE(lists::scroll_list_by(fits, 0, 1)) << "no rows";
}

TEST(ListScroll, StepsAndThumbDrag) {
  Screen s = with_rows({{"KVQ5.LABEL", {}}, combo_el()}, 1, 20);
  // Code 1 has nowhere to go at position 0, code 2 moves one row down, and 3 is no step at all;
  // the result says whether the position changed.
  EXPECT_FALSE(lists::step_list_scroll(s, 1, 1));
  EXPECT_TRUE(lists::step_list_scroll(s, 1, 2));
  EXPECT_EQ(scroll_of(s, 1), 1u);
  EXPECT_FALSE(lists::step_list_scroll(s, 1, 3));
  lists::set_list_scroll(s, 1, 10);
  EXPECT_FALSE(lists::step_list_scroll(s, 1, 2)) << "N - 1 is the last step";
  lists::set_scroll_thumb_drag(s, 1, true, 77.0f);
  ASSERT_TRUE(s.scroll_thumb_drag);
  EXPECT_EQ(s.scroll_thumb_drag->element, 1u);
  // Placing the scroll also ends a thumb drag. A drag left in place would keep deciding where the
  // thumb is drawn.
  lists::place_list_scroll(s, 1, 3);
  EXPECT_FALSE(s.scroll_thumb_drag);
  EXPECT_EQ(scroll_of(s, 1), 3u);
}

TEST(ListRows, BuildFiltersCustomRowAndKeepsScroll) {
  Screen s = draw_fixture::screen_of(
      {{"KVQ5.LABEL", {}}, {"KVQ5.ColorBox", {}}, {"KVQ5.ColorBox", {{"allowcustom", "1"}}}, combo_el()});
  // The rows come in the order r0, custom, r1, second, so the row to filter sits between two text
  // rows.
  const auto with_custom = [] {
    std::vector<ListRow> r = text_rows(2);
    r.insert(r.begin() + 1, EntryRow{"custom"});
    r.emplace_back(EntryRow{"second"});
    return r;
  };
  lists::build_list_rows(s, 1, with_custom(), 4);
  lists::build_list_rows(s, 2, with_custom(), std::nullopt);
  // Without allowcustom the list becomes r0, r1, second. Index 0 is the text row alternative of
  // the variant and 5 the entry row, so the checks show that the second entry row stayed.
  ASSERT_EQ(s.lists.at(1).rows.size(), 3u);
  EXPECT_EQ(s.lists.at(1).rows[1].index(), 0u);
  EXPECT_EQ(s.lists.at(1).rows[2].index(), 5u) << "only the first custom row goes";
  EXPECT_EQ(s.lists.at(1).row_hint, 4u);
  EXPECT_EQ(s.lists.at(2).rows.size(), 4u);
  EXPECT_EQ(scroll_of(s, 1), 0u);

  // The old position 15 is valid for 30 rows but not for 4, so the rebuild cuts it to the last
  // row, 3.
  lists::build_list_rows(s, 3, text_rows(30), std::nullopt);
  lists::set_list_scroll(s, 3, 15);
  lists::build_list_rows(s, 3, text_rows(4), std::nullopt);
  EXPECT_EQ(scroll_of(s, 3), 3u) << "min(old, rows - 1)";
  // An empty row set erases both map entries, so a list that exists has at least one row.
  lists::build_list_rows(s, 3, {}, std::nullopt);
  EXPECT_FALSE(s.lists.contains(3));
  EXPECT_FALSE(s.list_scroll.contains(3));
}

TEST(ListRows, TextEntriesKeepTheLastHundredLines) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.ListBox", {{"size", "600,70"}, {"height", "70"}}},
                                      {"KVQ5.ListBox", {{"size", "600,70"}, {"height", "70"}, {"spacing", "0"}}}});
  std::vector<std::string> texts;
  for (int i = 1; i <= 150; ++i) texts.push_back("line" + std::to_string(i));
  lists::set_list_entries(s, 1, texts);
  EXPECT_FALSE(s.lists.contains(1)) << "no univers8b.ffn: nothing changes";
  draw_fixture::add_fonts(s, {"univers8b.ffn"});
  // Set before the entries to show that filling the list keeps a scroll position that is still
  // within the rows.
  s.list_scroll[1] = 7;
  lists::set_list_entries(s, 1, texts);
  lists::set_list_entries(s, 2, texts);
  const auto& st = s.lists.at(1);
  ASSERT_EQ(st.rows.size(), 100u);
  EXPECT_EQ(std::get<TextRow>(st.rows.front()).text, "line51");
  EXPECT_EQ(std::get<TextRow>(st.rows.back()).text, "line150");
  // The hint is the row count less the visible rows, 100 - 5 = 95, which is the first row of the
  // last page. With a spacing of 0 the division has to be avoided, and no visible rows leave 100.
  EXPECT_EQ(st.row_hint, 95u) << "70 / 14 = 5 rows visible";
  EXPECT_EQ(s.lists.at(2).row_hint, 100u) << "a spacing of 0 shows no rows";
  EXPECT_EQ(scroll_of(s, 1), 7u);
  lists::set_list_entries(s, 1, {});
  EXPECT_FALSE(s.lists.contains(1));
  // Element 9 doesn't exist, so nothing is added and the list of element 2 remains the single
  // entry.
  lists::set_list_entries(s, 9, texts);
  EXPECT_EQ(s.lists.size(), 1u);
}

TEST(ComboBox, DropDownSlidesLeftOnlyForMinusOne) {
  struct Case {
    std::string direction;
    std::size_t rows;
    lists::Rect want;
  };
  // The box is 200 wide and the control 120, so sliding left moves it by 80, from x 100 to 20. A
  // bar takes 16 off the width, leaving 184. Three rows need 3 x 14 = 42 units and no bar.
  const Case cases[] = {
      {"-1", 20, {20, 70, 184, 160}},  // 80 to the left, 16 for the bar
      {"1", 20, {100, 70, 184, 160}},
      {"-1", 3, {20, 70, 200, 42}},  // no bar: the full width, the rows' height
  };
  for (const Case& c : cases) {
    Screen s = with_rows(
        {{"KVQ5.LABEL", {}}, combo_el({{"selectionboxwidth", "200"}, {"selectionboxslidedirection", c.direction}})}, 1,
        c.rows);
    EXPECT_EQ(combo::list_selection_box_rect(s, s.elements[1], 1, 100, 50), c.want) << c.direction << " " << c.rows;
  }
  Screen s = with_rows({{"KVQ5.LABEL", {}}, combo_el({{"selectionboxwidth", "200"}, {"selectionboxslidedirection", "-1"}})}, 1, 20);
  // This comes to 204, which is also 20 + 184: the bar starts exactly where the narrowed box ends.
  EXPECT_EQ(combo::list_scroll_state(s, 1)->bar_x, 20 + 120 + 80 - 16.0f);
  EXPECT_FALSE(combo::list_selection_box_rect(s, s.elements[0], 0, 0, 0));
}

TEST(ComboBox, ScrollbarParts) {
  struct Case {
    float h;
    std::int32_t n, f;
    float px, py;
    ScrollbarPart want;
  };
  // The arrows are 13 units high at both ends, so a bar of 160 has a track of 134 and, with n =
  // 11, a thumb of 123. At f = 10 the thumb starts at 13 + 10 = 23, which is why y 22 still hits
  // the track. With a height of 20 the arrows overlap between 7 and 13.
  const Case cases[] = {
      {160, 11, 0, 99, 50, ScrollbarPart::None},    // left of the bar
      {160, 11, 0, 108, 13, ScrollbarPart::Up},     // edges count
      {20, 11, 0, 108, 10, ScrollbarPart::Up},      // also in the down arrow: up wins
      {160, 11, 0, 116, 147, ScrollbarPart::Down},
      {160, 0, 5, 101, 13.5f, ScrollbarPart::Thumb},  // n = 0: right below the up arrow
      {160, 11, 0, 100.5f, 20, ScrollbarPart::Track},  // beside the thumb's column
      {160, 11, 10, 108, 120, ScrollbarPart::Thumb},  // 10 x (134 - 123) / 11 = 10 down
      {160, 11, 10, 108, 22, ScrollbarPart::Track},
      {160, 11, 0, 116.5f, 50, ScrollbarPart::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(combo::scrollbar_part_at(100, 0, c.h, c.n, c.f, c.px, c.py), c.want) << c.px << "," << c.py;
  }
  // A bar 40 high has a thumb 16 long whatever n is.
  for (std::int32_t n : {0, 1, 50}) {
    // The track is 40 - 26 = 14 long, shorter than the smallest thumb of 16. The thumb then covers
    // 13 to 29, so y 26 hits it; n = 0 must not lead to a division.
    EXPECT_EQ(combo::scrollbar_part_at(0, 0, 40, n, 0, 8, 26), ScrollbarPart::Thumb) << n;
  }
}

TEST(ComboBox, FocusedDropDownHitsThroughPanels) {
  // The combo at (100, 50) in a panel placed at (10, 20).
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.PANEL", {{"pos", "10,20"}}}});
  s.panels.emplace(1, std::make_unique<Screen>(draw_fixture::screen_of({{"KVQ5.LABEL", {}}, combo_el()})));
  // Index 3 is the combo: the outer screen has 0 and 1, the panel's label is 2. The rows end up in
  // the panel's own maps under index 1.
  lists::build_list_rows(s, 3, text_rows(20), std::nullopt);
  EXPECT_FALSE(combo::list_part_at(s, 150, 100)) << "nothing focused";
  state::set_screen_focus(s, 3);
  // Box (110, 90) 104 x 160 in screen units; bar from x 214.
  EXPECT_EQ(combo::list_part_at(s, 150, 90), (combo::RowHit{3, 0}));
  // Row 0 covers 90 up to but not including 90 + 14 = 104.
  EXPECT_EQ(combo::list_part_at(s, 150, 104), (combo::RowHit{3, 1})) << "a row ends at its bottom";
  lists::set_list_scroll(s, 3, 4);
  EXPECT_EQ(combo::list_part_at(s, 150, 91), (combo::RowHit{3, 4}));
  EXPECT_FALSE(combo::list_part_at(s, 214, 91)) << "the box is narrower by the bar";
  EXPECT_EQ(combo::list_scrollbar_part_at(s, 220, 95), (combo::PartHit{3, ScrollbarPart::Up}));
  // Written directly into the panel's map, because set_list_scroll would clamp it to the limit of
  // 10.
  s.panels.at(1)->list_scroll[1] = 20;  // one past the last row
  EXPECT_FALSE(combo::list_part_at(s, 150, 91));

  lists::set_list_scroll(s, 3, 2);
  const auto travel = combo::list_scrollbar_thumb(s, 3);
  ASSERT_TRUE(travel);
  // The thumb can move 134 - 123 = 11 units over the 11 steps.
  EXPECT_EQ(*travel, (combo::ThumbTravel{11, 11}));  // track 134, thumb 123
  // A press on the track ignores the pointer's 300 and anchors at the thumb's top, 90 + 13 + 2 x
  // 11 / 11 = 105. A press on the thumb anchors at the pointer itself.
  const auto track = combo::scroll_drag_anchor(s, 3, ScrollbarPart::Track, 300);
  ASSERT_TRUE(track);
  EXPECT_EQ(track->anchor_y, 90 + 13 + 2.0f) << "the thumb's top, back in screen units";
  EXPECT_EQ(track->scroll, 2u);
  EXPECT_EQ(combo::scroll_drag_anchor(s, 3, ScrollbarPart::Thumb, 123.5f)->anchor_y, 123.5f);
}

TEST(ListBox, RowsScrollbarAndSelectionBoxPart) {
  const auto templates = templates_of(
      {{"KVQ5.ListBox", {"selectionbox"}, {{"normal", {}}}, {}, {{"selectionbox", "rect", {{"pos.value", "5,10"}}}}}});
  // Origin (25, 40); H 100.
  Screen s = with_rows({{"KVQ5.LABEL", {}},
                        {"KVQ5.ListBox", {{"pos", "20,30"}, {"width", "200"}, {"selectionboxmaxheight", "100"}}}},
                       1, 10, templates);
  // The template's selectionbox offset is added to the element's pos: 20 + 5 and 30 + 10. Ten rows
  // need 140 units and don't fit 100, so a bar narrows the rows to 184, from x 25 up to 209. At y
  // 139 the row is 99 / 14, cut to 7.
  EXPECT_EQ(lists::list_row_at(s, 1, 25, 40), 0u);
  EXPECT_EQ(lists::list_row_at(s, 1, 208, 139), 7u);
  EXPECT_FALSE(lists::list_row_at(s, 1, 209, 50)) << "the bar's 16 units";
  EXPECT_FALSE(lists::list_row_at(s, 1, 25, 140));
  s.list_scroll[1] = 10;
  EXPECT_FALSE(lists::list_row_at(s, 1, 25, 40)) << "one past the last row";

  s.list_scroll[1] = 2;
  draw_fixture::add_picture(s, "weeicons.fsh", 13, 1, 14, 12);
  auto r = lists::list_scrollbar_rects(s, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->up, (lists::Rect{209, 47, 14, 12}));
  EXPECT_EQ(r->down, (lists::Rect{209, 132, 16, 8})) << "picture 14 missing: 16 x 8";
  EXPECT_EQ(r->track_top, 52.0f);
  EXPECT_EQ(r->track_length, 73.0f);
  // Rows 9 to 3 take 98 units and row 2 would make 112, so the limit is 2 + 2 = 4. At scroll 2 the
  // thumb is halfway down the track, at 52 + 36.5 = 88.5.
  const std::uint64_t limit = 4;  // 100 units hold 7 rows; the 8th from the end is row 2
  EXPECT_EQ(r->steps, limit + 1);
  EXPECT_FLOAT_EQ(r->thumb.y, 52.0f + 2 * 73.0f / limit);
  lists::set_scroll_thumb_drag(s, 1, true, 61.25f);
  EXPECT_EQ(lists::list_scrollbar_rects(s, 1)->thumb.y, 61.25f) << "the dragged thumb, whatever the scroll";

  Screen fits = with_rows({{"KVQ5.LABEL", {}}, {"KVQ5.ListBox", {{"width", "200"}}}}, 1, 3);
  EXPECT_FALSE(lists::list_scrollbar_rects(fits, 1));
  EXPECT_EQ(lists::list_row_at(fits, 1, 199, 0), 0u) << "no bar: the full width";
}

TEST(ListBox, KnockoutRowsAndLabelTest) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.KNOCKOUTTRACKLIST", {{"pos", "0,100.7"}, {"size", "50,140"}}},
                                      {"KVQ5.KNOCKOUTTRACKLIST", {{"pos", "0,0"}, {"size", "50,0.5"}}},
                                      {"KVQ5.ListBox", {{"pos", "0,0"}, {"size", "50,140"}}}});
  state::set_knockout_tracks(s, 1, 7, 0);
  state::set_knockout_tracks(s, 2, 7, 0);
  // The ListBox gets tracks as well, so that its refusal below can only come from its class.
  state::set_knockout_tracks(s, 3, 7, 0);
  struct Case {
    float y;
    // An optional keeps a hit on row 0 apart from no hit.
    std::optional<std::uint32_t> row;
  };
  // The top 100.7 is cut to 100 and the 140 units hold seven rows of 20; y 120 reaches row 1 only
  // because of that cut. At 81.5 the quotient -18.5 / 20 truncates to 0, while 79 gives -1 and no
  // row. The values of 1e30 fit no integer type and must be ruled out before any conversion.
  const Case cases[] = {{239.5f, 6}, {100, 0}, {119.9f, 0}, {120, 1}, {81.5f, 0} /* truncation toward zero */, {79, std::nullopt},
                        {240, std::nullopt}, {1e30f, std::nullopt}, {-1e30f, std::nullopt}};
  // An x of 9999 lies far outside the 50 unit width and still hits: only y decides the row.
  for (const Case& c : cases) EXPECT_EQ(lists::knockout_track_row_at(s, 1, 9999, c.y), c.row) << c.y;
  EXPECT_FALSE(lists::knockout_track_row_at(s, 2, 0, 0)) << "under one unit high";
  EXPECT_FALSE(lists::knockout_track_row_at(s, 3, 0, 10)) << "class";
  state::set_knockout_tracks(s, 1, 3, 0);
  EXPECT_FALSE(lists::knockout_track_row_at(s, 1, 0, 239.5f)) << "past the track count";

  Screen labels = draw_fixture::screen_of(
      {{"KVQ5.LABEL", {}}, {"KVQ5.CheckBox", {{"pos", "10,10"}, {"width", "100"}, {"height", "20"}, {"nolabel", "1"}}}});
  // The point lies inside the 100 x 20 box at (10, 10), so it is the missing label alone that
  // makes the test fail to hit.
  EXPECT_FALSE(lists::element_point_test(labels, 1, 12, 12)) << "no label: nothing is left of its end";
}

TEST(ListAccessors, CollectorsTypesAndCustomColours) {
  const auto templates = templates_of(
      {{"KVQ5.ColorBox", {}, {{"normal", {}}}, {},
        {{"data", "data", {{"accessor.value", "Car.Paint"}, {"count.type", "INT"}, {"name.type", "intx"}}}}}});
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.ListBox", {{"accessor", "Cars"}}},
                                      {"KVQ5.ColorBox", {{"allowcustom", "0"}}},
                                      {"KVQ5.ComboBoxSlider", {}},
                                      {"KVQ5.ColorBox", {{"accessor", "Car.Trim"}, {"allowcustom", "nan"}}},
                                      {"KVQ5.PANEL", {}}},
                                     templates);
  s.panels.emplace(5, std::make_unique<Screen>(draw_fixture::screen_of(
                          {{"KVQ5.ListBox", {}}, {"KVQ5.ComboBoxSlider", {{"accessor", "Gear"}}}}, templates)));
  // Hiding the panel must not matter: the collectors still report its elements, as 6 and 7 after
  // the outer screen's 0 to 5.
  s.hidden_panels.insert(5);
  const lists::AccessorEntries want_lists = {{"Cars", 1}, {std::nullopt, 6}};
  EXPECT_EQ(lists::collect_listbox_accessors(s), want_lists);
  // Entries come in index order, and an unbound element is listed with an empty optional. Element
  // 2 takes its accessor from the template, while element 4's own accessor wins over the
  // template's.
  const lists::AccessorEntries want_combos = {{"Car.Paint", 2}, {std::nullopt, 3}, {"Car.Trim", 4}, {"Gear", 7}};
  EXPECT_EQ(lists::collect_combo_accessors(s), want_combos);

  // The type word is matched without regard to case but as a whole, so "INT" counts and "intx"
  // doesn't.
  EXPECT_TRUE(lists::template_key_is_int(s, 2, "count"));
  EXPECT_FALSE(lists::template_key_is_int(s, 2, "name"));
  EXPECT_FALSE(lists::template_key_is_int(s, 1, "count")) << "no template";
  EXPECT_FALSE(lists::accessor_allows_custom(s, "car.paint")) << "bound through the template, case ignored";
  EXPECT_TRUE(lists::accessor_allows_custom(s, "CAR.TRIM")) << "NaN counts as set";
  EXPECT_TRUE(lists::accessor_allows_custom(s, "Car.Wheels")) << "no ColorBox binds it";
}

}  // namespace lists_combo_test
