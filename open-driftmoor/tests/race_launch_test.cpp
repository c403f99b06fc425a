// The launch sequence on a recording core with recording stand-ins, the
// hand-off and the headless run.

#include <cstdio>
#include <fstream>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "kvq_physics/random.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/world/car_model/gpu_ids.hpp"
#include "open_driftmoor/app/headless.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_start/handoff.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/app/race_start/loads.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace race_launch_test {

using open_driftmoor::app::state::AppState;
namespace rs = open_driftmoor::app::race_start;
using kvq_game::enhanced::EnvSwitches;
using kvq_renderer::front::RendererFront;

// Records each phase call; the loading steps as "step N".
struct RecordingLaunch : rs::launch_services::LaunchServices {
  // Shared by the overrides below, in call order. A test compares the whole list to prove an
  // order, or counts one word to prove that a phase was skipped.
  std::vector<std::string> calls;
  EnvSwitches env;
  // Fixed, so that a launch time can be checked exactly: the first test expects 1000 back in
  // app.race.launch_time.
  std::int64_t now = 1000;
  bool front_home_at_frame = false;
  // Starts false and is also expected to be false, so on its own it can't show that step 10 ran.
  // The full call list in the same test does that.
  bool front_home_at_step_10 = false;
  std::uint32_t frame_width = 99;
  // The answer load_hud_art gives to the launch. With false the launch goes on but leaves out
  // build_hud_track_map.
  bool hud = true;
  bool map_backwards = false;

  std::int64_t clock_seconds() const override { return now; }
  // Hands out a reference to the member, so a test can replace env between two launches and the
  // next launch sees the new switches.
  const EnvSwitches& switches() const override { return env; }
  void show_loading_step(AppState& app, RendererFront&, std::uint32_t step) override {
    calls.push_back("step " + std::to_string(step));
    // Looks at the slot in the state, not at the front passed in. While the launch still holds the
    // front itself, the slot is empty even though drawing works.
    if (step == 10) front_home_at_step_10 = app.front.has_value();
  }
  open_driftmoor::app::race_audio::RaceAudioComponents load_race_audio(AppState&) override {
    calls.push_back("audio");
    return {};
  }
  void build_sky(AppState&, RendererFront&) override { calls.push_back("sky"); }
  void build_race_stages(AppState&, RendererFront&) override { calls.push_back("stages"); }
  void place_cars(AppState&) override { calls.push_back("place"); }
  void load_race_visuals(AppState&, RendererFront&) override { calls.push_back("visuals"); }
  void end_of_launch(AppState&) override { calls.push_back("end"); }
  void network_barrier(AppState&, RendererFront&) override { calls.push_back("barrier"); }
  bool load_hud_art(AppState&, RendererFront&, bool, bool) override {
    calls.push_back("hud");
    return hud;
  }
  void build_hud_track_map(AppState&, const kvq_game::race::RaceTrack& track) override {
    calls.push_back("map");
    // Copies the flag out of the track the launch passed, which shows whether the map was built
    // from the reversed track or the forward one.
    map_backwards = track.backwards;
  }
  void render_frame(AppState& app, RendererFront& front) override {
    calls.push_back("frame");
    // Compares addresses, not just presence: the front being drawn on must be the very object in
    // app.front, and the window must be back in the state as well. A frame drawn on a local front
    // would leave this false.
    front_home_at_frame = app.front.has_value() && &*app.front == &front && app.window != nullptr;
    frame_width = front.surface_width;
  }
  // Leaves the loop context untouched, so a launch with these services asks for no end of the
  // loop. EndingLaunch overrides this to ask for one.
  void after_first_frame(AppState&, rs::launch::LoopContext&) override { calls.push_back("after"); }
};

// Owns the folder with the demo data. Declare it before the states made from it, as they keep its
// path as their game data root and a launch may still read from there.
struct DemoLaunch {
  kvq_testkit::TempDir dir;
  DemoLaunch() { kvq_testkit::demo::write_demo_data(dir.path()); }

