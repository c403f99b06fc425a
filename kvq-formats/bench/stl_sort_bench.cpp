/*
 * Times stl_sort on 100000 keys, either random with many duplicates or built against
 * median-of-three pivots, through one shared loop so that the two results can be compared.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kvq_formats/stl_sort.hpp"
#include "kvq_testkit/sort_adversary.hpp"

namespace {

using kvq_formats::stl_sort::stl_sort;

constexpr int kCount = 100000;

std::vector<std::uint32_t> random_keys() {
  // The fixed seed gives the same keys on every run; with 5000 possible values, each appears about
  // 20 times.
  std::mt19937 rng(12345);
  std::vector<std::uint32_t> keys(kCount);
  for (auto& k : keys) k = static_cast<std::uint32_t>(rng() % 5000);  // many equal keys
  return keys;
}

// Keys on which every median of three is a poor pivot.
std::vector<std::uint32_t> adversarial_keys() {
  const auto run = kvq_testkit::median_of_three_adversary(kCount);
  return std::vector<std::uint32_t>(run.keys.begin(), run.keys.end());
}

void run(benchmark::State& state, const std::vector<std::uint32_t>& input) {
  std::vector<std::uint32_t> v;
  for (auto _ : state) {
    // The sort works in place, so the input is copied back before each pass; the pause keeps that
    // copy out of the measured time.
    state.PauseTiming();
    v = input;
    state.ResumeTiming();
    stl_sort(v, [](std::uint32_t a, std::uint32_t b) { return a < b; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StlSortRandom(benchmark::State& state) {
  static const auto input = random_keys();
  run(state, input);
}
BENCHMARK(BM_StlSortRandom)->Unit(benchmark::kMillisecond);

void BM_StlSortMedianOfThreeAdversary(benchmark::State& state) {
  static const auto input = adversarial_keys();
  run(state, input);
}
BENCHMARK(BM_StlSortMedianOfThreeAdversary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
