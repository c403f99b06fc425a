// The script-callback dispatcher's phases, the pointer button on the
// menus, the gamepad menu, pad focus on a screen and the player list's
// callbacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/frame/fe_events.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "menu_fixture.hpp"
#include "open_driftmoor/app/fe_callbacks.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/dispatch.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/pad/menu.hpp"
#include "open_driftmoor/app/pad/menu_ops.hpp"
#include "open_driftmoor/app/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

namespace menu_callbacks_test {
namespace {

namespace flow = open_driftmoor::app::fe_flow;
namespace input = open_driftmoor::app::input;
namespace menu = open_driftmoor::app::pad::menu;
namespace callbacks = open_driftmoor::app::fe_callbacks;
namespace layout = kvq_game::layout;
using state_t = open_driftmoor::app::state::AppState;
using E = kvq_testkit::layout_text::LayElement;
using input::MenuKey;
using open_driftmoor::testing::MenuApp;

E button(std::string name, std::string callback, std::string pos, std::string destination = {}) {
  kvq_testkit::layout_text::KeyValues kv{{"name", std::move(name)}, {"pos", std::move(pos)}};
  if (!callback.empty()) kv.emplace_back("callback", std::move(callback));
  if (!destination.empty()) kv.emplace_back("destination", std::move(destination));
  return {"KVQ5.GOTOBUTTON", kv};
}

// A screen of one button with the callback (and destination) under test.
void one_button(MenuApp& m, const std::string& screen, const std::string& callback, const std::string& destination = {},
                kvq_testkit::layout_text::KeyValues first = {}) {
  m.t.screen(screen, "ID_TEST", {button("ID_B", callback, "100,100", destination)}, std::move(first));
}

// The opening transitions run to their end: the menus take input then.
void settle(MenuApp& m) {
  for (int i = 0; i < 200; ++i) {
    if (m.app.fe.fe_screen) layout::transition::tick_screen(*m.app.fe.fe_screen, 16);
    if (m.app.fe.bottom_bar) layout::transition::tick_screen(*m.app.fe.bottom_bar, 16);
  }
}

void open(MenuApp& m, const std::string& name) {
  flow::open_fe_screen(m.app, name, 0, true);
  settle(m);
}

void accept(MenuApp& m) { input::dispatch_fe_callback(m.app, MenuKey::Accept, nullptr); }

std::string shown(const MenuApp& m) { return m.app.fe.fe_screen_name.value_or("(none)"); }
std::string shown(const state_t& app) { return app.fe.fe_screen_name.value_or("(none)"); }

// A point where the hit test finds the named element, found from the built
// layout (not from fixed pixels), and off the open dialog's buttons.
std::pair<float, float> centre_of(const state_t& app, layout::screen::Screen& s, std::string_view name) {
  const std::string_view names[] = {name};
  const auto found = layout::buttons::find_elements_by_name(s, names);
  EXPECT_FALSE(found.empty()) << name;
  if (found.empty()) return {0.0f, 0.0f};
  for (float y = 0; y < 480; y += 2) {
    for (float x = 0; x < 640; x += 2) {
      layout::pointer::set_screen_pointer(s, layout::pointer::Point{x, y});
      if (layout::pointer::hit_index(layout::pointer::element_under_pointer(s)) == found.front().first &&
          !input::dialog_button_at(app, x, y))
        return {x, y};
    }
  }
  ADD_FAILURE() << "no point hits " << name;
  return {0.0f, 0.0f};
}

void click(MenuApp& m, std::pair<float, float> at) {
  m.app.window_loop.pointer = {true, at.first, at.second};
  open_driftmoor::app::pointer::handle_fe_pointer(m.app);
  input::handle_pointer_button(m.app, nullptr, true);
  input::handle_pointer_button(m.app, nullptr, false);
}

// ---- the dispatcher ----

TEST(FeDispatch, KeysWithoutButtonsAndPastTheList) {
  MenuApp m;
  m.t.bottom_bar();
  m.t.screen("empty", "ID_EMPTY");
  m.t.screen("two", "ID_TWO", {button("ID_A", "", "100,100", "a"), button("ID_B", "", "100,200", "b")});
  for (const char* s : {"a", "b"}) m.t.screen(s, "ID_X");
  flow::open_fe_screen(m.app, "two", 0, true);
  flow::open_fe_screen(m.app, "empty", 0, true);
  accept(m);  // no buttons: Accept does nothing
  EXPECT_EQ(shown(m), "empty");
  input::dispatch_fe_callback(m.app, MenuKey::Back, nullptr);  // Back goes back
  EXPECT_EQ(shown(m), "two");
  for (const auto k : {MenuKey::Up, MenuKey::Left, MenuKey::Start, MenuKey::RightShoulder}) {
    input::dispatch_fe_callback(m.app, k, nullptr);
    EXPECT_EQ(shown(m), "two");
  }
  m.app.fe.menu.pressed_button = 9;  // past the list: the last button acts
  accept(m);
  EXPECT_EQ(shown(m), "b");
}

TEST(FeDispatch, DirectActionsTable) {
  struct Case {
    std::string callback;
    std::string screen_name;  // the screen the button sits on
    std::string want;         // the screen shown afterwards
  };
  const Case cases[] = {
      {"SETMODEIP", "t", "dest"},          // sets the mode and opens the destination in the same call
      {"fixpart", "t", "dest"},            // outside the parts screens: only the destination
      {"UNKNOWNNAME", "t", "dest"},        // a name outside the table opens the destination
      {"OPTIONS", "t", "options"},         // opens options, not the destination
      {"SETTYPECAREERMODE", "t", "careerfirst"},  // without a career: the first visit's screen
      {"SETTYPEFACTORYDRIVER", "t", "factorydriver"},
      {"TESTDRIVE", "prerace", "dest"},    // no garage car: falls through to the destination
  };
  for (const auto& c : cases) {
    MenuApp m;
    m.t.bottom_bar();
    one_button(m, c.screen_name, c.callback, "dest");
    for (const char* s : {"dest", "options", "careerfirst", "factorydriver"}) m.t.screen(s, "ID_X");
    flow::open_fe_screen(m.app, c.screen_name, 0, true);
    accept(m);
    EXPECT_EQ(shown(m), c.want) << c.callback;
    if (c.callback == "SETMODEIP") {
      EXPECT_EQ(m.app.fe.comms_mode, 3);
    }
  }
}

TEST(FeDispatch, ProfileSlotsOptionStepsAndGameTypes) {
  MenuApp m;
  one_button(m, "inc", "PROFILEINC");
  one_button(m, "dec", "PROFILEDEC");
  one_button(m, "trackdec", "TRACK1DEC");
  one_button(m, "quick", "SETTYPEKNOCKOUT");
  flow::open_fe_screen(m.app, "dec", 0, true);
  accept(m);
  EXPECT_EQ(m.app.fe.menu.player_slot, 5u);  // 0 - 1 wraps to 5
  flow::open_fe_screen(m.app, "inc", 0, true);
  accept(m);
  EXPECT_EQ(m.app.fe.menu.player_slot, 0u);  // 5 + 1 wraps to 0
  flow::open_fe_screen(m.app, "trackdec", 0, true);
  accept(m);
  EXPECT_EQ(m.app.fe.menu.option_step_back, 1);
  EXPECT_EQ(m.services->count("option Track1.Track -1"), 1);
  flow::open_fe_screen(m.app, "quick", 0, true);
  accept(m);
  EXPECT_EQ(m.app.fe.fe_game_type, 2);
}

TEST(FeDispatch, PlayGameWithAndWithoutCanPlayGame) {
  for (const bool can : {true, false}) {
    MenuApp m;
    one_button(m, "race", "PLAYGAME", "dest", can ? kvq_testkit::layout_text::KeyValues{{"canplaygame", "1"}}
                                                  : kvq_testkit::layout_text::KeyValues{});
    m.t.screen("dest", "ID_X");
    flow::open_fe_screen(m.app, "race", 0, true);
    accept(m);
    EXPECT_EQ(m.services->count("start race"), can ? 1 : 0);
    EXPECT_EQ(shown(m), can ? "race" : "dest");
  }
  // An unknown name without a destination on a canplaygame screen starts the game.
  MenuApp m;
  m.t.screen("race", "ID_X", {button("ID_B", "NOSUCHACTION", "100,100")}, {{"canplaygame", "1"}});
  flow::open_fe_screen(m.app, "race", 0, true);
  accept(m);
  EXPECT_EQ(m.services->count("start race"), 1);
}

TEST(FeDispatch, ReplaysKnockoutNetworkAndShop) {
  MenuApp m;
  one_button(m, "replay", "STARTREPLAY", "dest");
  one_button(m, "kill", "KILLREPLAY");
  one_button(m, "ko", "MAKERANDOMKNOCKOUT");
  one_button(m, "net", "READY");
  one_button(m, "parts", "INSTALLPART");
  m.t.screen("dest", "ID_X");
  flow::open_fe_screen(m.app, "replay", 0, true);
  accept(m);
  EXPECT_EQ(m.callbacks->count("load replay"), 1);
  EXPECT_EQ(shown(m), "replay");  // the replay's entry ends the call
  flow::open_fe_screen(m.app, "kill", 0, true);
  accept(m);
  EXPECT_FALSE(m.app.fe.dialog);  // no saved replays: nothing opens
  m.callbacks->replays = 2;
  accept(m);
  EXPECT_TRUE(m.app.fe.dialog);
  EXPECT_EQ(m.app.fe.dialog_action, 5);
  m.app.fe.dialog.reset();

  flow::open_fe_screen(m.app, "ko", 0, true);
  m.callbacks->clock = std::chrono::system_clock::time_point(std::chrono::nanoseconds(0x1'2345'6789));
  accept(m);
  EXPECT_TRUE(m.callbacks->calls.empty() || m.callbacks->calls.back() != "knockout 591751049");  // no set-up
  m.callbacks->setup = true;
  accept(m);
  EXPECT_EQ(m.callbacks->calls.back(), "knockout " + std::to_string(0x2345'6789u));
  EXPECT_EQ(input::knockout_seed(std::chrono::system_clock::time_point(-std::chrono::seconds(5))), 1u);

  flow::open_fe_screen(m.app, "net", 0, true);
  accept(m);
  EXPECT_EQ(m.callbacks->count("net READY"), 0);  // no session: the name goes on
  m.callbacks->network = true;
  accept(m);
  EXPECT_EQ(m.callbacks->count("net READY"), 1);
  layout::state::set_element_disabled(*m.app.fe.fe_screen, 1, true);
  accept(m);  // a disabled button: taken, nothing runs
  EXPECT_EQ(m.callbacks->count("net READY"), 1);

  flow::open_fe_screen(m.app, "parts", 0, true);
  accept(m);  // without a career the shop's names go on
  EXPECT_EQ(m.callbacks->count("parts INSTALLPART"), 0);
}

TEST(FeDispatch, SellCarRefusalInSixtyFourBits) {
  struct Case {
    std::uint64_t n;
    std::vector<std::uint32_t> fields;
    bool allowed;
  };
  const Case cases[] = {
      {3, {0, 0, 0}, true},
      {2, {1, 0}, false},                      // two cars, one already for sale: FE text 60
      {1, {0}, false},
      {1, {5}, false},                         // M > N refuses (unsigned it wrapped and allowed it)
      {2, {0xFFFFFFFFu, 0xFFFFFFFFu}, false},  // the sum does not wrap either
      {0, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(input::sell_car_allowed(c.n, c.fields), c.allowed) << c.n;
}

TEST(FeDispatch, SetModeNetOpensItsNoticeOnce) {
  MenuApp m;
  one_button(m, "net", "SETMODENET");
  flow::open_fe_screen(m.app, "net", 0, true);
  accept(m);
  ASSERT_TRUE(m.app.fe.dialog);
  EXPECT_EQ(m.app.fe.dialog_action, 11);
  EXPECT_EQ(m.app.fe.comms_mode, 0);
  m.app.fe.dialog->message = "marked";
  accept(m);  // open already: not replaced
  EXPECT_EQ(m.app.fe.dialog->message, "marked");
}

// The frame re-arms the internet notice once, counts one frame and closes it.
TEST(FeDispatch, SetModeNetsNoticeIsClosedByTheFramesCountdown) {
  MenuApp m;
  one_button(m, "net", "SETMODENET");
  flow::open_fe_screen(m.app, "net", 0, true);
  accept(m);
  ASSERT_TRUE(m.app.fe.dialog);
  auto& c = m.app.fe.box_countdown;
  EXPECT_EQ(c, (open_driftmoor::app::fe::MessageBoxCountdown{1, 1}));
  open_driftmoor::app::frame::FrameServices frame;
  m.app.fe.dialog->visible = false;
  m.app.fe.dialog->answered = true;
  frame.message_box_countdown(m.app);
  EXPECT_TRUE(m.app.fe.dialog->visible);  // re-armed
  EXPECT_FALSE(m.app.fe.dialog->answered);
  EXPECT_EQ(c, (open_driftmoor::app::fe::MessageBoxCountdown{0, 0}));
  frame.message_box_countdown(m.app);
  EXPECT_FALSE(m.app.fe.dialog->visible);
  EXPECT_EQ(c.state, open_driftmoor::app::fe::MessageBoxCountdown::kNone);
  frame.message_box_countdown(m.app);  // not running: nothing
  EXPECT_FALSE(m.app.fe.dialog->visible);
}

TEST(FeDispatch, GoBackThenDestination) {
  MenuApp m;
  m.t.bottom_bar();
  m.t.screen("first", "ID_X");
  one_button(m, "second", "GOBACK", "dest");
  m.t.screen("dest", "ID_X");
  flow::open_fe_screen(m.app, "first", 0, true);
  flow::open_fe_screen(m.app, "second", 0, true);
  accept(m);
  EXPECT_EQ(shown(m), "dest");
  EXPECT_EQ(flow::nav_text(m.app.fe.nav_stack), "[first dest] *dest");
}

// ---- the pointer button ----

TEST(FePointer, DragArithmeticHoldsAtSaturatedPointers) {
  EXPECT_EQ(input::dragged_scroll(3, 100.0f, 150.0f, 20, 100), 13);
  EXPECT_EQ(input::dragged_scroll(3, 100.0f, 50.0f, 20, 100), -7);  // clamped later by the list
  EXPECT_EQ(input::dragged_scroll(3, 100.0f, 150.0f, 20, 0), 3);
  // A pointer at 2^31: the 32-bit product overflowed; here it saturates.
  EXPECT_EQ(input::dragged_scroll(0, 0.0f, 2147483648.0f, 1000, 16), INT32_MAX);
  EXPECT_EQ(input::dragged_scroll(0, 0.0f, -2147483648.0f, 1000, 16), INT32_MIN);
  EXPECT_EQ(input::dragged_scroll(0, 0.0f, std::nanf(""), 10, 16), 0);
}

TEST(FePointer, ClickOnAButtonRunsItsCallback) {
  MenuApp m;
  open(m, "gamesetup");
  ASSERT_TRUE(m.app.fe.fe_screen);
  m.services->sounds.clear();
  click(m, centre_of(m.app, *m.app.fe.fe_screen, "ID_QUICKRACEBUTTON"));
  EXPECT_EQ(shown(m), "quickrace");
  EXPECT_EQ(m.app.fe.fe_game_type, 0);
  // The pointer entering the button, the button, then the screen opened.
  EXPECT_EQ(m.services->sounds, (std::vector<std::uint32_t>{6, 5, 0}));
}

TEST(FePointer, BlockedScreenAndDialogButtons) {
  MenuApp m;
  open(m, "gamesetup");
  const auto at = centre_of(m.app, *m.app.fe.fe_screen, "ID_QUICKRACEBUTTON");
  m.app.fe.fe_screen->transition_phase = 1;  // the front end is busy: no input
  click(m, at);
  EXPECT_EQ(shown(m), "gamesetup");
  m.app.fe.fe_screen->transition_phase = 0;
  flow::show_fe_dialog(m.app, true, 811, 0, 0);
  ASSERT_TRUE(m.app.fe.dialog);
  // Over its button the release presses it.
  const auto hit = input::dialog_button_at(m.app, 320.0f, 0.0f);
  EXPECT_FALSE(hit);
  for (float y = 0; y < 480; y += 1) {
    if (input::dialog_button_at(m.app, 320.0f, y) == std::optional<std::size_t>(1)) {
      click(m, {320.0f, y + 2});
      break;
    }
  }
  EXPECT_TRUE(m.app.fe.dialog->buttons[1].pressed);
  EXPECT_FALSE(m.app.fe.dialog->buttons[0].pressed);

  // Off its buttons the click reaches the screen below, for a box of one
  // button or two, and answers neither.
  for (const bool two : {false, true}) {
    MenuApp n;
    open(n, "gamesetup");
    flow::show_fe_dialog(n.app, two, 811, 0, 0);
    ASSERT_TRUE(n.app.fe.dialog);
    click(n, centre_of(n.app, *n.app.fe.fe_screen, "ID_QUICKRACEBUTTON"));
    EXPECT_EQ(shown(n), "quickrace") << two;
    if (n.app.fe.dialog) {
      for (const auto& b : n.app.fe.dialog->buttons) EXPECT_FALSE(b.pressed) << two;
    }
  }
}

// ---- the gamepad menu ----

TEST(FePadMenu, FocusAcceptAndBusy) {
  MenuApp m;
  open(m, "gamesetup");
  using menu::MenuInput;
  // Accept while the pointer holds the focus and no dialog shows is the caller's.
  EXPECT_FALSE(menu::fe_pad_menu_step(m.app, MenuInput::Accept, nullptr));
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Down, nullptr));
  ASSERT_EQ(m.app.fe.pad_focus.mode, 1u);
  // Up climbs the menu's column to its first button, the quick race's.
  const auto buttons = layout::buttons::collect_screen_buttons(*m.app.fe.fe_screen);
  ASSERT_GE(buttons.size(), 2u);
  for (std::size_t k = 0; k < buttons.size() && m.app.fe.pad_focus.element != buttons[0].index; ++k)
    EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Up, nullptr));
  EXPECT_EQ(m.app.fe.pad_focus.element, buttons[0].index);
  m.app.fe.fe_screen->transition_phase = 1;  // busy: taken and ignored
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Accept, nullptr));
  EXPECT_EQ(shown(m), "gamesetup");
  m.app.fe.fe_screen->transition_phase = 0;
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Accept, nullptr));
  EXPECT_EQ(shown(m), "quickrace");
  settle(m);
  // Play game on a screen without canplaygame does nothing; on quickrace it starts the race.
  m.services->calls.clear();
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::PlayGame, nullptr));
  EXPECT_EQ(m.services->count("start race"), 1);
}

