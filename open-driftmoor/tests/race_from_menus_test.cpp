// A race started from the menus as a player meets it: the camera views the
// start names and the camera key cycles, the race's own keys reach it, and
// the pause menu is drawn and answers keys and the mouse. On the demo tree
// through the window loop.
#include <gtest/gtest.h>

#include "menu_window_run.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_input/actions.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/audio/fe_audio_scope.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/fe_colour.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/session/fe_start.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_from_menus_test {
namespace {

namespace od = open_driftmoor;
namespace win = kvq_platform::window;
using kvq_platform::keys::KeyCode;

TEST(RaceFromMenus, CameraSlotsFromTheStartsCycle) {
  struct Case {
    std::vector<std::uint16_t> cycle;
    std::array<std::uint32_t, 4> slots;
  };
  for (const auto& c : {Case{{2, 0, 7}, {2, 0, 7, 2}}, Case{{}, {0, 0, 0, 0}}, Case{{5}, {5, 5, 5, 5}},
                        Case{{1, 0, 2, 7, 9}, {1, 0, 2, 7}}}) {
    EXPECT_EQ(od::app::fe_colour::camera_choice_from_cycle(c.cycle).slots, c.slots) << c.cycle.size();
  }
  // The application state takes them from the configuration's cycle.
  od::app::state::StartupConfig config;
  config.race_settings.camera_cycle = {2, 0, 7};
  const auto s = od::app::state::AppState::make(std::move(config), kvq_game::enhanced::EnvSwitches::from_map({}),
                                                kvq_platform::env::Environment::from_map({}));
  EXPECT_EQ(s.camera_choice.slots, (std::array<std::uint32_t, 4>{2, 0, 7, 2}));
}

struct MenuRace : ::testing::Test {
  struct NoFocusOn {
    bool was = od::main::NO_FOCUS.exchange(true);
    ~NoFocusOn() { od::main::NO_FOCUS.store(was); }
  } unattended;
  od::testing::MenuWindowRun r;
  od::app::state::AppState& app = r.app;
  od::app::audio::ScopedFeAudioLoaders quiet{&r.audio};
  kvq_testkit::LogCapture log;

  // The menus on the demo tree, set up for the quick race on its ring.
  void start_menus() {
    app.fe.skip_start_movies = true;
    app.fe_start_screen = "gamesetup";
    app.prepared.front_end_start = true;
    // The demo's fe.txt cycle, as AppState::make gives it to the menus.
    app.camera_choice = od::app::fe_colour::camera_choice_from_cycle(std::vector<std::uint16_t>{2, 0, 7});
    auto& setup = app.race_setup.emplace();
    setup.offered_cars = od::app::opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{r.dir.path()});
    for (std::size_t i = 0; i < setup.offered_cars.size(); ++i)
      if (setup.offered_cars[i].car_id == kvq_testkit::demo::kDemoCarId) setup.selected_car = i;
    setup.tracks = {kvq_testkit::demo::kDemoTrack};
    setup.looped_tracks = setup.tracks;
    setup.opponents = 1;
    od::app::fe_flow::bind_program_front_end(app);
    auto stages = std::make_unique<od::app::race_stages::StagesLaunchServices>(
        od::app::race_start::launch_services::loading_launch_services());
    stages->set_audio_loaders(&r.audio);
    app.window_loop.launch_services = std::move(stages);
    od::loopctl::dispatch_app_event(app, r.loop, win::Resumed{}, r.services);
    ASSERT_TRUE(app.fe.started);
  }
  // The quick race started by PLAYGAME.
  void start_race() {
    start_menus();
    od::app::session::run_fe_playgame(app, r.loop, 0);
    ASSERT_TRUE(od::app::loop_state::race_present(app));
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      r.platform.t += std::chrono::milliseconds(50);
      r.redraw();
    }
  }
  void key(KeyCode code, win::NamedKey named = win::NamedKey::None) {
    for (const bool pressed : {true, false}) {
      win::KeyEvent e;
      e.physical = code;
      e.named = named;
      e.pressed = pressed;
      r.send(win::ev::Keyboard{e});
    }
    frames(1);
  }
  // A point of the HUD's 640 x 480 frame as window pixels: the frame sits
  // centred, unscaled, in the HUD screen the race frame last drew.
  void move_to_hud(float x, float y) {
    const auto [w, h] = app.window_loop.race_render_size;
    r.send(win::ev::CursorMoved{x - 320.0 + std::floor(w / 2.0), y - 240.0 + std::floor(h / 2.0)});
  }
  void click_hud(float x, float y) {
    move_to_hud(x, y);
    r.send(win::ev::MouseInput{win::MouseButton::Left, true});
    r.send(win::ev::MouseInput{win::MouseButton::Left, false});
    frames(1);
  }
};

