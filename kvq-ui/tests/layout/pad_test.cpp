/*
 * Builds screens in memory from short element lists and compares the pad targets, tab groups, list
 * entries and bindings read from them with values worked out by hand. A test usually reads the
 * screen, changes its state (focus, rows, scroll, hidden, disabled or selected elements) and reads
 * it again, so the order of those steps matters. Element numbers are global: a screen's own
 * elements come first and its panels' elements follow. Element 0 is never a target, so a widget
 * under test has to stand behind a leading label.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/state.hpp"

namespace pad_targets_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using pad::PadRole;
using pad::PadTarget;
using pad::TabGroup;
using screen::Screen;

// Puts pos and size in front of the further properties. The rows of a list box do not take their
// width from size, so the list tests also pass width and selectionboxmaxheight through more.
lt::LayElement sized(std::string cls, std::string pos, std::string size, lt::KeyValues more = {}) {
  lt::KeyValues kv = {{"pos", std::move(pos)}, {"size", std::move(size)}};
  kv.insert(kv.end(), more.begin(), more.end());
  return {std::move(cls), kv};
}

// The rows are identical single-line texts, 14 units high in the checks below, so a row can be
// told from its neighbours by its number and its top edge but not by its content.
std::vector<records::ListRow> rows_of(std::size_t n) {
  return std::vector<records::ListRow>(n, records::ListRow{records::TextRow{"x"}});
}

// Collects into a fresh vector on each call, so a test can call it again after a state change
// without seeing the targets of the earlier call.
std::vector<PadTarget> targets(const Screen& s) {
  std::vector<PadTarget> out;
  pad::collect_pad_targets(s, out, 0, 0, 0);
  return out;
}

// Each element that is left out fails for one reason of its own, so a missing or extra target
// points to the rule that broke. Examples are the nosize button at 4, the button 0.5 wide at 9,
// the indicator bar with an empty accessor at 11 and the one without changeable at 13.
TEST(PadTargets, RolesAndWhatIsLeftOut) {
  EXPECT_TRUE(targets(draw_fixture::screen_of({sized("KVQ5.GOTOBUTTON", "0,0", "50,50")})).empty())
      << "element 0 is never a target";
  const auto templates = templates_of({{"KVQ5.TABBUTTON", {}, {{"normal", {}}, {"hidden", {}}}, {}, {}}});
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      sized("KVQ5.GOTOBUTTON", "10,20", "40,10"),
                                      sized("KVQ5.LABEL", "0,0", "40,10"),
                                      sized("KVQ5.CheckBox", "0,40", "10,10"),
                                      sized("KVQ5.GOTOBUTTON", "0,0", "40,10", {{"nosize", "1"}}),
                                      sized("KVQ5.TABBUTTON", "0,0", "40,10", {{"state", "hidden"}}),
                                      sized("KVQ5.GOTOBUTTON", "0,0", "40,10"),
                                      sized("KVQ5.GOTOBUTTON", "0,0", "40,10"),
                                      sized("KVQ5.GOTOBUTTON", "0,0", "40,10"),
                                      sized("KVQ5.GOTOBUTTON", "0,0", "0.5,10"),
                                      sized("KVQ5.CHRONICLESLIDER", "100,100", "20,20"),
                                      sized("KVQ5.GouraudIndicatorBar", "0,0", "40,10",
                                            {{"changeable", "1"}, {"accessor", ""}, {"othersource", "Vol"}}),
                                      sized("KVQ5.GouraudIndicatorBar", "0,60", "40,10",
                                            {{"changeable", "1"}, {"othersource", "Vol"}}),
                                      sized("KVQ5.GouraudIndicatorBar", "0,0", "40,10", {{"accessor", "Vol"}}),
                                      sized("KVQ5.DEADZONE", "0,0", "40,10"),
                                      {"KVQ5.PANEL", {{"pos", "100,200"}}},
                                      {"KVQ5.PANEL", {}}},
                                     templates);
  // The numbers are positions in the list above with the label as 0, so inserting an element there
  // shifts these calls, the panel keys and the expected indices together.
  state::set_element_inert(s, 6, true);
  state::set_element_disabled(s, 7, true);
  state::set_element_hidden(s, 8, true);
  // A panel is stored under the number of its PANEL element. The screen has 17 elements, so the
  // panel's button, its element 1, becomes 17 + 1 = 18, and its corner moves from 5,5 to 105,205.
  s.panels.emplace(15, std::make_unique<Screen>(draw_fixture::screen_of(
                           {{"KVQ5.LABEL", {}}, sized("KVQ5.CARSETTINGBUTTON", "5,5", "10,10")})));
  s.panels.emplace(16, std::make_unique<Screen>(draw_fixture::screen_of(
                           {{"KVQ5.LABEL", {}}, sized("KVQ5.GOTOBUTTON", "5,5", "10,10")})));
  s.hidden_panels.insert(16);
  const std::vector<PadTarget> want = {
      {1, {30, 25}, 0, {10, 20, 40, 10}, PadRole::Button},
      {3, {5, 45}, 0, {0, 40, 10, 10}, PadRole::Toggle},
      {10, {110, 110}, 0, {100, 100, 20, 20}, PadRole::ChronicleSlider},
      {12, {20, 65}, 0, {0, 60, 40, 10}, PadRole::IndicatorBar},
      {18, {110, 210}, 0, {105, 205, 10, 10}, PadRole::Button},  // panel: offset by its pos, base 17
  };
  // The whole vector is compared, so the order counts too: the screen's own elements in list
  // order, then the panel's.
  EXPECT_EQ(targets(s), want);
}

// Rows are 14 high from the top of the box at 100. With a box height of 50 the row bottoms are
// 114, 128 and 142, and the next one at 156 is past the limit, so three rows fit.
TEST(PadTargets, ListRowsWithinTheBox) {
  struct Case {
    std::size_t rows;
    std::uint64_t scroll;
    std::vector<std::uint64_t> want_rows;
    float width;
  };
  // The width depends on the total number of rows and not on how many are visible: three rows show
  // in both middle cases, but four rows make 56 and take 16 off the width for the bar.
  const Case cases[] = {
      {10, 2, {2, 3, 4}, 184},  // limit 150.5: row 5's bottom (156) ends the walk
      {3, 0, {0, 1, 2}, 200},   // 42 < 50: the full width
      {4, 0, {0, 1, 2}, 184},   // 56 >= 50: less the bar
      {4, 4, {}, 0},            // scrolled past the last row
  };
  for (const Case& c : cases) {
    Screen s = draw_fixture::screen_of(
        {{"KVQ5.LABEL", {}}, sized("KVQ5.ListBox", "20,100", "200,50", {{"width", "200"}, {"selectionboxmaxheight", "50"}})});
    lists::build_list_rows(s, 1, rows_of(c.rows), std::nullopt);
    // The scroll is the number of the first visible row, not a distance. A scroll of 2 puts row 2
    // at the top of the box.
    s.list_scroll[1] = c.scroll;
    const auto got = targets(s);
    ASSERT_EQ(got.size(), c.want_rows.size()) << c.rows;
    float top = 100;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].row, c.want_rows[k]);
      EXPECT_EQ(got[k].role, PadRole::ListRow);
      EXPECT_EQ(got[k].rect, (std::array<float, 4>{20, top, c.width, 14}));
      EXPECT_EQ(got[k].centre, (std::pair{20 + c.width / 2, top + 7}));
      top += 14;
    }
  }
  // The size property still says 200,50 here, yet the row comes out with a negative width. Two
  // rows make 28, which is at least the missing height of 0, so the bar's 16 comes off a width of
  // 0.
  Screen none = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, sized("KVQ5.ListBox", "20,100", "200,50")});
  lists::build_list_rows(none, 1, rows_of(2), std::nullopt);
  EXPECT_EQ(targets(none).size(), 1u) << "no box height: the first row still counts";
  EXPECT_EQ(targets(none)[0].rect[2], -16.0f) << "no width, no height: always 16 narrower";
}

// A closed combo slider is one target covering its whole box. Once it has the focus and a list,
// its rows are read through open_list_targets instead.
TEST(PadTargets, SliderBoxesAndTheOpenDropDown) {
  Screen s = draw_fixture::screen_of(
      {{"KVQ5.LABEL", {}},
       sized("KVQ5.ComboBoxSlider", "100,50", "120,20", {{"width", "120"}, {"height", "20"}, {"nolabel", "1"}}),
       sized("KVQ5.ColorBox", "0,300", "50,20")});
  EXPECT_EQ(targets(s).size(), 2u);
  EXPECT_EQ(targets(s)[0], (PadTarget{1, {160, 60}, 0, {100, 50, 120, 20}, PadRole::SliderBox}));
  // Focus comes before the rows are built, which gives the state in between: the combo is gone
  // from the targets and the colour box is the one left.
  state::set_screen_focus(s, 1);
  EXPECT_EQ(targets(s).size(), 1u) << "a focused combo without a list is no target";
  EXPECT_TRUE(pad::open_list_targets(s).empty());
  lists::build_list_rows(s, 1, rows_of(20), std::nullopt);
  s.list_scroll[1] = 15;
  const auto open = pad::open_list_targets(s);
  ASSERT_EQ(open.size(), 5u) << "rows 15..19 from the box top";
  // The rows start at the lower edge of the combo, 50 + 20 = 70, and are 120 - 16 = 104 wide, so
  // the centre is at 100 + 52 and 70 + 7. Starting at row 15 of 20 leaves five rows.
  EXPECT_EQ(open[0], (PadTarget{1, {152, 77}, 15, {100, 70, 104, 14}, PadRole::DropDownRow}));
  EXPECT_EQ(open[4].row, 19u);
}

TEST(PadTargets, DeadzoneMarker) {
  Screen s = draw_fixture::screen_of(
      {{"KVQ5.LABEL", {}}, sized("KVQ5.DEADZONE", "200,10", "100,20", {{"hackindex", "1"}})});
  EXPECT_TRUE(targets(s).empty()) << "no active controller";
  deadzone::set_controller_list(s, {{0}, {1}}, 0);
  s.deadzones[0].bounds[2] = 64;
  ASSERT_EQ(targets(s).size(), 1u);
  EXPECT_EQ(targets(s)[0].centre, (std::pair{275.0f, 20.0f})) << "x + 50 + 64 x 50 / 128";
  s.deadzone_flag = 1;
  // The bound is still 64, but with the flag set the marker stands 49 right of the middle instead
  // of 25.
  EXPECT_EQ(targets(s)[0].centre.first, 200 + 50 + 49.0f);
}

// Tabs are ordered by x when their y values lie close together and by y otherwise. The cases put
// the change between a spread of 15 and one of 21. The label that strip adds makes the first tab
// element 1.
TEST(TabGroups, OrderSpreadSelectionAndPanels) {
  const auto strip = [](std::vector<lt::LayElement> tabs) {
    tabs.insert(tabs.begin(), {"KVQ5.LABEL", {}});
    return draw_fixture::screen_of(std::move(tabs));
  };
  struct Case {
    std::vector<lt::LayElement> tabs;
    std::vector<std::uint64_t> order;
  };
  const Case cases[] = {
      {{{"KVQ5.TABBUTTON", {{"pos", "50,10"}}}, {"KVQ5.TABBUTTON", {{"pos", "10,25"}}}}, {2, 1}},  // spread 15: by x
      {{{"KVQ5.TABBUTTON", {{"pos", "50,10"}}}, {"KVQ5.TABBUTTON", {{"pos", "10,31"}}}}, {1, 2}},  // spread 21: by y
      {{{"KVQ5.TABBUTTON", {{"pos", "0,5"}}}, {"KVQ5.GRAPHICTABBUTTON", {{"pos", "-0,5"}}},
        {"KVQ5.TABBUTTON", {{"pos", "0,5"}}}},
       {2, 1, 3}},  // -0 before +0, equal keys stay in order
      {{{"KVQ5.TABBUTTON", {{"pos", "1,5"}}}, {"KVQ5.TABBUTTON", {{"pos", "3,nan"}}},
        {"KVQ5.TABBUTTON", {{"pos", "2,6"}}}},
       {1, 3, 2}},  // a NaN y is left out of the spread
  };
  for (const Case& c : cases) {
    const auto groups = pad::screen_tab_groups(strip(c.tabs));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tabs, c.order);
  }
  EXPECT_TRUE(pad::screen_tab_groups(strip({{"KVQ5.TABBUTTON", {}}})).empty()) << "one tab is no strip";

  // This screen has six elements. Panel 5 is hidden and yields no group, but its three elements
  // still take the numbers 6 to 8, so panel 99 starts at 9 and its tabs are 10 and 11.
  Screen s = strip({{"KVQ5.TABBUTTON", {{"pos", "0,0"}, {"state", "selected"}}},
                    {"KVQ5.TABBUTTON", {{"pos", "20,0"}}},
                    {"KVQ5.TABBUTTON", {{"pos", "40,0"}}},
                    {"KVQ5.RADIOGROUP", {}},
                    {"KVQ5.PANEL", {}}});
  s.panels.emplace(99, std::make_unique<Screen>(strip({{"KVQ5.TABBUTTON", {{"pos", "0,0"}}},
                                                       {"KVQ5.GRAPHICTABBUTTON", {{"pos", "9,0"}}}})));
  s.panels.emplace(5, std::make_unique<Screen>(strip({{"KVQ5.TABBUTTON", {}}, {"KVQ5.TABBUTTON", {}}})));
  s.hidden_panels.insert(5);
  // The selected set of a panel holds the panel's own numbers: 2 here is global 11, the second tab
  // of its group, which is why the group reports position 1.
  s.panels.at(99)->selected.insert(2);
  auto groups = pad::screen_tab_groups(s);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (TabGroup{0, {1, 2, 3}, 0}));
  EXPECT_EQ(groups[1], (TabGroup{1, {10, 11}, 1})) << "a key that is no element: visited, base 6 + 3";
  // A disabled tab leaves the group, and with no tab selected the group has no selection. Hiding
  // tab 3 afterwards leaves a single tab, so the screen's own group disappears and the panel's
  // remains.
  state::set_element_selected(s, 1, false);
  state::set_element_disabled(s, 2, true);
  groups = pad::screen_tab_groups(s);
  EXPECT_EQ(groups[0], (TabGroup{std::nullopt, {1, 3}, 0}));
  state::set_element_hidden(s, 3, true);
  EXPECT_EQ(pad::screen_tab_groups(s).size(), 1u);
}

// An accessor that is present but empty ends the lookup: element 2 has othersource as well and
// still has no binding. Othersource counts when there is no accessor, as on element 3.
TEST(PadQueries, EntriesAndBinding) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.ListBox", {{"accessor", "Cars"}, {"othersource", "X"}}},
                                      {"KVQ5.LABEL", {{"accessor", ""}, {"othersource", "X"}}},
                                      {"KVQ5.LABEL", {{"othersource", "Other"}}},
                                      {"KVQ5.PANEL", {}}});
  s.panels.emplace(4, std::make_unique<Screen>(draw_fixture::screen_of({{"KVQ5.ListBox", {{"accessor", "Deep"}}}})));
  // Number 5 is the first element of the panel, after the screen's own five, so the rows are found
  // again under the global number. Element 1 is a list box too, but without built rows it has no
  // entries.
  lists::build_list_rows(s, 5, rows_of(3), std::nullopt);
  ASSERT_NE(pad::list_entries(s, 5), nullptr);
  EXPECT_EQ(pad::list_entries(s, 5)->size(), 3u);
  EXPECT_EQ(pad::list_entries(s, 1), nullptr);
  EXPECT_EQ(pad::element_binding(s, 1), "Cars");
  EXPECT_FALSE(pad::element_binding(s, 2)) << "an empty accessor";
  EXPECT_EQ(pad::element_binding(s, 3), "Other");
  EXPECT_EQ(pad::element_binding(s, 5), "Deep");
  EXPECT_FALSE(pad::element_binding(s, 6));
}

}  // namespace pad_targets_test