TEST(FePadMenu, DialogButtonsWrapAndBackAnswersNo) {
  MenuApp m;
  open(m, "gamesetup");
  flow::show_fe_dialog(m.app, true, 811, 0, 0);
  using menu::MenuInput;
  auto lit = [&] {
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i < m.app.fe.dialog->buttons.size(); ++i)
      if (m.app.fe.dialog->buttons[i].lit) k = i;
    return k;
  };
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Down, nullptr));  // no selection: the last
  EXPECT_EQ(lit(), std::optional<std::size_t>(1));
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Down, nullptr));  // wraps
  EXPECT_EQ(lit(), std::optional<std::size_t>(0));
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Up, nullptr));
  EXPECT_EQ(lit(), std::optional<std::size_t>(1));
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Up, nullptr));
  EXPECT_EQ(lit(), std::optional<std::size_t>(0));
  m.services->sounds.clear();
  EXPECT_TRUE(menu::fe_pad_menu_step(m.app, MenuInput::Back, nullptr));  // the second button: "no"
  EXPECT_TRUE(m.app.fe.dialog->buttons[1].pressed);
  EXPECT_FALSE(m.app.fe.dialog->buttons[0].pressed);
  // The replayed click's pointer entering the button, then the button.
  EXPECT_EQ(m.services->sounds, (std::vector<std::uint32_t>{6, 5}));
}

