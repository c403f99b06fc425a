// A case-mismatched lookup in a folder of 2000 files, the case a title file
// name written in another case than on disk costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "kvq_formats/files.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("kvq-bench-" + std::to_string(rd()));
    fs::create_directories(path);
    for (int i = 0; i < 2000; ++i) std::ofstream(path / ("Track" + std::to_string(i) + ".Viv")) << "x";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_CaseMismatchedLookup(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) {
    auto p = kvq_formats::files::find_file_nocase(folder.path, "TRACK1999.VIV");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_CaseMismatchedLookup)->Unit(benchmark::kMicrosecond);

void BM_ExactCaseLookup(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) {
    auto p = kvq_formats::files::find_file_nocase(folder.path, "Track1999.Viv");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ExactCaseLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
