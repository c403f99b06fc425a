// The race end's per-tick and per-frame work: the result records of a full
// field at race over (goal 2 us), the page step with a stored result (goal
// 0.5 us a tick, no allocation) and a cached rows call (goal 50 ns, no
// allocation).

#include <benchmark/benchmark.h>

#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::results;
namespace sim = open_driftmoor::app::simulate;
using open_driftmoor::app::state::AppState;

// The player and seven opponents three laps in, half of them finished.
void eight_cars(AppState& app) {
  ts::RaceShape shape;
  shape.opponents = 7;
  ts::build_race(app, shape);
  app.race.race_tick = 6000;
  std::uint64_t i = 0;
  const auto set = [&](auto& car) {
    auto& p = *car.progress;
    p.lap_ticks = {1700 + i, 1650 + i, 1600 + i};
    p.progress = 3.0f - 0.1f * static_cast<float>(i);
    p.finished = i % 2 == 0;
    p.slice_changed_tick = 5400 + 10 * i;
    ++i;
  };
  set(*app.race.player_car);
  for (auto& car : app.race.opponent_cars) set(car);
}

void BM_RaceOverRecords8(benchmark::State& state) {
  AppState app;
  eight_cars(app);
  for (auto _ : state) {
    auto out = rs::race_over_records(app);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RaceOverRecords8);

void BM_ResultPageStepStored(benchmark::State& state) {
  AppState app;
  eight_cars(app);
  app.race.end.result = rs::StoredResult{};
  app.race.end.result->order = rs::race_over_records(app).order;
  app.race.result_stored = true;
  app.race.end.page_timer = {1, 6000, 1, 0};
  sim::result_page_step(app);  // the first tick sizes the kept page list
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    sim::result_page_step(app);
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ResultPageStepStored);

void BM_RaceResultRowsCached(benchmark::State& state) {
  AppState app;
  eight_cars(app);
  rs::race_result_rows(app);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    auto rows = rs::race_result_rows(app);
    benchmark::DoNotOptimize(rows);
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_RaceResultRowsCached);

}  // namespace

BENCHMARK_MAIN();