TEST(FePadMenu, LevelBarAndChronicleSteps) {
  MenuApp m;
  m.t.screen("bars", "ID_X", {E{"KVQ5.GouraudIndicatorBar", {{"accessor", "Audio.SfxLevel(0)"}, {"pos", "10,10"}}}});
  flow::open_fe_screen(m.app, "bars", 0, true);
  menu::PadTarget bar;
  bar.element = 1;
  bar.role = menu::PadItemRole::LevelBar;
  m.callbacks->level = input::CallbackServices::LevelRange{3, 0, 127};
  menu::pad_menu_adjust(m.app, bar, -1);  // 128 / 20 = 6 a step, never below index 0
  EXPECT_EQ(m.callbacks->calls.back(), "level Audio.SfxLevel(0) " + std::to_string(0.5f / 128.0f));
  m.callbacks->level = input::CallbackServices::LevelRange{60, 0, 127};
  menu::pad_menu_adjust(m.app, bar, 1);
  EXPECT_EQ(m.callbacks->calls.back(), "level Audio.SfxLevel(0) " + std::to_string(66.5f / 128.0f));
  menu::PadTarget slider;
  slider.role = menu::PadItemRole::ChronicleSlider;
  // No icon set in the tree: the slider runs over the 49 years 1948 to 1996,
  // starting at the first; a step stops at either end.
  menu::pad_menu_adjust(m.app, slider, -1);
  EXPECT_EQ(m.app.fe.chronicle_position, std::nullopt);
  menu::pad_menu_adjust(m.app, slider, 1);
  EXPECT_EQ(m.app.fe.chronicle_position, std::optional<std::uint32_t>(1));
  m.app.fe.chronicle_position = 48;
  menu::pad_menu_adjust(m.app, slider, 1);
  EXPECT_EQ(m.app.fe.chronicle_position, std::optional<std::uint32_t>(48));
}

