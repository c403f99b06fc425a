// A package of a 20-second, four-seat race on the demo tree through the
// road in this process (the start's plan, the launch through the race
// stages, the tick as the blocking loop steps it), hashed after every tick;
// a run of the program in a child process reports the same hash on every
// 64th tick.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/replay/resim_launch.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/racers.hpp"
#include "open_driftmoor/app/simulate/resim_input.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace resim_run_test {
namespace {

namespace fs = std::filesystem;
namespace od = open_driftmoor;

// The hash after the package's last recorded tick; the same in every build.
// Re-pinned when the demo car changes (its body is its bounds and probes)
// and when the demo track gains what its cars meet (its knock-over sign).
constexpr std::uint64_t kLastTickHash = 0x9dfa6f1eb719e3ed;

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

// A mirrored race steers every recorded sample the other way; a package
// recorded in a mirrored race holds the driver's own steering, so that its
// re-simulation drives the car as the race did.
TEST(ResimInput, AMirroredRaceSteersTheSamplesTheOtherWay) {
  namespace sim = od::app::simulate;
  using kvq_game::replay::ReplaySample;
  using kvq_physics::vehicle::from_pad_word;
  using kvq_physics::vehicle::to_pad_word;
  od::app::state::AppState app;
  app.resim.emplace();
  app.resim->pad_words[0] = {ReplaySample{}, ReplaySample::pack(0, 0, 10, 126, 0), ReplaySample::pack(0, 0, -63, 0, 0)};
  const struct {
    std::uint64_t tick;
    bool mirror;
    std::int32_t steer;
  } cases[] = {{2, false, 20}, {2, true, -20}, {4, false, -126}, {4, true, 126}, {0, true, 0}};
  for (const auto& c : cases) {
    app.race.settings.race.mirror = c.mirror;
    EXPECT_EQ(from_pad_word(*sim::resim_pad_word(app, 0, c.tick)).steer, c.steer) << c.tick << c.mirror;
  }
  EXPECT_EQ(from_pad_word(sim::mirrored_pad_word(to_pad_word({INT32_MIN, 7, 0, 0, 0}))).steer, INT32_MAX);

  namespace gs = od::app::glue::scripted;
  od::app::state::AppState race;
  race.race.settings.race.mirror = true;
  race.race_record.emplace();
  race.race_record->package_path = "race.json";
  // The driver steers right; the mirrored race's car steers left.
  const std::uint64_t driven = gs::package_pad_word(race, to_pad_word({-40, 120, 0, 0, 0}), 2);
  EXPECT_LT(from_pad_word(driven).steer, 0);
  const auto e = race.race_record->entries.at(0);
  const auto samples = kvq_game::resim::run::entry_samples(e[0], e[1], e[2]);
  EXPECT_GT(kvq_game::replay::unpack_replay_sample(samples[0]).input.steer, 0);
  app.resim->pad_words[0] = {ReplaySample{}, samples[0], samples[1]};
  app.race.settings.race.mirror = true;
  EXPECT_EQ(sim::resim_pad_word(app, 0, 2), driven);
}

// Each opponent car takes the race index of the entry it was built from: a
// car the stages could not build leaves its own index out and the cars
// after it keep theirs. A seat without a matched car is no entry; drawn
// opponents are numbered after the seats.
TEST(ResimLaunch, ACarLeftOutShiftsNoOtherSeat) {
  namespace rl = od::app::replay::resim_launch;
  kvq_game::resim::run::ResimRun plan;
  plan.race_indices = {0, 1, 2, 3};
  plan.replay.launch.emplace();
  for (const std::uint32_t i : {1u, 2u, 3u}) {
    plan.replay.launch->seats.push_back({{}, {}, std::nullopt, i});
    plan.seat_entries[i] = {};
  }
  using Roster = std::vector<std::optional<std::uint32_t>>;
  const struct {
    const char* what;
    std::vector<std::uint64_t> built;  // the entries of the cars built
    Roster roster;
  } cases[] = {{"every car", {0, 1, 2}, {1u, 2u, 3u}},
               {"the middle car left out", {0, 2}, {1u, 3u}},
               {"the first car left out", {1, 2}, {2u, 3u}},
               {"no car", {}, {}},
               {"an entry past the seats", {0, 5}, {1u, std::nullopt}}};
  for (const auto& c : cases) {
    od::app::state::AppState app;
    app.resim = plan;
    for (const std::uint64_t entry : c.built) app.race.opponent_cars.emplace_back().entry = entry;
    rl::map_resim_cars(app);
    EXPECT_EQ(app.resim->roster, c.roster) << c.what;
  }
  auto unmatched = plan;
  unmatched.seat_entries.erase(2);
  EXPECT_EQ(rl::entry_race_indices(unmatched), (std::vector<std::uint32_t>{1, 3}));
  kvq_game::resim::run::ResimRun drawn;
  drawn.race_indices = {0};
  drawn.ai_opponents = 2;
  EXPECT_EQ(rl::entry_race_indices(drawn), (std::vector<std::uint32_t>{1, 2}));
}

// The demo tree with the car of race index 2 unbuildable (its .sim broken):
// seat 1's car carries its set-up, gearbox and traction records, seat 3's
// car none; the stages build two cars, which race as indices 1 and 3, each
// driven by its own seat's samples. Seat 1's parts reach the records the
// stages read.
TEST(ResimLaunch, SeatsRaceWithTheirRecordsAndALeftOutCarShiftsNoSeat) {
  namespace rs = kvq_testkit::resim;
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "title");
  {
    std::ofstream broken(dir.path() / "title" / "GameData" / "Simulation" / "CarData" / "opb.sim", std::ios::binary);
    broken << "no sim";
  }
  auto seats = rs::driving_package(4, 2.0).seats;
  // Neutral set-up but a final drive 0.5 longer (16.16 fixed point).
  const std::pair<std::uint32_t, std::uint32_t> setup[] = {
      {559, 50u << 16}, {560, 50u << 16}, {561, 50u << 16}, {562, 0}, {564, 0}, {565, 0},
      {566, 1u << 16},  {567, 30u << 16}, {568, 30u << 16}, {558, 0}, {552, 0}, {553, 0},
      {554, 0},         {555, 0},         {556, 0},         {557, 0}, {551, 1u << 15}};
  for (const auto& [id, v] : setup) seats[1].more.push_back({id, {v}});
  seats[1].more.push_back({545, {0}});        // manual gearbox
  seats[1].more.push_back({571, {1}});        // traction control
  seats[1].more.push_back({331, {2, 7, 9}});  // own parts
  seats[2].file = "opb";
  const fs::path package = dir.write("package.json", rs::package_json(rs::package_of(seats)));

