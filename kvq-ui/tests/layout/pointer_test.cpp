/*
 * Checks which element of a layout screen lies under the pointer, on small screens built from
 * script text. The helpers form a chain: box describes one element, scr parses a list of them into
 * a screen, and hit_at moves the pointer and then asks for the hit. Element 0 acts as a background
 * in these screens, so the elements under test start at index 1. A screen keeps its pointer,
 * focus, hidden and disabled state between calls, so assertions within one test depend on their
 * order.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"

namespace layout_pointer_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using pointer::NoHit;
using pointer::OwnHit;
using pointer::PanelHit;
using pointer::PointerHit;
using screen::Screen;

Screen scr(std::vector<lt::LayElement> elements, std::shared_ptr<const lc::ControlTemplates> templates = nullptr) {
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), std::move(templates), nullptr);
}

// The extra pairs follow pos and size, so a test can add a state or corner offsets without
// restating the geometry. A key given twice stays in the list twice.
lt::LayElement box(std::string cls, std::string pos, std::string size, lt::KeyValues more = {}) {
  lt::KeyValues kv = {{"pos", std::move(pos)}, {"size", std::move(size)}};
  kv.insert(kv.end(), more.begin(), more.end());
  return {std::move(cls), kv};
}

// The move must come first, because the query reads the pointer stored in the screen. That pointer
// stays afterwards, along with what the move wrote into the panels.
PointerHit hit_at(Screen& s, float x, float y) {
  pointer::set_screen_pointer(s, pointer::Point{x, y});
  return pointer::element_under_pointer(s);
}

TEST(HitTest, EdgesElementZeroAndThinElements) {
  // Element 0 covers the whole screen, yet (5, 5) gives no hit: the background never answers.
  // Element 1 spans 10 to 30 with both edges included, so 30 hits and 30.01 misses. Element 2 is
  // only 0.5 wide, and even x = 100.25, inside it, gives no hit.
  Screen s = scr({box("KVQ5.LABEL", "0,0", "640,480"), box("KVQ5.LABEL", "10,10", "20,20"),
                  box("KVQ5.LABEL", "100,100", "0.5,20")});
  struct Case {
    float x, y;
    PointerHit want;
  };
  const Case cases[] = {{10, 10, OwnHit{1}},  {30, 30, OwnHit{1}},    {30.01f, 30, NoHit{}},
                        {5, 5, NoHit{}},      {100.25f, 110, NoHit{}}, {9.99f, 20, NoHit{}}};
  for (const Case& c : cases) EXPECT_EQ(hit_at(s, c.x, c.y), c.want) << c.x << "," << c.y;
  // Without a pointer the query still works and reports no hit.
  pointer::set_screen_pointer(s, std::nullopt);
  EXPECT_EQ(pointer::element_under_pointer(s), PointerHit(NoHit{}));
}

TEST(HitTest, GraphicTabTrapezoid) {
  struct Case {
    lt::KeyValues offsets;
    float row;
    float left;  // the first column hit
  };
  // The button spans x 100 to 180 and y 0 to 20. TLoffsetx 10 moves its top left corner to 110,
  // and the left edge runs straight down to 100, so row 10 starts at 105. BLoffsetx slants the
  // edge the other way. The 1e9 in the last case marks a row where no column is hit.
  const Case cases[] = {{{{"TLoffsetx", "10"}}, 0, 110},  {{{"TLoffsetx", "10"}}, 10, 105},
                        {{{"TLoffsetx", "10"}}, 20, 100}, {{{"TLoffsetx", "0"}, {"BLoffsetx", "10"}}, 0, 100},
                        {{{"TLoffsetx", "0"}, {"BLoffsetx", "10"}}, 20, 110},
                        {{{"TLoffsetx", "1e30"}}, 10, 1e9f}};
  for (const Case& c : cases) {
    Screen s = scr({box("KVQ5.LABEL", "0,0", "1,1"), box("KVQ5.GRAPHICTABBUTTON", "100,0", "80,20", c.offsets)});
    if (c.left < 1000) {
      EXPECT_EQ(hit_at(s, c.left - 1, c.row), PointerHit(NoHit{})) << c.row;
      EXPECT_EQ(hit_at(s, c.left, c.row), PointerHit(OwnHit{1})) << c.row;
    } else {
      // Column 179 lies just inside the plain box, so a miss here comes from the huge offset
      // alone.
      EXPECT_EQ(hit_at(s, 179, c.row), PointerHit(NoHit{}));
    }
  }
  // The right edge at row 0 is 100 + 80 - 10 = 170, and that column itself still counts.
  Screen right = scr({box("KVQ5.LABEL", "0,0", "1,1"),
                      box("KVQ5.GRAPHICTABBUTTON", "100,0", "80,20", {{"TRoffsetx", "-10"}})});
  EXPECT_EQ(hit_at(right, 171, 0), PointerHit(NoHit{}));
  EXPECT_EQ(hit_at(right, 170, 0), PointerHit(OwnHit{1}));
}

TEST(HitTest, InertDisabledAndHidden) {
  const auto templates = templates_of({{"KVQ5.Hideable", {}, {{"hidden", {}}, {"normal", {}}}, {}, {}}});
  Screen s = scr({box("KVQ5.LABEL", "0,0", "1,1"), box("KVQ5.LABEL", "0,0", "50,50"),
                  box("KVQ5.Hideable", "0,0", "50,50", {{"state", "hidden"}}),
                  box("KVQ5.LABEL", "0,0", "50,50", {{"state", "hidden"}}),
                  box("KVQ5.PANEL", "0,0", "50,50"), box("KVQ5.LABEL", "0,0", "50,50", {{"nosize", "1"}})},
                 templates);
  s.disabled = {1};
  // Elements 1 and 3 both cover the point and the lower index wins. Being disabled does not take
  // an element out of the hit test, whereas being inert, set next, does.
  EXPECT_EQ(hit_at(s, 10, 10), PointerHit(OwnHit{1}));
  s.inert = {1};
  // The Hideable element is skipped, the plain one without the state is not.
  EXPECT_EQ(hit_at(s, 10, 10), PointerHit(OwnHit{3}));
  // With 1 inert and 3 hidden, what remains at this point is the PANEL element and the label with
  // nosize. Neither of them can be hit.
  state::set_element_hidden(s, 3, true);
  EXPECT_EQ(hit_at(s, 10, 10), PointerHit(NoHit{}));
}

// Own: 0 background, 1 panel placeholder at (100, 100), 2 hidden panel
// placeholder, 3 a label; panels under keys 1 and 2 (2 elements each).
Screen with_panels() {
  Screen s = scr({box("KVQ5.LABEL", "0,0", "640,480"), box("KVQ5.PANEL", "100,100", "200,200"),
                  box("KVQ5.PANEL", "0,0", "640,480"), box("KVQ5.LABEL", "100,100", "300,300")});
  // The key is the index of the placeholder element, whose position becomes the panel's origin.
  // Counted across the screen, own elements are 0 to 3, panel 1 holds 4 and 5, and panel 2 holds 6
  // and 7.
  s.panels.emplace(1, std::make_unique<Screen>(scr({box("KVQ5.LABEL", "0,0", "1,1"), box("KVQ5.LABEL", "0,0", "50,50")})));
  s.panels.emplace(2, std::make_unique<Screen>(scr({box("KVQ5.LABEL", "0,0", "1,1"), box("KVQ5.LABEL", "0,0", "640,480")})));
  return s;
}

TEST(HitTest, PanelsFocusAndHiddenPanels) {
  Screen s = with_panels();
  s.hidden_panels = {2};
  // Panel 1 at (100, 100): its element 1 covers 100..150.
  EXPECT_EQ(hit_at(s, 120, 120), PointerHit(PanelHit{5, 1}));
  // Moving the screen's pointer also sets the panel's, in the panel's own coordinates: 120 - 100 =
  // 20.
  EXPECT_EQ(s.panels.at(1)->pointer, (pointer::Point{20, 20}));
  // The hidden panel is passed over, the label behind answers.
  EXPECT_EQ(hit_at(s, 200, 200), PointerHit(OwnHit{3}));
  // A hidden panel still counts in the indices: panel 2's element 1 is 7.
  s.hidden_panels.clear();
  EXPECT_EQ(hit_at(s, 200, 200), PointerHit(PanelHit{7, 2}));
  s.hidden_panels = {2};
  // Focus inside a hidden panel does not count until the panel is shown again. Then local element
  // 1 of panel 2 is reported as 4 + 2 + 1 = 7.
  s.panels.at(2)->focus = 1;
  EXPECT_FALSE(pointer::screen_focused_element(s));
  s.hidden_panels.clear();
  EXPECT_EQ(pointer::screen_focused_element(s), 7u);
  // A focused panel hits only its focused element.
  s.panels.at(2)->focus.reset();
  // The focused element 0 is only 1 by 1, so the local point (20, 20) misses it. Element 1 does
  // cover that point but lacks the focus, so the screen's own label 3 answers.
  s.panels.at(1)->focus = 0;
  s.hidden_panels = {2};
  EXPECT_EQ(hit_at(s, 120, 120), PointerHit(OwnHit{3}));
  EXPECT_EQ(pointer::screen_focused_element(s), 4u);
}

TEST(HitTest, PointerExclusion) {
  Screen s = with_panels();
  s.hidden_panels = {2};
  // The point lies outside placeholder 1, which spans 100 to 300 on both axes, so the move
  // excludes the pointer from that panel.
  pointer::set_screen_pointer(s, pointer::Point{500, 20});
  EXPECT_TRUE(s.panels.at(1)->pointer_excluded);
  EXPECT_EQ(pointer::element_under_pointer(*s.panels.at(1)), PointerHit(NoHit{}));
  // A panel that holds the focus keeps the pointer.
  s.panels.at(1)->focus = 1;
  // The exclusion is decided during the move, so the pointer has to be set again after the focus
  // changes, even to the same point.
  pointer::set_screen_pointer(s, pointer::Point{500, 20});
  EXPECT_FALSE(s.panels.at(1)->pointer_excluded);
  EXPECT_TRUE(pointer::screen_holds_pointer(s));
  pointer::clear_pointer_exclusion(s);
  EXPECT_FALSE(s.panels.at(2)->pointer_excluded);
}

TEST(HitTest, PinnedCursor) {
  Screen s = with_panels();
  s.pointer = pointer::Point{1, 2};
  s.pointer_override = std::optional<pointer::Point>(pointer::Point{3, 4});
  // With KVQ_FE_CURSOR set, the call leaves both the pointer and the override as they were.
  // Without it, the second call below stores the new point and drops the override.
  pointer::set_pointer_unless_pinned(s, pointer::Point{9, 9},
                                     kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_FE_CURSOR", "1,2"}}));
  EXPECT_EQ(s.pointer, (pointer::Point{1, 2}));
  EXPECT_TRUE(s.pointer_override.has_value());
  pointer::set_pointer_unless_pinned(s, pointer::Point{9, 9}, {});
  EXPECT_EQ(s.pointer, (pointer::Point{9, 9}));
  EXPECT_FALSE(s.pointer_override.has_value());
}

TEST(HitTest, HighlightStateNowAndDisabled) {
  const auto templates = templates_of({{"KVQ5.GouraudIndicatorBar", {}, {{"focused", {}}, {"disabled", {}}}, {}, {}}});
  Screen s = scr({box("KVQ5.LABEL", "0,0", "1,1"), box("KVQ5.GouraudIndicatorBar", "0,0", "50,50"),
                  box("KVQ5.LABEL", "0,0", "50,50", {{"state", "disabled"}})},
                 templates);
  pointer::set_screen_pointer(s, pointer::Point{10, 10});
  // Switching the highlight on picks up the element already under the pointer, so the pointer is
  // placed first. Switching it off clears the hover.
  pointer::set_highlight_enabled(s, true);
  EXPECT_EQ(s.hover, 1u);
  EXPECT_EQ(pointer::element_state_now(s, 1, {}), "focused");
  // Index 3 is past the last element, so there is no state to report.
  EXPECT_FALSE(pointer::element_state_now(s, 3, {}));
  pointer::set_highlight_enabled(s, false);
  EXPECT_FALSE(s.hover);
  EXPECT_FALSE(pointer::is_element_disabled(s, 1));
  EXPECT_TRUE(pointer::is_element_disabled(s, 2));
  // The flag does not disable element 0. Element 1, which is inert and whose template lists a
  // disabled state, now counts as disabled.
  s.all_disabled = true;
  s.inert = {1};
  EXPECT_TRUE(pointer::is_element_disabled(s, 1));
  EXPECT_FALSE(pointer::is_element_disabled(s, 0));
  pointer::set_pad_focus_mode(s, true);
  EXPECT_TRUE(s.pad_focus_mode);
}

TEST(HitTest, SweepComparesTheTwoRules) {
  const auto templates = templates_of({{"KVQ5.Hover", {}, {{"hover", {}}}, {}, {}}});
  Screen s = scr({box("KVQ5.LABEL", "0,0", "1,1"), box("KVQ5.INPUTBOX", "0,0", "9,9"),
                  box("KVQ5.Hover", "100,100", "9,9"), box("KVQ5.LABEL", "200,200", "3,3")},
                 templates);
  // The sweep moves the pointer over the screen and records where the two hit rules disagree. Only
  // the last label does: the empty name before the arrow means that one rule found nothing there.
  // Four points fit a step of two units, 200 and 202 on each axis.
  const auto entries = pointer::hit_sweep(s);
  // This has to stop the test on a mismatch, since the lines below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, " -> KVQ5.LABEL");
  EXPECT_EQ(entries[0].x, 200);
  EXPECT_EQ(entries[0].y, 200);
  EXPECT_EQ(entries[0].count, 4u);
  // The pointer is not put back: it stays at the far corner where the sweep ended.
  EXPECT_EQ(s.pointer, (pointer::Point{640, 480}));
  EXPECT_FALSE(s.hover_look_hits);
  EXPECT_EQ(pointer::element_class_name_any(s, 2), "KVQ5.Hover");
  EXPECT_FALSE(pointer::element_class_name_any(s, 4));
}

}  // namespace

}  // namespace layout_pointer_test
