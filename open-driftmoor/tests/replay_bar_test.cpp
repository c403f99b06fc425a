// The replay bar: its presses, the per-frame playback controls, the race's
// menu keys and the pause menu, and a scripted save in a save folder.
#include <gtest/gtest.h>

#include "kvq_renderer/front.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kvq_formats/files.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/hud/replay_bar_buttons.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/replay/controls.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/frame/redraw.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "race_loop_support.hpp"
#include "window_loop_fakes.hpp"

namespace replay_bar_test {
namespace {

namespace od = open_driftmoor;
namespace bar = od::app::replay::bar;
namespace controls = od::app::replay::controls;
namespace keys = od::app::replay::menu_keys;
namespace layout = od::app::hud::replay_bar_buttons;
namespace fs = std::filesystem;
using od::app::state::AppState;
using od::testing::RecordingFrontEnd;
using od::testing::RecordingSound;
using kvq_game::replay::StreamState;
using LoopContext = od::app::race_start::launch_services::LoopContext;

// A playback with the race HUD up and the player's car in the race.
struct Playback {
  AppState app;
  RecordingFrontEnd* fe = nullptr;
  RecordingSound* sound = nullptr;
  LoopContext frame;
  explicit Playback(StreamState state = StreamState::Playing) { set_up(state); }
  explicit Playback(AppState built, StreamState state = StreamState::Playing) : app(std::move(built)) { set_up(state); }
  void set_up(StreamState state) {
    fe = od::testing::install<RecordingFrontEnd>(app.services.front_end);
    sound = od::testing::install<RecordingSound>(app.services.sound, app);
    app.race.recorder = kvq_game::replay::new_recording();
    app.race.recorder->state = state;
    app.race.hud_present = true;
    app.race.player_car.emplace();
  }
  bool press(std::uint64_t cell, std::uint64_t count = 1) { return bar::replay_bar_press(app, cell, count, frame); }
  bool run() { return controls::run_replay_controls(app, frame); }
  bool key(std::uint8_t k) {
    app.replay_state.menu_keys.assign(1, k);
    return keys::run_menu_keys(app, frame);
  }
  void network_seats(std::vector<std::uint32_t> slots) {
    app.replay_state.network_replay = od::app::replay::state::NetworkReplaySeats{std::move(slots), {}, 0};
  }
  void result_over() { app.race.end.result.emplace(); }
  layout::Point cell(std::size_t i) const {
    const auto [w, h] = app.window_loop.race_render_size;
    return layout::replay_bar_buttons(w, h).cells[i];
  }
};

TEST(ReplayBar, EdgeCasesOfThePlaybackControls) {
  {  // An Ended stream leaves only once race_ticks passes 64; no front end ends the program.
    kvq_testkit::LogCapture log;
    Playback p(StreamState::Ended);
    for (std::uint64_t t = 40; t <= 64; ++t) {
      p.app.race.race_tick = t;
      EXPECT_FALSE(p.run()) << t;
    }
    EXPECT_EQ(p.sound->stops, 0);
    EXPECT_FALSE(p.frame.exit_requested);
    p.app.race.race_tick = 65;
    EXPECT_TRUE(p.run());
    EXPECT_TRUE(p.frame.exit_requested);
    EXPECT_FALSE(p.app.race.player_car);  // the race was dropped
    EXPECT_EQ(log.count({"replay finished (0x415CB3 / 0x417010)", "exhausted=true", "automatic=false"}), 1u);
    EXPECT_EQ(log.count("no front end (FE [0x65B298] = 0)"), 1u);
  }
  {  // The race tick's race-over mark ends it at once; with a front end the race files and goes on.
    Playback p;
    p.fe->parked = true;
    p.result_over();
    p.app.race.end.playback_ends = true;
    EXPECT_FALSE(p.run());
    EXPECT_FALSE(p.frame.exit_requested);
    EXPECT_EQ(p.fe->calls.back(), "reenter 0");
    EXPECT_FALSE(p.app.race.end.result);
  }
  {  // Five camera-mode presses after a launch: 3, 1, 0, 2, 3; backwards at once: 0.
    Playback p;
    std::vector<int> modes;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(p.press(4));
      modes.push_back(p.app.replay_state.replay_camera_mode);
    }
    EXPECT_EQ(modes, (std::vector<int>{3, 1, 0, 2, 3}));
    Playback q;
    EXPECT_TRUE(q.key(keys::kLeft));
    EXPECT_EQ(q.app.replay_state.replay_camera_mode, 0);
  }
  {  // On "SkidPad" the view index never rests on 2 (view kind 11).
    Playback p;
    p.app.race.settings.track = "SkidPad";
    std::vector<int> seen;
    for (int i = 0; i < 10; ++i) {
      p.press(0);
      seen.push_back(p.app.replay_state.replay_view_index);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 0, 1, 3}));
    Playback plain;
    plain.press(0);
    plain.press(0);
    EXPECT_EQ(plain.app.replay_state.replay_view_index, 2);
  }
  {  // Three seats (an empty slot not counted): next car 1, 2, 3, 0, 1; previous from 0 is 3.
    Playback p;
    p.network_seats({4, bar::kEmptySeat, 9, 2});
    std::vector<std::uint64_t> views;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(p.press(2));
      views.push_back(p.app.replay_state.network_view);
    }
    EXPECT_EQ(views, (std::vector<std::uint64_t>{1, 2, 3, 0, 1}));
    p.app.replay_state.network_view = 0;
    p.press(1);
    EXPECT_EQ(p.app.replay_state.network_view, 3u);
    EXPECT_FALSE(p.app.replay_state.replay_paused);  // the pause cell steps cars here
  }
  {  // A click at the left edge + 21 hits (edges inclusive), + 22 misses.
    for (const float dx : {0.0f, 21.0f, 22.0f}) {
      Playback p;
      const auto c = p.cell(2);
      p.app.replay_state.replay_click = layout::Point{c.x + dx, c.y + 18.0f};
      p.run();
      EXPECT_EQ(p.app.replay_state.replay_paused, dx <= 21.0f) << dx;
      EXPECT_FALSE(p.app.replay_state.replay_click);
    }
    Playback no_hud;  // without the race HUD there is no bar to click
    no_hud.app.race.hud_present = false;
    const auto c = no_hud.cell(2);
    no_hud.app.replay_state.replay_click = layout::Point{c.x, c.y};
    no_hud.run();
    EXPECT_FALSE(no_hud.app.replay_state.replay_paused);
  }
  {  // Press code 9 with no notice up does nothing; the item is used up.
    Playback p;
    p.app.replay_state.press_queue.items = {{5, 9}, {5, 11}};
    p.app.race.race_tick = 5;
    p.run();
    p.run();
    EXPECT_FALSE(p.app.replay_state.replay_name_box.open);
    EXPECT_FALSE(p.app.replay_state.replay_pointer);
    EXPECT_EQ(p.app.replay_state.press_queue.front(), nullptr);
  }
}

