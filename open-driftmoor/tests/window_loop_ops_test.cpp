// The loop's dispatch and exit, the restart and key scripts, the quit save,
// the force-feedback settings, the window and render size and the small
// application operations.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kvq_base/panic.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"
#include "kvq_physics/random.hpp"
#include "open_driftmoor/app.hpp"
#include "open_driftmoor/app/force_feedback.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/window_size.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/main.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace window_loop_ops_test {

using namespace std::chrono_literals;
namespace win = kvq_platform::window;
namespace loopctl = open_driftmoor::loopctl;
namespace restart = open_driftmoor::app::race_start::restart;
using open_driftmoor::app::state::AppState;

// Switches the global NO_FOCUS flag off for one scope and puts the earlier value back on
// destruction. The flag outlives a test, so a body that stores its own values, as the quit-save
// cases do, would otherwise pass them on to the tests that run after it.
struct NoFocusOff {
  bool was = open_driftmoor::main::NO_FOCUS.exchange(false);
  ~NoFocusOff() { open_driftmoor::main::NO_FOCUS.store(was); }
};

// The returned services hold plain pointers. The audio output is static so that it outlives every
// copy of the struct; the platform belongs to the caller and has to live as long as the services
// are used.
loopctl::LoopServices headless_services(open_driftmoor::testing::FakePacerPlatform& platform) {
  static open_driftmoor::testing::NoAudioOutput no_audio;
  loopctl::LoopServices s;
  s.fe_audio = &no_audio;
  s.make_front = [](const std::shared_ptr<win::Window>& w)
      -> std::expected<kvq_renderer::front::RendererFront, kvq_base::Error> {
    // The front takes its size from the window, so a test that gives the window another size gets
    // a matching front without further setup.
    const auto size = w->inner_size();
    return kvq_renderer::front::new_headless_front(size.width, size.height);
  };
  s.pacer = &platform;
  return s;
}

// Hands the app a front end that records its calls and returns a reference for the test to read
// them. The app owns the object, so the reference ends with the app or when another front end is
// put in its place.
open_driftmoor::testing::RecordingFrontEnd& recording_front_end(AppState& app) {
  auto fe = std::make_unique<open_driftmoor::testing::RecordingFrontEnd>();
  // The reference has to be taken before the move, because the unique pointer is null afterwards
  // while the object stays where it was.
  auto& ref = *fe;
  app.services.front_end = std::move(fe);
  return ref;
}

TEST(LoopDispatch, TwoResumesStartOnceAndMouseDeltasSumPerFrame) {
  AppState app;
  open_driftmoor::testing::FakePacerPlatform platform;
  auto services = headless_services(platform);
  win::ScriptedEventSource source;
  win::ActiveLoop loop(source);
  loopctl::dispatch_app_event(app, loop, win::Resumed{}, services);
  // A second resume must not open a second window: the count below stays at one.
  loopctl::dispatch_app_event(app, loop, win::Resumed{}, services);
  ASSERT_EQ(source.windows.size(), 1u);
  EXPECT_EQ(source.windows[0]->attributes.title, "OpenDriftmoor");
  EXPECT_EQ(source.windows[0]->attributes.inner_size, (win::Size{1280, 800}));
  // The empty state has no track: the launch's error ends the loop.
  EXPECT_TRUE(loop.exiting());

  // The two movements add up per axis: 1.5 + 0.5 = 2.0 and -2.0 + 1.0 = -1.0. No frame runs
  // between them, so nothing has used up the sum yet.
  loopctl::dispatch_app_event(app, loop, win::RawMotion{1.5, -2.0}, services);
  loopctl::dispatch_app_event(app, loop, win::RawMotion{0.5, 1.0}, services);
  EXPECT_EQ(app.window_loop.mouse_motion, (std::pair{2.0f, -1.0f}));
}

