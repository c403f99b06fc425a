/*
 * Drives one menu screen through pointer, gamepad, typing and tab-switch calls and checks that
 * they agree on the same screen-wide element indices. MenuTree writes the layouts and open() loads
 * the screen from them. The single test then changes that screen step by step, so each block
 * starts from the state the previous one left and the blocks can't be reordered. pad_summary
 * reduces the gamepad targets to index and role, which lets the same check run before and after
 * the switch.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/transition.hpp"

namespace widgets_end_to_end_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using pad::PadRole;

// A menu from a FEData tree: a button, a name box, a tab strip and two
// pages, of which only the selected tab's is loaded at first.
struct MenuTree {
  // The tree is needed after open() too: the later panel load takes its upload and root, so a
  // MenuTree has to live until the tab switch is done.
  Tree t;
  loader::LayoutEnv env = title_env();
  MenuTree() {
    // The order of entries fixes the indices the test uses: label 0, button 1, name box 2, radio
    // group 3, PageA 4, PageB 5. An entry added here shifts the strip and the pages as well.
    t.tree.write_layout("Main.lay",
                        lay({{"KVQ5.LABEL", {{"pos", "0,0"}, {"size", "640,480"}}},
                             {"KVQ5.GOTOBUTTON", {{"pos", "10,10"}, {"size", "60,20"}, {"destination", "Garage"}}},
                             {"KVQ5.INPUTBOX", {{"pos", "10,40"}, {"size", "100,20"}, {"accessor", "Player.Name"}}},
                             {"KVQ5.RADIOGROUP", {{"pos", "0,100"}, {"filename", "tabs"}}},
                             {"KVQ5.PANEL", {{"name", "PageA"}, {"filename", "page_a"}, {"pos", "200,0"}}},
                             {"KVQ5.PANEL", {{"name", "PageB"}, {"filename", "page_b"}, {"pos", "200,0"}}}}));
    // Each panel value has to match the name of a panel in Main.lay. The selected state on the
    // first tab is what makes page A the page loaded by open().
    t.tree.write_layout("tabs.lay",
                        lay({{"KVQ5.LABEL", {}},
                             {"KVQ5.TABBUTTON", {{"pos", "0,0"}, {"size", "50,20"}, {"panel", "PageA"}, {"state", "selected"}}},
                             {"KVQ5.TABBUTTON", {{"pos", "60,0"}, {"size", "50,20"}, {"panel", "PageB"}}}}));
    // The closing label gives page A a third index, 11, which puts page B's button at 13 once that
    // page is loaded.
    t.tree.write_layout("page_a.lay", lay({{"KVQ5.LABEL", {}},
                                           {"KVQ5.CheckBox", {{"pos", "10,10"}, {"size", "10,10"}}},
                                           {"KVQ5.LABEL", {}}}));
    t.tree.write_layout("page_b.lay", lay({{"KVQ5.LABEL", {}},
                                           {"KVQ5.GOTOBUTTON", {{"pos", "20,20"}, {"size", "30,10"}, {"callback", "B"}}}}));
    t.tree.write_control("inputbox.ctr", control({"KVQ5.INPUTBOX", {}, {{"normal", {}}, {"focused", {}}}, {}, {}}));
  }
  screen::Screen open() { return panels::load_fe_screen(t.upload, t.root, "Main", env).value(); }
};

// Keeps the order in which the targets were collected, so comparing whole vectors checks the order
// as well as the contents.
std::vector<std::pair<std::uint64_t, PadRole>> pad_summary(const screen::Screen& s) {
  std::vector<pad::PadTarget> out;
  out.reserve(16);
  pad::collect_pad_targets(s, out, 0, 0, 0);
  std::vector<std::pair<std::uint64_t, PadRole>> v;
  for (const auto& p : out) v.emplace_back(p.index, p.role);
  return v;
}

TEST(WidgetsEndToEnd, PointerPadTypingAndTabSwitchOverTicks) {
  MenuTree m;
  screen::Screen s = m.open();
  ASSERT_EQ(s.panels.size(), 2u) << "the strip and the selected page";
  ASSERT_TRUE(s.hidden_panels.contains(5));
  // Own 0..5, the strip 6..8, page A 9..11.

  pointer::set_screen_pointer(s, pointer::Point{20, 15});
  EXPECT_TRUE(transition::tick_screen(s, 16));
  transition::tick_screen(s, 16);
  // The point (20, 15) lies in the button, which covers x 10 to 70 and y 10 to 30. Two ticks of 16
  // ms leave 16, not 32, because the tick that first finds the target adds nothing to the hover
  // time.
  EXPECT_EQ(s.hover_target, 1u);
  EXPECT_EQ(s.hover_ms, 16u);
  pointer::set_screen_pointer(s, pointer::Point{70, 110});  // the second tab, in the strip at (0, 100)
  EXPECT_EQ(pointer::hit_index(pointer::element_under_pointer(s)), 8u);

  using Summary = std::vector<std::pair<std::uint64_t, PadRole>>;
  EXPECT_EQ(pad_summary(s), (Summary{{1, PadRole::Button}, {7, PadRole::Tab}, {8, PadRole::Tab}, {10, PadRole::Toggle}}));
  std::vector<pad::PadTarget> targets;
  pad::collect_pad_targets(s, targets, 0, 0, 0);
  // Rects are in screen coordinates: the tab's own (60, 0) plus the strip's (0, 100).
  EXPECT_EQ(targets[2].rect, (std::array<float, 4>{60, 100, 50, 20}));
  // The check box's centre is the page's 200,0 plus its own 10,10 plus half of 10 by 10, which
  // gives 215,15.
  EXPECT_EQ(targets[3].centre, (std::pair{215.0f, 15.0f}));
  EXPECT_EQ(pad::screen_tab_groups(s), (std::vector<pad::TabGroup>{{0, {7, 8}, 1}}));

  input::focus_input_box(s, 2);
  ASSERT_EQ(input::active_input_box(s), 2u);
  // The per cent sign doesn't survive: with the 'e' typed next, the finished text is "Anne".
  input::input_box_type_text(s, "Player.Name", "Ann%");
  EXPECT_TRUE(input::input_box_type_char(s, 2, 'e'));
  EXPECT_EQ(input::finish_input_box(s, 2), (std::pair<std::string, std::string>{"Player.Name", "Anne"}));
  EXPECT_FALSE(input::active_input_box(s));

  const transition::PanelLoad load{m.t.upload, m.t.root, m.env};
  EXPECT_TRUE(transition::activate_group_button(s, load, 8));
  ASSERT_TRUE(s.panels.contains(5)) << "the page is loaded";
  EXPECT_TRUE(s.hidden_panels.contains(5)) << "and stays hidden until the switch";
  int ticks = 0;
  // The bound of 20 ticks keeps a switch that never completes from hanging the test; the count
  // check below then fails instead.
  while (s.pending_tab && ticks < 20) {
    transition::tick_screen(s, 100);
    ++ticks;
  }
  // The strip (key 3) steps before page A (key 4) is hidden on the 8th
  // tick, so it sees the page gone on the 9th.
  EXPECT_EQ(ticks, 9);
  EXPECT_TRUE(s.hidden_panels.contains(4));
  EXPECT_FALSE(s.hidden_panels.contains(5));
  // The group's first field is the selected tab's place among its members, so it goes from 0 to 1
  // while the members stay 7 and 8.
  EXPECT_EQ(pad::screen_tab_groups(s), (std::vector<pad::TabGroup>{{1, {7, 8}, 1}}));
  // Page B's elements follow page A's: 12, 13.
  EXPECT_EQ(pad_summary(s), (Summary{{1, PadRole::Button}, {7, PadRole::Tab}, {8, PadRole::Tab}, {13, PadRole::Button}}));
  pointer::set_screen_pointer(s, pointer::Point{225, 25});
  // Page B sits at 200,0, so its button covers x 220 to 250 and y 20 to 30.
  EXPECT_EQ(pointer::hit_index(pointer::element_under_pointer(s)), 13u);
  const auto b = buttons::collect_screen_buttons(s);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].destination, "Garage");
  EXPECT_EQ(b[1].callback, "B");
  EXPECT_EQ(b[1].index, 13u);
}

}  // namespace widgets_end_to_end_test