TEST_F(MenuRace, StartsBehindTheCarAndTheCameraKeyCyclesTheViews) {
  start_race();
  frames(12);
  ASSERT_FALSE(app.race.view_codes.empty());
  EXPECT_EQ(app.race.view_codes[app.race.view_index], od::app::camera::TailCam0);
  key(KeyCode::KeyC);
  frames(2);
  EXPECT_EQ(app.race.view_key_count, 1u);
  EXPECT_EQ(app.race.view_codes[app.race.view_index], od::app::camera::BumperCam);
  key(KeyCode::KeyC);
  frames(2);
  EXPECT_EQ(app.race.view_codes[app.race.view_index], 7u);
}

TEST_F(MenuRace, EscapePausesThePauseMenuAnswersKeysAndTheMouseAndQuitReturnsToTheMenus) {
  start_race();
  frames(12);
  // The race's own keys reach it: Escape pauses and the clock stops.
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app.race.pause.paused);
  const auto& dialog = app.hud_handoff.dialog;
  EXPECT_TRUE(dialog.open);
  EXPECT_EQ(dialog.variant, 3);
  EXPECT_EQ(dialog.selected, 0);
  const auto tick = app.race.race_tick;
  frames(10);
  EXPECT_EQ(app.race.race_tick, tick);
  // Enter on "continue" resumes.
  key(KeyCode::Enter, win::NamedKey::Enter);
  EXPECT_FALSE(app.race.pause.paused);
  frames(4);
  EXPECT_FALSE(dialog.open);
  EXPECT_GT(app.race.race_tick, tick);
  // Escape pauses, Escape again resumes as the menu's back.
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app.race.pause.paused);
  key(KeyCode::Escape, win::NamedKey::Escape);
  EXPECT_FALSE(app.race.pause.paused);
  // The mouse: a click on the first row resumes.
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app.race.pause.paused);
  click_hud(300.0f, 200.0f);
  EXPECT_FALSE(app.race.pause.paused);
  // Quit: down twice (the pointer off the box, whose hovered row would be
  // the selection), Enter opens the question with "stay" chosen; the mouse
  // on its first row quits.
  move_to_hud(20.0f, 20.0f);
  key(KeyCode::Escape, win::NamedKey::Escape);
  key(KeyCode::ArrowDown, win::NamedKey::ArrowDown);
  key(KeyCode::ArrowDown, win::NamedKey::ArrowDown);
  EXPECT_EQ(dialog.selected, 2);
  key(KeyCode::Enter, win::NamedKey::Enter);
  ASSERT_TRUE(app.race.pause.paused);
  EXPECT_EQ(dialog.variant, 0);
  EXPECT_EQ(dialog.selected, 1);
  click_hud(300.0f, 245.0f);
  frames(4);
  EXPECT_FALSE(od::app::loop_state::race_present(app));
  // Left as an aborted race: nothing was filed as a finish.
  EXPECT_EQ(log.count("front end: back from the race"), 1u);
  EXPECT_EQ(log.count("race over (0x417010)"), 0u);
  EXPECT_FALSE(r.loop.exiting());
}

