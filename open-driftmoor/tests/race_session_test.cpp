#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/session.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_loop_support.hpp"

namespace race_session_test {
namespace {

namespace ts = open_driftmoor::testing;
using ts::loops::LoopRig;

// One second a race keeps the chains short.
constexpr float kSeconds = 1.0f;

TEST(RaceSession, OneSessionFilesAndEnds) {
  LoopRig alone;
  alone.replay->recording = true;
  EXPECT_TRUE(alone.run(kSeconds));
  EXPECT_EQ(alone.replay->auto_replays, 0);
  EXPECT_TRUE(alone.launcher.starts.empty());
  EXPECT_TRUE(alone.loop.exit_requested);
  EXPECT_EQ(alone.replay->finish_calls, 1);
  EXPECT_EQ(alone.career->flushes, 1);
  EXPECT_EQ(alone.scene->frame_calls.back(), "models 16");

  // From the front end: it is put back and re-entered (F2); the caller goes on.
  LoopRig from_fe;
  from_fe.fe->parked = true;
  EXPECT_FALSE(from_fe.run(kSeconds));
  EXPECT_TRUE(from_fe.loop.exit_requested);
  const auto& calls = from_fe.fe->calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2], "restore");
  EXPECT_EQ(calls.back(), "reenter 0");

  // With a capture target the program goes on.
  LoopRig capture;
  capture.app.options.screenshot = "shot.png";
  EXPECT_TRUE(capture.run(kSeconds));
  EXPECT_FALSE(capture.loop.exit_requested);
}

TEST(RaceSession, ThreeSessionsWithReplays) {
  LoopRig rig;
  rig.app.sessions_left = 3;
  rig.replay->recording = true;
  rig.allow_next_race();
  EXPECT_TRUE(rig.run(kSeconds));
  // race (3), its replay (3), race (2), its replay (2), race (1)
  EXPECT_EQ(rig.replay_starts, (std::vector<std::uint32_t>{3, 2}));
  EXPECT_EQ(rig.launcher.starts, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(rig.app.sessions_left, 1u);
  EXPECT_EQ(rig.app.session_race, 3u);
  EXPECT_TRUE(rig.loop.exit_requested);
  EXPECT_EQ(rig.replay->fresh_streams, 2);
}

// The loop's request test and the session's end replay a recorded race;
// a re-simulation reports its one race and never replays itself.
TEST(RaceSession, AReSimulationNeverReplaysItself) {
  for (const bool resim : {false, true}) {
    LoopRig rig;
    rig.app.sessions_left = 2;
    rig.replay->recording = true;
    rig.allow_next_race();
    if (resim) rig.app.resim = ts::fixture_resim_record(rig.app, 1'000'000);
    // The race is over at the first pass: the loop's request test sees it.
    rig.app.race.end.result_made = true;
    EXPECT_TRUE(rig.run(kSeconds));
    EXPECT_FALSE(rig.app.race.end.result_made);
    // Without a re-simulation: the request's replay, then the session end's;
    // the next race follows either way.
    EXPECT_EQ(rig.replay->auto_replays, resim ? 0 : 2) << resim;
    EXPECT_EQ(rig.launcher.starts, (std::vector<std::uint32_t>{1})) << resim;
  }
}

TEST(RaceSession, NoRecordingGoesStraightToTheNextRaceWithItsKeys) {
  LoopRig rig({{"KVQ_HUD_KEYS_2", "100:F5"}, {"KVQ_HUD_KEYS", "500:F6"}});
  rig.app.sessions_left = 3;
  rig.allow_next_race();
  std::vector<std::size_t> scheduled;
  std::vector<std::uint64_t> first_ticks;
  rig.launcher.on_launch = [&] {
    scheduled.push_back(rig.app.race.scripted_actions.size());
    first_ticks.push_back(rig.app.race.scripted_actions.empty() ? 0 : rig.app.race.scripted_actions.front().tick);
  };
  EXPECT_TRUE(rig.run(kSeconds));
  EXPECT_TRUE(rig.replay_starts.empty());
  EXPECT_EQ(rig.launcher.starts, (std::vector<std::uint32_t>{2, 1}));
  // Race 2 has its own schedule; race 3 falls back to the plain one.
  ASSERT_EQ(first_ticks.size(), 2u);
  EXPECT_EQ(first_ticks[0], 100u);
  EXPECT_EQ(first_ticks[1], 500u);
}

TEST(RaceSession, NextRaceFromTheFrontEndRunsTheSessionKeys) {
  LoopRig rig;
  rig.app.sessions_left = 2;
  rig.fe->parked = true;
  EXPECT_TRUE(rig.run(kSeconds));
  EXPECT_EQ(rig.fe->session_keys, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(rig.app.session_mode, 1u);
  EXPECT_EQ(rig.app.session_seconds, kSeconds);
  EXPECT_TRUE(rig.launcher.starts.empty());
  // Missing settings or window end the call with nothing further.
  LoopRig bare;
  bare.app.sessions_left = 2;
  EXPECT_TRUE(bare.run(kSeconds));
  EXPECT_TRUE(bare.launcher.starts.empty());
  EXPECT_FALSE(bare.loop.exit_requested);
}

TEST(RaceSession, FeKeysAfterReentersAndStepsTheFrontEnd) {
  LoopRig rig({{"KVQ_FE_KEYS_AFTER", " up, ,down ,,enter"}});
  rig.fe->parked = true;
  rig.app.pending_window_size = {{640, 480, 1}};
  EXPECT_FALSE(rig.run(kSeconds));
  EXPECT_FALSE(rig.loop.exit_requested);
  EXPECT_EQ(rig.fe->screen_steps, (std::vector<std::string>{"up", "down", "enter"}));
  EXPECT_EQ(rig.scene->size_requests, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{640, 480}}));
  EXPECT_EQ(rig.replay->fresh_streams, 1);
}

