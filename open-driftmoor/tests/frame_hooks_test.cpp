// The program's frame hooks: the retry page, the name box over the race, the
// pad bindings after a hot-plug and the force-feedback test.

#include <gtest/gtest.h>

#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace frame_hooks_test {
namespace {

namespace win = kvq_platform::window;
namespace ctl = open_driftmoor::app::controllers;
namespace kb = kvq_input::bindings;
using kvq_platform::keys::KeyCode;
using open_driftmoor::app::loop_state::FrameHooks;
using open_driftmoor::app::state::AppState;

TEST(FrameHooks, TheRetryPageIsALostMissionsCurrentPage) {
  struct Case {
    const char* what;
    bool mission, over;
    std::uint8_t page;
    std::int32_t cue_done;
    std::uint8_t passed;
    bool shown;
  };
  const Case cases[] = {
      {"a lost mission's page", true, true, 0, 1, 0, true},
      {"the cue picked no text", true, true, 0, 0, 0, true},
      {"a won mission", true, true, 0, 1, 1, false},
      {"the cue has not run", true, true, 0, 2, 0, false},
      {"the race still runs", true, false, 0, 1, 0, false},
      {"past the last page", true, true, 1, 1, 0, false},
      {"no mission", false, true, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    AppState app;
    open_driftmoor::testing::build_race(app, {.opponents = 0});
    if (c.mission) app.race.settings.mission.emplace();
    if (c.over) app.race.end.result.emplace();
    app.race.end.pages.index = c.page;
    app.mission_cue.done = c.cue_done;
    app.mission_cue.passed = c.passed;
    EXPECT_EQ(FrameHooks{}.retry_page_shown(app), c.shown) << c.what;
  }
}

// The counting hooks keep the program's name-box answer; they only count the
// panel's showing (the real one switches the GPU's pass profiling).
TEST(FrameHooks, TheNameBoxKeepsThePanelKeysFromThePanel) {
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  auto hooks = std::make_unique<open_driftmoor::testing::CountingHooks>();
  auto* h = hooks.get();
  app.window_loop.hooks = std::move(hooks);
  win::KeyEvent k;
  k.physical = KeyCode::Backquote;
  k.pressed = true;
  app.replay_state.replay_name_box.open = true;
  EXPECT_TRUE(FrameHooks{}.name_entry_shown(app));
  open_driftmoor::app::events::window_event(app, nullptr, 1, win::ev::Keyboard{k});
  EXPECT_EQ(h->calls["panel shown"], 0);

  app.replay_state.replay_name_box.open = false;
  EXPECT_FALSE(FrameHooks{}.name_entry_shown(app));
  open_driftmoor::app::events::window_event(app, nullptr, 1, win::ev::Keyboard{k});
  EXPECT_EQ(h->calls["panel shown"], 1);
}

// A gamepad on the pad layer; the state's bindings the keyboard's factory rows.
struct PadApp {
  kvq_testkit::FakePadBackend backend;  // outlives the state, whose pad layer closes through it
  AppState app;
  PadApp() {
    kvq_testkit::FakePad pad;
    pad.id = 1;
    backend.pads = {pad};
    app.pads.emplace(kvq_input::gamepad::open_gamepads(backend));
    ctl::default_controller_bindings(app.binding_rows, app.input, {}, 1, 0);
  }
};

TEST(FrameHooks, AHotPluggedPadTakesOverTheFactoryKeyboardRows) {
  kvq_testkit::LogCapture log;
  PadApp d;
  FrameHooks{}.refresh_pad_bindings(d.app);
  EXPECT_EQ(d.app.controller_list_index[0], 1u);
  EXPECT_FALSE(ctl::bindings_are_keyboard_defaults(d.app.input));
  EXPECT_EQ(d.app.input.binding_map.at(kb::kInputActions[kb::action::C1_GAS].code),
            kb::default_gamepad_bindings(0, kb::KeyboardLayout::Qwerty)[0]);
  EXPECT_EQ(log.count({"the keyboard's factory rows take the connected pad's layout (D44 item 9)", "pad=0"}), 1u);
}

TEST(FrameHooks, RowsThePlayerChangedAndNoPadStayAsTheyAre) {
  {
    PadApp d;
    d.app.input.binding_map[kb::kInputActions[kb::action::C1_HORN].code] = kb::key_binding(30);
    const auto before = d.app.input.binding_map;
    FrameHooks{}.refresh_pad_bindings(d.app);
    EXPECT_EQ(d.app.input.binding_map, before);
    EXPECT_EQ(d.app.controller_list_index[0], 0u);
  }
  AppState app;  // no pad layer
  ctl::default_controller_bindings(app.binding_rows, app.input, {}, 1, 0);
  FrameHooks{}.refresh_pad_bindings(app);
  EXPECT_TRUE(ctl::bindings_are_keyboard_defaults(app.input));
  EXPECT_EQ(app.controller_list_index[0], 0u);
}

TEST(FrameHooks, TheForceFeedbackTestRunsOnThePadsAndNeedsThem) {
  kvq_testkit::LogCapture log;
  PadApp d;
  FrameHooks{}.run_ff_test(d.app);
  EXPECT_NE(d.app.pads->ff_test.state, kvq_input::ff::FfTestPhase::NotStarted);
  EXPECT_EQ(log.count("KVQ_FF_TEST step 0"), 1u);

  AppState headless;  // no input state: nothing to run, nothing fails
  FrameHooks{}.run_ff_test(headless);
  EXPECT_EQ(log.count("KVQ_FF_TEST step 0"), 1u);
}

}  // namespace
}  // namespace frame_hooks_test