TEST(LoopDispatch, AStartWithAFrontEndSetUpBringsTheFrontEndUp) {
  NoFocusOff focus;
  kvq_testkit::LogCapture log;
  AppState app;
  // The flag, a race setup and a screen name together make the start go to the front end instead
  // of launching a race, which would end with an error here as the state has no track.
  app.prepared.front_end_start = true;
  app.race_setup.emplace();
  app.fe_start_screen = "gamesetup";
  open_driftmoor::testing::FakePacerPlatform platform;
  auto loop = win::EventLoop::with_source(std::make_unique<win::ScriptedEventSource>());
  auto result = loopctl::run_event_loop(loop, app, headless_services(platform));
  // No data: the start screen is missing and the front end runs without it.
  ASSERT_TRUE(result);
  EXPECT_EQ(log.count("the front end is not built yet"), 0u);
  // The missing layout is logged exactly once and is not fatal: the run still returns a value and
  // the front end counts as started.
  EXPECT_EQ(log.count({"ERROR open_driftmoor::app::session: layout unavailable", "name=\"gamesetup\""}), 1u);
  EXPECT_TRUE(app.fe.started);
}

TEST(LoopDispatch, StartWindowAttributesAndTheHeadlessPanic) {
  // The second argument stands for a window that must not take the focus, so true gives activate =
  // false. The third, left out here, defaults to not staying on top.
  const auto a = loopctl::start_window_attributes("640x360", true);
  EXPECT_EQ(a.inner_size, (win::Size{640, 360}));
  EXPECT_FALSE(a.activate);
  // A text that is not a width and height falls back to 1280 x 800 and raises no error.
  EXPECT_EQ(loopctl::start_window_attributes("wide", false).inner_size, (win::Size{1280, 800}));
  EXPECT_TRUE(loopctl::start_window_attributes(std::nullopt, false).activate);
  EXPECT_FALSE(a.always_on_top);
  EXPECT_TRUE(loopctl::start_window_attributes(std::nullopt, false, true).always_on_top);
  ASSERT_TRUE(a.icon);
  EXPECT_EQ(a.icon->width, 256u);
  EXPECT_EQ(a.icon->height, 256u);
  // Four bytes for each pixel: 256 x 256 x 4 = 262144.
  EXPECT_EQ(a.icon->pixels.size(), 256u * 256u * 4u);
  EXPECT_THROW((void)loopctl::open_window(nullptr, {}), kvq_base::Panic);
}

// The snapshot of the front end stands for the save. It is taken when the front end is up, no race
// is loaded, no next race is requested and NO_FOCUS is off.
TEST(LoopExit, QuitSavesFromTheFrontEndOnlyAndOnce) {
  NoFocusOff focus;
  struct Case {
    bool race, front_end, next_race, no_focus;
    int saves;
  };
  // The first row meets every condition and saves once. Each later row changes a single value of
  // it, so a failure points at the condition that broke.
  for (const Case c : {Case{false, true, false, false, 1}, Case{true, true, false, false, 0},
                       Case{false, false, false, false, 0}, Case{false, true, true, false, 0},
                       Case{false, true, false, true, 0}}) {
    AppState app;
    auto& fe = recording_front_end(app);
    app.race_setup.emplace();
    if (c.race) open_driftmoor::testing::build_race(app, {.opponents = 0});
    auto hooks = std::make_unique<open_driftmoor::testing::CountingHooks>();
    // Set before the hooks are moved into the app, as the local pointer can't be used after that.
    hooks->front_end = c.front_end;
    app.window_loop.hooks = std::move(hooks);
    if (c.next_race) app.window_loop.next_race_request = 1;
    // Stored anew for each case, since the flag is global and would otherwise keep the value of
    // the row before.
    open_driftmoor::main::NO_FOCUS.store(c.no_focus);
    loopctl::exit_sequence(app);
    loopctl::exit_sequence(app);  // quit twice: one save
    EXPECT_EQ(std::count(fe.calls.begin(), fe.calls.end(), "snapshot"), c.saves)
        << c.race << c.front_end << c.next_race << c.no_focus;
  }
}

TEST(LoopExit, WaitsForAPendingWriter) {
  AppState app;
  std::atomic<bool> written{false};
  // The writer sets its flag only after 20 ms, so an exit that did not wait would return while it
  // is still false. The lambda refers to a local that is destroyed before the app, so the thread
  // has to be finished by the time the exit returns.
  app.window_loop.pending_writers.emplace_back([&] {
    std::this_thread::sleep_for(20ms);
    written = true;
  });
  loopctl::exit_sequence(app);
  EXPECT_TRUE(written);
  EXPECT_TRUE(app.window_loop.pending_writers.empty());
}