TEST(RaceSession, RecordsSaveFailureIsLoggedAndTheRunGoesOn) {
  kvq_testkit::LogCapture log;
  LoopRig rig;
  rig.career->flush_error = "disk full";
  EXPECT_TRUE(rig.run(kSeconds));
  EXPECT_EQ(log.count({"records save failed", "disk full"}), 1u);
  EXPECT_TRUE(rig.loop.exit_requested);
}

TEST(RaceSession, CareerEventRecordsTheCareersLineAndMoneyNeverAnEmptyMessage) {
  struct Case {
    const char* line;
    std::int64_t money;
    const char* logged;
  };
  const Case cases[] = {{"RESULT: P1  PRIZE $500", 11500, "message=\"RESULT: P1  PRIZE $500\""},
                        {"", 0, "message=\"no result line\""}};
  for (const auto& c : cases) {
    kvq_testkit::LogCapture log;
    LoopRig rig;
    rig.career->view = open_driftmoor::app::services::CareerView{.tournament_state = true};
    rig.career->filing = {c.line, c.money};
    EXPECT_TRUE(rig.run(kSeconds));
    EXPECT_EQ(log.count({"career event recorded", c.logged, "money=" + std::to_string(c.money)}), 1u) << c.line;
    EXPECT_EQ(log.count({"career event recorded", "message=\"\""}), 0u) << c.line;
  }
}

