// The value choices' per-frame work against the 2 ms frame: the list of a
// 40-car dealer, the merged list of 20 garage and 100 catalogue cars, and an
// option row's step (no row refresh) with every operator new counted.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace {

namespace od = open_driftmoor;
using od::app::state::AppState;

// Builds app states with chosen numbers of cars and times list building and option steps on them.
// The ids made here decide the sharing of texts: with integer division, ids 5 to 9 get group text
// 101, and ids 6 and 7 both get text 203. The fixture puts such cars into the session's catalogue
// and the race setup's offer, and the benches then reach them by accessor name.
kvq_formats::career::CarDbEntry car(std::uint16_t id) {
  kvq_formats::career::CarDbEntry e;
  e.car_id = id;
  e.name = "Car model " + std::to_string(id);
  e.group_text_id = 100u + id / 5u;
  e.text_id = 200u + id / 2u;
  e.first_year = 1940;
  e.last_year = 1990;
  e.paint_sets.resize(4);
  return e;
}

struct Fixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Fixture(std::size_t catalogue, std::size_t garage, std::size_t offered) {
    // Filled from the highest id down, so 40 cars go in as 40, 39 and on to 1, not in ascending
    // order.
    for (std::size_t i = 0; i < catalogue; ++i) session->catalogues.cars.push_back(car(static_cast<std::uint16_t>(catalogue - i)));
    for (std::size_t i = 0; i < garage; ++i) {
      session->career.garage.emplace_back();
      session->career.garage.back().car_id = static_cast<std::uint16_t>(i + 1);
    }
    session->career.year = 1950;
    // The session is shared: the fixture keeps its own pointer beside the one passed to the
    // career.
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    app.race_setup.emplace();
    for (std::size_t i = 0; i < offered; ++i) app.race_setup->offered_cars.push_back(car(static_cast<std::uint16_t>(i + 1)));
    // Covers the ids car() can give here: with ids up to 100, group texts end at 120 and model
    // texts at 250.
    for (std::uint32_t id = 100; id < 300; ++id) app.prepared.config.texts.fe_texts[id] = "Group " + std::to_string(id);
  }
};

void BM_DealerListFortyCars(benchmark::State& state) {
  Fixture f(40, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(od::app::fe_lists::accessor_list(f.app, "DealerCar.Car"));
}
BENCHMARK(BM_DealerListFortyCars);

void BM_MergedListTwentyAndHundred(benchmark::State& state) {
  // The 100 cars are the race setup's offer, not the session's catalogue, which holds 20. The
  // garage's ids 1 to 20 occur in both, so the merge meets the same ids from several sides.
  Fixture f(20, 20, 100);
  for (auto _ : state) benchmark::DoNotOptimize(od::app::fe_lists::accessor_list(f.app, "zMergedList.Car"));
}
BENCHMARK(BM_MergedListTwentyAndHundred);

void run_step(benchmark::State& state, const char* name) {
  Fixture f(0, 0, 0);
  f.app.hud_config_loaded = true;
  od::app::fe_choices::step_fe_option(f.app, name, 1);  // the key is in the map from here on
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    od::app::fe_choices::step_fe_option(f.app, name, 1);
    // Summed step by step, so only what the step itself allocates is counted. The result is an
    // average: one allocation in ten steps shows as 0.1.
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_StepOptionRow(benchmark::State& state) { run_step(state, "Graphics.Reflections"); }
BENCHMARK(BM_StepOptionRow);

void BM_StepRaceSetupLaps(benchmark::State& state) { run_step(state, "Track1.Laps"); }
BENCHMARK(BM_StepRaceSetupLaps);

}  // namespace

BENCHMARK_MAIN();
