// The application frame: its clock, held repeats, the enhancement page, the
// render thread switch, the front end's frame drawn or skipped as idle, the
// frame statistics, the main screen's idle minute, and the front end's
// picture runs' small rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fe_fixture.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "career_session_fixture.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/frame/fe_events.hpp"
#include "open_driftmoor/app/frame/statistics.hpp"
#include "open_driftmoor/app/glue/fe_seq.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/photo.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"
#include "net_session_fakes.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace app_frame_test {
namespace {

namespace frame = open_driftmoor::app::frame;
namespace idle = open_driftmoor::app::idle;
namespace fe_seq = open_driftmoor::app::glue::fe_seq;
namespace fe_events = open_driftmoor::app::fe_events;
namespace flow = open_driftmoor::app::fe_flow;
using kvq_game::enhanced::EnvSwitches;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FakePacerPlatform;
using open_driftmoor::testing::FeTree;
using open_driftmoor::testing::RecordingFeServices;

// A button drawn as a flat box, lighter under the pointer.
void write_button_template(const FeTree& tree) {
  namespace lt = kvq_testkit::layout_text;
  // The two states swap one flat rectangle for another of the same place and size, so a hover
  // changes nothing but the colour. That colour change is what the idle tests count on to make a
  // still scene differ.
  lt::TemplateText t;
  t.id = "KVQ5.GOTOBUTTON";
  t.parts = {"box"};
  t.states = {{"normal", {"box"}}, {"hover", {"hot"}}};
  t.control = {{"description", "button"}};
  t.part_defs = {{"box", "rect", {{"pos.value", "0,0"}, {"size.value", "80,40"}, {"color.value", "0xFF3060A0"}}},
                 {"hot", "rect", {{"pos.value", "0,0"}, {"size.value", "80,40"}, {"color.value", "0xFFA0C0F0"}}}};
  tree.tree.write_control("gotobutton.ctr", lt::control_template_text(t));
}

// A front end on one small screen over a headless renderer.
struct FeFrame {
  // A real screen description, the application state, a recorder for the front end's service calls
  // and a fake clock. A test drives them through run() and then reads the state directly.
  FeTree tree;
  AppState app;
  RecordingFeServices* services = nullptr;
  FakePacerPlatform platform;

  // The button template is written before the screen that names it, and the front is in place
  // before the screen opens. The start time and the last frame are both read from the fake clock,
  // so later elapsed times come from what a test advances. The button covers x 100 to 180 and y
  // 100 to 140.
  explicit FeFrame(const std::string& hook = "ID_MAINSCREEN") {
    write_button_template(tree);
    tree.screen("main", hook, {{"KVQ5.GOTOBUTTON", {{"name", "ID_BOX"}, {"pos", "100,100"}, {"callback", "X"}}}});
    services = &open_driftmoor::testing::fe_app(app, tree);
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    flow::open_fe_screen(app, "main", 0, true);
    app.fe.started = true;
    app.fe.fe_start_time = platform.now();
    app.last_frame = platform.now();
  }
  // The frame's length travels in window_loop.frame_seconds. The fake clock is not moved here, so
  // a test of the idle minute has to advance the platform itself.
  void run(float seconds, const EnvSwitches& switches = {}) {
    app.window_loop.frame_seconds = seconds;
    frame::app_frame(app, nullptr, {switches, platform});
  }
};

// ---- the clock and the held repeats ----

TEST(AppFrameClock, WholeMillisecondsClampedAndCarried) {
  struct Case {
    float seconds;
    float fraction;
    std::uint32_t whole;
    float carried;
  };
  // Each row gives the seconds, the fraction carried in, and the whole and carried milliseconds
  // expected. 0.0165 s is 16.5 ms: 16 are counted and 0.5 is kept, then 16.5 + 0.5 gives 17 with
  // nothing left. A negative or NaN length counts as no time, so the clock can't run backwards or
  // turn into NaN.
  const Case cases[] = {
      {0.4f, 0.0f, 250, 0.0f},       // clamped, the excess dropped
      {0.0165f, 0.0f, 16, 0.5f},     // the fraction carried
      {0.0165f, 0.5f, 17, 0.0f},     // and spent
      {-0.1f, 0.0f, 0, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 0.0f},
  };
  for (const auto& c : cases) {
    const auto r = frame::split_frame_ms(c.seconds, c.fraction);
    EXPECT_EQ(r.whole, c.whole) << c.seconds;
    // Compared with a tolerance because 0.0165f has no exact binary form, so the carried half is
    // slightly off.
    EXPECT_NEAR(r.fraction, c.carried, 1e-3) << c.seconds;
  }
}

TEST(AppFrameClock, FourHundredMillisecondFrameAdvancesTheClockBy250) {
  FeFrame f;
  // The screen's clock is compared as a difference, while the frame's own counters start from
  // zero. All three have to take the same clamped 250 ms, or the screen's animation would drift
  // from the front end's clock.
  const auto before = f.app.fe.fe_screen->clock_ms;
  f.run(0.4f);
  EXPECT_EQ(f.app.frame.fe_clock_ms, 250u);
  EXPECT_EQ(f.app.frame.frame_ms, 250u);
  EXPECT_EQ(f.app.fe.fe_screen->clock_ms - before, 250u);
}

TEST(AppFrameHeld, OptionHeldOver320MsStepsTwiceAndKeeps20) {
  FeFrame f;
  // The fields are the option's accessor, the step direction and the milliseconds gathered so far.
  // A repeat is due each 150 ms: the first 160 ms frame steps once and leaves 10, the second makes
  // 170, steps again and leaves 20.
  f.app.frame.held_option = frame::HeldOption{"Graphics.Detail", 1, 0};
  // Taken as a baseline, so that list rebuilds recorded before the held frames don't count. Each
  // step then adds one rebuild, which lets the page show the new value.
  const int lists = f.services->count("lists");
  // 320 ms in two frames (a single frame counts at most 250).
  f.run(0.16f);
  f.run(0.16f);
  EXPECT_EQ(f.services->count("option Graphics.Detail 1"), 2);
  EXPECT_EQ(f.services->count("lists") - lists, 2);
  ASSERT_TRUE(f.app.frame.held_option);
  EXPECT_EQ(f.app.frame.held_option->acc_ms, 20u);
  // The exact edge: 140 + 10 reaches 150, which is enough for one repeat and leaves nothing over.
  std::uint32_t acc = 140;
  EXPECT_EQ(frame::take_repeats(acc, 10), 1u);
  EXPECT_EQ(acc, 0u);
}

TEST(AppFrameEnhancements, PageLayoutNames) {
  // The page index counts from zero but the layout names count from one, and the first page
  // carries no number: index 2 becomes "enhancements3".
  EXPECT_EQ(frame::enhancement_page_layout(0), "enhancements");
  EXPECT_EQ(frame::enhancement_page_layout(2), "enhancements3");
}

TEST(AppFrameScreens, CareerFirstOpensTheTournamentOnceItsMovieLooped) {
  FeTree tree;
  tree.screen("careerfirst", "ID_CAREERFIRST", {{"KVQ5.LABEL", {{"name", "ID_L"}, {"pos", "10,10"}}}});
  tree.screen("tournament", "ID_TOURNYSCREEN", {{"KVQ5.LABEL", {{"name", "ID_T"}, {"pos", "10,10"}}}});
  AppState app;
  // The recorder that fe_app returns is dropped here, since this test reads the screen's name and
  // not the service calls.
  open_driftmoor::testing::fe_app(app, tree);
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  flow::open_fe_screen(app, "careerfirst", 0, true);
  app.fe.started = true;
  FakePacerPlatform platform;
  const auto run = [&] {
    app.window_loop.frame_seconds = 0.016f;
    frame::app_frame(app, nullptr, {EnvSwitches{}, platform});
  };
  // A movie that has not wrapped holds the screen open. It is put straight into the screen's movie
  // table, so no movie file is needed.
  app.fe.fe_screen->movies.emplace(0, kvq_game::layout::movie::FeMovie{});
  run();
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("careerfirst")) << "the intro still plays";
  // The wrapped flag stands for a movie that has played through once. The next frame sees it and
  // changes the screen, with no click or key in between.
  app.fe.fe_screen->movies.at(0).wrapped = true;
  run();
  EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("tournament"));
}

