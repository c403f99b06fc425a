// The start's loading on the demo tree (goal: steps 6 to 18, the track and
// its car to the finished application state, well under 0.5 s warm) and the
// racecfg trace behind a filter that drops it (goal: no allocation).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kvq_base/log.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/main/player_car.hpp"
#include "open_driftmoor/main/race_choice.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace {

namespace od = open_driftmoor;

// Steps 6-18 as the program runs them: the process environment names a save
// folder of the bench's own, so nothing of the user's is read or written.
void BM_StartupToTheFinishedState(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "data");
  ::setenv("KVQ5_SAVE_DIR", (dir.path() / "save").c_str(), 1);
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  const kvq_assets::GameDataRoot root{dir.path() / "data"};
  od::main::CommandLineOptions options;
  options.positional = {"alps", "abc"};
  for (auto _ : state) {
    auto app = od::main::startup::prepare_app_state(options, root, false);
    if (!app || !*app) state.SkipWithError("start-up failed");
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(BM_StartupToTheFinishedState)->Unit(benchmark::kMillisecond);

void BM_TrackAndCarOnTheDemoTree(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const kvq_assets::GameDataRoot root{dir.path()};
  const std::filesystem::path folders[] = {dir.path()};
  const auto maps = od::main::player_car::field_maps::load_field_maps(folders);
  od::main::CommandLineOptions options;
  options.positional = {"alps", "abc"};
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map({});
  const auto env = kvq_platform::env::Environment::from_map({});
  for (auto _ : state) {
    auto choice = od::main::race_choice::choose_race(options, nullptr, root, switches);
    if (!choice) state.SkipWithError("track");
    od::main::player_car::PlayerCarInputs in;
    in.root = root;
    in.car_name = "abc";
    in.track_name = "alps";
    in.start_time = choice->start_time;
    auto car = od::main::player_car::load_player_car(in, maps, env);
    if (!car) state.SkipWithError("car");
    benchmark::DoNotOptimize(car);
  }
}
BENCHMARK(BM_TrackAndCarOnTheDemoTree)->Unit(benchmark::kMillisecond);

void BM_FilteredRacecfgTrace(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("info,racecfg=off"));
  od::app::race_start::settings::RaceStartSettings s;
  s.track = "alps";
  s.race.traffic_ids = std::vector<std::uint16_t>{1, 2, 3};
  const std::uint64_t before = kvq_testkit::allocation_count();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    od::app::race_start::settings::trace_race_settings(s, {});
    ++calls;
  }
  const auto allocations = kvq_testkit::allocation_count() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("the filtered trace allocated");
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_FilteredRacecfgTrace);

}  // namespace

BENCHMARK_MAIN();