  // Builds a new state on each call by loading the track and the car from disk, so a test may
  // spoil one state without touching the next. The load results are dereferenced unchecked, which
  // relies on the constructor having written the demo data first.
  AppState app() const {
    AppState a;
    a.game_data_root = dir.path();
    const kvq_assets::GameDataRoot root{dir.path()};
    a.prepared.track = *kvq_assets::track::load_track(root, kvq_testkit::demo::kDemoTrack);
    a.prepared.car.emplace();
    a.prepared.car->files = *kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), kvq_testkit::demo::kDemoCar);
    // The settings must name the same track and car as the prepared data above, since a launch is
    // given both.
    a.race.settings.track = kvq_testkit::demo::kDemoTrack;
    a.race.settings.car = kvq_testkit::demo::kDemoCar;
    a.race.settings.sim_name = kvq_testkit::demo::kDemoCar;
    // The seed arrives as text. Without a recorded race the launch turns it into the number 1234
    // in settings.seed, which several tests expect.
    a.fe_text["rand_seed"] = "1234";
    return a;
  }
};

// Makes a front on a recording core. The pointer written to core doesn't own anything: the core
// belongs to the front, so use it only while that front, or the one it was moved into, is alive.
RendererFront recorded_front(kvq_testkit::RecordingCore** core = nullptr) {
  auto c = std::make_unique<kvq_testkit::RecordingCore>();
  // Taken before the move below, after which c is null.
  if (core) *core = c.get();
  return kvq_renderer::front::front_with_core(std::move(c), 64, 64);
}

// Any non-null pointer will do as a window here, because the tests only check whether the slot is
// filled and whether it holds the same pointer.
std::shared_ptr<void> a_window() { return std::make_shared<int>(1); }

// Keeps the loading steps and drops the other phases, so that a test can check the steps without
// fixing what runs between them.
std::vector<std::string> steps_of(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "step 4"
    // passes, "stages" does not.
    if (c.rfind("step ", 0) == 0) out.push_back(c);
  }
  return out;
}

TEST(RaceLaunch, PhasesAndStepsInOrderWithTheFrontBackBeforeTheFirstFrame) {
  DemoLaunch demo;
  AppState app = demo.app();
  // Set before the launch, because the reversed track is chosen while the launch runs.
  app.race.settings.race.backwards = true;
  RecordingLaunch services;
  rs::launch::LoopContext loop;
  kvq_testkit::RecordingCore* core = nullptr;
  kvq_testkit::LogCapture log;
  auto r = rs::launch::launch_race(app, recorded_front(&core), a_window(), loop, services);
  ASSERT_TRUE(r) << r.error();
  const std::vector<std::string> expected{
      "step 0", "step 1", "step 2", "step 3", "step 4", "step 5", "hud",   "map",    "step 6", "audio", "sky",
      "step 7", "step 8", "stages", "place",  "step 9", "visuals", "end", "step 10", "frame", "after"};
  // Compares the complete list, so an extra, missing or moved phase fails. "barrier" is not in it,
  // as this race has no network session.
  EXPECT_EQ(services.calls, expected);
  EXPECT_TRUE(services.front_home_at_frame);
  // Together with the check above this pins the moment of the hand-back: after step 10 has been
  // shown and before the first frame is drawn.
  EXPECT_FALSE(services.front_home_at_step_10);
  EXPECT_TRUE(services.map_backwards);  // a backwards race: the reversed copy
  EXPECT_TRUE(app.race.track_world);
  EXPECT_TRUE(app.race.player_model);
  EXPECT_EQ(app.race.settings.seed, 1234u);
  EXPECT_EQ(app.race.launch_time, 1000u);
  EXPECT_EQ(log.count({"racecfg", "race settings"}), 1u);
  EXPECT_EQ(log.count("car placed"), 1u);
  // The pipeline warm-up command waits in the queue of a front with a core.
  bool warmup = false;
  // The warm-up may still be queued or may already have been passed to the core, depending on
  // whether something flushed the front. Both places are searched, so the check doesn't depend on
  // when the flush happens.
  for (const auto& c : app.front->commands) warmup = warmup || kvq_renderer::front::command_kind(c) == 11;
  for (const auto& c : core->executed) warmup = warmup || kvq_renderer::front::command_kind(c.command) == 11;
  EXPECT_TRUE(warmup);
}