TEST(ReplayBar, EventOfEachCellInAndOutOfANetworkReplay) {
  struct Case {
    std::uint64_t cell;
    int plain;    // event; 0: not handled
    int network;
  };
  const Case cases[] = {{0, 6, 6}, {1, 7, 23}, {2, 8, 22}, {3, 9, 0}, {4, 11, 0}, {5, 14, 14}, {6, 15, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    for (const bool net : {false, true}) {
      kvq_testkit::LogCapture log;
      Playback p;
      if (net) p.network_seats({1, 2});
      const int event = net ? c.network : c.plain;
      const auto before = p.app.replay_state.replay_view_index;
      EXPECT_EQ(p.press(c.cell), event != 0) << c.cell << net;
      EXPECT_EQ(log.count({"replay bar (0x42D880)", "cell=" + std::to_string(c.cell),
                           "event=" + std::to_string(event)}),
                event != 0 ? 1u : 0u)
          << c.cell << net;
      if (event == 0) {  // a press not handled changes nothing
        EXPECT_EQ(p.app.replay_state.replay_view_index, before);
        EXPECT_EQ(p.app.replay_state.replay_camera_mode, 2);
        EXPECT_FALSE(p.app.replay_state.replay_name_box.open);
        EXPECT_FALSE(p.frame.exit_requested);
      }
    }
  }
  struct Count {
    std::uint64_t count;
    int mode, cycle, event;
  };
  for (const Count c : {Count{1, 3, 6, 11}, Count{2, 1, 7, 12}, Count{3, 0, 8, 13}}) {
    kvq_testkit::LogCapture log;
    Playback p;
    ASSERT_TRUE(p.press(4, c.count));
    EXPECT_EQ(p.app.replay_state.replay_camera_mode, c.mode) << c.count;
    EXPECT_EQ(p.app.replay_state.replay_mode_cycle, c.cycle) << c.count;
    EXPECT_EQ(log.count("event=" + std::to_string(c.event)), 1u) << c.count;
  }
}

TEST(ReplayBar, PagesSaveAndRestartPresses) {
  Playback p;
  p.result_over();
  p.app.race.pause.paused = true;
  p.app.replay_state.pause_menu.pause_confirm = true;
  p.app.race.end.pages.index = 1;  // every page passed
  p.app.race.race_tick = 300;
  ASSERT_TRUE(p.press(5));
  EXPECT_FALSE(p.app.race.pause.paused);
  EXPECT_FALSE(p.app.replay_state.pause_menu.pause_confirm);
  EXPECT_EQ(p.app.race.end.pages.index, 0);
  EXPECT_EQ(p.app.race.end.pages.start_tick, 300u);
  ASSERT_TRUE(p.press(6));  // save: no page pending, the box open, the playback paused
  EXPECT_EQ(p.app.race.end.pages.index, 1);
  EXPECT_TRUE(p.app.replay_state.replay_name_box.open);
  EXPECT_TRUE(p.app.replay_state.replay_paused);
  p.sound->music = true;
  p.app.replay_state.replay_mode_cycle = 7;
  kvq_testkit::LogCapture log;
  ASSERT_TRUE(p.press(1));
  EXPECT_EQ(log.count({"MusicStop(0) (0x4AB3EF, [0x657428] set by the bar's restart)", "playing=true"}), 1u);
  EXPECT_EQ(p.app.replay_state.replay_mode_cycle, 5);
  // With the no-pages bit the pages stay as they were.
  Playback q;
  q.result_over();
  q.app.switches.cheat_bits = 0x80;
  q.app.race.end.pages.index = 3;
  q.press(5);
  EXPECT_EQ(q.app.race.end.pages.index, 3);
}

TEST(ReplayBar, CountersAndVisibility) {
  Playback p;
  auto& b = p.app.replay_state.replay_buttons;
  p.run();
  EXPECT_EQ(b.fade, 1);  // shown after the launch
  for (int i = 0; i < 45; ++i) p.run();
  EXPECT_EQ(b.hover, 40);
  EXPECT_EQ(b.fade, 2);  // fading out
  p.app.race.race_tick = 77;
  p.app.replay_state.replay_pointer = layout::Point{p.cell(3).x + 10.0f, p.cell(3).y + 9.0f};
  p.run();
  EXPECT_EQ(b.hover, 0);
  EXPECT_EQ(b.press[3], 1);
  p.run();
  EXPECT_EQ(b.fade, 1);
  EXPECT_EQ(b.stamp, 77u);
  // A pause keeps it shown; the end of the pause starts the counter again.
  p.app.replay_state.replay_pointer.reset();
  p.app.race.pause.paused = true;
  for (int i = 0; i < 45; ++i) p.run();
  EXPECT_TRUE(b.forced);
  EXPECT_EQ(b.fade, 1);
  p.app.race.pause.paused = false;
  p.run();
  EXPECT_FALSE(b.forced);
  EXPECT_EQ(b.hover, 0);
  // In a network replay resting on cell 4 counts no press.
  Playback n;
  n.network_seats({1});
  n.app.replay_state.replay_pointer = layout::Point{n.cell(4).x, n.cell(4).y};
  n.run();
  EXPECT_EQ(n.app.replay_state.replay_buttons.press[4], 0);
  // The clock: the launches' ticks add up; negative and NaN give 0.
  AppState clock;
  clock.race.race_tick = 10;
  clock.replay_state.race_time_total = 100.0;
  clock.race.end.paused_ticks = 5.5;
  EXPECT_EQ(controls::bar_clock(clock), 115u);
  clock.replay_state.race_time_total = -1000.0;
  EXPECT_EQ(controls::bar_clock(clock), 0u);
  clock.replay_state.race_time_total = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(controls::bar_clock(clock), 0u);
  clock.replay_state.race_time_total = 1e30;
  EXPECT_EQ(controls::bar_clock(clock), UINT64_MAX);
}

TEST(RaceMenuKeys, EdgeCasesAndPrecedence) {
  {  // Down, accept, accept in a playback: the restart is handled, the accepts dropped.
    kvq_testkit::LogCapture log;
    Playback p;
    p.app.replay_state.menu_keys = {keys::kDown, keys::kAccept, keys::kAccept};
    EXPECT_TRUE(keys::run_menu_keys(p.app, p.frame));
    EXPECT_TRUE(p.app.replay_state.menu_keys.empty());
    EXPECT_EQ(log.count("MusicStop(0)"), 1u);
    EXPECT_FALSE(p.app.replay_state.replay_paused);
  }
  {  // Accept at the last result page files the race.
    Playback p;
    p.fe->parked = true;
    p.result_over();
    EXPECT_TRUE(p.key(keys::kAccept));
    EXPECT_EQ(p.fe->calls.back(), "reenter 0");
  }
  {  // Back in the file-exists notice keeps the box open for editing.
    Playback p;
    auto& box = p.app.replay_state.replay_name_box;
    box.open = true;
    box.exists_notice = true;
    EXPECT_TRUE(p.key(keys::kBack));
    EXPECT_TRUE(box.open);
    EXPECT_FALSE(box.exists_notice);
  }
  struct Case {
    const char* what;
    bool box, notice_box, race_over, net_notice, playback, hud;
    std::uint8_t key;
    bool handled;
  };
  const Case cases[] = {
      {"notice: down picks editing", true, true, false, false, true, true, keys::kDown, true},
      {"notice: save key not taken", true, true, false, false, true, true, keys::kSave, false},
      {"box: up not taken (no bar press)", true, false, false, false, true, true, keys::kUp, false},
      {"box: back closes it", true, false, false, false, true, true, keys::kBack, true},
      {"pages: up not taken", false, false, true, false, true, true, keys::kUp, false},
      {"notice without a race over: accept", false, false, false, true, true, true, keys::kAccept, true},
      {"notice without a race over: right", false, false, false, true, true, true, keys::kRight, false},
      {"bar: right steps the mode", false, false, false, false, true, true, keys::kRight, true},
      {"bar: retry code is no bar key", false, false, false, false, true, true, keys::kRetry, false},
      {"bar without the HUD", false, false, false, false, true, false, keys::kRight, false},
      {"no playback: accept with nothing to advance", false, false, false, false, false, true, keys::kAccept, false},
  };
  for (const Case& c : cases) {
    Playback p(c.playback ? StreamState::Playing : StreamState::Recording);
    p.app.race.hud_present = c.hud;
    p.app.replay_state.replay_name_box.open = c.box;
    p.app.replay_state.replay_name_box.exists_notice = c.notice_box;
    if (c.race_over) p.result_over();
    if (c.net_notice) p.app.net_notice = {0, 18000, 1, 0};
    p.app.replay_state.replay_buttons.hover = 40;
    EXPECT_EQ(p.key(c.key), c.handled) << c.what;
    const bool bar_press = !c.box && !c.race_over && !c.net_notice && c.playback && c.hud && c.handled;
    EXPECT_EQ(p.app.replay_state.replay_camera_mode, bar_press ? 3 : 2) << c.what;
    EXPECT_EQ(p.app.replay_state.replay_buttons.hover, bar_press ? 0 : 40) << c.what;
    if (c.notice_box && c.key == keys::kDown) {
      EXPECT_TRUE(p.app.replay_state.replay_name_box.choice);
    }
    if (c.net_notice && c.handled) {
      EXPECT_EQ(p.app.net_notice.text_id, 0u) << c.what;
    }
  }
  Playback paused;  // a paused race takes no race key
  paused.app.race.pause.paused = true;
  EXPECT_FALSE(paused.key(keys::kRight));
}

TEST(RaceMenuKeys, PauseMenu) {
  // Photo mode offered: no playback, the player's car, a kept launch, photo mode off.
  const auto offered = [] {
    auto p = std::make_unique<Playback>(StreamState::Recording);
    p->app.replay_state.last_launch.emplace();
    return p;
  };
  struct Case {
    const char* what;
    bool photo;
    std::uint8_t from;
    std::uint8_t key;
    std::uint8_t to;
  };
  const Case cases[] = {
      {"down at 2 without photo mode", false, 2, keys::kDown, 2},
      {"up at 0", false, 0, keys::kUp, 0},
      {"right at 2 with photo mode", true, 2, keys::kRight, 3},
      {"down at 3 with photo mode", true, 3, keys::kDown, 3},
      {"left at 1", false, 1, keys::kLeft, 0},
  };
  for (const Case& c : cases) {
    auto p = c.photo ? offered() : std::make_unique<Playback>();
    p->app.race.pause.paused = true;
    p->app.replay_state.pause_menu.pause_selection = c.from;
    keys::pause_menu_key(p->app, c.key, p->frame);
    EXPECT_EQ(p->app.replay_state.pause_menu.pause_selection, c.to) << c.what;
  }
  {  // Each reason that takes photo mode away.
    auto p = offered();
    EXPECT_TRUE(keys::photo_mode_offered(p->app));
    p->fe->return_screen = 3;
    EXPECT_FALSE(keys::photo_mode_offered(p->app));
    p->fe->return_screen = 2;
    p->app.net_notice.text_id = 5;
    EXPECT_FALSE(keys::photo_mode_offered(p->app));
    p->app.net_notice.text_id = 0;
    p->app.window_loop.photo.on = true;
    EXPECT_FALSE(keys::photo_mode_offered(p->app));
  }
  {  // Accept on photo mode enters it (photo mode needs a renderer front).
    auto p = offered();
    p->app.front = kvq_renderer::front::new_headless_front(640, 480);
    p->app.race.pause.paused = true;
    p->app.replay_state.pause_menu.pause_selection = keys::kPhotoMode;
    keys::pause_menu_key(p->app, keys::kAccept, p->frame);
    EXPECT_TRUE(p->app.window_loop.photo.on);
  }
  {  // Quit: the confirmation opens on stay; left picks quit; accept leaves (no front end: the loop ends).
    Playback p;
    auto& m = p.app.replay_state.pause_menu;
    p.app.race.pause.paused = true;
    m.pause_selection = keys::kQuit;
    keys::pause_menu_key(p.app, keys::kAccept, p.frame);
    EXPECT_TRUE(m.pause_confirm);
    EXPECT_TRUE(m.pause_confirm_choice);
    keys::pause_menu_key(p.app, keys::kAccept, p.frame);  // stay
    EXPECT_FALSE(m.pause_confirm);
    EXPECT_TRUE(p.app.race.pause.paused);
    keys::pause_menu_key(p.app, keys::kAccept, p.frame);
    keys::pause_menu_key(p.app, keys::kLeft, p.frame);
    EXPECT_FALSE(m.pause_confirm_choice);
    keys::pause_menu_key(p.app, keys::kAccept, p.frame);
    EXPECT_FALSE(p.app.race.pause.paused);
    EXPECT_FALSE(m.pause_confirm);
    EXPECT_TRUE(p.frame.exit_requested);
  }
  {  // Restart is refused while the front end waits to return to screen 4; back continues.
    Playback p;
    p.fe->return_screen = 4;
    p.app.race.pause.paused = true;
    p.app.replay_state.pause_menu.pause_selection = keys::kRestart;
    keys::pause_menu_key(p.app, keys::kAccept, p.frame);
    EXPECT_TRUE(p.app.race.pause.paused);
    keys::pause_menu_key(p.app, keys::kBack, p.frame);
    EXPECT_FALSE(p.app.race.pause.paused);
  }
}

TEST(RaceMenuKeys, TheRedrawRoutesPadPressesToThePauseMenuOrTheBar) {
  using kvq_input::gamepad::NavCode;
  AppState app;
  od::testing::build_race(app, {.opponents = 0});
  od::testing::FakePacerPlatform platform;
  app.last_frame = platform.t;
  // Paused: down moves the selection, back ends the pause; both are used up.
  app.race.pause.paused = true;
  app.input.nav_presses = {NavCode::Down, NavCode::B, NavCode::Down};
  od::app::frame::race_frame(app, nullptr, platform);
  EXPECT_EQ(app.replay_state.pause_menu.pause_selection, 1);
  EXPECT_FALSE(app.race.pause.paused);
  EXPECT_TRUE(app.input.nav_presses.empty());
  EXPECT_TRUE(app.replay_state.menu_keys.empty());
  // A window key while paused joins the queue for the next redraw.
  app.window_loop.hooks->pause_menu_action(app, keys::kDown);
  EXPECT_EQ(app.replay_state.menu_keys, (std::vector<std::uint8_t>{keys::kDown}));
  app.replay_state.menu_keys.clear();
  // In a playback with the HUD up, right steps the camera mode.
  app.race.recorder = kvq_game::replay::new_recording();
  app.race.recorder->state = StreamState::Playing;
  app.race.hud_present = true;
  app.input.nav_presses = {NavCode::Right};
  od::app::frame::race_frame(app, nullptr, platform);
  EXPECT_EQ(app.replay_state.replay_camera_mode, 3);
  EXPECT_TRUE(app.replay_state.menu_keys.empty());
}

// The mouse on the bar: a press on the pause cell is the click the controls
// run; the paused playback holds its ticks until the next press.
TEST(ReplayBar, TheMousePausesThePlaybackWhichHoldsItsTicks) {
  AppState app;
  od::testing::build_race(app, {.opponents = 0});
  od::testing::FakePacerPlatform platform;
  app.last_frame = platform.t;
  app.race.recorder = kvq_game::replay::new_recording();
  app.race.recorder->state = StreamState::Playing;
  app.race.hud_present = true;
  app.window_loop.race_overlay_present = true;
  od::app::fe_flow::ProgramCallbackServices cb;
  const auto [w, h] = app.window_loop.race_render_size;
  const auto pause_cell = layout::cell_aim_point(layout::replay_bar_buttons(w, h), 2);
  auto& pointer = app.window_loop.pointer;
  pointer = {true, 5.0f, 5.0f};  // off the bar: the press is not the bar's
  EXPECT_FALSE(cb.replay_bar_press(app));
  pointer = {true, pause_cell.x, pause_cell.y};
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      platform.t += std::chrono::milliseconds(50);
      od::app::frame::race_frame(app, nullptr, platform);
    }
  };
  ASSERT_TRUE(cb.replay_bar_press(app));
  frames(1);
  ASSERT_TRUE(app.replay_state.replay_paused);
  const auto tick = app.race.race_tick;
  frames(5);
  EXPECT_EQ(app.race.race_tick, tick);
  ASSERT_TRUE(cb.replay_bar_press(app));
  frames(5);
  EXPECT_FALSE(app.replay_state.replay_paused);
  EXPECT_GT(app.race.race_tick, tick);
}