// The controls screen as a player uses it: a click on the throttle's row
// makes it wait, the next key is the throttle's, the profile's record
// carries it and the next race drives with it.
TEST_F(MenuRace, TheThrottleReboundOnTheControlsScreenDrivesTheNextRace) {
  start_menus();
  r.settle();
  od::app::fe_flow::open_fe_screen(app, "controls", 0, true);
  r.settle();
  auto& screen = *app.fe.fe_screen;
  std::optional<std::uint64_t> throttle;
  for (std::uint64_t i = 0; i < screen.elements.size(); ++i)
    if (screen.elements[i].id == "KVQ5.CONTROLLERSETUP" &&
        kvq_formats::lc::lc_element_str(screen.elements[i], "accessor") == "Controller.Accel")
      throttle = i;
  ASSERT_TRUE(throttle);
  const auto at = od::testing::point_hitting(screen, *throttle);
  ASSERT_TRUE(at);
  namespace kb = kvq_input::bindings;
  const std::uint16_t gas = kb::kInputActions[kb::action::C1_GAS].code;
  // The keyboard's factory rows, as the start binds them without a pad.
  od::app::controllers::default_controller_bindings(app.binding_rows, app.input, {}, 0, 0);
  ASSERT_EQ(app.input.binding_map.at(gas).index, 0x48u);  // the up arrow
  r.click(*at);
  frames(1);
  EXPECT_EQ(app.frame.rebind_capture, std::optional<std::string>("Controller.Accel"));
  key(KeyCode::KeyW);
  EXPECT_EQ(log.count({"control rebound", "row=\"Controller.Accel\"", "scancode=17"}), 1u);
  EXPECT_EQ(app.input.binding_map.at(gas), kb::key_binding(0x11));
  EXPECT_FALSE(kvq_game::layout::input::focused_controller_setup(*app.fe.fe_screen));
  frames(1);
  EXPECT_FALSE(app.frame.rebind_capture);
  // The next key is the menus' again, not another binding.
  key(KeyCode::KeyS);
  EXPECT_EQ(app.input.binding_map.at(gas), kb::key_binding(0x11));
  // The profile's record takes the binding map's rows.
  const auto record = od::app::profile::build_profile_settings(app);
  ASSERT_TRUE(record.bindings[0]);
  EXPECT_EQ(record.bindings[0]->accessor, "Controller.Accel");
  EXPECT_EQ(record.bindings[0]->binding, kb::key_binding(0x11));

  od::app::session::run_fe_playgame(app, r.loop, 0);
  ASSERT_TRUE(od::app::loop_state::race_present(app));
  frames(12);
  // Held, W is the throttle the race tick reads; the up arrow no longer is.
  const auto hold = [&](KeyCode code, bool pressed) {
    win::KeyEvent e;
    e.physical = code;
    e.pressed = pressed;
    r.send(win::ev::Keyboard{e});
    frames(2);
  };
  hold(KeyCode::KeyW, true);
  EXPECT_EQ(kvq_input::actions::gas_level(app.input), 1.0f);
  hold(KeyCode::KeyW, false);
  hold(KeyCode::ArrowUp, true);
  EXPECT_EQ(kvq_input::actions::gas_level(app.input), 0.0f);
}

TEST_F(MenuRace, TheQuitQuestionAnswersEnterAndEscape) {
  start_menus();
  r.settle();
  // Escape asks "Quit the game?"; Escape again keeps the game.
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app.fe.dialog);
  EXPECT_EQ(app.fe.dialog->message, "Quit the game?");
  key(KeyCode::Escape, win::NamedKey::Escape);
  frames(10);
  EXPECT_FALSE(r.loop.exiting());
  // Asked again, the arrows move between its buttons and Enter takes the
  // selected one: down selects the last ("no").
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app.fe.dialog && app.fe.dialog->visible);
  key(KeyCode::ArrowDown, win::NamedKey::ArrowDown);
  ASSERT_EQ(app.fe.dialog->buttons.size(), 2u);
  EXPECT_TRUE(app.fe.dialog->buttons[1].lit);
  key(KeyCode::Enter, win::NamedKey::Enter);
  frames(10);
  EXPECT_FALSE(r.loop.exiting());
  // Enter with no button selected (the pointer off the dialog) gives the
  // first answer: quit.
  r.move_to({5.0f, 5.0f});
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app.fe.dialog && app.fe.dialog->visible);
  EXPECT_FALSE(app.fe.dialog->buttons[0].lit || app.fe.dialog->buttons[1].lit);
  key(KeyCode::Enter, win::NamedKey::Enter);
  frames(2);
  EXPECT_TRUE(r.loop.exiting());
}

}  // namespace
}  // namespace race_from_menus_test