// A relaunch that ends in a fatal error (a scripted run's, after the first
// frame) ends the loop, as a first launch's does; an exit request alone too.
TEST(RaceLaunch, ARestartEndsTheLoopOnItsLaunchsFatalErrorOrExitRequest) {
  struct EndingLaunch : RecordingLaunch {
    bool fatal = false;
    void after_first_frame(AppState&, rs::launch::LoopContext& loop) override {
      // Sets exactly one of the two signals in each round, so that each is shown to end the loop
      // without help from the other.
      if (fatal) loop.fatal = kvq_base::Error("write png");
      else loop.exit_requested = true;
    }
  };
  DemoLaunch demo;
  for (const bool fatal : {true, false}) {
    AppState app = demo.app();
    // A restart gets no front or window as arguments. It finds them in the state, so both slots
    // must be filled first.
    app.front = recorded_front();
    app.window = a_window();
    auto services = std::make_unique<EndingLaunch>();
    // Must come before the move below, which leaves the local pointer null.
    services->fatal = fatal;
    app.window_loop.launch_services = std::move(services);
    kvq_platform::window::ScriptedEventSource source;
    kvq_platform::window::ActiveLoop loop(source);
    rs::restart::restart_race(app, &loop);
    EXPECT_TRUE(loop.exiting()) << "fatal=" << fatal;
    // Holds in the fatal round too: the error comes after the first frame, when the world is
    // already built, unlike the failures during loading further down, which leave no world.
    EXPECT_TRUE(app.race.track_world) << "fatal=" << fatal;
  }
}

TEST(RaceLaunch, StepsInRisingOrderWithoutAHudAndWithoutASession) {
  // Without a HUD the map is not built; the steps are the same.
  DemoLaunch demo;
  AppState app = demo.app();
  RecordingLaunch services;
  services.hud = false;
  rs::launch::LoopContext loop;
  ASSERT_TRUE(rs::launch::launch_race(app, recorded_front(), a_window(), loop, services));
  std::vector<std::string> steps;
  for (int i = 0; i <= 10; ++i) steps.push_back("step " + std::to_string(i));
  EXPECT_EQ(steps_of(services.calls), steps);
  EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "map"), 0);
  // The services could record a barrier, so a count of zero shows that the launch didn't ask for
  // one without a session.
  EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "barrier"), 0);
}

TEST(RaceLaunch, RelaunchKeepsHudAndCosmeticState) {
  DemoLaunch demo;
  AppState app = demo.app();
  RecordingLaunch services;
  // The cosmetic state starts from this time value plus a constant: 5 + 0xF22D0E56 = 0xF22D0E5B.
  // Changing the time between launches therefore shows whether the state was seeded anew.
  services.env = EnvSwitches::from_map({{"KVQ_FE_TIME", "5"}});
  rs::launch::LoopContext loop;
  ASSERT_TRUE(rs::launch::launch_race(app, recorded_front(), a_window(), loop, services));
  const auto cosmetic = app.race.cosmetic_random;
  EXPECT_EQ(cosmetic[0], 5u + 0xF22D0E56u);
  EXPECT_FALSE(services.map_backwards);
  // Differs from the 1 that a fresh launch sets, so that keeping the value and resetting it can be
  // told apart.
  app.race.hud_display.map_mode = 3;
  app.race.hud_display.counter = 9;

  // A relaunch: the keep flag is read and cleared; a fresh one reads both anew.
  services.env = EnvSwitches::from_map({{"KVQ_FE_TIME", "6"}});
  // Holds for one launch only. The launch clears it, which is why the third launch below starts
  // afresh without the test touching the flag.
  app.race.settings.keep = true;
  auto front = std::move(*app.front);
  // Moving out of an optional leaves it engaged with a moved-from front, so the slot has to be
  // emptied by hand.
  app.front.reset();
  ASSERT_TRUE(rs::launch::launch_race(app, std::move(front), a_window(), loop, services));
  EXPECT_FALSE(app.race.settings.keep);
  // The clock switch now says 6, so a new seeding would give 0xF22D0E5C in the first entry.
  // Equality with the saved copy shows that none took place.
  EXPECT_EQ(app.race.cosmetic_random, cosmetic);
  EXPECT_EQ(app.race.hud_display.map_mode, 3);

  front = std::move(*app.front);
  app.front.reset();
  ASSERT_TRUE(rs::launch::launch_race(app, std::move(front), a_window(), loop, services));
  // With the flag cleared the time 6 is read at last, and the map mode below goes back from 3 to
  // 1.
  EXPECT_EQ(app.race.cosmetic_random[0], 6u + 0xF22D0E56u);
  EXPECT_EQ(app.race.hud_display.map_mode, 1);
}

