// The race stages: a headless build with 7 opponents over a 300-car
// catalogue and 300 model files (goal 50 ms warm; the candidate scan lists
// the model folder once a draw), and the per-tick damage flags (goal 50 ns,
// no allocation).

#include <benchmark/benchmark.h>

#include <fstream>

#include "kvq_race/opponents.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/opponents/damage_flags.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

using open_driftmoor::app::state::AppState;

// Measures two parts of race preparation. The first benchmark writes a temporary game folder with
// the demo data, a 300-record catalogue and the model files, points the app at it, and then builds
// the stages repeatedly. The second takes a ready race, sets damage and limits once, and counts
// allocations around each call that computes the flags.
void BM_BuildRaceStages7Of300(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  // 300 catalogue cars, each with its model file; the demo's opponents' data
  // serve every one of them.
  std::vector<kvq_testkit::ByteBuilder> cars;
  for (int i = 0; i < 300; ++i) {
    const std::string name = i < 3 ? kvq_testkit::demo::kDemoOpponents[i] : "m" + std::to_string(i);
    // Simulation names repeat every three cars: car 4 is called m4 but uses the data of demo
    // opponent 1. For cars 0 to 2 both names are the same.
    const std::string sim = kvq_testkit::demo::kDemoOpponents[i % 3];
    auto e = kvq_testkit::car_db_record();
    // Ids run from 100 to 399, so no two records share one.
    e.poke_u16(0, static_cast<std::uint16_t>(100 + i));
    kvq_testkit::poke_text(e, 2, "Car " + name);
    kvq_testkit::poke_text(e, 127, i < 3 ? name : sim);
    kvq_testkit::poke_text(e, 177, sim);
    kvq_testkit::poke_text(e, 277, sim);
    kvq_testkit::poke_text(e, 377, sim);
    cars.push_back(e);
    // Only m3 to m299 get a one-byte file here, 297 in all. The stream creates no folders, so the
    // demo data must be written first, and the temporary closes each file at the end of the
    // statement.
    if (i >= 3) std::ofstream(dir.path() / "GameData" / "CarModel" / (name + ".crp")) << "x";
  }
  kvq_testkit::car::write_bytes(dir.path() / "FEData" / "Data" / "kvq5.car",
                                kvq_testkit::db_file(std::span<const kvq_testkit::ByteBuilder>(cars)));
  AppState app;
  app.game_data_root = dir.path();
  app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
  app.race.settings.track = kvq_testkit::demo::kDemoTrack;
  app.race.settings.car = kvq_testkit::demo::kDemoOpponents[0];
  app.race.settings.race.opponents = 7;
  app.race.settings.opponent_car_rule = 4;
  app.race.player_car.emplace();
  for (auto _ : state) {
    // Set anew in each iteration, so every build starts from the same seed even if the call
    // changes the variable.
    std::uint32_t seed = 1;
    auto stages = open_driftmoor::app::race_stages::build_race_stages(app, {}, seed);
    benchmark::DoNotOptimize(stages);
  }
  state.counters["opponents"] = static_cast<double>(app.race.opponent_cars.size());
}
BENCHMARK(BM_BuildRaceStages7Of300)->Unit(benchmark::kMillisecond);

void BM_CarsWithinDamageLimit(benchmark::State& state) {
  AppState app;
  open_driftmoor::testing::build_race(app, {});
  for (auto& c : app.race.opponent_cars) c.vehicle.damage.fill(3.3f);
  app.race.end.damage_limits.fill(20);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    auto flags = open_driftmoor::app::opponents::cars_within_damage_limit(app);
    benchmark::DoNotOptimize(flags);
    allocations += kvq_testkit::allocation_count() - before;
  }
  // A total over all iterations: one allocation a call would show as the iteration count, not as
  // 1.
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_CarsWithinDamageLimit);

}  // namespace

BENCHMARK_MAIN();