TEST(FePadMenu, TargetIsFoundAgainOnlyNearItsCentre) {
  MenuApp m;
  EXPECT_EQ(menu::current_pad_target(m.app).role, menu::PadItemRole::None);  // no screen
  open(m, "gamesetup");
  EXPECT_EQ(menu::current_pad_target(m.app).role, menu::PadItemRole::None);  // none kept
  menu::pad_menu_move(m.app, 1);
  const auto held = menu::current_pad_target(m.app);
  ASSERT_NE(held.role, menu::PadItemRole::None);
  EXPECT_TRUE(m.app.fe.fe_screen->pad_focus_mode);
  m.app.fe.pad_focus.x += 1.0f;  // within 1.5 units: the same target
  EXPECT_EQ(menu::current_pad_target(m.app), held);
  m.app.fe.pad_focus.x += 1.0f;  // 2 units away: lost
  EXPECT_EQ(menu::current_pad_target(m.app).role, menu::PadItemRole::None);
  menu::set_pad_target(m.app, held);
  EXPECT_EQ(menu::current_pad_target(m.app), held);
  // Activating the button that opens another screen leaves no target.
  menu::pad_menu_activate(m.app, held, nullptr);
  EXPECT_EQ(shown(m), "quickrace");
  EXPECT_EQ(m.app.fe.pad_focus.mode, 0u);
}

