// The race rules of an even tick over the full field (player, 7 opponents,
// 4 cops, 4 traffic cars, 50 smackables): the event triggers, the resets and
// crash countdowns, the race order with the knock-out rule, and the laps, as
// the tick runs them. Goal: 1 us an even tick, no allocation.
#include <benchmark/benchmark.h>

#include "kvq_physics/random.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;
using open_driftmoor::app::state::AppState;

void rules(AppState& app, sim::TickContext& ctx) {
  sim::checkpoints(app, ctx);
  sim::car_resets(app, ctx);
  sim::race_order_step(app, ctx);
  sim::laps_and_finish(app, ctx);
  app.race.race_tick += 2;
}

void BM_race_rules_even_tick(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  app.race.settings.knockout = true;
  app.race.race_tick = 1000;
  sim::TickContext ctx;
  for (int i = 0; i < 256; ++i) rules(app, ctx);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    rules(app, ctx);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.race.race_order.order.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_race_rules_even_tick);

}  // namespace

BENCHMARK_MAIN();