  od::main::CommandLineOptions options;
  options.resim = package.string();
  auto prepared = od::main::startup::prepare_app_state(options, kvq_assets::GameDataRoot{dir.path() / "title"}, true);
  ASSERT_TRUE(prepared && *prepared);
  od::app::state::AppState& app = **prepared;
  app.own_replay_path = dir.path() / "save" / "replay.prpl";
  ASSERT_TRUE(app.resim);
  const auto records = od::app::replay::resim_launch::resim_seat_records(app);
  ASSERT_EQ(records.size(), 3u);
  const auto items = od::app::race_stages::net_seats::network_items(records[0], app.resim->seat_entries.at(1));
  EXPECT_EQ(items.parts, (std::vector<std::uint16_t>{7, 9}));
  ASSERT_TRUE(items.setup);
  EXPECT_FALSE(od::app::race_stages::net_seats::network_items(records[2], app.resim->seat_entries.at(3)).setup);

  od::app::race_stages::StagesLaunchServices services;
  od::app::race_start::launch::LoopContext loop;
  auto launched = od::app::race_start::launch::launch_race(app, kvq_renderer::front::new_headless_front(0, 0), nullptr,
                                                           loop, services);
  ASSERT_TRUE(launched) << launched.error();
  const auto& cars = app.race.opponent_cars;
  ASSERT_EQ(cars.size(), 2u);
  EXPECT_EQ(app.resim->roster, (std::vector<std::optional<std::uint32_t>>{1u, 3u}));
  EXPECT_FALSE(cars[0].vehicle.automatic);
  EXPECT_TRUE(cars[0].vehicle.tcs);
  EXPECT_TRUE(cars[1].vehicle.automatic);
  EXPECT_FALSE(cars[1].vehicle.tcs);
  EXPECT_NEAR(cars[0].specs.final_drive - cars[1].specs.final_drive, 0.5f, 1e-3f);

  while (app.race.race_tick < 8) od::app::simulate::step_race(app);
  const std::uint64_t tick = app.race.race_tick - 1;  // the tick the last step drove
  const auto& steps = app.race.racers.seat_inputs;
  for (const auto& [car, index] : {std::pair<std::uint64_t, std::uint32_t>{0, 1}, {1, 3}}) {
    const auto word = od::app::simulate::resim_pad_word(app, index, tick);
    ASSERT_TRUE(word);
    EXPECT_NE(std::find(steps.begin(), steps.end(), od::app::simulate::SeatStep{car, index, *word}), steps.end())
        << "car " << car;
  }
  EXPECT_NE(od::app::simulate::resim_pad_word(app, 1, tick), od::app::simulate::resim_pad_word(app, 3, tick));
}

}  // namespace
}  // namespace resim_run_test