TEST(FePadMenu, BackClosesAnOpenListOntoItsComboBox) {
  MenuApp m;
  open(m, "quickrace");
  std::optional<menu::PadTarget> combo;
  for (const auto& i : menu::pad_menu_items(*m.app.fe.fe_screen))
    if (i.role == menu::PadItemRole::ComboBox && !combo) combo = i;
  ASSERT_TRUE(combo);
  m.app.fe.menu.open_combo = combo->element;
  m.services->sounds.clear();
  menu::pad_menu_back(m.app, nullptr);
  EXPECT_EQ(m.services->sounds, std::vector<std::uint32_t>{3});
  EXPECT_FALSE(m.app.fe.menu.open_combo);
  EXPECT_EQ(shown(m), "quickrace");
  const auto now = menu::current_pad_target(m.app);
  EXPECT_EQ(now.element, combo->element);
  EXPECT_EQ(now.role, menu::PadItemRole::ComboBox);
}

TEST(FePadMenu, BackWithoutABackKeyPressesTheButtonGoingBack) {
  MenuApp m;
  kvq_testkit::layout_text::KeyValues back{{"name", "ID_UP"}, {"pos", "100,300"}, {"destination", "gamesetup"},
                                           {"offset", "-1"}};
  m.t.screen("child", "ID_CHILD", {button("ID_ON", "", "100,100", "quickrace"), E{"KVQ5.GOTOBUTTON", back}});
  open(m, "gamesetup");
  flow::open_fe_screen(m.app, "child", 1, true);
  settle(m);
  m.app.fe.bottom_bar.reset();  // no bar: the back key is not handled
  menu::pad_menu_back(m.app, nullptr);
  EXPECT_EQ(shown(m), "gamesetup");
}

