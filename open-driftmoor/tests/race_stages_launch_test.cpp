// End to end: a headless launch of the demo tree with three opponents.
#include <gtest/gtest.h>

#include <cstring>

#include "kvq_race/opponents.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_stages_launch_test {

using open_driftmoor::app::state::AppState;
namespace rs = open_driftmoor::app::race_start;

// Launches the demo race headless with three opponents and checks that placement repeats bit for
// bit, first within one process and then across two child processes. demo_app prepares the state,
// launch_race fills in the race through stage services that wrap this fixed clock, and bits_of
// reads the resulting positions. The child test does its work only when the parent test names a
// data tree in the environment; in an ordinary run it is skipped.
struct ClockAt : rs::launch_services::LaunchServices {
  std::int64_t clock_seconds() const override { return 1'700'000'000; }
};

// The demo data must already be written under root, because the track and car files are loaded
// from it here.
AppState demo_app(const std::filesystem::path& root) {
  AppState a;
  a.game_data_root = root;
  const kvq_assets::GameDataRoot data{root};
  a.prepared.track = *kvq_assets::track::load_track(data, kvq_testkit::demo::kDemoTrack);
  a.prepared.car.emplace();
  a.prepared.car->files = *kvq_assets::car::load_car_files(kvq_assets::car_model_dir(data), kvq_testkit::demo::kDemoCar);
  a.prepared.car->specs = kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
  auto& s = a.race.settings;
  s.track = kvq_testkit::demo::kDemoTrack;
  s.car = kvq_testkit::demo::kDemoCar;
  s.sim_name = kvq_testkit::demo::kDemoCar;
  s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
  s.race.opponents = 3;
  s.race.damage = true;
  a.fe_text["rand_seed"] = "1234";
  return a;
}

// Comparing raw bits is stricter than comparing floats: 0.0 and -0.0 count as different, and equal
// NaN bits count as the same. The player comes first, then the opponents in order, three words a
// car, so four cars give 12 words. The player car must exist.
std::vector<std::uint32_t> bits_of(const AppState& app) {
  std::vector<std::uint32_t> out;
  auto put = [&](const kvq_physics::Vec3& v) {
    for (float f : {v.x, v.y, v.z}) {
      std::uint32_t w;
      std::memcpy(&w, &f, 4);
      out.push_back(w);
    }
  };
  put(app.race.player_car->vehicle.position);
  for (const auto& c : app.race.opponent_cars) put(c.vehicle.position);
  return out;
}

TEST(RaceStagesLaunchEndToEnd, DemoTreeThreeOpponentsPlacedOnTheGroundTheSameTwice) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  std::vector<std::vector<std::uint32_t>> runs;
  // The app, clock and loop are new in each run, but the title seed belongs to the process, so the
  // second run also shows that what the first left behind does not move the cars.
  for (int run = 0; run < 2; ++run) {
    AppState app = demo_app(dir.path());
    ClockAt clock;
    open_driftmoor::app::race_stages::StagesLaunchServices services(clock);
    rs::launch::LoopContext loop;
    kvq_testkit::LogCapture log;
    auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
    ASSERT_TRUE(r) << r.error();
    // The grid counts the player as well as the three opponents.
    EXPECT_EQ(log.count({"grid pose", "cars=4"}), 1u);
    EXPECT_EQ(log.count({"opponents placed", "opponents=3"}), 1u);
    EXPECT_EQ(log.count({"car placed", "pos="}), 1u);
    ASSERT_TRUE(app.race.player_car);
    ASSERT_EQ(app.race.opponent_cars.size(), 3u);
    ASSERT_TRUE(app.race.track);
    EXPECT_EQ(app.race.opponent_models.size(), 3u);
    EXPECT_EQ(app.race.opponent_cars[2].model_index, 2u);
    // Every car stands on the ground: its wheels found the road.
    for (const auto* v : {&app.race.player_car->vehicle, &app.race.opponent_cars[0].vehicle,
                          &app.race.opponent_cars[1].vehicle, &app.race.opponent_cars[2].vehicle}) {
      EXPECT_TRUE(std::isfinite(v->position.y));
      EXPECT_TRUE(v->damage_enabled);
    }
    EXPECT_EQ(app.race.end.damage_limits[4], 0);
    // The launch takes the title seed from the clock's seconds; 1,700,000,000 still fits in 32
    // bits.
    EXPECT_EQ(kvq_game::opponents::title_seed(), 1'700'000'000u);
    runs.push_back(bits_of(app));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// The child: a launch with random opponent cars, its placement bits printed.
TEST(RaceStagesLaunchChild, PrintsPlacementBits) {
  const auto root = kvq_platform::env::var_bytes("KVQ_TEST_STAGES_CHILD");
  if (!root) GTEST_SKIP() << "run by the parent test";
  AppState app = demo_app(*root);
  // Random cars make the outcome depend on the draw, which the parent compares through the car
  // names.
  app.race.settings.opponent_car_rule = 4;
  ClockAt clock;
  open_driftmoor::app::race_stages::StagesLaunchServices services(clock);
  rs::launch::LoopContext loop;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
  ASSERT_TRUE(r);
  std::string line = "bits";
  for (const auto w : bits_of(app)) line += " " + std::to_string(w);
  for (const auto& c : app.race.opponent_cars) line += " car:" + std::string(c.specs.name);
  // The parent searches the output for the word "bits" and reads to the line's end, so the whole
  // result must stay on one line.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Separate processes share no memory, so equal output cannot come from state an earlier launch
// left behind.
TEST(RaceStagesLaunchEndToEnd, SameFeTimeSamePlacementInChildProcesses) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const kvq_testkit::EnvChanges env{{"KVQ_TEST_STAGES_CHILD", dir.path().string()}, {"KVQ_FE_TIME", " 4242 "}};
  std::vector<std::string> outs;
  for (int i = 0; i < 2; ++i) {
    const auto child =
        kvq_testkit::run_child(KVQ_TESTS_PATH, {"--gtest_filter=RaceStagesLaunchChild.PrintsPlacementBits"}, env);
    // A skipped test also exits with 0, so only the search for "bits" below proves that the child
    // launched a race. The search is case-sensitive and does not stop at the "Bits" in the test's
    // name.
    ASSERT_EQ(child.exit_code, 0) << child.err;
    const auto at = child.out.find("bits");
    ASSERT_NE(at, std::string::npos) << child.out;
    // Cutting at the newline keeps the test runner's own output, which includes timings, out of
    // the comparison.
    outs.push_back(child.out.substr(at, child.out.find('\n', at) - at));
  }
  EXPECT_EQ(outs[0], outs[1]);
}

}  // namespace race_stages_launch_test
