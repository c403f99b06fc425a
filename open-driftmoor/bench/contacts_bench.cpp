// The contact phases and the skid marks over the full field, on even ticks.
#include <benchmark/benchmark.h>

#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace sim = open_driftmoor::app::simulate;

void BM_contact_phases_full_field(benchmark::State& state) {
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  sim::TickContext ctx;
  ctx.special_fx_unset = true;
  for (auto _ : state) {
    sim::collision_pass(app, ctx);
    sim::cop_traffic_contacts(app, ctx);
    sim::smackable_contacts(app, ctx);
    sim::contact_effects(app, ctx);
    sim::skid_marks(app, ctx);
    app.race.race_tick += 2;
    benchmark::DoNotOptimize(app.race.contacts.impact_level);
  }
}
BENCHMARK(BM_contact_phases_full_field);

}  // namespace

BENCHMARK_MAIN();