// ---- the player list ----

TEST(FeUserList, SelectionRule) {
  MenuApp m;
  using P = input::CallbackServices::ProfileEntry;
  const std::vector<P> list{{"ANNA", 1}, {"BO", 2}, {"BO", 3}};
  EXPECT_EQ(callbacks::selected_user_index(m.app, list), std::nullopt);  // no career
  m.app.fe.menu.user_selection = 1;
  EXPECT_EQ(callbacks::selected_user_index(m.app, list), std::optional<std::size_t>(1));
  m.app.fe.menu.user_selection = 7;  // past the list and no career: none
  EXPECT_EQ(callbacks::selected_user_index(m.app, list), std::nullopt);
}

TEST(FeUserList, HiddenNamesSwitchCheatsAndNeverCreate) {
  // Each code is the transposed name beside it; only the first eight bytes count.
  const std::pair<const char*, std::uint32_t> names[] = {{"ALLCARS", 0},  {"ALLTRACK", 1}, {"NOCOPS", 3},
                                                         {"FASTAI", 5},   {"TINYCARS", 6}, {"MIRRORED", 7},
                                                         {"GHOSTLY", 8}};
  for (const auto& [name, cheat] : names) {
    MenuApp m;
    flow::open_fe_screen(m.app, "createplayer", 0, true);
    ASSERT_TRUE(m.app.fe.fe_screen);
    const std::string typed = std::string(name) == "ALLTRACK" ? "ALLTRACKS" : name;
    layout::input::input_box_type_text(*m.app.fe.fe_screen, "UserList.NameInput", typed);
    kvq_testkit::LogCapture log;
    m.services->sounds.clear();
    EXPECT_TRUE(callbacks::handle_user_list_callback(m.app, "CREATEPLAYERDONE", nullptr));
    EXPECT_EQ(m.app.fe.player_code_flags, 1u << cheat) << name;
    EXPECT_EQ(log.count({"INFO open_driftmoor::app::fe_callbacks: cheat code", "id=" + std::to_string(cheat)}), 1u);
    EXPECT_EQ(m.services->sounds, (std::vector<std::uint32_t>{12}));
    EXPECT_TRUE(layout::input::input_text_for_accessor(*m.app.fe.fe_screen, "UserList.NameInput").empty());
    EXPECT_TRUE(m.callbacks->calls.empty());  // no profile
  }
}

TEST(FeUserList, CreatePlayerFailuresAndButtons) {
  MenuApp m;
  flow::open_fe_screen(m.app, "createplayer", 0, true);
  auto& s = *m.app.fe.fe_screen;
  callbacks::refresh_user_list_screen(m.app);
  const std::string_view names[] = {"ID_CREATEPLAYEROKBUTTON"};
  const auto button = layout::buttons::find_elements_by_name(s, names).at(0).first;
  EXPECT_TRUE(layout::state::is_element_disabled_global(s, button));  // empty name
  layout::input::input_box_type_text(s, "UserList.NameInput", "R");
  callbacks::refresh_user_list_screen(m.app);
  EXPECT_FALSE(layout::state::is_element_disabled_global(s, button));  // one character enables it
  // A name that exists: FE text 801; without a career creating fails with 805.
  m.callbacks->exists = true;
  EXPECT_TRUE(callbacks::handle_user_list_callback(m.app, "CREATEPLAYERDONE", nullptr));
  ASSERT_TRUE(m.app.fe.dialog);
  EXPECT_EQ(m.app.fe.dialog_action, 2);
  m.app.fe.dialog.reset();
  m.callbacks->exists = false;
  EXPECT_TRUE(callbacks::handle_user_list_callback(m.app, "CREATEPLAYERDONE", nullptr));
  EXPECT_TRUE(m.app.fe.dialog);
  EXPECT_EQ(m.callbacks->calls, std::vector<std::string>{});
  EXPECT_FALSE(callbacks::handle_user_list_callback(m.app, "CREATEPLAYER", nullptr));
}