TEST(Restart, ChangesNothingWithoutFrontAndWindowAndCountsEachAttempt) {
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  app.race.race_tick = 100;
  // Without a front and a window the restart returns before it touches the race: the tick stays at
  // 100 and the offset at 0.
  restart::restart_race(app, nullptr);
  EXPECT_EQ(app.race.race_tick, 100u);
  EXPECT_EQ(app.race.race_clock_offset, 0.0);

  // With both: each attempt's ticks join the clock offset (the launch here
  // fails on the fixture's missing files and gives both back).
  app.front = kvq_renderer::front::new_headless_front(4, 4);
  open_driftmoor::testing::give_window(app);
  // The offset grows by the ticks driven in each attempt, 100 and then 50, which makes 150, while
  // the tick goes back to 0 even though the launch fails. The second round needs the front and
  // window again, hence the assertion inside the loop.
  for (std::uint64_t ticks : {100u, 50u}) {
    app.race.race_tick = ticks;
    restart::restart_race(app, nullptr);
    EXPECT_EQ(app.race.race_tick, 0u);
    ASSERT_TRUE(app.front && app.window);
  }
  EXPECT_EQ(app.race.race_clock_offset, 150.0);
  EXPECT_TRUE(app.race.recorder);
}

TEST(Restart, NextRaceKeyScripts) {
  AppState app;
  using Env = kvq_platform::env::Environment;
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_HUD_KEYS", "1:horn"}});
  // The first call already reads the key with the suffix 2, which goes before the shared script.
  // The entry without a tick is dropped and the ones around it are kept.
  const Env env = Env::from_map({{"KVQ_HUD_KEYS_2", "3:P,junk,5:P"}});
  restart::reload_race_key_script(app, env, switches);
  ASSERT_EQ(app.race.scripted_actions.size(), 2u);
  EXPECT_EQ(app.race.scripted_actions[0].tick, 3u);
  EXPECT_EQ(app.race.scripted_actions[1].tick, 5u);
  restart::reload_race_key_script(app, env, switches);  // race 3: the shared script
  ASSERT_EQ(app.race.scripted_actions.size(), 1u);
  EXPECT_EQ(app.race.scripted_actions[0].tick, 1u);
  // Each call replaces the list instead of adding to it, so with neither script set the race is
  // left with no actions.
  restart::reload_race_key_script(app, env, kvq_game::enhanced::EnvSwitches::from_map({}));
  EXPECT_TRUE(app.race.scripted_actions.empty());
  EXPECT_EQ(app.window_loop.race_counter, 3u);
}

// Opens the app's pads on a fake backend. The backend is declared before the app and is therefore
// destroyed after it, so the pads never outlive what they were opened on.
struct PadRig {
  kvq_testkit::FakePadBackend fake;
  AppState app;
  explicit PadRig(std::vector<kvq_testkit::FakePad> pads) {
    fake.pads = std::move(pads);
    app.pads.emplace(kvq_input::gamepad::open_gamepads(fake, [] { return kvq_input::Instant{}; }));
    // Forgets the calls made while opening, so that the counts in the tests cover only what the
    // settings code sends.
    fake.calls.clear();
  }
};

kvq_testkit::FakePad rumble_pad(kvq_platform::pads::JoystickId id) {
  kvq_testkit::FakePad p;
  p.id = id;
  p.rumble = true;
  return p;
}

// A joystick that is no gamepad, with haptic bits for the wheel effects and the gain. The settings
// choose it over a rumble pad that stands before it in the list.
kvq_testkit::FakePad wheel(kvq_platform::pads::JoystickId id) {
  kvq_testkit::FakePad p;
  p.id = id;
  p.type = kvq_platform::pads::kJoystickTypeWheel;
  p.is_gamepad = false;
  p.haptic = true;
  p.haptic_features = kvq_platform::pads::kHapticWheelEffects | kvq_platform::pads::kHapticGain;
  p.name = "Wheel";
  return p;
}