TEST(RaceSession, QuitFromThePauseMenuStartsTheNextRace) {
  kvq_testkit::LogCapture log;
  LoopRig rig;
  rig.app.sessions_left = 2;
  rig.fe->parked = true;
  rig.app.race.pause.pause_requested = true;
  rig.app.race.pause.quit_requested = true;
  rig.app.input.held_actions = 0x6 | 0x100;
  EXPECT_TRUE(rig.run(10.0f));
  EXPECT_EQ(rig.app.race.race_tick, 0u);
  EXPECT_EQ(rig.app.sessions_left, 1u);
  EXPECT_EQ(rig.fe->session_keys, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(rig.app.input.held_actions, 0x100u);
  EXPECT_EQ(log.count({"session: quit from the pause menu, next race", "left=1"}), 1u);
  EXPECT_FALSE(rig.loop.exit_requested);

  // Without a front end to leave to, the program ends.
  LoopRig lone;
  lone.app.sessions_left = 2;
  lone.app.race.pause.pause_requested = true;
  lone.app.race.pause.quit_requested = true;
  EXPECT_TRUE(lone.run(10.0f));
  EXPECT_TRUE(lone.loop.exit_requested);
  EXPECT_EQ(lone.app.sessions_left, 2u);
}

TEST(RaceSession, NetworkPausePressLeavesTheRaceAndEnds) {
  kvq_testkit::LogCapture log;
  LoopRig rig;
  rig.app.race.pause.network_pause_requested = true;
  EXPECT_TRUE(rig.run(10.0f));
  EXPECT_FALSE(rig.app.race.pause.network_pause_requested);
  EXPECT_EQ(rig.app.race.race_tick, 0u);
  EXPECT_TRUE(rig.loop.exit_requested);
  EXPECT_EQ(log.count("network race left by a scripted pause press: no front end to return to"), 1u);
}

// The program's launcher over the demo tree: a blocking launch runs its loop
// to the run's end; a restart launches again without blocking.
TEST(RaceSessionLauncher, BlockingLaunchRunsTheLoopAndRestartRelaunches) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  open_driftmoor::app::state::AppState app;
  app.game_data_root = dir.path();
  const kvq_assets::GameDataRoot root{dir.path()};
  app.prepared.track = *kvq_assets::track::load_track(root, kvq_testkit::demo::kDemoTrack);
  app.prepared.car.emplace();
  app.prepared.car->files = *kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), kvq_testkit::demo::kDemoCar);
  app.race.settings.track = kvq_testkit::demo::kDemoTrack;
  app.race.settings.car = kvq_testkit::demo::kDemoCar;
  app.race.settings.sim_name = kvq_testkit::demo::kDemoCar;
  app.fe_text["rand_seed"] = "1234";
  app.front = kvq_renderer::front::new_headless_front(0, 0);
  app.session_mode = 1;
  app.session_seconds = 0.5f;

  open_driftmoor::app::glue::scripted::LaunchRaceLauncher launcher(
      open_driftmoor::app::race_start::launch_services::null_launch_services());
  open_driftmoor::app::race_start::launch_services::LoopContext loop;
  EXPECT_TRUE(launcher.launch_race(app, loop));
  EXPECT_EQ(app.session_mode, 0u);
  EXPECT_EQ(app.race.race_tick, 32u);
  EXPECT_TRUE(loop.exit_requested);
  ASSERT_TRUE(app.front);

  app.race.race_tick = 0;
  launcher.restart_race(app, loop);
  EXPECT_FALSE(app.race.settings.keep);  // the launch took the relaunch mark
  EXPECT_EQ(app.race.race_tick, 0u);      // not blocking: no tick ran
  EXPECT_TRUE(app.front);

  // Without a window slot there is nothing to launch.
  app.front.reset();
  app.session_mode = 1;
  EXPECT_TRUE(launcher.launch_race(app, loop));
  EXPECT_EQ(app.session_mode, 1u);
}

// The front end of an automated run that launched no race: over once its
// clock has run the run's length; never without the run pending, outside the
// menus or while a race runs.
TEST(RaceSession, MenusOutliveTheRunOnlyWhileItsRaceIsPending) {
  struct Case {
    const char* what;
    bool autotest, started, pending;
    float seconds;
    std::uint64_t clock_ms;
    bool over;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& c : std::vector<Case>{{"before its time", true, true, true, 2.0f, 1999, false},
                                         {"at its time", true, true, true, 2.0f, 2000, true},
                                         {"a length of 0", true, true, true, 0.0f, 0, true},
                                         {"a NaN length", true, true, true, nan, 0, true},
                                         {"the race was launched", true, true, false, 2.0f, 5000, false},
                                         {"no --autotest (a re-simulation's length)", false, true, true, 2.0f, 5000, false},
                                         {"no front end yet", true, false, true, 2.0f, 5000, false}}) {
    SCOPED_TRACE(c.what);
    open_driftmoor::app::state::AppState app;
    app.options.autotest = c.autotest;
    app.fe.started = c.started;
    app.session_mode = c.pending ? 1 : 0;
    app.session_seconds = c.seconds;
    app.frame.fe_clock_ms = c.clock_ms;
    EXPECT_EQ(open_driftmoor::app::session::menus_outlived_run(app), c.over);
  }
}

}  // namespace
}  // namespace race_session_test
