// The physics trace over the full field (player, 7 opponents, 4 cops, 4
// traffic cars): BM_step_trace formats one step's rows, wheel lines and
// shared value and makes one write per file (goal 40 us); the files go to
// /dev/null so that the disk is not measured. BM_race_step_traced and
// BM_race_step_untraced are the race step with and without it: the ratio is
// the slowdown of a traced run. BM_trace_off is the step's check with the
// switch unset (goal 5 ns).
#include <benchmark/benchmark.h>

#include "kvq_physics/random.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;
namespace tf = open_driftmoor::app::glue::pa_trace::trace_files;
using open_driftmoor::app::state::AppState;

void warm(AppState& app) {
  kvq_physics::random::set_random_trace(false);
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  open_driftmoor::testing::drive_field_by_ai(app);
  for (int i = 0; i < 64; ++i) sim::step_race(app);
}

// The specs dump at label -1 is left out: it is written once a race.
void BM_step_trace(benchmark::State& state) {
  AppState app;
  warm(app);
  tf::PhysicsTrace trace("/dev/null", false);
  for (auto _ : state) tf::write_step_trace(trace, app.race, 63);
}
BENCHMARK(BM_step_trace);

void BM_race_step_untraced(benchmark::State& state) {
  AppState app;
  warm(app);
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 2048) {
      state.PauseTiming();
      warm(app);
      ticks = 0;
      state.ResumeTiming();
    }
    sim::step_race(app);
  }
}
BENCHMARK(BM_race_step_untraced);

void BM_race_step_traced(benchmark::State& state) {
  AppState app;
  warm(app);
  tf::PhysicsTrace trace("/dev/null", false);
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 2048) {
      state.PauseTiming();
      warm(app);
      ticks = 0;
      state.ResumeTiming();
    }
    tf::write_step_trace(trace, app.race, static_cast<std::int64_t>(app.race.race_tick) - 1);
    sim::step_race(app);
  }
}
BENCHMARK(BM_race_step_traced);

void BM_trace_off(benchmark::State& state) {
  AppState app;
  warm(app);
  for (auto _ : state) {
    sim::write_physics_trace(app, 63);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_trace_off);

}  // namespace

BENCHMARK_MAIN();