TEST(ForceFeedbackSettings, WheelArmedAtTheTotalVolumeElseRumbleOrOff) {
  namespace ff = open_driftmoor::app::force_feedback;
  {
    kvq_testkit::LogCapture log;
    AppState app;  // no pad library
    // Even without a pad library a state is stored, with armed false, and the log shows the
    // default of 50 for all five levels.
    ff::apply_ff_settings(app);
    EXPECT_EQ(log.count({"force feedback: off — no joystick support",
                         "levels=\"FfLevels { total: 50, road: 50, engine: 50, collision: 50, grip: 50 }\""}),
              1u);
    ASSERT_TRUE(app.window_loop.ff);
    EXPECT_FALSE(app.window_loop.ff->armed);
  }
  struct Case {
    std::optional<std::uint32_t> total;
    int gain;
  };
  // The total volume becomes the gain, limited to 100: 150 gives 100, no value gives 50, and 20
  // stays 20.
  for (const Case c : {Case{150, 100}, Case{{}, 50}, Case{20, 20}}) {
    kvq_testkit::LogCapture log;
    PadRig rig({rumble_pad(1), wheel(2)});
    auto& fe = recording_front_end(rig.app);
    if (c.total) fe.levels["FF.TotalVolume"] = *c.total;
    ff::apply_ff_settings(rig.app);
    ff::apply_ff_settings(rig.app);  // twice: the same state, the motors stopped both times
    EXPECT_EQ(rig.fake.count("set_haptic_gain " + std::to_string(c.gain)), 2u);
    EXPECT_EQ(rig.fake.count("stop_haptic_effects"), 2u);
    EXPECT_TRUE(rig.app.pads->wheel_ff_active);
    EXPECT_EQ(rig.app.window_loop.ff, (open_driftmoor::app::loop_state::FfSettingsState{0, 0, 1, true, 0, true}));
    EXPECT_EQ(log.count("force feedback: armed — SDL haptic effects"), 2u);
    EXPECT_EQ(log.count("SDL rumble"), 0u);
  }
  {
    kvq_testkit::LogCapture log;
    PadRig rig({kvq_testkit::FakePad{}, rumble_pad(3)});
    // A running motor is stopped; a second call sends the stop again.
    rig.app.pads->rumble.steady_strong = 0.5f;
    // Sets the motor running first, so that there is something to stop. Both stops go to pad 3, as
    // the pad before it has no rumble.
    kvq_input::ff::update_rumble(rig.app.pads->rumble, *rig.app.pads->pad_layer, kvq_input::Instant{}, true);
    ff::apply_ff_settings(rig.app);
    ff::apply_ff_settings(rig.app);
    EXPECT_EQ(rig.fake.count("rumble_gamepad 3 0 0 0"), 2u);
    EXPECT_EQ(rig.app.pads->rumble.steady_strong, 0.0f);
    EXPECT_TRUE(rig.app.window_loop.ff->armed);
    EXPECT_EQ(log.count("force feedback: armed — SDL rumble (strong / weak motor)"), 2u);
  }
  {
    kvq_testkit::LogCapture log;
    // The library is there but lists no pad, which has its own log text, apart from the one for no
    // joystick support.
    PadRig rig({});
    ff::apply_ff_settings(rig.app);
    EXPECT_FALSE(rig.app.window_loop.ff->armed);
    EXPECT_EQ(log.count("force feedback: off — SDL rumble (strong / weak motor), no device"), 1u);
  }
}

TEST(WindowSize, RenderSizeAndScale) {
  namespace ws = open_driftmoor::app::window_size;
  using R = ws::RenderSize;
  AppState app;
  app.window_loop.remembered_scale = 0.5f;
  // Without a front the size is 640 x 480, and the remembered 0.5 does not come through as the
  // scale.
  EXPECT_EQ(ws::render_size_and_scale(app), (R{640, 480, 1.0f}));
  // A width of 0 is raised to 1, so the render size never has an empty side here.
  app.front = kvq_renderer::front::new_headless_front(0, 720);
  EXPECT_EQ(ws::render_size_and_scale(app), (R{1, 720, 1.0f}));
  auto window = open_driftmoor::testing::give_window(app);
  // A window scale below 1 is raised to 1, while a larger one is used as it is.
  for (const auto& [scale, want] : {std::pair{0.75, 1.0f}, std::pair{1.5, 1.5f}}) {
    window->scale = scale;
    EXPECT_FLOAT_EQ(ws::render_size_and_scale(app).scale, want);
  }
  // A fixed size wins over both the front's 1 x 720 and the window's scale of 1.5.
  app.window_loop.fixed_render_size = open_driftmoor::app::loop_state::FixedRenderSize{320, 200, 2.0f};
  EXPECT_EQ(ws::render_size_and_scale(app), (R{320, 200, 2.0f}));
}

