// 1 000 000 hd_find_file lookups in a pack of 10 000 files, and the scan of
// such a pack from disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kvq_assets/hdpack.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

using namespace kvq_assets::hdpack;

// Spreads the names over tracks of 100 textures each: 250 gives track "track2" and texture
// "texture250".
std::string rel(std::size_t i) {
  return hd_key_track("track" + std::to_string(i / 100), "texture" + std::to_string(i));
}

void BM_HdFindFile1M(benchmark::State& state) {
  HdPack pack;
  pack.dir = "/pack";
  // Even numbers are stored as .ktx2 and odd ones as .png, while the lookup keys carry no
  // extension.
  for (std::size_t i = 0; i < 10'000; ++i) pack.files.insert(rel(i) + (i % 2 ? ".png" : ".ktx2"));
  // Half of the keys are in the pack, half are not.
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 20'000; ++i) keys.push_back(rel(i));
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t n = 0; n < 1'000'000; ++n) found += hd_find_file(pack, keys[n % keys.size()]).has_value();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HdFindFile1M)->Unit(benchmark::kMillisecond);

void BM_ScanPack10k(benchmark::State& state) {
  static const kvq_testkit::TempDir dir;
  // The library may call this function several times with growing iteration counts; the statics
  // make the 10 000 files get written once and stay until the program ends.
  static const bool written = [] {
    for (std::size_t i = 0; i < 10'000; ++i) {
      const std::string path = rel(i) + ".png";
      // The stream does not create folders, and a failed open would go unnoticed here.
      std::filesystem::create_directories((dir.path() / path).parent_path());
      std::ofstream(dir.path() / path).put('x');
    }
    return true;
  }();
  benchmark::DoNotOptimize(written);
  for (auto _ : state) {
    auto pack = scan_hd_pack_dir(dir.path());
    // A missing file aborts the run, so a smaller scan is never timed as a full one.
    if (!pack || pack->files.size() != 10'000) std::abort();
    benchmark::DoNotOptimize(pack);
  }
}
BENCHMARK(BM_ScanPack10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