TEST(RaceLaunch, TheLastRacesOrderIsEmptiedAlsoOnARelaunch) {
  DemoLaunch demo;
  AppState app = demo.app();
  RecordingLaunch services;
  rs::launch::LoopContext loop;
  for (const bool keep : {false, true}) {
    // Filled again in each round, since the launch before has emptied it. The two lists are
    // inverses of each other: 2 stands first in one, and entry 2 of the other is 0.
    app.race.race_order = {{2, 0, 1}, {1, 2, 0}};
    app.race.settings.keep = keep;
    // The first round has no front yet and makes one. The second takes back the front that the
    // first launch left in the state.
    auto front = app.front ? std::move(*app.front) : recorded_front();
    app.front.reset();
    ASSERT_TRUE(rs::launch::launch_race(app, std::move(front), a_window(), loop, services));
    EXPECT_TRUE(app.race.race_order.order.empty()) << keep;
    EXPECT_TRUE(app.race.race_order.place.empty()) << keep;
  }
}

TEST(RaceLaunch, PlaybackKeepsTheRecordedSeedAndHeaderButTraces) {
  DemoLaunch demo;
  AppState app = demo.app();
  app.race.recorder.emplace();
  app.race.recorder->state = kvq_game::replay::StreamState::Playing;
  // Marker bytes and a matching write position. A launch that began a new recording would zero
  // them, as the next test shows, so finding them unchanged proves the stream was left alone.
  app.race.recorder->bytes.assign(16, 7);
  app.race.recorder->write_pos = 16;
  app.race.header.emplace();
  app.race.header->driver_name = "Recorded";
  app.race.header->game_type = 4;
  app.race.header->track = "from the replay";
  // Two other values compete with this one: the "1234" in the demo state's text and the 5 in the
  // switches below. While a replay is playing, neither may replace the 77, or the race would not
  // repeat as recorded.
  app.race.settings.seed = 77;
  RecordingLaunch services;
  services.env = EnvSwitches::from_map({{"KVQ_TRAFFIC_SEED", "5"}});
  rs::launch::LoopContext loop;
  kvq_testkit::LogCapture log;
  ASSERT_TRUE(rs::launch::launch_race(app, recorded_front(), a_window(), loop, services));
  EXPECT_EQ(app.race.settings.seed, 77u);
  EXPECT_EQ(app.race.header->track, "from the replay");
  // The test never filled in the header's seed, so the launch has copied it from the settings
  // while leaving the recorded track name as it was.
  EXPECT_EQ(app.race.header->seed, 77u);
  EXPECT_EQ(app.race.driver_name, "Recorded");
  // Playback keeps the loaded stream.
  EXPECT_EQ(app.race.recorder->write_pos, 16u);
  EXPECT_EQ(app.race.recorder->bytes[0], 7);
  // The 4 comes from the game type of the recorded header set above.
  EXPECT_EQ(log.count({"racecfg", "block_game_type=Some(4)"}), 1u);
  EXPECT_EQ(log.count({"playback: .DRIVERNAME resolved", "from_snapshot=true"}), 1u);
}

TEST(RaceLaunch, SameSettingsAndSeedGiveTheSameSeedGeneratorAndHeader) {
  DemoLaunch demo;
  // Seed, generator state and header of each run. Comparing the tuples at the end checks all three
  // at once.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, rs::header::RaceHeader>> runs;
  for (int i = 0; i < 2; ++i) {
    AppState app = demo.app();
    app.race.recorder.emplace();
    // Leaves the recorder as a finished race would: old bytes, a full buffer, a position inside a
    // block. As the state is not Playing, the launch must reset all of it and start recording.
    app.race.recorder->bytes.assign(32, 9);
    app.race.recorder->write_pos = 32;
    app.race.recorder->tick_in_block = 5;
    app.race.recorder->state = kvq_game::replay::StreamState::Full;
    RecordingLaunch services;
    rs::launch::LoopContext loop;
    kvq_testkit::LogCapture log;
    ASSERT_TRUE(rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(8, 8), a_window(), loop, services));
    // The demo tree on a headless front: the scene and the car are built, the
    // trace names the resolved seed, and the demo track's RMth lists a night code.
    EXPECT_TRUE(app.race.track_world);
    EXPECT_TRUE(app.race.player_model);
    EXPECT_EQ(log.count({"racecfg", "seed=1234"}), 1u);
    // The trace must agree with the flag in both directions: one line if the track counts as a
    // night track, none otherwise.
    EXPECT_EQ(log.count({"night track", "track=\"alps\""}), app.race.night_track ? 1u : 0u);
    EXPECT_EQ(app.race.night_track, rs::loads::is_night_track(app.prepared.track));
    EXPECT_EQ(app.race.recorder->write_pos, 0u);
    EXPECT_EQ(app.race.recorder->bytes[0], 0);
    EXPECT_EQ(app.race.recorder->tick_in_block, 0u);
    EXPECT_EQ(app.race.recorder->state, kvq_game::replay::StreamState::Recording);
    // The generator state is read through a free function and not from app, so it has to be taken
    // before the next round's launch seeds it again. The header is copied because app ends with
    // this round.
    runs.emplace_back(app.race.settings.seed, kvq_physics::random::random_state(), *app.race.header);
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Works out the expected state independently: 1234 % 500 = 234, so the generator is stepped 234
  // times from its start state.
  EXPECT_EQ(std::get<1>(runs[0]), 0u + [] {
    std::uint32_t s = kvq_physics::random::kStartState;
    for (int i = 0; i < 1234 % 500; ++i) s = kvq_physics::random::step_random(s).state;
    return s;
  }());
}

