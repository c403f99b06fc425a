// The recording's end and the automatic replay, on the demo tree's race.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kvq_formats/files.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay/automatic.hpp"
#include "open_driftmoor/app/replay/race_replay.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace replay_automatic_test {
namespace {

namespace fs = std::filesystem;
namespace rs = open_driftmoor::app::race_start;
namespace au = open_driftmoor::app::replay::automatic;
namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using kvq_game::replay::StreamState;

struct FixedClock : rs::launch_services::LaunchServices {
  std::int64_t clock_seconds() const override { return 1'700'000'000; }
};

// The demo tree's launch with the fixture's driving field placed in it (a
// one-lap loop, every car on the autopilot's driver). What the launch set
// before the placement stays.
struct FieldLaunch : FixedClock {
  void place_cars(AppState& app) override { ts::place_field_keeping_launch(app); }
};

// A headless race on the demo tree, launched and recording, its replay
// saved into a folder of its own.
struct DemoRace {
  kvq_testkit::TempDir data;
  kvq_testkit::TempDir saves;
  AppState app;
  FieldLaunch services;
  rs::launch::LoopContext loop;

  DemoRace() {
    ts::prepare_demo_launch(app, data.path());
    auto& s = app.race.settings;
    s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
    s.race.opponents = 2;
    s.race.laps = 1;
    app.fe_text["rand_seed"] = "1234";
    app.autopilot = true;
    app.own_replay_path = saves.path() / "replay.prpl";
    app.race.recorder = kvq_game::replay::new_recording();
    launch();
  }
  void launch() {
    app.race.race_tick = 0;
    auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
    ASSERT_TRUE(r) << r.error();
  }
  // The player car's record after each of `ticks` ticks.
  std::vector<sim::CarStateRecord> run(int ticks) {
    std::vector<sim::CarStateRecord> rows;
    for (int i = 0; i < ticks && app.race.player_car; ++i) {
      sim::step_race(app);
      rows.push_back(sim::car_state_record(0, app.race.player_car->vehicle));
    }
    return rows;
  }
  std::optional<kvq_game::replay::ReplayRecord> saved() const {
    const auto bytes = kvq_formats::files::read_file(app.own_replay_path);
    if (!bytes) return std::nullopt;
    return kvq_game::replay::read_prpl_replay(*bytes);
  }
};

TEST(AutomaticReplay, TheReplayIsTheRaceAgainTickForTick) {
  DemoRace r;
  ASSERT_TRUE(dynamic_cast<open_driftmoor::app::replay::StreamRaceReplay*>(r.app.services.replay.get()));
  // The lap ends the local car's race: the tick closes the recording once
  // and saves it; the race over that follows sets the request.
  kvq_testkit::LogCapture log;
  std::vector<sim::CarStateRecord> race;
  std::vector<std::uint64_t> field;  // every car's state
  std::optional<std::uint64_t> closed_at;
  while (race.size() < 20000 && !r.app.race.end.result_made) {
    race.push_back(r.run(1).at(0));
    field.push_back(sim::race_state_hash(r.app.race));
    if (!closed_at && r.app.replay_state.recording_finished) closed_at = r.app.race.race_tick - 1;
  }
  ASSERT_TRUE(r.app.race.end.result_made);
  ASSERT_TRUE(closed_at);
  EXPECT_EQ(*closed_at, r.app.race.player_car->progress->slice_changed_tick);  // the finish tick
  EXPECT_NE(race.front(), race.back());  // the car drove
  EXPECT_EQ(log.count("INFO open_driftmoor::app::replay: replay saved"), 1u);
  const auto saved = r.saved();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->end_tick, *closed_at);
  EXPECT_EQ(saved->track_name, kvq_testkit::demo::kDemoTrack);
  EXPECT_EQ(saved->rand_seed, 1234u);
  EXPECT_FALSE(saved->stream.empty());
  EXPECT_TRUE(r.app.services.replay->recording_finished());
  const auto results = r.app.race.end.result->order;

  const std::uint64_t ran = r.app.race.race_tick;
  const std::uint64_t written = r.app.race.recorder->write_pos;
  ASSERT_TRUE(au::run_auto_replay_request(r.app, r.loop));
  EXPECT_FALSE(r.app.race.end.result_made);
  EXPECT_EQ(log.count({"automatic replay (0x4B6EFB)", "tick=" + std::to_string(ran)}), 1u);
  EXPECT_EQ(log.count({"result pages over the replay (0x426A80(1))", "queued=true"}), 1u);
  EXPECT_EQ(r.app.race.recorder->state, StreamState::Playing);
  EXPECT_EQ(r.app.race.race_tick, 0u);
  EXPECT_EQ(r.app.replay_state.race_time_total, static_cast<double>(ran));
  EXPECT_TRUE(r.app.replay_state.recording_finished);  // put back after the relaunch
  EXPECT_TRUE(r.app.replay_state.last_launch);  // the relaunch kept its own again