TEST(ReplayBar, AScriptedLeaveWithoutAFrontEndEndsTheBlockingRun) {
  od::testing::loops::LoopRig rig;
  rig.app.race.recorder = kvq_game::replay::new_recording();
  rig.app.race.recorder->state = StreamState::Playing;
  rig.app.race.hud_present = true;
  rig.app.replay_state.press_queue.items = {{10, 3}};
  EXPECT_TRUE(rig.run(5.0f));
  EXPECT_TRUE(rig.loop.exit_requested);
  EXPECT_LT(rig.app.race.race_tick, 20u);  // well before the 320 ticks of the budget
}

// The application state built from the switches, as an unattended run starts.
AppState scripted_state(const kvq_testkit::TempDir& save, const kvq_platform::env::Environment::Map& switches) {
  od::app::state::StartupConfig config;
  config.game_data_root = save.path() / "none";
  const auto env = kvq_platform::env::Environment::from_map({{"KVQ5_SAVE_DIR", save.path().string()}});
  return AppState::make(std::move(config), kvq_game::enhanced::EnvSwitches::from_map(switches), env);
}

TEST(ReplayBar, ScriptedQueuesFromTheSwitches) {
  kvq_testkit::TempDir save;
  const auto s = scripted_state(save, {{"KVQ_REPLAY_HOVER", " 10 : off,+20:3,x:1,30:"},
                                       {"KVQ_REPLAY_PRESS", "\xff" "1:2"},
                                       {"KVQ_REPLAY_TYPE", "Lap"}});
  using od::app::glue::scripted::ReplayHoverEvent;
  EXPECT_EQ(s.replay_state.hover_queue.items, (std::vector<ReplayHoverEvent>{{10, std::nullopt}, {20, 3}}));
  EXPECT_TRUE(s.replay_state.press_queue.items.empty());  // not UTF-8: ignored
  EXPECT_EQ(s.replay_state.replay_type_script, "Lap");
}