// A race launched after another frees the cars of the first on the core:
// every mesh and texture the first player car named (the twins' holds
// apart, none here), or each race of a long session would keep its cars.
TEST(RaceLaunch, ANextLaunchFreesTheRaceBeforesCars) {
  DemoLaunch demo;
  AppState app = demo.app();
  kvq_testkit::RecordingCore* core = nullptr;
  app.front = recorded_front(&core);
  RecordingLaunch services;
  rs::launch::LoopContext loop;
  ASSERT_TRUE(rs::launch::launch_race(app, std::move(*app.front), a_window(), loop, services));
  ASSERT_TRUE(app.race.player_model);
  // Collected now, because the second launch replaces player_model and the ids of the first car
  // could no longer be read from it.
  const auto first = kvq_game::world::car_model::gpu_ids::car_model_ids(*app.race.player_model, true);
  // With empty lists the loops at the end would check nothing and pass, so the test stops here
  // instead.
  ASSERT_FALSE(first.meshes.empty());
  ASSERT_FALSE(first.textures.empty());
  // Pushes the first launch's commands through to the core, so that they fall before the mark
  // taken on the next line and aren't counted for the second launch.
  kvq_renderer::front::flush_to_core(*app.front);
  const std::size_t before = core->executed.size();
  ASSERT_TRUE(rs::launch::launch_race(app, std::move(*app.front), a_window(), loop, services));
  // Frees may still wait in the front's queue. Without this flush they would be missing from
  // core->executed.
  kvq_renderer::front::flush_to_core(*app.front);
  std::set<kvq_renderer::front::MeshId> freed_meshes;
  std::set<kvq_renderer::front::TextureId> freed_textures;
  for (std::size_t i = before; i < core->executed.size(); ++i) {
    const auto& c = core->executed[i].command;
    // Each command is a variant; get_if gives null for the other kinds, so only frees are
    // collected.
    if (const auto* m = std::get_if<kvq_renderer::front::FreeMesh>(&c)) freed_meshes.insert(m->mesh);
    if (const auto* t = std::get_if<kvq_renderer::front::FreeTexture>(&c)) freed_textures.insert(t->texture);
  }
  for (const auto m : first.meshes) EXPECT_TRUE(freed_meshes.contains(m)) << "mesh " << m;
  for (const auto t : first.textures) EXPECT_TRUE(freed_textures.contains(t)) << "texture " << t;
  // The new car holds its own.
  for (const auto m : kvq_game::world::car_model::gpu_ids::car_model_ids(*app.race.player_model, true).meshes)
    EXPECT_EQ(kvq_renderer::front::mesh_holders(*app.front, m), 1u) << "mesh " << m;
}

