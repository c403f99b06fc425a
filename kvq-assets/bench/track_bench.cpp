#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "kvq_assets/track.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track.hpp"

namespace {

namespace tkt = kvq_testkit::track;

// The synthetic track at a size closer to a real one: 400 ground articles,
// 64 track textures of 64 × 64 (decoded on workers), RefPack-packed files
// stored in upper case so every lookup needs the folder listings.
tkt::TrackFolderOptions bench_track() {
  tkt::TrackFolderOptions o;
  o.tiles = 20;
  o.textures = 64;
  o.texture_side = 64;
  o.packed = true;
  o.upper_case = true;
  return o;
}

// Each load reads a folder just written, never loaded before.
void BM_LoadTrackCold(benchmark::State& state) {
  kvq_testkit::TempDir tmp;
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto root = tmp.path() / std::to_string(n++);
    tkt::write_track_folder(root, bench_track());
    state.ResumeTiming();
    auto track = kvq_assets::track::load_track(kvq_assets::GameDataRoot{root}, "Harbour");
    if (!track) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(track);
    state.PauseTiming();
    track = std::unexpected(kvq_assets::AssetError::worker(""));
    std::filesystem::remove_all(root);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadTrackCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same folder loaded again and again.
void BM_LoadTrackWarm(benchmark::State& state) {
  kvq_testkit::TempDir tmp;
  tkt::write_track_folder(tmp.path(), bench_track());
  const kvq_assets::GameDataRoot root{tmp.path()};
  if (!kvq_assets::track::load_track(root, "Harbour")) state.SkipWithError("load failed");
  for (auto _ : state) {
    auto track = kvq_assets::track::load_track(root, "Harbour");
    benchmark::DoNotOptimize(track);
  }
}
BENCHMARK(BM_LoadTrackWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
