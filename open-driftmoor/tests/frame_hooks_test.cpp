// The program's frame hooks: the retry page, the name box over the race, the
// enhancement lock, the queued race menu keys, the race's status cue, the pad
// bindings after a hot-plug and the force-feedback test.

#include <gtest/gtest.h>

#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/frame/redraw.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace frame_hooks_test {
namespace {

namespace win = kvq_platform::window;
namespace ctl = open_driftmoor::app::controllers;
namespace kb = kvq_input::bindings;
namespace keys = open_driftmoor::app::replay::menu_keys;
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

// The counting hooks keep the program's answers; they only count the panel's
// showing (the real one switches the GPU's pass profiling). The panel's key
// stands aside while the replay's name box is open and while enhancement
// changes are locked for the start.
TEST(FrameHooks, TheNameBoxAndTheEnhancementLockKeepThePanelKeysFromThePanel) {
  struct Case {
    const char* what;
    void (*set)(AppState&, bool);
    bool (*shown)(const AppState&);
  };
  const Case cases[] = {
      {"name box", [](AppState& a, bool on) { a.replay_state.replay_name_box.open = on; },
       [](const AppState& a) { return FrameHooks{}.name_entry_shown(a); }},
      {"enhancement lock", [](AppState& a, bool on) { a.fe.enh_locked = on; },
       [](const AppState& a) { return FrameHooks{}.enhancement_toggle_active(a); }},
  };
  for (const auto& c : cases) {
    AppState app;
    open_driftmoor::testing::build_race(app, {.opponents = 0});
    auto hooks = std::make_unique<open_driftmoor::testing::CountingHooks>();
    auto* h = hooks.get();
    app.window_loop.hooks = std::move(hooks);
    win::KeyEvent k;
    k.physical = KeyCode::Backquote;
    k.pressed = true;
    c.set(app, true);
    EXPECT_TRUE(c.shown(app)) << c.what;
    open_driftmoor::app::events::window_event(app, nullptr, 1, win::ev::Keyboard{k});
    EXPECT_EQ(h->calls["panel shown"], 0) << c.what;

    c.set(app, false);
    EXPECT_FALSE(c.shown(app)) << c.what;
    open_driftmoor::app::events::window_event(app, nullptr, 1, win::ev::Keyboard{k});
    EXPECT_EQ(h->calls["panel shown"], 1) << c.what;
  }
}

// A playback with the bar's HUD up, the clock one frame on.
struct PlaybackFrame {
  AppState app;
  open_driftmoor::testing::FakePacerPlatform platform;
  PlaybackFrame() {
    open_driftmoor::testing::build_race(app, {.opponents = 0});
    app.last_frame = platform.t;
    app.race.recorder = kvq_game::replay::new_recording();
    app.race.recorder->state = kvq_game::replay::StreamState::Playing;
    app.race.hud_present = true;
  }
  void frame() {
    platform.t += std::chrono::milliseconds(50);
    open_driftmoor::app::frame::race_frame(app, nullptr, platform);
  }
};

// The first key that acts ends the frame before its ticks; the keys after
// it are dropped. A key that does nothing lets the frame run.
TEST(FrameHooks, AQueuedMenuKeyThatActsEndsTheRaceFrame) {
  PlaybackFrame p;
  auto& rs = p.app.replay_state;
  rs.menu_keys = {keys::kRight, keys::kAccept};  // camera mode, then pause
  p.frame();
  EXPECT_EQ(rs.replay_camera_mode, 3);
  EXPECT_FALSE(rs.replay_paused);
  EXPECT_TRUE(rs.menu_keys.empty());
  EXPECT_EQ(p.app.race.race_tick, 0u);

  rs.menu_keys = {keys::kRetry};  // no result page: the bar has no use for it
  p.frame();
  EXPECT_TRUE(rs.menu_keys.empty());
  EXPECT_GT(p.app.race.race_tick, 0u);
}

// While paused the keys are the pause menu's: the hook leaves them queued.
TEST(FrameHooks, QueuedMenuKeysWaitOutThePause) {
  PlaybackFrame p;
  p.app.race.pause.paused = true;
  p.app.replay_state.menu_keys = {keys::kRight};
  EXPECT_FALSE(FrameHooks{}.run_queued_replay_clicks(p.app, nullptr));
  EXPECT_EQ(p.app.replay_state.menu_keys, (std::vector<std::uint8_t>{keys::kRight}));
  EXPECT_EQ(p.app.replay_state.replay_camera_mode, 2);
}

// Sound 4 once for each change of the in-race menu's item + 1, else the
// shown notice's text + 10, else 0.
TEST(FrameHooks, TheRaceStatusCueSoundsOnceForEachChange) {
  struct Step {
    const char* what;
    bool menu;
    std::uint8_t item;
    bool notice;
    std::uint32_t text;
    std::int32_t cue;
    std::size_t sounds;
  };
  const Step steps[] = {
      {"nothing shown", false, 0, false, 0, 0, 0},
      {"the menu opens on its first item", true, 0, false, 0, 1, 1},
      {"the same item again", true, 0, false, 0, 1, 1},
      {"another item", true, 2, false, 0, 3, 2},
      {"a notice under the open menu", true, 2, true, 5, 3, 2},
      {"the menu closes on the notice", false, 0, true, 5, 15, 3},
      {"everything closes", false, 0, false, 0, 0, 4},
  };
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  auto fe = std::make_unique<open_driftmoor::testing::RecordingFrontEnd>();
  auto* sounds = &fe->sounds;
  app.services.front_end = std::move(fe);
  auto& end = app.race.end;
  for (const Step& s : steps) {
    end.menu = {s.menu, s.item};
    end.notice.shown = s.notice;
    end.notice.text_id = s.text;
    FrameHooks{}.race_menu_move_sound(app);
    EXPECT_EQ(end.race_status_cue, s.cue) << s.what;
    EXPECT_EQ(sounds->size(), s.sounds) << s.what;
  }
  for (const auto id : *sounds) EXPECT_EQ(id, 4u);

  // Without a front end the cue is still kept.
  app.services.front_end.reset();
  end.menu = {true, 1};
  FrameHooks{}.race_menu_move_sound(app);
  EXPECT_EQ(end.race_status_cue, 2);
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