TEST(RaceLaunch, EachFatalFailureGivesBackFrontWindowAndSetUp) {
  DemoLaunch demo;
  struct Case {
    const char* word;
    // Damages a fresh state in one way, so that the launch fails at the stage named by word.
    void (*spoil)(AppState&);
  };
  const Case cases[] = {
      {"track textures: ",
       [](AppState& a) {
         // Both lines are needed: the first marks the textures in memory as gone, the second makes
         // the folder to read them from unusable.
         a.prepared.track.textures_released = true;
         a.prepared.track.dir = "/nonexistent-track-folder";
       }},
      {"track: ", [](AppState& a) { a.prepared.track.crp_bytes.resize(64); }},
      {"car: ", [](AppState& a) { a.prepared.car->files = kvq_assets::car::CarFiles{}; }},
  };
  for (const auto& c : cases) {
    AppState app = demo.app();
    c.spoil(app);
    // Only the parked slot is filled. After the failure the set-up must have moved to race_setup,
    // leaving the parked slot empty, so that there is a screen to go back to.
    app.parked_race_setup.emplace();
    RecordingLaunch services;
    rs::launch::LoopContext loop;
    kvq_testkit::LogCapture log;
    auto window = a_window();
    auto r = rs::launch::launch_race(app, recorded_front(), window, loop, services);
    ASSERT_FALSE(r) << c.word;
    // Checks the start of the message, which keeps the cases apart: "track textures: " does not
    // begin with "track: ".
    EXPECT_EQ(r.error().rfind(c.word, 0), 0u) << r.error();
    EXPECT_EQ(log.count({"ERROR", "race launch failed", c.word}), 1u) << c.word;
    EXPECT_TRUE(app.front) << c.word;
    EXPECT_EQ(app.window, window) << c.word;
    EXPECT_TRUE(app.race_setup) << c.word;
    EXPECT_FALSE(app.parked_race_setup) << c.word;
    // No half-built race may remain: world and car are both absent, even in the car case, which
    // fails after the track has passed.
    EXPECT_FALSE(app.race.track_world) << c.word;
    EXPECT_FALSE(app.race.player_model) << c.word;
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "frame"), 0) << c.word;
  }
}

TEST(RaceLaunchHandoff, BothSlotsAreCheckedFirst) {
  DemoLaunch demo;
  struct Case {
    const char* what;
    bool front, window;
  };
  const Case cases[] = {{"both", true, true}, {"front only", true, false}, {"window only", false, true}, {"none", false, false}};
  for (const auto& c : cases) {
    // Runs each combination of slots through both ways in: park_and_launch, which puts the set-up
    // aside first, and launch_with_renderer, which does not.
    for (const bool park : {true, false}) {
      AppState app = demo.app();
      if (c.front) app.front = kvq_renderer::front::new_headless_front(4, 4);
      if (c.window) app.window = a_window();
      app.race_setup.emplace();
      app.fe.fe_screen_name = "quickrace";
      // A marker: a launch that goes ahead sets it to 0, while a refused one must leave the 50 in
      // place.
      app.race.race_tick = 50;
      RecordingLaunch services;
      rs::launch::LoopContext loop;
      kvq_testkit::LogCapture log;
      const bool both = c.front && c.window;
      if (park) {
        EXPECT_EQ(rs::handoff::park_and_launch(app, 4, loop, services), both) << c.what;
        // Parking turns down a missing slot by returning false, without the error line that
        // launch_with_renderer writes below.
        EXPECT_EQ(log.count("race launch without a renderer / window"), 0u) << c.what;
        EXPECT_EQ(app.parked_race_setup.has_value(), both) << c.what;
        // The set-up is in exactly one of the two slots, parked if the launch went ahead and live
        // if not. Screen name and game type also change only when both slots were filled.
        EXPECT_EQ(app.race_setup.has_value(), !both) << c.what;
        EXPECT_EQ(app.fe.fe_screen_name.has_value(), !both) << c.what;
        EXPECT_EQ(app.race.settings.game_type == std::optional<std::uint8_t>(4), both) << c.what;
      } else {
        const auto r = rs::handoff::launch_with_renderer(app, loop, services);
        EXPECT_EQ(r.has_value(), both) << c.what;
        EXPECT_EQ(log.count({"ERROR", "race launch without a renderer / window"}), both ? 0u : 1u) << c.what;
        // This way in doesn't park, so the live set-up stays whatever the outcome.
        EXPECT_TRUE(app.race_setup) << c.what;
      }
      // Nothing is lost: a missing slot leaves the other where it was.
      EXPECT_EQ(app.front.has_value(), c.front) << c.what;
      EXPECT_EQ(app.window != nullptr, c.window) << c.what;
      EXPECT_EQ(app.race.race_tick, both ? 0u : 50u) << c.what;
      EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "frame"), both ? 1 : 0) << c.what;
    }
  }
  // Parking without a live set-up empties the parked slot.
  AppState app = demo.app();
  app.front = kvq_renderer::front::new_headless_front(4, 4);
  app.window = a_window();
  // A leftover from earlier. If it survived, a later return from the race would bring back a
  // set-up that doesn't belong to it.
  app.parked_race_setup.emplace();
  rs::launch::LoopContext loop;
  RecordingLaunch services;
  EXPECT_TRUE(rs::handoff::park_and_launch(app, 0, loop, services));
  EXPECT_FALSE(app.parked_race_setup);
}

