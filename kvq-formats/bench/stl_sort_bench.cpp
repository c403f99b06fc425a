#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kvq_formats/stl_sort.hpp"

namespace {

using kvq_formats::stl_sort::stl_sort;

constexpr int kCount = 100000;

std::vector<std::uint32_t> random_keys() {
  std::mt19937 rng(12345);
  std::vector<std::uint32_t> keys(kCount);
  for (auto& k : keys) k = static_cast<std::uint32_t>(rng() % 5000);  // many equal keys
  return keys;
}

// McIlroy's adversary run once through this very sort: the values it fixes
// make an input on which every median of three is a poor pivot.
std::vector<std::uint32_t> adversarial_keys() {
  const int gas = kCount;
  std::vector<int> val(kCount, gas);
  int solid = 0;
  int candidate = 0;
  std::vector<int> idx(kCount);
  for (int i = 0; i < kCount; ++i) idx[i] = i;
  stl_sort(idx, [&](int x, int y) {
    if (val[x] == gas && val[y] == gas) val[x == candidate ? x : y] = solid++;
    if (val[x] == gas) {
      candidate = x;
    } else if (val[y] == gas) {
      candidate = y;
    }
    return val[x] < val[y];
  });
  return std::vector<std::uint32_t>(val.begin(), val.end());
}

void run(benchmark::State& state, const std::vector<std::uint32_t>& input) {
  std::vector<std::uint32_t> v;
  for (auto _ : state) {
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
