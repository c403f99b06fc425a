/*
 * Checks what one tick does to a screen: its clock, the hover timer, opening and closing, and tab
 * switches. A tick passes the elapsed milliseconds down to shown panels and the screen behind, and
 * answers true when no transition is left to wait for. Transitions first use up their waiting
 * frames and then run for 500 ms. A tab switch is requested by one call and finished by later
 * ticks, once the old page has closed.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"

namespace screen_tick_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using screen::Screen;

Screen plain(std::vector<lt::LayElement> els = {{"KVQ5.LABEL", {}}}) { return draw_fixture::screen_of(std::move(els)); }

TEST(ScreenTick, IdleScreenAdvancesClockAndHover) {
  Screen s = plain({{"KVQ5.LABEL", {}},
                    {"KVQ5.LABEL", {{"pos", "10,10"}, {"size", "20,20"}}},
                    {"KVQ5.LABEL", {{"pos", "100,10"}, {"size", "20,20"}}}});
  s.clock_ms = UINT32_MAX - 5;
  EXPECT_TRUE(transition::tick_screen(s, 10));
  EXPECT_EQ(s.clock_ms, 4u) << "the clock wraps";
  EXPECT_FALSE(s.hover_target);
  pointer::set_screen_pointer(s, pointer::Point{15, 15});
  // The tick that finds a new target sets the time to 0 and does not count its own 16 ms, so two
  // more ticks give 32.
  EXPECT_TRUE(transition::tick_screen(s, 16));
  EXPECT_EQ(s.hover_target, 1u);
  EXPECT_EQ(s.hover_ms, 0u);
  transition::tick_screen(s, 16);
  transition::tick_screen(s, 16);
  EXPECT_EQ(s.hover_ms, 32u) << "resting on the element";
  state::set_screen_focus(s, 2);
  transition::tick_screen(s, 16);
  EXPECT_FALSE(s.hover_target) << "another element has the focus";
  EXPECT_EQ(s.hover_ms, 0u);
  s.hover_ms = UINT32_MAX - 1;
  // There is still no target, which counts as unchanged, so the time keeps growing. It stops at
  // the maximum, where the screen clock would wrap.
  transition::tick_screen(s, 16);
  EXPECT_EQ(s.hover_ms, UINT32_MAX) << "saturates";
  EXPECT_EQ(s.transition_phase, 0u);
}

TEST(ScreenTick, OpeningWaitsThreeFramesThenFiveHundredMs) {
  Screen s = plain();
  s.next = std::make_unique<Screen>(plain());
  transition::start_screen_intro(s);
  std::vector<bool> answers;
  std::vector<std::uint32_t> ms;
  for (int k = 0; k < 9; ++k) {
    answers.push_back(transition::tick_screen(s, 100));
    ms.push_back(s.transition_ms);
  }
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false, false, false, false, false, true, true}));
  // Three ticks use up the waiting frames without moving the time, then five of 100 ms reach 500.
  // The clock runs throughout, which is why the screen behind reads 900.
  EXPECT_EQ(ms, (std::vector<std::uint32_t>{0, 0, 0, 100, 200, 300, 400, 500, 500}));
  EXPECT_EQ(s.next->transition_phase, 0u) << "the screen behind is ticked too";
  EXPECT_EQ(s.next->clock_ms, 900u);

  s.transition_phase = 2;
  s.transition_delay = 0;
  // A closed screen goes on counting, so the sum must saturate; wrapping to a small value would
  // make it look half closed again.
  s.transition_ms = UINT32_MAX - 1;
  EXPECT_TRUE(transition::tick_screen(s, 100)) << "a closed screen";
  EXPECT_EQ(s.transition_ms, UINT32_MAX);
  s.transition_phase = 7;
  transition::tick_screen(s, 1);
  EXPECT_EQ(s.transition_phase, 2u) << "any other phase closes";
}

TEST(ScreenTick, ClosingScreenHidesItsPanels) {
  Screen s = plain({{"KVQ5.LABEL", {}}, {"KVQ5.PANEL", {}}, {"KVQ5.PANEL", {}}});
  for (std::uint64_t k : {1, 2}) s.panels.emplace(k, std::make_unique<Screen>(plain()));
  s.panels.at(1)->next = std::make_unique<Screen>(plain());
  // Page 2 is hidden before the close starts, so its clock has to stay at 0 to the end.
  s.hidden_panels.insert(2);
  s.transition_phase = 2;
  s.transition_delay = 3;
  int hidden_at = 0;
  for (int k = 1; k <= 10 && hidden_at == 0; ++k) {
    transition::tick_screen(s, 100);
    if (k == 1) {
      EXPECT_EQ(s.panels.at(1)->next->transition_phase, 2u) << "its chain closes too";
    }
    if (s.hidden_panels.contains(1)) hidden_at = k;
  }
  // Three waiting frames plus five ticks of 100 ms.
  EXPECT_EQ(hidden_at, 8) << "the tick at which 500 ms have run after 3 frames";
  const std::uint32_t clock = s.panels.at(1)->clock_ms;
  transition::tick_screen(s, 100);
  EXPECT_EQ(s.panels.at(1)->clock_ms, clock) << "no longer ticked";
  EXPECT_EQ(s.panels.at(2)->clock_ms, 0u) << "a hidden page is not ticked";
}

// PANEL pages first, the tab strip's group last: 0 label, 1 page A,
// 2 page B, 3 the group with tabs for A, B and a page that does not exist.
struct TabScreen {
  Tree t;
  // `load` is built from `t` and `env`, and members are initialised in declaration order, so both
  // have to stay above it.
  loader::LayoutEnv env = title_env();
  transition::PanelLoad load{t.upload, t.root, env};
  Screen s = plain({{"KVQ5.LABEL", {}},
                    {"KVQ5.PANEL", {{"name", "PageA"}}},
                    {"KVQ5.PANEL", {{"name", "pageb"}}},
                    {"KVQ5.RADIOGROUP", {}}});
  // Flat indexes: four elements of the screen, two for each page (4-5 and 6-7), then the group
  // from 8. Local tabs 1 to 3 are therefore 9, 10 and 11, and adding an element before them shifts
  // these numbers.
  static constexpr std::uint64_t kTabA = 9, kTabB = 10, kTabNone = 11;

  TabScreen() {
    // The panel names on the tabs differ in case from the pages' names on purpose, as the match
    // ignores case.
    s.panels.emplace(1, std::make_unique<Screen>(plain({{"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}})));
    s.panels.emplace(2, std::make_unique<Screen>(plain({{"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}})));
    s.panels.emplace(3, std::make_unique<Screen>(plain({{"KVQ5.LABEL", {}},
                                                        {"KVQ5.TABBUTTON", {{"panel", "PAGEA"}, {"state", "selected"}}},
                                                        {"KVQ5.TABBUTTON", {{"panel", "PageB"}}},
                                                        {"KVQ5.TABBUTTON", {{"panel", "Missing"}}}})));
    s.hidden_panels.insert(2);
  }
  Screen& group() { return *s.panels.at(3); }
  Screen& page(std::uint64_t k) { return *s.panels.at(k); }
  // Ticks of 100 ms until the pending switch is done.
  int ticks_to_switch() {
    // The limit keeps a switch that does not finish from hanging the test; -1 then fails the
    // comparison.
    for (int k = 1; k <= 20; ++k) {
      transition::tick_screen(s, 100);
      if (!s.pending_tab) return k;
    }
    return -1;
  }
};

TEST(TabStrip, SwitchWaitsForTheOldPage) {
  TabScreen ts;
  transition::tick_screen(ts.s, 100);
  // Ticking brings the tabs in line with the pages: tab 2's page is hidden and tab 3 has none, so
  // both lose their selection.
  EXPECT_EQ(ts.group().unselected, (screen::ElementSet{2, 3})) << "tabs without a shown page";
  EXPECT_FALSE(transition::activate_group_button(ts.s, ts.load, 0)) << "not in a group";
  EXPECT_FALSE(transition::activate_group_button(ts.s, ts.load, 4)) << "a page's element";
  // True means that the element is a group button, not that a switch has begun.
  EXPECT_TRUE(transition::activate_group_button(ts.s, ts.load, TabScreen::kTabA));
  EXPECT_FALSE(ts.s.pending_tab) << "the selected tab changes nothing";
  EXPECT_EQ(ts.page(1).transition_phase, 0u);

  // A marker: a hidden page is not ticked, so the 0 found after the switch must come from the
  // switch itself.
  ts.page(2).clock_ms = 1234;
  EXPECT_TRUE(transition::activate_group_button(ts.s, ts.load, TabScreen::kTabB));
  // The pair is the group's panel key and the tab's local index, not the flat index 10.
  EXPECT_EQ(ts.s.pending_tab, (std::pair<std::uint64_t, std::uint64_t>{3, 2}));
  EXPECT_EQ(ts.page(1).transition_phase, 2u);
  EXPECT_EQ(ts.page(1).transition_delay, 3u);
  EXPECT_EQ(ts.ticks_to_switch(), 8) << "3 frames and 500 ms";
  EXPECT_TRUE(ts.s.hidden_panels.contains(1));
  EXPECT_FALSE(ts.s.hidden_panels.contains(2));
  EXPECT_TRUE(ts.group().unselected.contains(1));
  EXPECT_TRUE(ts.group().selected.contains(2));
  EXPECT_EQ(ts.page(2).clock_ms, 0u);
  EXPECT_EQ(ts.page(2).transition_phase, 1u);
  // The new page still has its three frames, so it is not ticked in the tick that shows it.
  EXPECT_EQ(ts.page(2).transition_delay, 3u);

  // A tab whose page does not exist: the old page closes, then no page shows.
  EXPECT_TRUE(transition::activate_group_button(ts.s, ts.load, TabScreen::kTabNone));
  EXPECT_EQ(ts.page(2).transition_phase, 2u);
  EXPECT_EQ(ts.ticks_to_switch(), 8);
  EXPECT_TRUE(ts.group().selected.contains(3));
  EXPECT_FALSE(ts.group().selected.contains(2));
  EXPECT_TRUE(ts.s.hidden_panels.contains(1));
  EXPECT_TRUE(ts.s.hidden_panels.contains(2));
}

TEST(TabStrip, NoPageShowingSwitchesOnTheNextTick) {
  TabScreen ts;
  // With both pages hidden there is nothing to close, so the switch needs no waiting time.
  ts.s.hidden_panels.insert(1);
  EXPECT_TRUE(transition::activate_group_button(ts.s, ts.load, TabScreen::kTabB));
  ts.s.transition_phase = 2;
  ts.s.transition_delay = 100;
  // The pending tab is kept, not dropped, while the screen itself is closing, and is carried out
  // once the phase is idle.
  transition::tick_screen(ts.s, 10);
  EXPECT_TRUE(ts.s.pending_tab) << "not while the screen closes";
  ts.s.transition_phase = 0;
  EXPECT_EQ(ts.ticks_to_switch(), 1);
  EXPECT_TRUE(ts.group().selected.contains(2));
}

TEST(TabStrip, NamesAndPanelLookup) {
  const auto els = lc::parse_lc_layout(lt::lay_script(std::vector<lt::LayElement>{
      {"KVQ5.TABBUTTON", {{"panel", ""}}},
      {"KVQ5.TABBUTTON", {{"panel", "Garage"}}},
      {"KVQ5.LABEL", {{"name", "garage"}}},
      {"KVQ5.PANEL", {{"name", "GARAGEX"}}},
      {"KVQ5.PANEL", {{"name", "GaRaGe"}}}}));
  // An empty panel attribute counts as having no name, and so does index 5, which is past the last
  // element.
  EXPECT_FALSE(transition::element_panel_name(els, 0));
  EXPECT_EQ(transition::tab_panel_name(els, 1), "Garage");
  EXPECT_FALSE(transition::element_panel_name(els, 5));
  // The label of that name is passed over because it is not a panel, and GARAGEX because the whole
  // name has to match. Case is ignored, which leaves element 4.
  EXPECT_EQ(transition::find_panel_by_name(els, "garage"), 4u);
  EXPECT_FALSE(transition::find_panel_by_name(els, "Garag"));
}

}  // namespace screen_tick_test