TEST(FeUserList, CommitInputBoxes) {
  MenuApp m;
  m.t.screen("boxes", "ID_X",
             {E{"KVQ5.INPUTBOX", {{"accessor", "Comms.IP"}, {"pos", "10,10"}}},
              E{"KVQ5.INPUTBOX", {{"accessor", "Lobby.PassWord"}, {"pos", "10,40"}}}});
  flow::open_fe_screen(m.app, "boxes", 0, true);
  auto& s = *m.app.fe.fe_screen;
  kvq_testkit::LogCapture log;
  // Committed empty: the lobby's list stays as it was.
  layout::input::focus_input_box(s, 1);
  callbacks::commit_list_input_box(m.app, 1);
  EXPECT_TRUE(m.callbacks->addresses.empty());
  layout::input::focus_input_box(s, 1);
  layout::input::input_box_type_text(s, "Comms.IP", "10.0.0.2");
  callbacks::commit_list_input_box(m.app, 1);
  EXPECT_EQ(m.callbacks->addresses, std::vector<std::string>{"10.0.0.2"});
  EXPECT_EQ(log.count({"list input box committed", "accessor=\"Comms.IP\"", "value=\"10.0.0.2\""}), 1u);
  // A password's text is never logged.
  layout::input::focus_input_box(s, 2);
  layout::input::input_box_type_text(s, "Lobby.PassWord", "hunter2");
  callbacks::commit_list_input_box(m.app, 2);
  EXPECT_EQ(log.count({"list input box committed", "accessor=\"Lobby.PassWord\""}), 1u);
  EXPECT_EQ(log.count({"hunter2"}), 0u);
}

// ---- the players over the program's own services and a career session ----

namespace cu = open_driftmoor::career_ui;
namespace fe_seq = open_driftmoor::app::glue::fe_seq;

// The demo's layouts (the player list, and the name screen its "New
// player" opens) and a user-list screen of the fixture's own (the list,
// choose and remove); the program's front-end services and callbacks; a
// career session saving to a temp folder.
struct ProfileMenus {
  open_driftmoor::testing::FeTree t;
  kvq_testkit::TempDir saves;
  state_t app;
  std::shared_ptr<cu::CareerSession> session = std::make_shared<cu::CareerSession>();

