// A package of a 20-second, four-seat race on the demo tree through the
// road in this process (the start's plan, the launch through the race
// stages, the tick as the blocking loop steps it), hashed after every tick;
// a run of the program in a child process reports the same hash on every
// 64th tick.

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/resim.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/resim_input.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace resim_run_test {
namespace {

namespace fs = std::filesystem;
namespace od = open_driftmoor;

// The hash after the package's last recorded tick; the same in every build.
constexpr std::uint64_t kLastTickHash = 0xe8c38b44ae6e582a;

std::string resim_run_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The report's (tick, hash) pairs.
std::vector<std::pair<std::uint64_t, std::uint64_t>> resim_run_report_hashes(const std::string& report) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  auto at = report.find("\"hashes\":[");
  if (at == std::string::npos) return out;
  at += 9;  // the list's own bracket
  const auto end = report.find("]]", at);
  while (true) {
    at = report.find('[', at + 1);
    if (at == std::string::npos || at > end) break;
    const auto comma = report.find(",\"", at);
    out.emplace_back(std::stoull(report.substr(at + 1, comma - at - 1)),
                     std::stoull(report.substr(comma + 2, 16), nullptr, 16));
  }
  return out;
}

TEST(ResimDemoRace, EndToEndEveryTickHashedInProcessAgreesWithTheProgram) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "title");
  const fs::path package = dir.write(
      "package.json", kvq_testkit::resim::package_json(kvq_testkit::resim::driving_package(4, 20.0)));

  // In process.
  od::main::CommandLineOptions options;
  options.resim = package.string();
  auto prepared = od::main::startup::prepare_app_state(options, kvq_assets::GameDataRoot{dir.path() / "title"}, true);
  ASSERT_TRUE(prepared && *prepared);
  od::app::state::AppState& app = **prepared;
  app.own_replay_path = dir.path() / "save" / "replay.prpl";  // nothing of the user's is written
  ASSERT_TRUE(app.resim);
  const std::uint64_t frames_ticks = app.resim->frames_ticks;
  ASSERT_EQ(frames_ticks, 4u * 320u + 2u);  // 20 s of frames at 16 a second
  od::app::race_stages::StagesLaunchServices services;
  od::app::race_start::launch::LoopContext loop;
  auto launched = od::app::race_start::launch::launch_race(app, kvq_renderer::front::new_headless_front(0, 0), nullptr,
                                                           loop, services);
  ASSERT_TRUE(launched) << launched.error();
  ASSERT_EQ(app.race.opponent_cars.size(), 3u);
  const std::span<const std::optional<std::uint32_t>> roster(app.resim->roster);
  std::vector<std::uint64_t> hashes;  // hashes[t - 1]: after the step to tick t
  const auto start = app.race.player_car->vehicle.position;
  while (app.race.race_tick < frames_ticks) {
    od::app::simulate::step_race(app);
    hashes.push_back(od::app::simulate::race_state_hash(app.race, app.resim->local_index, roster));
  }
  // The recorded input drove every car.
  EXPECT_NE(app.race.player_car->vehicle.position.z, start.z);
  for (const auto& car : app.race.opponent_cars) {
    EXPECT_GT(std::hypot(car.vehicle.velocity.x, car.vehicle.velocity.z), 1.0f);
  }

  // The program in a child process.
  const fs::path out = dir.path() / "report.json";
  const kvq_testkit::EnvChanges env{{"KVQ5_GAME_PATH", (dir.path() / "title").string()},
                                    {"KVQ5_SAVE_DIR", (dir.path() / "save").string()},
                                    {"HOME", (dir.path() / "home").string()},
                                    {"XDG_DATA_HOME", (dir.path() / "xdg").string()},
                                    {"KVQ_LOG", std::nullopt},
                                    {"KVQ_RESIM_GPU", std::nullopt},
                                    {"KVQ_NO_LOG_FILE", "1"}};
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--resim", package.string(), "--resim-out", out.string()}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto reported = resim_run_report_hashes(resim_run_slurp(out));
  ASSERT_EQ(reported.size(), frames_ticks / 64);
  for (const auto& [tick, hash] : reported) {
    ASSERT_LE(tick, hashes.size());
    EXPECT_EQ(hash, hashes[tick - 1]) << "tick " << tick;
  }
  EXPECT_EQ(hashes.back(), kLastTickHash) << fmt::format("{:#018x}", hashes.back());
}

// Sample k serves ticks 2k and 2k + 1; past the list the word is zero; a
// car without a list, or a race without a run, takes none.
TEST(ResimInput, TheTickPairsSampleDecodedAsAReplaySample) {
  namespace sim = od::app::simulate;
  using kvq_game::replay::ReplaySample;
  od::app::state::AppState app;
  EXPECT_FALSE(sim::resim_pad_word(app, 0, 0));
  EXPECT_FALSE(sim::resim_car_index(app, 0));
  const ReplaySample a = ReplaySample::pack(0, 0, 10, 126, 0);
  const ReplaySample b = ReplaySample::pack(1, 0, -20, 0, 90);
  app.resim.emplace();
  app.resim->pad_words[1] = {ReplaySample{}, a, b};
  app.resim->roster = {std::nullopt, 1u};
  const auto word = [](ReplaySample s) {
    return kvq_physics::vehicle::to_pad_word(kvq_game::replay::unpack_replay_sample(s).input);
  };
  const struct {
    std::uint32_t index;
    std::uint64_t tick;
    std::optional<std::uint64_t> expected;
  } cases[] = {{1, 0, word(ReplaySample{})}, {1, 2, word(a)}, {1, 3, word(a)}, {1, 4, word(b)},
               {1, 5, word(b)},              {1, 6, word(ReplaySample{})}, {0, 2, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(sim::resim_pad_word(app, c.index, c.tick), c.expected) << c.tick;
  EXPECT_NE(word(a), word(b));
  EXPECT_FALSE(sim::resim_car_index(app, 0));
  EXPECT_EQ(sim::resim_car_index(app, 1), 1u);
  EXPECT_FALSE(sim::resim_car_index(app, 2));
}

}  // namespace
}  // namespace resim_run_test