TEST(WindowSize, TwoLaunchesSaveTheClientSizeOnceAndTheEndRestoresIt) {
  namespace ws = open_driftmoor::app::window_size;
  AppState app;
  auto window = open_driftmoor::testing::give_window(app, {1280, 800});
  ws::apply_race_window_size(app);  // off: nothing
  EXPECT_TRUE(window->size_requests.empty());
  ws::choose_race_window_size(app, 800, 600);
  ws::apply_race_window_size(app);
  ws::choose_race_window_size(app, 1024, 768);
  // The second launch must keep the size saved by the first. The last request is therefore 1280 x
  // 800, the size before both launches, and not 800 x 600.
  ws::apply_race_window_size(app);
  ws::restore_window_size_after_race(app);
  EXPECT_EQ(window->size_requests, (std::vector<win::Size>{{800, 600}, {1024, 768}, {1280, 800}}));
  ws::restore_window_size_after_race(app);  // nothing saved any more
  EXPECT_EQ(window->size_requests.size(), 3u);
}

TEST(SmallOperations, TextsListsAndDraws) {
  namespace app = open_driftmoor::app;
  EXPECT_EQ(app::keep_if_enh_prefix("ENHX"), "ENHX");
  // The prefix alone is not enough, something has to follow it, and the case must match.
  EXPECT_EQ(app::keep_if_enh_prefix("ENH"), std::nullopt);
  EXPECT_EQ(app::keep_if_enh_prefix("enhx"), std::nullopt);
  EXPECT_EQ(app::keep_if_enh_prefix(std::nullopt), std::nullopt);
  EXPECT_EQ(app::resolution_text(std::tuple{800u, 600u, 16u}), "800 x 600 x 16");
  EXPECT_EQ(app::resolution_text(std::nullopt), "");

  using Ids = std::vector<std::uint16_t>;
  EXPECT_EQ(app::test_part_ids("3,17", {9}), (Ids{3, 17}));
  EXPECT_EQ(app::test_part_ids(std::nullopt, {9}), (Ids{9}));
  // Blank entries, text, 70000 and -1 are skipped, as they are no 16-bit ids. Spaces around a
  // number are trimmed, and 65535 is the largest value that fits.
  EXPECT_EQ(app::test_part_ids("4,, ,x,70000,-1, 65535 ", {9}), (Ids{4, 65535}));

  std::string name = "AB";
  EXPECT_FALSE(app::type_text_into_name_box("", name));
  EXPECT_EQ(name, "AB");
  // The result tells whether the name changed, so one refused character among accepted ones still
  // gives true. The two escaped bytes are a single UTF-8 character and are added together.
  EXPECT_TRUE(app::type_text_into_name_box("c\xC3\xA9:", name));  // the colon is refused
  EXPECT_EQ(name, "ABc\xC3\xA9");
  // A byte that is not valid UTF-8 and a question mark are both refused, so nothing is added and
  // the result is false.
  EXPECT_FALSE(app::type_text_into_name_box("\xFF?", name));

  EXPECT_EQ(app::flagged_names({{"a", true}, {"b", false}, {"c", true}}), (std::vector<std::string>{"a", "c"}));

  // The shuffle draws the music's own generator, never the race's.
  kvq_audio::music::player::MusicRandom a(7), b(7);
  // The race's generator is global state, so a draw from it here would shift the numbers the race
  // gets afterwards.
  const auto race_before = kvq_physics::random::random_state();
  const auto draw = app::playlist_random(a);
  EXPECT_EQ(kvq_physics::random::random_state(), race_before);
  EXPECT_NE(draw, b.next_value());  // the wall clock is added
}

}  // namespace window_loop_ops_test