TEST(ReplayBar, ScriptedSaveWritesBothFiles) {
  struct Case {
    const char* press;
    bool lap_there;
  };
  for (const Case c : {Case{"100:6,140:7", false}, Case{"100:6,140:7,160:9", true}}) {
    kvq_testkit::TempDir save;
    const std::vector<std::uint8_t> old_bytes(10, 0xAB);
    if (c.lap_there) {
      ASSERT_TRUE(kvq_formats::files::write_file_replacing(save.path() / "Lap.rpl", old_bytes));
    }
    Playback p(scripted_state(save, {{"KVQ_REPLAY_PRESS", c.press}, {"KVQ_REPLAY_TYPE", "Lap"}}));
    od::app::race_start::header::RaceHeader h;
    h.track = "alps";
    h.model = "abc";
    p.app.race.header = h;
    const auto& box = p.app.replay_state.replay_name_box;
    p.app.race.race_tick = 99;
    p.run();
    EXPECT_FALSE(box.open);
    p.app.race.race_tick = 100;
    p.run();
    ASSERT_TRUE(box.open) << c.press;
    EXPECT_EQ(box.name, "Lap");
    EXPECT_TRUE(p.app.replay_state.replay_paused);
    p.app.race.race_tick = 140;
    p.run();
    EXPECT_EQ(box.exists_notice, c.lap_there);
    p.app.race.race_tick = 160;
    p.run();
    EXPECT_FALSE(box.open) << c.press;
    EXPECT_TRUE(fs::exists(save.path() / "Lap.prpl")) << c.press;
    const auto title = kvq_formats::files::read_file(save.path() / "Lap.rpl");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->size(), 118312u) << c.press;
  }
}

}  // namespace
}  // namespace replay_bar_test