TEST(RaceLaunchHeadless, ShotSizeAndARunWithoutSetUpReturns) {
  namespace hl = open_driftmoor::app::headless;
  EXPECT_EQ(hl::shot_size("640x480"), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
  // A size needs two plain numbers around a lower-case x: a missing half, a minus sign, a capital
  // X and empty text are each refused.
  for (const char* bad : {"12x", "x12", "12", "12x-3", "12X12", ""}) EXPECT_FALSE(hl::shot_size(bad)) << bad;
  EXPECT_FALSE(hl::shot_size(std::nullopt));

  DemoLaunch demo;
  AppState app = demo.app();
  app.prepared.track.crp_bytes.resize(64);  // the launch fails, and without a set-up the run returns
  RecordingLaunch services;
  hl::run_headless_race(app, false, std::nullopt, services);
  // Even after the failed launch the front that the run made for itself is in the state.
  EXPECT_TRUE(app.front);
  EXPECT_TRUE(app.front->headless);
}

TEST(RaceLaunch, SeatPictureFromDashHud) {
  kvq_testkit::TempDir dir;
  EXPECT_FALSE(rs::launch::seat_picture(dir.path()));
  std::filesystem::create_directories(dir.path() / "GameData" / "DASHHUD");
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before seat_picture reads them.
  std::ofstream(dir.path() / "GameData" / "DASHHUD" / "Pic16.FSH") << "SHPI";
  // The four bytes come back as they are; a picture this short is not rejected here.
  EXPECT_EQ(rs::launch::seat_picture(dir.path()), (std::vector<std::uint8_t>{'S', 'H', 'P', 'I'}));
}

// Set by the parent test and read by the child, so its presence tells a child process from an
// ordinary run of the tests.
constexpr const char* kHeadlessChild = "KVQ_TEST_HEADLESS_CHILD";

// The child's launch: "demo" launches the demo tree, "broken" fails with "track".
TEST(RaceLaunchHeadlessChild, Runs) {
  const auto mode = kvq_platform::env::var_bytes(kHeadlessChild);
  // In an ordinary run the variable is unset and the test steps aside, as a headless run with a
  // report may end the whole process.
  if (!mode) GTEST_SKIP() << "run by the parent test";
  DemoLaunch demo;
  AppState app = demo.app();
  if (*mode == "broken") app.prepared.track.crp_bytes.resize(64);
  struct Printing : RecordingLaunch {
    // Uses the real environment instead of the empty member, so that what the parent sets for the
    // child takes effect.
    const EnvSwitches& switches() const override { return kvq_game::enhanced::ensure_env_switches(); }
    void render_frame(AppState&, RendererFront& front) override {
      std::printf("frame %ux%u\n", front.surface_width, front.surface_height);
      // The run is expected to end the process without returning here. Flushing at once gets the
      // line to the parent however the process ends.
      std::fflush(stdout);
    }
  } services;
  const auto out = kvq_platform::env::var_bytes("KVQ_TEST_HEADLESS_OUT");
  open_driftmoor::app::headless::run_headless_race(app, true, out, services);
  // Reached only if the run comes back. The parent checks that this word is absent from the
  // output.
  std::printf("returned\n");
}

TEST(RaceLaunchHeadless, NotRunReportEndToEnd) {
  kvq_testkit::TempDir dir;
  const auto report = (dir.path() / "report.json").string();
  // Its parent folder is never created, so opening the file for writing fails.
  const auto unwritable = (dir.path() / "missing" / "report.json").string();
  struct Case {
    const char* what;
    const char* mode;
    std::optional<std::string> out;
    std::optional<std::string> shot;
    const char* reason;
    // The frame line to look for in the child's output, or null where the case makes no claim
    // about one.
    const char* frame;
  };
  const Case cases[] = {
      {"a race without its report", "demo", report, "320x200", "the race did not run to a report", "frame 320x200"},
      {"a malformed KVQ_SHOT_SIZE: no size", "demo", report, "12x", "the race did not run to a report", "frame 0x0"},
      {"a launch failure", "broken", report, std::nullopt, "track: ", nullptr},
      {"a report that cannot be created", "demo", unwritable, std::nullopt, "the race did not run to a report",
       nullptr},
  };
  for (const auto& c : cases) {
    // The cases share one report path. Without the removal, a case that wrote nothing could pass
    // on the report of the case before.
    std::filesystem::remove(report);
    kvq_testkit::EnvChanges env{{kHeadlessChild, c.mode}, {"KVQ_SHOT_SIZE", c.shot}};
    if (c.out) env["KVQ_TEST_HEADLESS_OUT"] = *c.out;
    // Starts the test program again with a filter for the child test alone, since a run that ends
    // its process can't be checked from inside that process.
    const auto child = kvq_testkit::run_child(KVQ_TESTS_PATH, {"--gtest_filter=RaceLaunchHeadlessChild.Runs"}, env);
    // All cases end with the same code, 3. The reason on the error output is what tells a failed
    // launch from a race that gave no report.
    EXPECT_EQ(child.exit_code, 3) << c.what << ": " << child.err;
    EXPECT_NE(child.err.find(c.reason), std::string::npos) << c.what << ": " << child.err;
    EXPECT_EQ(child.out.find("returned"), std::string::npos) << c.what;
    if (c.frame) {
      EXPECT_NE(child.out.find(c.frame), std::string::npos) << c.what << ": " << child.out;
    }
    // Skipped for the path that can't be created, where there is no file to read and the error
    // output alone carries the reason.
    if (c.out == report) {
      std::ifstream in(report);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
  }
}

TEST(RaceLaunch, AHeadlessLaunchInstallsTheRaceSoundWithoutAnOutput) {
  // The same numbers are drawn with or without sound, so a silent run gets the race's service too.
  DemoLaunch demo;
  AppState app = demo.app();
  rs::launch::LoopContext loop;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(8, 8), nullptr, loop,
                                   rs::launch_services::null_launch_services());
  ASSERT_TRUE(r) << r.error();
  // The state holds the service through a base type, so the cast both proves which kind was
  // installed and gives access to has_audio_output.
  auto* sound = dynamic_cast<open_driftmoor::app::race_audio::AudioRaceSound*>(app.services.sound.get());
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->has_audio_output());
}

