// A race saved by the replay save, then loaded from the replay list: the
// player's car drives the same race tick for tick, from the own file and
// from its title twin. End to end: a demo-tree launch and a one-lap race.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace replay_load_end_to_end_test {
namespace {

namespace fs = std::filesystem;
namespace rs = open_driftmoor::app::race_start;
namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using kvq_game::replay::StreamState;
using open_driftmoor::app::state::AppState;

// The demo tree's launch with the fixture's one-lap field placed in it;
// what the launch set before the placement stays.
struct SavedFieldLaunch : rs::launch_services::LaunchServices {
  std::int64_t clock_seconds() const override { return 1'700'000'000; }
  void place_cars(AppState& app) override { ts::place_field_keeping_launch(app); }
};

struct SavedRace {
  kvq_testkit::TempDir data;
  kvq_testkit::TempDir saves;
  AppState app;
  SavedFieldLaunch services;
  rs::launch::LoopContext loop;

  SavedRace() {
    ts::prepare_demo_launch(app, data.path());
    auto& s = app.race.settings;
    s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
    s.race.opponents = 2;
    s.race.laps = 1;
    app.fe_text["rand_seed"] = "4321";
    app.autopilot = true;
    app.own_replay_path = saves.path() / "replay.prpl";
    app.race.recorder = kvq_game::replay::new_recording();
    app.race.race_tick = 0;
    auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
    EXPECT_TRUE(r) << r.error();
  }
  sim::CarStateRecord tick() {
    sim::step_race(app);
    return sim::car_state_record(0, app.race.player_car->vehicle);
  }
  // The playback's rows up to the stream's last whole block.
  std::vector<sim::CarStateRecord> play(std::size_t most) {
    std::vector<sim::CarStateRecord> rows;
    while (rows.size() < most && app.race.recorder->state == StreamState::Playing) rows.push_back(tick());
    if (app.race.recorder->state == StreamState::Ended) rows.pop_back();
    return rows;
  }
};

TEST(ReplayLoadEndToEnd, ASavedRaceLoadedFromTheListDrivesTheSameRace) {
  SavedRace r;
  std::vector<sim::CarStateRecord> race;
  while (race.size() < 20000 && !r.app.race.end.result_made) race.push_back(r.tick());
  ASSERT_TRUE(r.app.race.end.result_made);
  ASSERT_TRUE(r.app.replay_state.recording_finished);
  ASSERT_TRUE(fs::exists(r.saves.path() / "replay.prpl"));
  ASSERT_TRUE(fs::exists(r.saves.path() / "replay.rpl"));
  const std::uint64_t end_tick = r.app.race.recorder->stop_tick;

  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "own file" : "title file");
    if (!own) fs::remove(r.saves.path() / "replay.prpl");
    open_driftmoor::app::replay::load::load_replay(r.app, r.loop);
    ASSERT_EQ(r.app.race.recorder->state, StreamState::Playing);
    EXPECT_EQ(r.app.race.recorder->stop_tick, end_tick);
    EXPECT_EQ(r.app.race.race_tick, 0u);
    EXPECT_EQ(r.app.race.settings.seed, 4321u);
    const auto replay = r.play(race.size());
    EXPECT_GE(replay.size() + 16, end_tick);  // whole 8-tick blocks, the last read ends it
    for (std::size_t i = 0; i < replay.size(); ++i) ASSERT_EQ(replay[i], race[i]) << "tick " << i;
    EXPECT_TRUE(r.app.replay_state.last_launch);  // a second load can start
  }
}

// The player car's rows (car 0) of a trace file, by tick.
std::map<long long, std::string> player_rows(const fs::path& file) {
  std::map<long long, std::string> rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos || line.compare(comma, 3, ",0,") != 0) continue;
    try {
      rows[std::stoll(line.substr(0, comma))] = line;
    } catch (const std::exception&) {
    }
  }
  return rows;
}

// The executable on the demo tree: a race recorded and saved, then started
// with --replay on the saved own file and on its title twin.
TEST(ReplayLoadEndToEnd, ReplayOptionPlaysTheSavedRaceAgain) {
  kvq_testkit::TempDir dir;
  const fs::path data = dir.path() / "title";
  const fs::path save = dir.path() / "save";
  kvq_testkit::demo::write_demo_data(data);
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  // The race drives on the automated run's held gas; the playback on its
  // stream. (The autopilot's driver would draw from the race's generator,
  // which a playback without it cannot follow.)
  auto env = [&](const fs::path& trace, bool autopilot) {
    return kvq_testkit::EnvChanges{{"KVQ_NO_FOCUS", "1"},
                                   {"SDL_VIDEODRIVER", "dummy"},
                                   {"WGPU_BACKEND", "vulkan"},
                                   {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                                   {"KVQ_GUARD", "1"},
                                   {"KVQ5_SAVE_DIR", save.string()},
                                   {"HOME", (dir.path() / "home").string()},
                                   {"XDG_DATA_HOME", (dir.path() / "xdg").string()},
                                   {"KVQ5_GAME_PATH", data.string()},
                                   {"KVQ_AUTOPILOT", autopilot ? std::optional<std::string>("ai") : std::nullopt},
                                   {"KVQ_PA_TRACE", trace.string()},
                                   // The race and its playback drawn with the enhancements off: the
                                   // sets their warm-up builds beside the frame on a software
                                   // rasteriser took a run past its limit on a loaded machine.
                                   {"KVQ_ENH", "off"},
                                   {"KVQ_LOG", std::nullopt},
                                   {"KVQ_RESIM_GPU", std::nullopt},
                                   {"KVQ_NO_LOG_FILE", std::nullopt}};
  };
  const auto race = kvq_testkit::run_child(KVQ_EXE_PATH, {"--autotest", "3", "alps", "abc"}, env(dir.path() / "race.csv", false));
  ASSERT_EQ(race.exit_code, 0) << race.err;
  ASSERT_TRUE(fs::exists(save / "replay.prpl")) << race.err;
  fs::copy_file(save / "replay.prpl", dir.path() / "saved.prpl");
  fs::copy_file(save / "replay.rpl", dir.path() / "saved.rpl");
  const auto rows = player_rows(dir.path() / "race.csv");
  ASSERT_GT(rows.size(), 100u);
  ASSERT_NE(rows.begin()->second.substr(rows.begin()->second.find(",0,")),
            rows.rbegin()->second.substr(rows.rbegin()->second.find(",0,")));  // the car drove

  for (const char* file : {"saved.prpl", "saved.rpl"}) {
    SCOPED_TRACE(file);
    const fs::path trace = dir.path() / (std::string(file) + ".csv");
    const auto played = kvq_testkit::run_child(KVQ_EXE_PATH, {"--replay", (dir.path() / file).string(), "--autotest", "3"},
                                               env(trace, false));
    ASSERT_EQ(played.exit_code, 0) << played.err;
    EXPECT_NE(played.err.find("playback: .DRIVERNAME resolved"), std::string::npos) << played.err;
    EXPECT_EQ(played.err.find("original-format .rpl") != std::string::npos, std::string(file) == "saved.rpl");
    const auto again = player_rows(trace);
    std::size_t same = 0;
    for (const auto& [tick, row] : again) {
      const auto it = rows.find(tick);
      if (it == rows.end()) continue;
      ASSERT_EQ(row, it->second) << "tick " << tick;
      ++same;
    }
    EXPECT_GT(same, 100u);
  }
}

}  // namespace
}  // namespace replay_load_end_to_end_test