// ---- the render thread ----

// The camera choice and its pictures reach the screen every frame; before
// any click they are the screen's own.
TEST(AppFrameScreens, CameraChoiceIsHandedToTheScreenEachFrame) {
  FeFrame f;
  f.run(0.016f);
  // Pictures 0 to 3 with slot 0 chosen are the values seen while the menu state is untouched.
  EXPECT_EQ(f.app.fe.fe_screen->camera_picture_numbers, (std::array<std::int32_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(f.app.fe.fe_screen->selected_camera, 0u);
  // The choice is written to the menu state and not to the screen. The next frame has to carry it
  // over, so code that edits the screen's own copy would see its change overwritten.
  f.app.fe.menu.camera_slot = 2;
  f.app.fe.menu.camera_pictures = {5, 6, 7, 8};
  f.run(0.016f);
  EXPECT_EQ(f.app.fe.fe_screen->camera_picture_numbers, (std::array<std::int32_t, 4>{5, 6, 7, 8}));
  EXPECT_EQ(f.app.fe.fe_screen->selected_camera, 2u);
}

TEST(AppFrameRenderThread, SwitchValues) {
  struct Case {
    std::optional<std::string> value;
    bool started;
  };
  // The value is compared as trimmed text and not as a number: " 0 " counts as "0" and keeps the
  // thread off, but "00" starts it. An unset variable also leaves it off.
  const Case cases[] = {{" 0 ", false}, {"0", false}, {std::nullopt, false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const auto& c : cases) {
    FeFrame f;
    // The headless front is replaced by one over a recording core, so a render thread can be
    // started without a graphics device.
    f.app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
    kvq_platform::env::Environment::Map vars;
    if (c.value) vars.emplace("KVQ_RENDER_THREAD", *c.value);
    f.run(0.016f, EnvSwitches::from_map(vars));
    EXPECT_EQ(f.app.front->render_thread != nullptr, c.started) << c.value.value_or("(unset)");
    // The thread is stopped before the front it works on is destroyed at the end of the loop pass.
    // The call is made in the cases without a thread as well.
    kvq_renderer::stop_render_thread(*f.app.front);
  }
}

// ---- drawn or skipped ----

TEST(AppFrameIdle, StillMenuSkipsUntilSomethingChanges) {
  FeFrame f;
  // There is no earlier signature to compare with, so this frame has to be drawn. It also fills
  // the scene that the later frames are measured against.
  f.run(0.016f);
  EXPECT_FALSE(f.app.frame.last_skipped);  // the first frame stores the signature
  EXPECT_FALSE(f.app.scene_state.scene.sprites.empty());
  f.run(0.016f);
  EXPECT_TRUE(f.app.frame.last_skipped);
  f.run(0.016f);
  EXPECT_TRUE(f.app.frame.last_skipped);
  // Without a frame-rate cap a skipped frame holds the pass to 8 ms.
  ASSERT_FALSE(f.platform.sleeps.empty());
  // The hold shows up as a recorded sleep on the fake platform. Without it a skipped frame would
  // return at once and the loop would spin at full speed.
  EXPECT_EQ(f.platform.sleeps.back(), std::chrono::milliseconds(8));

  // A pointer over the button lights it: drawn once, then still again.
  const auto before = f.app.scene_state.scene.sprites;
  // The point 120,110 lies inside the button, which starts at 100,100 and is 80 by 40. The pointer
  // then stays put, so the second frame after this has the same signature again and is skipped.
  f.app.window_loop.pointer = {true, 120.0f, 110.0f};
  f.run(0.016f);
  EXPECT_FALSE(f.app.frame.last_skipped);
  EXPECT_NE(f.app.scene_state.scene.sprites, before);
  f.run(0.016f);
  EXPECT_TRUE(f.app.frame.last_skipped);
}

TEST(AppFrameIdle, NeverSkipped) {
  struct Case {
    const char* name;
    void (*change)(AppState&);
    kvq_platform::env::Environment::Map vars;
  };
  // Each case takes the still menu of the test above and changes one thing that must keep it
  // drawing: a switch, a tone that never equals itself, a fixed render size, a front end not
  // started, or a room phase installed. The room's callback does nothing; its presence is enough.
  const Case cases[] = {
      {"KVQ_FE_REDRAW_ALWAYS", [](AppState&) {}, {{"KVQ_FE_REDRAW_ALWAYS", ""}}},
      {"NaN gamma", [](AppState& a) { a.front->gamma = std::numeric_limits<float>::quiet_NaN(); }, {}},
      {"fixed render size", [](AppState& a) { a.window_loop.fixed_render_size = {{640, 480, 1.0f}}; }, {}},
      {"no front end", [](AppState& a) { a.fe.started = false; }, {}},
      {"the room", [](AppState& a) { a.scene_state.phases.fe_room = +[](AppState&) {}; }, {}},
  };
  for (const auto& c : cases) {
    FeFrame f;
    c.change(f.app);
    const auto switches = EnvSwitches::from_map(c.vars);
    // One frame would prove nothing, since a first frame is drawn anyway. The second and third are
    // the ones a still menu would skip.
    for (int i = 0; i < 3; ++i) {
      f.run(0.016f, switches);
      EXPECT_FALSE(f.app.frame.last_skipped) << c.name << " frame " << i;
    }
  }
}

TEST(AppFrameIdle, SignatureRules) {
  auto scene = kvq_renderer::scene::default_scene();
  scene.sprites.resize(3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal to itself under ==, so a clear colour compared by value would keep an otherwise
  // still menu drawing for ever.
  scene.clear_colour = {nan, 0.0, 0.0, 1.0};
  const auto sig = idle::frame_signature(scene, 1.0f, 640, 480, 1);
  // A NaN clear colour matches byte for byte; a NaN tone never does.
  EXPECT_TRUE(idle::signature_matches_scene(sig, scene, 1.0f, 640, 480, 1));
  // A stored signature can be compared with another signature or directly with a scene, and both
  // ways have to agree.
  EXPECT_TRUE(idle::signature_matches(sig, sig));
  const auto nan_tone = idle::frame_signature(scene, std::numeric_limits<float>::quiet_NaN(), 640, 480, 1);
  EXPECT_FALSE(idle::signature_matches(nan_tone, nan_tone));
  // One pixel of width is enough to call for a redraw, even though the scene itself is unchanged.
  EXPECT_FALSE(idle::signature_matches_scene(sig, scene, 1.0f, 641, 480, 1));
  auto moved = scene;
  // The last of the three sprites is moved, so a comparison that stopped before the end of the
  // list would miss it.
  moved.sprites[2].pos[0] = 0.5f;
  EXPECT_FALSE(idle::signature_matches_scene(sig, moved, 1.0f, 640, 480, 1));
  auto mirrored = scene;
  // The signature is taken from this very scene and still must not match it. Equality alone is
  // therefore not enough for a skip: a marked scene is drawn again each time.
  mirrored.mirror_view = 1;  // a race-view mark: never matches
  EXPECT_FALSE(idle::signature_matches_scene(idle::frame_signature(mirrored, 1.0f, 640, 480, 1), mirrored, 1.0f, 640,
                                             480, 1));
}

TEST(AppFrameIdle, HeadlessFrameUpdatesAndAsksNoRedraw) {
  FeFrame f;
  f.run(0.1f);
  // 0.1 s becomes 100 ms on the front end's clock, so the menus keep running even when nothing is
  // put on a screen.
  EXPECT_EQ(f.app.frame.fe_clock_ms, 100u);
  // A window with a headless front: still no redraw asked for.
  auto w = open_driftmoor::testing::give_window(f.app);
  f.run(0.1f);
  EXPECT_FALSE(w->redraw_pending());
  EXPECT_EQ(f.app.frame.fe_clock_ms, 200u);
  // With a drawing front the frame asks for the next one.
  f.app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
  f.run(0.1f);
  EXPECT_TRUE(w->redraw_pending());
}

// ---- capture names ----

TEST(AppFrameCapture, WindowShotAndAnimLogTargets) {
  // The number goes into the name as ".w7" before the extension. The flag is false at shot 0 of 2
  // and true at shot 1 of 2, so it marks the last one of the run.
  EXPECT_EQ(idle::window_shot_file_name("shots/w", 7, 0, 2), (std::pair<std::string, bool>{"shots/w.w7.png", false}));
  EXPECT_EQ(idle::window_shot_file_name("a", 70, 1, 2).second, true);
  struct Case {
    const char* value;
    idle::AnimLogTarget want;
  };
  // The text is a path, then two optional numbers that default to 10000 and 250. A leading plus is
  // accepted. When the first number can't be used, the second is ignored too: "out:x:100" keeps
  // 250 and not 100, and the 17-digit number is treated the same way.
  const Case cases[] = {
      {"out", {"out", 10000, 250}},
      {"out:5000", {"out", 5000, 250}},
      {"out:+5000:100", {"out", 5000, 100}},
      {"out:x:100", {"out", 10000, 250}},  // a bad first number: both defaults
      {"out:12345678901234567:100", {"out", 10000, 250}},
  };
  for (const auto& c : cases) EXPECT_EQ(idle::parse_anim_log_target(c.value), c.want) << c.value;
}

// ---- frame statistics ----

TEST(FrameStatistics, PercentileAndTitle) {
  // The results fit count * 99 / 100 rounded down: 50 gives 49, 200 gives 198 and 1 gives 0. The
  // index stays below the count, so it can be used on the sorted times without a further check.
  EXPECT_EQ(frame::p99_index(50), 49u);
  EXPECT_EQ(frame::p99_index(200), 198u);
  EXPECT_EQ(frame::p99_index(1), 0u);
  // The adapter text holds a middle dot of its own, which has to pass through unchanged between
  // the separators that the title adds.
  EXPECT_EQ(frame::demo_window_title(60, "gpu · vulkan", "linux", "x86_64"),
            "OpenDriftmoor \u2014 60 fps \u00b7 gpu · vulkan \u00b7 linux x86_64");
}

TEST(FrameStatistics, ReportsOncePerSecond) {
  struct Case {
    bool stats_switch;
    bool demo_window;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    AppState app;
    kvq_testkit::LogCapture log;
    kvq_platform::env::Environment::Map vars{{"KVQ_DEMO", "1"}};
    if (c.stats_switch) vars.emplace("KVQ_FRAME_STATS", "");
    const auto switches = EnvSwitches::from_map(vars);
    const auto t0 = std::chrono::steady_clock::time_point{std::chrono::seconds(100)};
    // The start of the measured second is set by hand, so the test chooses its time points and
    // doesn't wait on the real clock.
    app.frame.stats_start = t0;
    // Declared outside the condition so that the test's hold on the window lasts through both
    // calls below.
    std::shared_ptr<kvq_platform::window::FakeWindow> w;
    if (c.demo_window) w = open_driftmoor::testing::give_window(app);
    app.window_loop.frame_seconds = 2.3f;
    frame::frame_statistics(app, t0 + std::chrono::milliseconds(2300), switches);  // one long frame
    // One frame in 2.3 s is logged as fps=1 and not as the 0.43 that a plain division would give.
    EXPECT_EQ(log.count({"frame stats", "fps=1"}), 1u);
    // The frame time line depends on the KVQ_FRAME_STATS switch, while the frame rate line above
    // is logged in both cases.
    EXPECT_EQ(log.count("frame times"), c.stats_switch ? 1u : 0u);
    EXPECT_EQ(app.frame.frame_count, 0u);
    // The new second starts at the report, 2300 ms in, so only 100 ms have passed here. If the
    // start moved on by a fixed second instead, 1400 ms would have passed and a second report
    // would follow.
    frame::frame_statistics(app, t0 + std::chrono::milliseconds(2400), switches);
    EXPECT_EQ(log.count("frame stats"), 1u);  // the next second has not passed
  }
}

// ---- the main screen's idle minute ----

TEST(FeFrameEvents, IdleMinuteOnTheMainScreen) {
  FeFrame f;
  f.app.options.screenshot = "pending.png";  // silent: no audio is opened
  // 59.9 s is just short of the minute, so the activity mark must stay at zero. The 200 ms added
  // below carry the total to 60.1 s and over the edge.
  f.platform.advance(std::chrono::milliseconds(59'900));
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_EQ(f.app.frame.last_activity_128, 0);
  f.platform.advance(std::chrono::milliseconds(200));
  fe_events::fe_frame_events(f.app, f.platform);
  // A screenshot run wakes the music itself: the minute starts again.
  EXPECT_EQ(f.app.frame.last_activity_128, 60'100 * 128 / 1000);
  EXPECT_FALSE(f.app.window_loop.idle_movie_request);
}

// After a race the track stays loaded for the next one: the menus' events run again.
TEST(FeFrameEvents, IdleMinuteAfterARaceWhoseTrackStaysLoaded) {
  FeFrame f;
  f.app.options.screenshot = "pending.png";  // silent: no audio is opened
  // A track is loaded but no race is built. If the loaded track alone counted as racing, the menu
  // events would be left out and the activity mark would stay at zero.
  f.app.race.track.emplace();
  f.platform.advance(std::chrono::milliseconds(60'100));
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_EQ(f.app.frame.last_activity_128, 60'100 * 128 / 1000);
}

// The frame's network steps, counted.
class CountingNetFrame final : public open_driftmoor::app::frame::FrameServices {
 public:
  int pumps = 0, setups = 0, countdowns = 0, start_asks = 0;
  // The comma counts the call and then returns false, so the frame carries on as if the pump had
  // nothing to report.
  bool pump_session_events(AppState&) override { return ++pumps, false; }
  void join_screen_tick(AppState&) override {}
  void send_game_setup(AppState&) override { ++setups; }
  void comm_state_notice(AppState&) override {}
  void message_box_countdown(AppState&) override { ++countdowns; }
  void lobby_screen_action(AppState&) override {}
  // The answer is always yes, so a single question from the frame is enough to set network_start.
  bool take_session_start_request(AppState&) override { return ++start_asks, true; }
};

// After a network race the track stays loaded for the next one: the room is
// pumped again and the host's next start is taken.
TEST(AppFrameNetwork, RoomPumpedAndNextStartTakenAfterARaceWhoseTrackStaysLoaded) {
  FeFrame f;
  auto counting = std::make_unique<CountingNetFrame>();
  // The plain pointer is taken before ownership moves into the application, so the counters can
  // still be read. It holds for as long as the frame's services are not replaced.
  auto* net = counting.get();
  f.app.frame.services = std::move(counting);
  f.app.net_session.emplace(open_driftmoor::testing::host_session());
  f.app.race.track.emplace();
  f.run(0.016f);
  EXPECT_EQ(net->pumps, 1);
  EXPECT_EQ(net->setups, 1);
  EXPECT_EQ(net->countdowns, 1);
  // Asked once in the frame: the request is taken and not merely looked at, so a second question
  // could lose or repeat a start.
  EXPECT_EQ(net->start_asks, 1);
  EXPECT_TRUE(f.app.frame.network_start);
}

// In a race's frame the menus' network steps stand aside, but the voice is
// sent and a chat line marked with Enter goes out; the host's own line comes
// back into its race's chat.
TEST(AppFrameNetwork, ARaceFrameSendsTheVoiceAndTheMarkedChatLine) {
  class VoiceCount final : public open_driftmoor::app::frame::FrameServices {
   public:
    int pumps = 0, voices = 0;
    // The pump is overridden just to show that it isn't called. The menu steps counted in the test
    // above keep their base versions here.
    bool pump_session_events(AppState&) override { return ++pumps, false; }
    void send_voice_packets(AppState&) override { ++voices; }
  };
  FeFrame f;
  auto counting = std::make_unique<VoiceCount>();
  auto* net = counting.get();
  f.app.frame.services = std::move(counting);
  f.app.net_session.emplace(open_driftmoor::testing::host_session());
  // Unlike a track left loaded, a built race is what makes this a race's frame and shuts the
  // menus' network steps out.
  open_driftmoor::testing::build_race(f.app);
  f.app.race_chat.text = "hi";
  // The text and the flag together are the state that Enter leaves behind. The frame does the
  // sending.
  f.app.race_chat.send = true;
  f.run(0.016f);
  EXPECT_EQ(net->pumps, 0);
  EXPECT_EQ(net->voices, 1);
  // The flag is cleared with the sending. If it stayed set, the same line would go out again in
  // the next frame.
  EXPECT_FALSE(f.app.race_chat.send);
  ASSERT_EQ(f.app.net_session->chat_lines.size(), 1u);
  EXPECT_EQ(f.app.net_session->chat_lines[0].text, "hi");
  // The line needs a second frame to come round: the first puts it in the session's chat lines,
  // and this one moves it into the race's own chat. The count of one also shows that the second
  // frame didn't send it again.
  f.run(0.016f);
  ASSERT_EQ(f.app.race_chat.shown.size(), 1u);
  EXPECT_NE(f.app.race_chat.shown[0].text.find("hi"), std::string::npos);
}

TEST(FeFrameEvents, IdleMinuteWithAWindow) {
  struct RestoreFocus {
    // The switch is shared by the whole process, so its old value is kept and put back when the
    // test ends, even when an ASSERT leaves early. Other tests would otherwise inherit the last
    // value set here.
    bool was = open_driftmoor::main::NO_FOCUS.load();
    ~RestoreFocus() { open_driftmoor::main::NO_FOCUS.store(was); }
  } restore;
  struct NoDevice final : open_driftmoor::app::race_start::audio::RaceAudioLoaders {
    // Starting the output fails by design, so music may be asked for without a sound device being
    // opened.
    std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
      return std::unexpected(kvq_base::Error("no audio device"));
    }
  } no_device;
  struct Loaders {
    // The loader is installed through a plain pointer. This guard is declared after no_device and
    // so is destroyed first, which sets the pointer back to null while the object still exists.
    explicit Loaders(open_driftmoor::app::race_start::audio::RaceAudioLoaders* l) { open_driftmoor::app::audio::set_fe_audio_loaders(l); }
    ~Loaders() { open_driftmoor::app::audio::set_fe_audio_loaders(nullptr); }
  } loaders(&no_device);
  // The expectations below hold with the intro switch off, so that is checked first and not taken
  // for granted.
  ASSERT_FALSE(open_driftmoor::main::PLAY_INTRO.load());
  for (const bool unattended : {true, false}) {
    open_driftmoor::main::NO_FOCUS.store(unattended);
    FeFrame f;
    f.app.front = kvq_renderer::front::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 48);
    auto w = open_driftmoor::testing::give_window(f.app);
    f.platform.advance(std::chrono::milliseconds(60'100));
    fe_events::fe_frame_events(f.app, f.platform);
    // Unattended the menu music starts again; else the window handler is asked for the idle movie.
    EXPECT_EQ(f.app.window_loop.idle_movie_request, !unattended) << unattended;
    // With someone at the screen the mark stays at zero here, because this call only asks for the
    // movie. Unattended, it moves to 7692 and a new minute begins.
    EXPECT_EQ(f.app.frame.last_activity_128, unattended ? 60'100 * 128 / 1000 : 0) << unattended;
  }
}

TEST(FeFrameEvents, IdleMinuteOnlyOnTheMainScreen) {
  // Everything but the screen's hook is as on the main screen, and 61 s is past the minute, so the
  // hook alone keeps the idle event away.
  FeFrame f("ID_OTHER");
  f.platform.advance(std::chrono::seconds(61));
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_EQ(f.app.frame.last_activity_128, 0);
  EXPECT_FALSE(f.app.window_loop.idle_movie_request);
}

// ---- the career's notices, the era speech and the binding capture ----

// A career holding pending award records and a pending message.
class NoticeCareer final : public open_driftmoor::career_ui::ProgramCareer {
 public:
  // The two pending lists are open to the tests, which fill them and later remove records as the
  // player's reply would.
  std::vector<open_driftmoor::career_ui::PendingAward> awards;
  std::optional<open_driftmoor::career_ui::PendingCareerMessage> message;
  std::pair<bool, bool> play_mode() const override { return {}; }
  void set_play_mode(bool, bool) override {}
  void clear_current_event() override {}
  std::expected<open_driftmoor::career_ui::CareerEventLaunch, std::string> start_career_mission() override {
    return std::unexpected("none");
  }
  std::vector<std::uint16_t> tournament_list() const override { return {}; }
  void select_current_tournament(std::size_t) override {}
  std::expected<open_driftmoor::career_ui::CareerEventLaunch, std::string> check_car_for_action() override {
    return std::unexpected("none");
  }
  const open_driftmoor::career_ui::RacedGarageCar* garage_car() const override { return nullptr; }
  std::optional<open_driftmoor::career_ui::PendingCareerMessage> take_pending_message() override {
    // Taking empties the slot in the same step, so a message is handed out once.
    return std::exchange(message, std::nullopt);
  }
  std::optional<open_driftmoor::career_ui::PendingAward> first_pending_award() const override {
    if (awards.empty()) return std::nullopt;
    // This returns a copy and leaves the record in place. It will be offered again in the next
    // frame until something erases it, which is why the frame must not show a second box while one
    // is open.
    return awards.front();
  }
  std::string career_car_name(std::int16_t id) const override { return id == 7 ? "Vega" : ""; }
};

TEST(FeFrameEvents, AwardText) {
  struct Case {
    std::string_view text, car, want;
  };
  // The first %d takes the amount 500 and the second the bonus 20, while %s takes the car's name
  // wherever it stands. A missing mark is passed over without shifting the others. In the fourth
  // row the name's own %d has to survive, so the numbers can't be filled in by searching the text
  // after the name went in.
  const Case cases[] = {
      {"Won %d in the %s, bonus %d", "Vega", "Won 500 in the Vega, bonus 20"},
      {"Won %d, bonus %d", "Vega", "Won 500, bonus 20"},        // no %s
      {"No prize", "Vega", "No prize"},                          // no %d
      {"%s takes %d and %d", "A%dB", "A%dB takes 500 and 20"},  // the name is not searched
      {"Only %d", "", "Only 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(fe_events::award_text(c.text, 500, c.car, 20), c.want) << c.text;
}

TEST(FeFrameEvents, EraSpeechBank) {
  EXPECT_EQ(fe_events::era_speech_bank(2, 0), "Era-ClassictoGolden.bnk");
  EXPECT_EQ(fe_events::era_speech_bank(0, 1), "Era-ClassictoGolden.bnk");
  // With the same second argument of 2, a first argument of 1 or 2 picks a different bank, so both
  // arguments count.
  EXPECT_EQ(fe_events::era_speech_bank(1, 2), "Era-GoldentoModern.bnk");
  EXPECT_EQ(fe_events::era_speech_bank(2, 2), "Era-CEvoModecomplet.bnk");
}

// Two records: the first is shown (kind 3, its index attached); the second
// waits until that box has closed.
TEST(FeFrameEvents, TwoAwardRecordsShowOneAtATime) {
  FeFrame f("ID_TOURNYSCREEN");
  auto career = std::make_unique<NoticeCareer>();
  auto& c = *career;
  // The fields are the record's index, the amount, the bonus and the car's number. The second
  // record has no bonus, and its car number 3 has no name in this career, so the text has to cope
  // with both.
  c.awards = {{0, 500, 20, 7}, {1, 900, std::nullopt, 3}};
  f.app.career = std::move(career);
  fe_events::fe_frame_events(f.app, f.platform);
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog_action, fe_events::kAwardDialogKind);
  EXPECT_EQ(f.app.fe.dialog_argument, 0u);
  EXPECT_EQ(f.app.fe.dialog->buttons.size(), 2u);
  // The reply would clear the record; until the box closes nothing else shows.
  c.awards.erase(c.awards.begin());
  // The second record is now first in line, but the open box still belongs to record 0, so the
  // argument must not move to 1.
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_EQ(f.app.fe.dialog_argument, 0u);
  // Closing is done by the visible flag; the dialog object itself stays. The frame therefore has
  // to test the flag and not just whether a dialog exists.
  f.app.fe.dialog->visible = false;
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_EQ(f.app.fe.dialog_argument, 1u);
  EXPECT_TRUE(f.app.fe.dialog->visible);
}

TEST(FeFrameEvents, AwardsWaitOffTheTournamentScreenOutsideASeries) {
  FeFrame f("ID_OTHER");
  auto career = std::make_unique<NoticeCareer>();
  career->awards = {{0, 500, 20, 7}};
  auto& c = *career;
  f.app.career = std::move(career);
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_FALSE(f.app.fe.dialog);
  // The screen is the same as before and only the game type changes, so a series is a second way
  // for awards to be shown away from the tournament screen.
  f.app.fe.fe_game_type = 2;  // a knockout
  fe_events::fe_frame_events(f.app, f.platform);
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog_argument, 0u);
  EXPECT_FALSE(c.awards.empty());  // the record stays pending until the reply
}

TEST(FeFrameEvents, PendingCareerMessage) {
  struct Case {
    std::uint8_t kind;
    bool shown;
    std::int64_t dialog_kind;
    std::size_t buttons;
  };
  // Each row is the message's kind, whether a box appears, the dialog kind and the number of
  // buttons. Kind 0 is a plain notice with one button, kind 1 a question with two, and kind 2
  // shows nothing.
  const Case cases[] = {{0, true, 2, 1}, {1, true, 1, 2}, {2, false, -1, 0}};
  for (const auto& k : cases) {
    FeFrame f("ID_OTHER");
    auto career = std::make_unique<NoticeCareer>();
    career->message = open_driftmoor::career_ui::PendingCareerMessage{804, k.kind};
    auto& c = *career;
    f.app.career = std::move(career);
    fe_events::fe_frame_events(f.app, f.platform);
    // A message that shows no box is removed as well. If it stayed, it would be taken up again in
    // each later frame.
    EXPECT_FALSE(c.message) << int{k.kind};  // taken in every case
    ASSERT_EQ(f.app.fe.dialog.has_value(), k.shown) << int{k.kind};
    if (!k.shown) continue;
    EXPECT_EQ(f.app.fe.dialog_action, k.dialog_kind);
    EXPECT_EQ(f.app.fe.dialog->buttons.size(), k.buttons);
  }
}

// The program's career on the menus: a tournament event the session refuses
// leaves its notice, the next frame shows it, and nothing else changes; the
// forfeit question's yes gives the other run up and starts the event again.
struct MenuCareer {
  // The fixture's state is moved into the session at the end of the constructor, so tests change
  // the session and leave f.s alone.
  open_driftmoor::testing::CareerSessionFixture f;
  std::shared_ptr<open_driftmoor::career_ui::CareerSession> session;
  MenuCareer() {
    namespace kf = kvq_formats::career;
    f.add_track(5, "alps");
    kf::CarDbEntry car;
    car.car_id = 1;
    car.name = "Roadster";
    car.variant_key = "sim";
    // The wide span of years keeps the car from being turned down for its age, which leaves the
    // refusals to the cases that set them up.
    car.first_year = 1950;
    car.last_year = 2100;
    f.s.catalogues.cars = {car};
    // Two tournaments are needed: the first in the catalogue, number 10, is the one to be entered,
    // and number 11 exists so that it can be left part-way. Both take car 1 and run on track 5,
    // which was added above.
    for (const std::uint16_t id : {10, 11}) {
      kf::TournamentRecord t;
      t.word_0 = id;
      t.word_232 = 700;  // the entry fee
      t.eligible_cars = {1};
      kf::TournamentEvent e;
      e.word_0 = 5;
      e.word_2 = 1;
      // With two events, a career that holds one result is part-way through the tournament.
      t.events = {e, e};
      f.s.catalogues.tournaments.push_back(t);
    }
    kvq_game::career::record::OwnedCar owned;
    owned.car_id = 1;
    f.s.career.garage = {owned};
    // Well above the 700 entry fee, so an unchanged career can enter and each refusal comes from
    // the one thing its case alters.
    f.s.career.money = 11000;
    session = std::make_shared<open_driftmoor::career_ui::CareerSession>(std::move(f.s));
  }
  std::filesystem::path save_file() const { return session->save_dir / "8DRIVER.sav"; }
};

TEST(FeFrameEvents, CareerRefusalsAreShownAndChangeNothing) {
  struct Case {
    const char* name;
    void (*set)(open_driftmoor::career_ui::CareerSession&);
    std::uint32_t notice;
    std::size_t buttons;
  };
  // Each row breaks one condition and names the notice and its buttons. Money of 5 is below the
  // fee of 700; one result out of two leaves tournament 11 unfinished; a tournament that takes car
  // 2 finds only car 1 in the garage. Just the unfinished one is a question, so it has two
  // buttons.
  const Case cases[] = {
      {"entry fee above the money", [](auto& s) { s.career.money = 5; }, 857, 1},
      {"another tournament part-way", [](auto& s) { s.career.tournaments[11].events.resize(1); }, 858, 2},
      {"a car the tournament does not take", [](auto& s) { s.catalogues.tournaments[0].eligible_cars = {2}; }, 813,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuCareer m;
    c.set(*m.session);
    // Copied after the case has made its change, so the comparison below sees what the refused
    // start did and not the setup.
    const auto before = m.session->career;
    FeFrame f("ID_TOURNYSCREEN");
    f.app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(m.session);
    EXPECT_FALSE(open_driftmoor::career_ui::start_tournament_event(*m.session, 0));
    EXPECT_EQ(f.app.career->pending_dialog(), std::optional<std::uint32_t>(c.notice));
    fe_events::fe_frame_events(f.app, f.platform);
    ASSERT_TRUE(f.app.fe.dialog);
    EXPECT_EQ(f.app.fe.dialog->buttons.size(), c.buttons);
    // The frame takes the notice when it shows it, so the same refusal doesn't open a second box.
    EXPECT_EQ(f.app.career->pending_dialog(), std::nullopt);
    EXPECT_EQ(m.session->career, before);
    EXPECT_FALSE(m.session->pending_event);
    // A refusal must not write the career to disk either. The test below shows that a successful
    // start does.
    EXPECT_FALSE(std::filesystem::exists(m.save_file()));
  }
}

TEST(FeFrameEvents, ForfeitQuestionAnsweredYesStartsTheEvent) {
  MenuCareer m;
  m.session->career.tournaments[11].events.resize(1);
  FeFrame f("ID_TOURNYSCREEN");
  f.app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(m.session);
  EXPECT_FALSE(open_driftmoor::career_ui::start_tournament_event(*m.session, 0));
  fe_events::fe_frame_events(f.app, f.platform);
  ASSERT_TRUE(f.app.fe.dialog);
  // No: the run part-way stays, nothing starts.
  f.app.fe.dialog_result = {false, f.app.fe.dialog_action, 0};
  // The answer is put into dialog_result together with the open dialog's action, and run_fe_action
  // acts on it as it would after a real click.
  flow::run_fe_action(f.app, nullptr);
  EXPECT_EQ(m.session->career.tournaments[11].events.size(), 1u);
  EXPECT_EQ(std::count(f.services->calls.begin(), f.services->calls.end(), "career event"), 0);
  // Yes: the other run is given up and the menus start the event.
  f.app.fe.dialog_result = {true, f.app.fe.dialog_action, 0};
  flow::run_fe_action(f.app, nullptr);
  EXPECT_TRUE(m.session->career.tournaments[11].events.empty());
  // The recorder only notes that the menus asked for the event; it starts nothing. That is why the
  // test makes the start itself just below.
  EXPECT_EQ(std::count(f.services->calls.begin(), f.services->calls.end(), "career event"), 1);
  const auto launch = open_driftmoor::career_ui::start_tournament_event(*m.session, 0);
  ASSERT_TRUE(launch);
  // The fee is taken once, leaving 10300. The refused attempt at the top of the test cost nothing.
  EXPECT_EQ(m.session->career.money, 11000 - 700);
  EXPECT_TRUE(std::filesystem::exists(m.save_file()));
}

TEST(FeFrameEvents, RebindingOnAScreenWithoutInputsIsDropped) {
  FeFrame f;
  // The main screen holds just a button, so no row could ever show or finish this wait. Dropping
  // it keeps a later button press from changing a binding unseen.
  f.app.frame.rebind_capture = "Controller.Accel";
  fe_events::fe_frame_events(f.app, f.platform);
  EXPECT_FALSE(f.app.frame.rebind_capture);
}

// A binding row waiting for input takes the first pad button that changed
// since the wait began: bound to the row's action, the row let go.
TEST(FeFrameEvents, APadButtonRebindsTheWaitingRow) {
  FeTree tree;
  write_button_template(tree);
  tree.screen("controls", "ID_CONTROLS",
              {{"KVQ5.CONTROLLERSETUP", {{"accessor", "Controller.Accel"}, {"pos", "100,100"}}}});
  AppState app;
  FakePacerPlatform platform;
  open_driftmoor::testing::fe_app(app, tree);
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  flow::open_fe_screen(app, "controls", 0, true);
  ASSERT_TRUE(app.fe.fe_screen);
  auto& s = *app.fe.fe_screen;
  // The screen marks its active inputs by element index, so the row is looked up by its id and no
  // fixed position is assumed.
  std::optional<std::uint64_t> row;
  for (std::uint64_t i = 0; i < s.elements.size(); ++i)
    if (s.elements[i].id == "KVQ5.CONTROLLERSETUP") row = i;
  ASSERT_TRUE(row);
  // A waiting row is recorded in two places, the screen's active inputs and the frame's capture
  // name. Both are set here and both have to be cleared once the binding is made.
  s.active_inputs.insert(*row);
  app.frame.rebind_capture = "Controller.Accel";
  app.pads.emplace();
  app.pads->snapshots.assign(2, {});
  // The first call stores how the buttons stand and binds nothing. Without that baseline, a button
  // already held when the wait began would be taken as the answer.
  fe_events::fe_frame_events(app, platform);  // the wait's baseline
  EXPECT_TRUE(app.frame.rebind_capture);
  // Button 3 on the second pad, so the binding has to carry the pad's number as well as the
  // button's.
  app.pads->snapshots[1].buttons[3] = 1;
  kvq_testkit::LogCapture log;
  fe_events::fe_frame_events(app, platform);
  namespace kb = kvq_input::bindings;
  EXPECT_EQ(app.input.binding_map.at(kb::kInputActions[kb::action::C1_GAS].code), kb::button_binding(1, 3));
  EXPECT_EQ(log.count({"control rebound", "row=\"Controller.Accel\"", "device=1", "index=3"}), 1u);
  EXPECT_FALSE(app.frame.rebind_capture);
  EXPECT_FALSE(app.fe.fe_screen->active_inputs.contains(*row));
}

// ---- the screenshot run's scripted pointer ----

TEST(FeSequence, DragLogsTheListEntryUnderTheEndPoint) {
  FeTree tree;
  tree.screen("lists", "ID_LISTS",
              {{"KVQ5.ListBox", {{"name", "ID_LIST"}, {"accessor", "Test.List"}, {"pos", "250,150"}, {"width", "200"}}}});
  AppState app;
  open_driftmoor::testing::fe_app(app, tree);
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  flow::open_fe_screen(app, "lists", 0, true);
  ASSERT_TRUE(app.fe.fe_screen);
  std::vector<kvq_game::layout::records::ListRow> rows(10, kvq_game::layout::records::TextRow{"row"});
  kvq_game::layout::lists::build_list_rows(*app.fe.fe_screen, 1, std::move(rows), std::nullopt);
  kvq_platform::window::ScriptedEventSource source;
  kvq_platform::window::ActiveLoop loop(source);
  kvq_testkit::LogCapture log;
  // Three entries split at semicolons: a drag, a click and one that can't be read and is passed
  // over. The drag ends at y 200, 50 units below the list's top, and 50 / 14 rounds down to row 3.
  // It starts at x 100, left of the list, so nothing is picked up and dragging is "none".
  fe_seq::apply_clicks(app, loop, "100,200>300,200; 320,240; bad");
  // Rows of 14 units from y 150: the end point is on row 3.
  EXPECT_EQ(log.count({"KVQ_FE_CLICKS drag", "dest=\"Test.List:3\"", "dragging=\"none\""}), 1u);
  EXPECT_EQ(log.count("KVQ_FE_CLICKS click"), 1u);
  // The pointer stays where the last readable entry put it; the bad one doesn't reset it.
  EXPECT_EQ(app.window_loop.pointer.x, 320.0f);
}

// ---- the picture runs' rules ----

TEST(FeSequence, SwitchesAndNames) {
  // A readable zero is kept as zero, while an unset or unreadable value falls back to 120, so "no
  // warm-up" has to be asked for outright.
  EXPECT_EQ(fe_seq::warmup_steps("0"), 0u);
  EXPECT_EQ(fe_seq::warmup_steps(std::nullopt), 120u);
  EXPECT_EQ(fe_seq::warmup_steps("x"), 120u);
  EXPECT_EQ(fe_seq::sequence_frames("+3"), 3u);
  // A negative count is not accepted and gives the default of 60, while the plus sign above is
  // allowed.
  EXPECT_EQ(fe_seq::sequence_frames("-3"), 60u);
  EXPECT_EQ(fe_seq::sequence_file_name("seq", 2), "seq/f0002.png");
  // Entries are trimmed, and one without a frame number is dropped without spoiling the rest. The
  // split is at the first colon, so "move:10,20" keeps its own.
  EXPECT_EQ(fe_seq::parse_sequence_script("0:move:10,20; 2:down;bad; 3:up"),
            (std::vector<fe_seq::SeqEntry>{{0, "move:10,20"}, {2, "down"}, {3, "up"}}));
  // The race index counts from zero and the variable's number from one.
  EXPECT_EQ(fe_seq::session_keys_variable(1), "KVQ_SESSION_FE_KEYS_2");
}

TEST(FeSequence, NextSessionRace) {
  struct Case {
    std::optional<std::string> keys;
    std::vector<std::string> calls;
  };
  // With the variable unset the race starts directly. Once it is set, its steps run in place of
  // that start: they are split at commas and trimmed, and the blank between two commas is left
  // out.
  const Case cases[] = {
      {std::nullopt, {"start race"}},
      {"", {}},
      {" A , ,PLAYGAME", {"step A", "step PLAYGAME"}},
  };
  for (const auto& c : cases) {
    FeFrame f;
    // Opening the screen may already have recorded calls, so the list is emptied to leave just
    // those of the step under test.
    f.services->calls.clear();
    f.app.session_race = 1;
    kvq_platform::env::Environment::Map vars;
    if (c.keys) vars.emplace("KVQ_SESSION_FE_KEYS_2", *c.keys);
    fe_seq::next_session_race(f.app, 3, nullptr, kvq_platform::env::Environment::from_map(vars));
    EXPECT_EQ(f.services->calls, c.calls) << c.keys.value_or("(unset)");
    // The game type 3 passed in is stored just when the race starts directly. With scripted keys
    // it stays 0, since the steps themselves lead to the race.
    EXPECT_EQ(f.app.fe.fe_game_type, c.keys ? 0 : 3);
  }
}

}  // namespace
}  // namespace app_frame_test

// ---- photo mode's controls ----

namespace photo_controls_test {
namespace {

namespace photo = open_driftmoor::app::photo;
using K = kvq_platform::keys::KeyCode;

TEST(PhotoControls, KeyAxes) {
  EXPECT_EQ(photo::keys_input({}, true), photo::PhotoInput{});
  // W and S cancel each other, so forward is 0. E and PageUp both mean up, and together they still
  // give 1 and not 2.
  const auto both = photo::keys_input({K::KeyW, K::KeyS, K::KeyE, K::PageUp}, false);
  EXPECT_EQ(both.forward, 0.0f);
  EXPECT_EQ(both.up, 1.0f);  // a key pair counts once
  // The second argument says whether depth of field is on. The digit keys move the focus or the
  // aperture only then.
  EXPECT_EQ(photo::keys_input({K::Digit2}, false).focus_step, 0.0f);
  EXPECT_EQ(photo::keys_input({K::Digit2}, true).focus_step, 1.0f);
  EXPECT_EQ(photo::keys_input({K::Digit3, K::Digit4}, true).aperture_step, 0.0f);
  EXPECT_EQ(photo::keys_input({K::ShiftRight}, true).fast, 1);
}

TEST(PhotoControls, FocusAndApertureLimits) {
  struct Case {
    std::set<K> keys;
    float focus, aperture;
    float want_focus, want_aperture;
  };
  // The focus starts at its lower limit of 0.3 and its upper limit of 700 with a key that pushes
  // further out, and has to stay there. In the last row the two aperture keys cancel, so 5.6 is
  // unchanged.
  const Case cases[] = {
      {{K::Digit1}, 0.3f, 5.6f, 0.3f, 5.6f},
      {{K::Digit2}, 700.0f, 5.6f, 700.0f, 5.6f},
      {{K::Digit3, K::Digit4}, 10.0f, 5.6f, 10.0f, 5.6f},
  };
  for (const auto& c : cases) {
    photo::PhotoControls pc;
    pc.focus_distance = c.focus;
    pc.aperture = c.aperture;
    photo::step_depth_of_field(pc, photo::keys_input(c.keys, true), 0.5f);
    EXPECT_FLOAT_EQ(pc.focus_distance, c.want_focus);
    EXPECT_FLOAT_EQ(pc.aperture, c.want_aperture);
  }
  // One second of Digit2 in ten 0.1 s frames: e^0.9.
  photo::PhotoControls pc;
  // Each 0.1 s step multiplies the distance by e^0.09, so ten of them give e^0.9, about 2.46, and
  // the default 10 becomes about 24.6. Because the steps multiply, one second of holding gives the
  // same result at any frame rate.
  for (int i = 0; i < 10; ++i) photo::step_depth_of_field(pc, photo::keys_input({K::Digit2}, true), 0.1f);
  EXPECT_NEAR(pc.focus_distance / 10.0f, std::exp(0.9f), 1e-3);
}

TEST(PhotoControls, PadButtonsActOncePerPress) {
  photo::PhotoControls pc;
  kvq_input::gamepad::state::PadState pad;
  pad.a = 1;  // take still, held over many frames
  pad.x = 1;  // F, without depth of field: nothing
  int stills = 0;
  for (int i = 0; i < 5; ++i) {
    // The input and the exit flag start fresh each frame, so what is remembered about the held
    // button must live in the controls object, which is kept across the loop.
    photo::PhotoInput in;
    bool exit = false;
    photo::apply_pad(pc, in, pad, exit);
    // The request is read and cleared, as a frame that takes the picture would do. A button that
    // acted on each held frame would set it again and give 5 stills where 1 is expected.
    stills += std::exchange(pc.still_request, false) ? 1 : 0;
  }
  EXPECT_EQ(stills, 1);
  EXPECT_FALSE(pc.f_flag);
}

}  // namespace
}  // namespace photo_controls_test
