/*
 * Checks how element state is stored on a tree of screens, how a draw state is chosen from it, and
 * how transitions turn time into levels and offsets. Elements are addressed by one flat index over
 * a screen and its nested panels; the setters walk that tree and write to the screen that owns the
 * element. The draw-state functions then read those marks together with the script's attributes
 * and the template's states. Transition levels run from 512, fully away, to 0, in place, and scale
 * the offsets.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"

namespace layout_state_draw_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using draw_state::IndexPair;
using screen::Screen;

// Goes through the real script parser, so elements carry parsed attributes as in a loaded layout.
// Without templates, lookups of a template's states or defaults find nothing.
Screen screen_of(std::vector<lt::LayElement> elements, std::shared_ptr<const lc::ControlTemplates> templates = nullptr) {
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), std::move(templates), nullptr);
}

std::vector<lt::LayElement> labels(std::size_t n) { return std::vector<lt::LayElement>(n, {"KVQ5.LABEL", {}}); }

// Own count 3; panel under key 1 (2 elements, with its own panel under key 1
// of 2 elements) and under key 2 (2 elements).
Screen nested() {
  // Flat indexes count the screen's own elements, then its panels in key order, with a nested
  // panel straight after its parent's elements: 0-2 here, 3-4 panel 1, 5-6 the panel inside it,
  // 7-8 panel 2. The tests below rely on these numbers.
  Screen s = screen_of(labels(3));
  auto a = std::make_unique<Screen>(screen_of(labels(2)));
  a->panels.emplace(1, std::make_unique<Screen>(screen_of(labels(2))));
  s.panels.emplace(1, std::move(a));
  s.panels.emplace(2, std::make_unique<Screen>(screen_of(labels(2))));
  return s;
}

TEST(ElementState, SettersResolveTheOwningScreen) {
  Screen s = nested();
  state::set_element_disabled(s, 4, true);  // panel 1, local 1
  state::set_element_inert(s, 5, true);     // panel 1 -> its panel, local 0
  state::set_element_hidden(s, 7, true);    // panel 2, local 0
  state::set_element_disabled(s, 99, true); // past every element: the top screen
  EXPECT_EQ(s.panels.at(1)->disabled, (screen::ElementSet{1}));
  EXPECT_EQ(s.panels.at(1)->panels.at(1)->inert, (screen::ElementSet{0}));
  EXPECT_EQ(s.panels.at(2)->hidden, (screen::ElementSet{0}));
  // An index nobody owns is not an error: it is stored unchanged, as 99, in the top screen's set.
  EXPECT_EQ(s.disabled, (screen::ElementSet{99}));
  EXPECT_TRUE(state::is_element_inert(s, 5));
  EXPECT_FALSE(state::is_element_inert(s, 4));
  EXPECT_TRUE(state::is_element_disabled_global(s, 4));
  state::set_element_hidden(s, 7, false);
  EXPECT_TRUE(s.panels.at(2)->hidden.empty());

  // Deselecting does more than erase the mark: the element moves to `unselected`, which is needed
  // to override a selection written in the script.
  state::set_element_selected(s, 0, true);
  state::set_element_selected(s, 0, false);
  EXPECT_TRUE(s.selected.empty());
  EXPECT_EQ(s.unselected, (screen::ElementSet{0}));

  state::set_checkbox_state(s, 1, 0);
  EXPECT_EQ(s.checkbox_states.at(1), false);
  // 0 stores an explicit false, while 2 removes the entry, so a missing entry differs from an
  // unchecked one.
  state::set_checkbox_state(s, 1, 2);
  EXPECT_FALSE(s.checkbox_states.contains(1));
  state::set_knockout_tracks(s, 2, 3, 3);
  EXPECT_EQ(s.knockout_tracks.at(2).highlighted, 3u);
  state::set_list_selection(s, 8, 4u);
  EXPECT_EQ(s.panels.at(2)->list_selection.at(1), 4u);
  // An empty selection erases the entry for local element 1 instead of storing an empty value.
  state::set_list_selection(s, 8, std::nullopt);
  EXPECT_TRUE(s.panels.at(2)->list_selection.empty());
  state::set_element_pair(s, 3, std::pair{1, 2});
  EXPECT_EQ(s.panels.at(1)->element_pairs.at(0), (std::pair{1, 2}));
  state::set_car_view_slot(s, 0, 5);
  EXPECT_EQ(s.car_view_slots.at(0), 5);
}

TEST(ElementState, FocusAcrossPanels) {
  Screen s = nested();
  state::set_screen_focus(s, 1);
  s.focus_engaged = true;
  state::set_screen_focus(s, 1);
  EXPECT_TRUE(s.focus_engaged);  // the same focus keeps it
  // Flat index 6 lies two levels down. The old focus on the top screen must go first, as one
  // element at most holds the focus across the tree, and the change also clears the top screen's
  // engaged flag.
  state::set_screen_focus(s, 6);  // panel 1's panel, local 1
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(s.focus_engaged);
  EXPECT_FALSE(s.panels.at(1)->focus);
  EXPECT_EQ(s.panels.at(1)->panels.at(1)->focus, 1u);
  EXPECT_FALSE(s.panels.at(2)->focus);
  state::set_screen_focus(s, 0);
  EXPECT_EQ(s.focus, 0u);
  EXPECT_FALSE(s.panels.at(1)->panels.at(1)->focus);
  s.focus_engaged = true;
  // Going from element 0 to no focus counts as a change and disengages; the repeat below changes
  // nothing and leaves the flag alone.
  state::set_screen_focus(s, std::nullopt);
  EXPECT_FALSE(s.focus_engaged);
  s.focus_engaged = true;
  state::set_screen_focus(s, std::nullopt);  // nothing was focused
  EXPECT_TRUE(s.focus_engaged);
}

// ---- draw states ----

std::shared_ptr<const lc::ControlTemplates> button_templates() {
  // KVQ5.Full has parts for the usual states. KVQ5.Plain lacks disabled, hover and focused, which
  // forces the fallbacks, and KVQ5.CAMERASELECT has nothing but its highlight state.
  return templates_of({{"KVQ5.Full",
                        {"box"},
                        {{"normal", {"box"}},
                         {"disabled", {"box"}},
                         {"focused", {"box"}},
                         {"focusedhover", {"box"}},
                         {"selected", {"box"}},
                         {"selectedhover", {"box"}},
                         {"hover", {"box"}}},
                        {},
                        {{"box", "rect", {}}}},
                       {"KVQ5.Plain", {"box"}, {{"normal", {"box"}}, {"selected", {"box"}}}, {}, {{"box", "rect", {}}}},
                       {"KVQ5.CAMERASELECT", {"box"}, {{"highlighty", {"box"}}}, {}, {{"box", "rect", {}}}}});
}

TEST(DrawState, Rules) {
  Screen s = screen_of({{"KVQ5.Full", {}},
                        {"KVQ5.Plain", {{"state", "selected"}}},
                        {"KVQ5.Full", {{"alwaysfocused", "1"}}},
                        {"KVQ5.CAMERASELECT", {{"accessornum", "2"}}},
                        {"KVQ5.Plain", {{"state", "weird"}}}},
                       button_templates());
  // Both pairs hold a flag and an element index; the default pair selects or hovers nothing.
  const auto st = [&](std::uint64_t i, IndexPair sel = {}, IndexPair hov = {}) {
    return std::string(draw_state::element_draw_state(s, s.elements[i], i, sel, hov));
  };
  EXPECT_EQ(st(0), "normal");
  EXPECT_EQ(st(0, {}, {true, 0}), "hover");
  EXPECT_EQ(st(0, {true, 0}, {true, 0}), "selectedhover");
  EXPECT_EQ(st(2), "focused");
  EXPECT_EQ(st(2, {}, {true, 2}), "focusedhover");
  // A state word from the script is returned as written, even though the template has no such
  // state.
  EXPECT_EQ(st(4), "weird");
  // Focused and selected draws focused.
  s.focus = 0;
  EXPECT_EQ(st(0, {true, 0}), "focused");
  s.focus.reset();
  // A disabled element without the state falls through.
  s.disabled = {0, 1};
  EXPECT_EQ(st(0), "disabled");
  // KVQ5.Plain has no "disabled" state, so element 1 goes on to the next rule and takes the
  // script's "selected".
  EXPECT_EQ(st(1), "selected");
  s.disabled.clear();
  s.all_disabled = true;
  // An inert element keeps its normal look while the whole screen is disabled.
  s.inert = {0};
  EXPECT_EQ(st(0), "normal");
  s.all_disabled = false;
  // `unselected` cancels the script's selection but not membership.
  s.unselected = {1};
  EXPECT_EQ(st(1), "normal");
  // Element 1 is still in `unselected` here, so membership in `selected` is shown to win over it.
  s.selected = {1};
  EXPECT_EQ(st(1), "selected");
  // The highlight depends on the screen's selected camera matching the element's accessornum, 2.
  // With camera 3 the answer is "normal", although this template has no such state.
  s.selected_camera = 2;
  EXPECT_EQ(st(3), "highlighty");
  s.selected_camera = 3;
  EXPECT_EQ(st(3), "normal");
}

TEST(DrawState, CachedPartsKeepTheLastDrawableState) {
  // The calls below share one cache on the screen, so their order matters: each expected value
  // depends on what the previous call left there.
  Screen s = screen_of({{"KVQ5.Plain", {}}}, button_templates());
  const auto cached = [&](IndexPair sel, IndexPair hov) {
    return std::string(draw_state::state_part_cached(s, s.elements[0], 0, sel, hov));
  };
  // No "hover" in the template: a hovered button keeps its last state.
  EXPECT_EQ(cached({}, {true, 0}), "normal");
  EXPECT_EQ(cached({true, 0}, {}), "selected");
  // "focused" has no parts here: the last drawable state stays.
  s.focus = 0;
  // Nothing is selected any more, yet "selected" is returned, because "focused" cannot be drawn
  // and the cache still holds the earlier answer.
  EXPECT_EQ(cached({}, {}), "selected");
  EXPECT_EQ(s.state_parts.borrow()->at(0), "selected");
}

TEST(DrawState, Highlight) {
  Screen s = screen_of({{"KVQ5.Plain", {}}, {"KVQ5.Plain", {{"state", "hidden"}}}, {"KVQ5.Plain", {}}});
  // Being selected is not enough while the screen's highlight switch is off.
  EXPECT_FALSE(draw_state::element_shows_highlight(s, 0, {true, 0}));
  s.highlight_on = true;
  EXPECT_TRUE(draw_state::element_shows_highlight(s, 0, {true, 0}));
  EXPECT_FALSE(draw_state::element_shows_highlight(s, 0, {true, 2}));
  // The pair does point at element 1, but its script state "hidden" suppresses the highlight.
  EXPECT_FALSE(draw_state::element_shows_highlight(s, 1, {true, 1}));
  // Index 9 is past the three elements. With no script state or mark to suppress it, the highlight
  // shows, and the lookup must not read out of range.
  EXPECT_TRUE(draw_state::element_shows_highlight(s, 9, {true, 9}));
  s.hover = 2;
  // The screen's own hover is enough, without a selection pair.
  EXPECT_TRUE(draw_state::element_shows_highlight(s, 2, {}));
  s.hidden = {2};
  EXPECT_FALSE(draw_state::element_shows_highlight(s, 2, {}));
  // The draw state ignores the hidden mark.
  EXPECT_EQ(draw_state::element_draw_state(s, s.elements[2], 2, {}, {}), "normal");
  s.inert = {0};
  EXPECT_FALSE(draw_state::element_shows_highlight(s, 0, {true, 0}));
}

// ---- transitions ----

TEST(Transition, LevelOverTime) {
  Screen s = screen_of(labels(1));
  transition::start_screen_intro(s);
  // A fresh intro still has its waiting frames to run, so the screen stays fully away at 512.
  EXPECT_EQ(transition::screen_transition_level(s).level, 512u);
  s.transition_delay = 0;
  struct Case {
    std::uint32_t ms, level;
  };
  // Opening falls as 512 - ms * 512 / 500 with the product part truncated: 100 ms gives 512 - 102
  // = 410. After 500 ms the level stays at 0.
  for (const Case& c : {Case{0, 512}, Case{250, 256}, Case{100, 410}, Case{500, 0}, Case{9000, 0}}) {
    s.transition_ms = c.ms;
    EXPECT_EQ(transition::screen_transition_level(s).level, c.level) << c.ms;
  }
  // Closing runs the same ramp upwards, so the halfway level is 256 again.
  s.transition_phase = 2;
  s.transition_ms = 250;
  EXPECT_EQ(transition::screen_transition_level(s).level, 256u);
  EXPECT_TRUE(transition::screen_transition_level(s).closing);
  // Past 2^32 / 512 ms a 32-bit product would wrap to a small level.
  s.transition_ms = 0xFFFFFFFFu;
  EXPECT_EQ(transition::screen_transition_level(s).level, 512u);
  // While the closing wait is still running, the level comes from panel_level, which is how a
  // panel follows the screen it sits on.
  s.panel_level = 300;
  s.transition_delay = 2;
  EXPECT_EQ(transition::screen_transition_level(s).level, 300u);
}

TEST(Transition, IntroReachesShownPanelsAndTheScreenBehind) {
  Screen s = nested();
  s.next = std::make_unique<Screen>(screen_of(labels(1)));
  // The intro walks into panels and the screen behind, but skips hidden panels. Panel 2 must stay
  // idle, since it gets its own intro when it is shown.
  s.hidden_panels = {2};
  transition::start_screen_intro(s);
  EXPECT_EQ(s.next->transition_phase, 1u);
  EXPECT_EQ(s.panels.at(1)->panels.at(1)->transition_delay, 3u);
  EXPECT_EQ(s.panels.at(2)->transition_phase, 0u);
}

TEST(Transition, ElementOffsets) {
  const auto templates = templates_of({{"KVQ5.Slide", {}, {}, {}, {{"d", "data", {{"transon.value", "bottom"}}}}}});
  Screen s = screen_of({{"KVQ5.LABEL", {{"transon", " RIGHT "}}},
                        {"KVQ5.LABEL", {{"transon", "fade"}}},
                        {"KVQ5.LABEL", {{"transon", "same"}, {"transoff", "left"}}},
                        {"KVQ5.Slide", {}},
                        {"KVQ5.LABEL", {{"transon", "same"}, {"transoff", "same"}}}},
                       templates);
  using O = transition::TransitionOffset;
  // At level 0 an element is in place, whatever its transition word says.
  EXPECT_EQ(transition::element_transition_offset(s, s.elements[0]), O{});
  s.panel_level = 256;
  // Level 256 of 512 moves the element by half the 640-unit width. The word matches in spite of
  // its spaces and capitals.
  EXPECT_EQ(transition::element_transition_offset(s, s.elements[0]), (O{320.0f, 0.0f, 1.0f}));
  // A fade leaves the position alone and takes alpha off in steps of 255: 256 * 255 / 512 = 127.5,
  // truncated to 127.
  EXPECT_EQ(transition::element_transition_offset(s, s.elements[1]), (O{0.0f, 0.0f, 1.0f - 127.0f / 255.0f}));
  // "same" defers to the transoff word, here left, hence the negative offset. If both words are
  // "same" there is no direction and no offset, as for element 4.
  EXPECT_EQ(transition::element_transition_offset(s, s.elements[2]), (O{-320.0f, 0.0f, 1.0f}));
  // With no transon in the script the template's default applies: half of the 480-unit height.
  EXPECT_EQ(transition::element_transition_offset(s, s.elements[3]), (O{0.0f, 240.0f, 1.0f}));
  EXPECT_EQ(transition::element_transition_offset(s, s.elements[4]), O{});
  EXPECT_EQ(transition::parse_transition_word("Top"), transition::kTop);
  EXPECT_EQ(transition::parse_transition_word("sideways"), 0);
}

TEST(Transition, PanelShiftOnAWideFrame) {
  Screen parent = screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.PANEL", {{"pos", "100,50"}}}});
  parent.panel_level = 128;
  Screen panel = screen_of(labels(1));
  const auto draw = [](const Screen&, std::vector<transition::Sprite>& out) {
    transition::Sprite rect;
    rect.pos = {0.25f, 0.5f};
    transition::Sprite tri;
    tri.kind = 1;
    tri.corners = {{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}}};
    out.push_back(rect);
    out.push_back(tri);
  };
  const auto sprites = transition::draw_panel_transition(parent, panel, parent.elements[1], 16.0f / 9.0f, draw);
  EXPECT_EQ(panel.panel_level, 128u);
  ASSERT_EQ(sprites.size(), 2u);
  // The layout is 4:3, so on a 16:9 frame x shrinks by (4/3) / (16/9) = 0.75 while y keeps its
  // scale. The panel element names no transition, so the level of 128 is handed down but adds no
  // shift.
  const float dx = 100.0f / 640.0f * 0.75f, dy = 50.0f / 480.0f;
  EXPECT_FLOAT_EQ(sprites[0].pos[0], 0.25f + dx);
  EXPECT_FLOAT_EQ(sprites[0].pos[1], 0.5f + dy);
  // A triangle carries its place in its corners, so the shift has to be added to those and not to
  // `pos`.
  EXPECT_FLOAT_EQ(sprites[1].corners[2][0], dx);
  EXPECT_FLOAT_EQ(sprites[1].corners[2][1], 0.5f + dy);
}

}  // namespace

}  // namespace layout_state_draw_test