  ProfileMenus() {
    kvq_testkit::demo::write_demo_front_end(t.tree.root());
    t.screen("userlist", "ID_USERLIST",
             {E{"KVQ5.LISTBOX", {{"name", "ID_USERLIST"}, {"accessor", "UserList.UserList"}, {"pos", "100,100"}}},
              button("ID_OKBUTTON", "SETNAMETHENBACK", "100,300"), button("ID_REMOVEBUTTON", "REMOVEPLAYER", "100,340")});
    app.game_data_root = t.tree.root();
    flow::bind_program_front_end(app);
    namespace cm = kvq_testkit::career_model;
    session->catalogues = cm::catalogues({cm::PartSpec{}}, {cm::CarSpec{}});
    session->save_dir = saves.path() / "SaveData";
    session->profile = {"DRIVER", 8};
    app.career = std::make_unique<cu::SessionCareer>(session);
    flow::open_fe_screen(app, "gamesetup", 0, true);
    flow::open_fe_screen(app, "selectname", 1, true);
    keys({"cb:CREATEPLAYERENTER"});
  }
  void keys(std::initializer_list<std::string_view> tokens) {
    for (const auto token : tokens) fe_seq::run_fe_key_token(app, token, nullptr);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(session->save_dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The open dialog's tag, cleared; -1 without one.
  std::int64_t dialog_tag() {
    const std::int64_t tag = app.fe.dialog ? app.fe.dialog_action : -1;
    app.fe.dialog.reset();
    app.fe.dialog_action = -1;
    return tag;
  }
};

TEST(FeUserListProgram, CreateChooseAndDeleteByKeyScript) {
  ProfileMenus m;
  const auto list = [&] { return m.app.fe.callbacks->list_profiles(m.app); };
  // A name the rules refuse (the listing would cut it at its '.') and one
  // that starts with '.': 805, nothing written.
  for (const char* refused : {"AN.NA", ".ANNA"}) {
    m.keys({std::string("type:UserList.NameInput=") + refused, "cb:CREATEPLAYERDONE"});
    EXPECT_EQ(m.dialog_tag(), 2) << refused;
    layout::input::discard_input_text(*m.app.fe.fe_screen, "UserList.NameInput");
  }
  EXPECT_TRUE(m.files().empty());

  // ANNA: written through the one save path, loaded and chosen, the name
  // screen left for the player list.
  m.keys({"type:UserList.NameInput=ANNA", "cb:CREATEPLAYERDONE"});
  EXPECT_EQ(m.dialog_tag(), -1);
  EXPECT_EQ(m.files(), (std::vector<std::string>{"0ANNA.sav", "player.lst"}));
  EXPECT_EQ(shown(m.app), "selectname");
  EXPECT_TRUE(m.session->profile_loaded);
  EXPECT_EQ(m.session->profile, (cu::ProfileId{"ANNA", 0}));
  EXPECT_EQ(m.app.player_name, "ANNA");
  EXPECT_EQ(kvq_game::career::save_folder::read_player_list(m.session->save_dir), std::optional<std::string>("0ANNA"));

  // The same name again, whatever the slot: 801.
  m.app.fe.menu.chosen_picture = 4;
  m.keys({"cb:CREATEPLAYERENTER", "type:UserList.NameInput=ANNA", "cb:CREATEPLAYERDONE"});
  EXPECT_EQ(m.dialog_tag(), 2);
  EXPECT_EQ(shown(m.app), "createplayer");
  // BOB in slot 4: the list holds both, sorted by name.
  layout::input::discard_input_text(*m.app.fe.fe_screen, "UserList.NameInput");
  m.keys({"type:UserList.NameInput=BOB", "cb:CREATEPLAYERDONE"});
  EXPECT_EQ(m.session->profile, (cu::ProfileId{"BOB", 4}));
  using P = input::CallbackServices::ProfileEntry;
  EXPECT_EQ(list(), (std::vector<P>{{"ANNA", 0}, {"BOB", 4}}));

  // Choosing ANNA from the list: her profile loaded, player.lst names her.
  m.keys({"open:userlist:1"});
  EXPECT_EQ(open_driftmoor::accessors::accessor_text(m.app, "UserList.UserList"), std::optional<std::string>("BOB"));
  m.app.fe.menu.user_selection = 0;
  EXPECT_EQ(open_driftmoor::accessors::accessor_text(m.app, "UserList.UserList"), std::optional<std::string>("ANNA"));
  m.keys({"cb:SETNAMETHENBACK"});
  EXPECT_EQ(m.dialog_tag(), -1);
  EXPECT_EQ(m.session->profile, (cu::ProfileId{"ANNA", 0}));
  EXPECT_FALSE(m.app.fe.menu.user_selection);
  EXPECT_EQ(kvq_game::career::save_folder::read_player_list(m.session->save_dir), std::optional<std::string>("0ANNA"));

  // Deleting the loaded ANNA after the question: her file gone (and the
  // player list that named her), the list without her, and nothing saved
  // to her name any more.
  m.keys({"open:userlist:1", "cb:REMOVEPLAYER"});
  ASSERT_TRUE(m.app.fe.dialog);
  EXPECT_EQ(m.app.fe.dialog_action, 13);
  m.keys({"dialog:"});
  EXPECT_EQ(m.files(), (std::vector<std::string>{"4BOB.sav"}));
  EXPECT_EQ(list(), (std::vector<P>{{"BOB", 4}}));
  EXPECT_FALSE(m.session->profile_loaded);
  m.keys({"save"});
  EXPECT_EQ(m.files(), (std::vector<std::string>{"4BOB.sav"}));
}

// A damaged profile: the start's notice reaches the menus through the
// frame's pending career message (once); chosen from the list it gives the
// menus' 806; the file stays as it was.
TEST(FeUserListProgram, ADamagedProfileIsNoticedAndLeftAlone) {
  ProfileMenus m;
  std::filesystem::create_directories(m.session->save_dir);
  const auto path = m.session->save_dir / "2ZED.sav";
  std::ofstream(path, std::ios::binary) << "damaged";
  cu::report_damaged_profile(*m.session, {"ZED", 2});
  open_driftmoor::app::fe_events::fe_frame_events(m.app, open_driftmoor::app::idle::system_pacer_platform());
  ASSERT_TRUE(m.app.fe.dialog);
  EXPECT_EQ(m.app.fe.dialog_action, 2);
  EXPECT_EQ(m.app.fe.dialog->buttons.size(), 1u);
  m.dialog_tag();
  open_driftmoor::app::fe_events::fe_frame_events(m.app, open_driftmoor::app::idle::system_pacer_platform());
  EXPECT_FALSE(m.app.fe.dialog);
  m.keys({"open:userlist:1"});
  m.app.fe.menu.user_selection = 0;
  m.keys({"cb:SETNAMETHENBACK"});
  EXPECT_EQ(m.dialog_tag(), 2);  // 806
  // Creating the same name is refused; a save writes nothing over it.
  m.keys({"open:selectname:1", "cb:CREATEPLAYERENTER", "type:UserList.NameInput=ZED", "cb:CREATEPLAYERDONE", "save"});
  EXPECT_EQ(m.dialog_tag(), 2);  // 801
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "damaged");
  EXPECT_EQ(m.files(), (std::vector<std::string>{"2ZED.sav"}));
}

}  // namespace
}  // namespace menu_callbacks_test
