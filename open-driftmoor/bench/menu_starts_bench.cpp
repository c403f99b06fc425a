// The menus' race start on the demo tree up to the hand-off (goal 100 ms
// warm), beside the race data load alone; and one text-menu navigation
// action (goal 1 us, no allocation).

#include <benchmark/benchmark.h>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/debug_menu.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

using open_driftmoor::app::state::AppState;
namespace rs = open_driftmoor::app::race_start;

// The folder is declared before the constructor body writes into it, and it lives as long as this
// object, so paths taken from it hold only while a Demo exists.
struct Demo {
  kvq_testkit::TempDir dir;
  Demo() { kvq_testkit::demo::write_demo_data(dir.path()); }
};
// The demo tree is written on the first call and shared by the later ones. That call comes from
// menus(), ahead of the timed loops, so writing the files is never measured.
const Demo& demo() {
  static const Demo d;
  return d;
}

void menus(AppState& app) {
  app.game_data_root = demo().dir.path();
  auto& s = app.race_setup.emplace();
  s.offered_cars = open_driftmoor::app::opponents::catalogues::read_car_catalogue(
      kvq_assets::GameDataRoot{demo().dir.path()});
  // selected_car is an index into offered_cars, not a car id. With no match it keeps its initial
  // value; with several, the last one wins.
  for (std::size_t i = 0; i < s.offered_cars.size(); ++i)
    if (s.offered_cars[i].car_id == kvq_testkit::demo::kDemoCarId) s.selected_car = i;
  s.tracks = {kvq_testkit::demo::kDemoTrack};
  s.looped_tracks = s.tracks;
}

// Without a renderer the start stops at the hand-off, having loaded and
// built everything: the whole start but the launch.
void BM_FrontEndStartToHandOff(benchmark::State& state) {
  AppState app;
  menus(app);
  // One AppState serves all iterations, so whatever a start leaves in it is there for the next.
  for (auto _ : state) {
    benchmark::DoNotOptimize(rs::fe_start::start_race_from_fe(app, nullptr));
  }
}
BENCHMARK(BM_FrontEndStartToHandOff)->Unit(benchmark::kMillisecond);

void BM_LoadRaceDataAlone(benchmark::State& state) {
  AppState app;
  menus(app);
  for (auto _ : state) {
    // Built anew in each iteration because the call below takes it by move; filling it is
    // therefore part of the measured time.
    rs::race_data::RaceDataRequest request;
    request.track = kvq_testkit::demo::kDemoTrack;
    request.car = kvq_testkit::demo::kDemoCar;
    request.sim = kvq_testkit::demo::kDemoCar;
    request.default_sim = true;
    request.failure_text = "load failed";
    benchmark::DoNotOptimize(rs::race_data::load_race_data(app, std::move(request)));
  }
}
BENCHMARK(BM_LoadRaceDataAlone)->Unit(benchmark::kMillisecond);

void BM_TextMenuNavigation(benchmark::State& state) {
  AppState app;
  menus(app);
  // Needs the race_setup that menus() has just emplaced.
  app.race_setup->debug_row = 4;
  std::uint64_t allocations = 0;
  std::uint8_t action = open_driftmoor::app::debug_menu::kDown;
  for (auto _ : state) {
    // Counting around the call alone keeps the loop's own work out of the total.
    const std::uint64_t before = kvq_testkit::allocation_count();
    open_driftmoor::app::debug_menu::debug_menu_start_race(app, action, nullptr);
    allocations += kvq_testkit::allocation_count() - before;
    // Actions alternate down, right, down, so the time reported is the mean of the two.
    action = action == open_driftmoor::app::debug_menu::kDown ? open_driftmoor::app::debug_menu::kRight
                                                               : open_driftmoor::app::debug_menu::kDown;
  }
  // kAvgIterations divides the total by the iterations: 500 allocations in 1000 actions would show
  // as 0.5.
  state.counters["allocs_per_action"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TextMenuNavigation);

}  // namespace

BENCHMARK_MAIN();
