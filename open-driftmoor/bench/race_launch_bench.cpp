// The race launch on the demo tree with a headless front, this program's
// phases (goal: at most 150 ms warm, within the 0.5 s for a track and its
// cars), and the car catalogue read of a 300-car kvq5.car (goal: at most
// 2 ms).
#include <benchmark/benchmark.h>

#include <fstream>

#include "kvq_base/log.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace od = open_driftmoor;

// Fixed switches and clock, so the run reads nothing of the machine.
struct BenchServices : od::app::race_start::launch_services::LaunchServices {
  // A member, as switches() hands out a reference: it stays valid for as long as the services
  // object lives.
  kvq_game::enhanced::EnvSwitches env;
  std::int64_t clock_seconds() const override { return 1000; }
  const kvq_game::enhanced::EnvSwitches& switches() const override { return env; }
};

void BM_HeadlessLaunchOnTheDemoTree(benchmark::State& state) {
  // Set before the demo tree is written and loaded, so log output does not add to the measured
  // time.
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const kvq_assets::GameDataRoot root{dir.path()};
  // Track and car are read from disk once, ahead of the loop; each pass copies them into its own
  // state, so this read is not in the launch time.
  const auto track = kvq_assets::track::load_track(root, kvq_testkit::demo::kDemoTrack);
  const auto car = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), kvq_testkit::demo::kDemoCar);
  if (!track || !car) {
    state.SkipWithError("demo tree");
    return;
  }
  BenchServices services;
  for (auto _ : state) {
    // Each launch gets a newly built state and loop context, as a launch fills in the state it is
    // given. Building them and copying the track and car files stay off the clock.
    state.PauseTiming();
    od::app::state::AppState app;
    app.game_data_root = dir.path();
    app.prepared.track = *track;
    app.prepared.car.emplace();
    app.prepared.car->files = *car;
    app.race.settings.track = kvq_testkit::demo::kDemoTrack;
    app.race.settings.car = kvq_testkit::demo::kDemoCar;
    app.race.settings.sim_name = kvq_testkit::demo::kDemoCar;
    od::app::race_start::launch::LoopContext loop;
    state.ResumeTiming();
    auto r = od::app::race_start::launch::launch_race(app, kvq_renderer::front::new_headless_front(1280, 800),
                                                      nullptr, loop, services);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(app.race.player_model);
    // The moved-to object dies at its closing brace, so what it took over from the race is freed
    // while the clock stands still; only the moved-from state is left to destroy once timing
    // resumes.
    state.PauseTiming();
    { auto gone = std::move(app); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HeadlessLaunchOnTheDemoTree)->Unit(benchmark::kMillisecond);

void BM_CarCatalogueOf300Cars(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  std::vector<kvq_testkit::ByteBuilder> records;
  for (std::uint16_t id = 1; id <= 300; ++id) {
    auto r = kvq_testkit::car_db_record();
    // Overwrites the first two bytes of the template record, so the 300 records carry the ids 1 to
    // 300 instead of one shared id.
    r.poke_u16(0, id);
    records.push_back(std::move(r));
  }
  // The folders must exist first, since an ofstream creates the file but not its parent
  // directories.
  std::filesystem::create_directories(dir.path() / "FEData" / "Data");
  const auto bytes = kvq_testkit::db_file(std::span<const kvq_testkit::ByteBuilder>(records));
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // first timed read.
  std::ofstream(dir.path() / "FEData" / "Data" / "kvq5.car", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const kvq_assets::GameDataRoot root{dir.path()};
  for (auto _ : state) {
    auto db = od::app::opponents::catalogues::read_car_catalogue(root);
    // The count is checked on every pass, so a missing or partly read catalogue is reported as an
    // error and not as a fast time.
    if (db.size() != 300) state.SkipWithError("catalogue");
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_CarCatalogueOf300Cars)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