// The loading services with each step noted before it is drawn.
struct NotedLoading : rs::launch_services::LoadingLaunchServices {
  std::vector<std::uint32_t> steps;
  void show_loading_step(AppState& app, RendererFront& front, std::uint32_t step) override {
    steps.push_back(step);
    // The qualified name calls the base version directly; an unqualified call would come back to
    // this override without end.
    LoadingLaunchServices::show_loading_step(app, front, step);
  }
};

TEST(RaceLaunch, TheLoadingServicesShowEveryStepOverTheDemoArt) {
  DemoLaunch demo;
  AppState app = demo.app();
  NotedLoading services;
  rs::launch::LoopContext loop;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 48), nullptr, loop, services);
  ASSERT_TRUE(r) << r.error();
  // Eleven places, filled by iota with 0 to 10, one for each loading step.
  std::vector<std::uint32_t> rising(11);
  std::iota(rising.begin(), rising.end(), 0u);
  EXPECT_EQ(services.steps, rising);
  // The screens live in the state: the art was loaded and laid out.
  EXPECT_TRUE(app.loading_screens.race_art.has_value());
  EXPECT_FALSE(app.loading_screens.sprites.empty());
}

// The program's launch services answer the career's loaded profile, whose
// name the race gives its driver; none before a profile is loaded.
TEST(RaceLaunch, TheLoadingServicesAnswerTheLoadedProfilesName) {
  AppState app;
  // Made while the state has no career, and not made again below. The later answers change because
  // the services look at the state on each call, so app must outlive them.
  const rs::launch_services::LoadingLaunchServices services(app);
  EXPECT_FALSE(services.profile().has_value());
  // Shared between the test and the career, so that the test can load the profile after the career
  // has been installed.
  auto session = std::make_shared<open_driftmoor::career_ui::CareerSession>();
  app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
  // A career alone is not enough: until profile_loaded is set, the answer stays empty.
  EXPECT_FALSE(services.profile().has_value());
  session->profile.name = "ANNA";
  session->profile_loaded = true;
  const auto profile = services.profile();
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->driver_name, "ANNA");
  // Follows the name one step further, from the services' answer into the driver name of the race.
  rs::options::apply_driver_name(app, services);
  EXPECT_EQ(app.race.driver_name, "ANNA");
}

}  // namespace race_launch_test