  // The stream holds whole blocks: the race plays again up to the last one,
  // the finish and most of the wait for the race over included.
  std::vector<sim::CarStateRecord> replay;
  std::vector<std::uint64_t> replay_field;
  while (replay.size() < race.size() && r.app.race.recorder->state == StreamState::Playing) {
    replay.push_back(r.run(1).at(0));
    replay_field.push_back(sim::race_state_hash(r.app.race));
  }
  if (r.app.race.recorder->state == StreamState::Ended) replay.pop_back();
  EXPECT_GT(replay.size(), *closed_at + 256);
  for (std::size_t i = 0; i < replay.size(); ++i) {
    ASSERT_EQ(replay[i], race[i]) << "tick " << i;
    ASSERT_EQ(replay_field[i], field[i]) << "tick " << i;
  }
  r.run(static_cast<int>(race.size() - replay.size()));
  // The real race's results stay on the pages; playing wrote nothing and
  // saved nothing.
  ASSERT_TRUE(r.app.race.end.result);
  EXPECT_EQ(r.app.race.end.result->order, results);
  EXPECT_EQ(r.app.race.recorder->write_pos, written);
  EXPECT_EQ(log.count("replay saved"), 1u);
}

TEST(AutomaticReplay, EdgeCasesOfTheEndAndTheRelaunch) {
  // A full recording keeps the stop tick of its last dropped block.
  {
    DemoRace r;
    r.app.race.recorder->state = StreamState::Full;
    r.app.race.recorder->stop_tick = 500;
    r.app.race.race_tick = 900;
    au::finish_replay_recording(r.app);
    ASSERT_TRUE(r.saved());
    EXPECT_EQ(r.saved()->end_tick, 500u);
  }
  // Finishing twice: the tick's guard holds; a race exit saves again the same.
  {
    DemoRace r;
    r.run(64);
    auto& replay = *r.app.services.replay;
    EXPECT_FALSE(replay.recording_finished());
    replay.finish_replay_recording();
    EXPECT_TRUE(replay.recording_finished());
    const auto first = r.saved().value();
    EXPECT_EQ(first.end_tick, 64u);
    r.app.race.race_tick += 100;
    au::finish_replay_recording(r.app);
    EXPECT_EQ(r.saved().value().stream, first.stream);
    replay.install_fresh_stream();
    EXPECT_EQ(r.app.race.recorder->write_pos, 0u);
    EXPECT_FALSE(replay.recording_finished());
  }
  // A playing stream is not replayed by the request; the request is cleared.
  {
    DemoRace r;
    r.app.race.recorder->state = StreamState::Playing;
    r.app.race.end.result_made = true;
    EXPECT_FALSE(au::run_auto_replay_request(r.app, r.loop));
    EXPECT_FALSE(r.app.race.end.result_made);
    EXPECT_TRUE(r.app.replay_state.last_launch);
  }
  // Without a kept launch nothing changes.
  {
    DemoRace r;
    r.run(10);
    r.app.replay_state.last_launch.reset();
    au::play_automatic_replay(r.app, r.loop, true);
    EXPECT_EQ(r.app.race.race_tick, 10u);
    EXPECT_EQ(r.app.race.recorder->state, StreamState::Recording);
    EXPECT_EQ(r.app.replay_state.launch_assets, nullptr);
  }
}

TEST(AutomaticReplay, TimeOfEveryLaunchAndNoPagePendingWhenNotQueued) {
  DemoRace r;
  auto* front_end = ts::install<ts::RecordingFrontEnd>(r.app.services.front_end);
  (void)front_end;
  auto* career = ts::install<ts::RecordingCareer>(r.app.services.career);
  // A finished tournament, third: Summary, TournamentPlace, Standings.
  namespace sv = open_driftmoor::app::services;
  career->view = sv::CareerView{true, 0, 0, 4, 1};
  career->entry = sv::TournamentEntry{4, "cup"};
  career->standings = {1, 2, 0, 3, 5};
  career->flags = {true, true};
  r.run(40);
  open_driftmoor::app::results::StoredResult result;
  result.records.resize(3);
  result.order = {1, 2, 0};
  result.ready = true;
  r.app.race.end.result = result;
  ASSERT_EQ(open_driftmoor::app::results::race_result_pages(r.app).size(), 3u);

  au::play_automatic_replay(r.app, r.loop, false);
  EXPECT_EQ(r.app.race.end.pages.index, 3u);
  ASSERT_TRUE(r.app.race.end.result);
  EXPECT_FALSE(r.app.race.end.result->ready);
  EXPECT_EQ(r.app.race.end.result->order, (std::vector<std::uint64_t>{1, 2, 0}));
  r.run(30);
  au::play_automatic_replay(r.app, r.loop, true);
  EXPECT_EQ(r.app.replay_state.race_time_total, 70.0);
  EXPECT_EQ(r.app.race.end.pages.index, 0u);  // the pages run again from the first
  EXPECT_TRUE(r.app.race.end.result->ready);
}

TEST(RaceReplayService, ExchangeSamplesOfATickGoToSlotsInCarOrder) {
  AppState app;
  app.race.recorder = kvq_game::replay::new_recording();
  open_driftmoor::app::replay::bind_race_replay(app);
  auto& replay = *app.services.replay;
  ASSERT_TRUE(replay.player_stream());
  auto sample = [](std::uint64_t tick, std::int32_t car) {
    return open_driftmoor::app::services::ReplaySample{static_cast<std::int32_t>(tick) * 4 - 20 * car,
                                                       static_cast<std::uint8_t>(10 * car + tick * 2), 0, 0, 0, 0};
  };
  for (std::uint64_t t = 0; t < 16; ++t) {
    for (std::int32_t car = 0; car < 3; ++car) replay.record_sample(sample(t, car), t);
  }
  auto& rec = *app.race.recorder;
  kvq_game::replay::play_recorded(rec);
  kvq_game::replay::rewind_for_launch(rec);
  EXPECT_EQ(replay.stream_mode(), 2u);
  for (std::uint64_t t = 0; t < 16; ++t) {
    for (std::int32_t car = 0; car < 3; ++car) {
      const auto got = kvq_game::replay::unpack_replay_sample(kvq_game::replay::replay_read_sample(rec, car)).input;
      const auto want = sample(t, car);
      // Samples keep half the steering, throttle and brake steps.
      EXPECT_EQ(got.steer, want.steer / 2 * 2) << t << " " << car;
      EXPECT_EQ(got.throttle, want.throttle / 2 * 2) << t << " " << car;
    }
  }
}

}  // namespace
}  // namespace replay_automatic_test
