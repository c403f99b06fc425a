// Painting the lens dirt at its size on one core (the post chain's worker
// must finish it before a player can reach the switch), with its memory.

#include <benchmark/benchmark.h>

#include "kvq_renderer/camfx/dirt.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace dirt = kvq_renderer::camfx::dirt;

void BM_GenerateLensDirt(benchmark::State& state) {
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    auto image = dirt::generate_lens_dirt(dirt::kDirtWidth, dirt::kDirtHeight);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(image.data());
  }
  const double pixels = double{dirt::kDirtWidth} * dirt::kDirtHeight;
  state.counters["image_MiB"] = pixels * sizeof(float) / (1024.0 * 1024.0);
  state.counters["texture_MiB"] = pixels * 2 / (1024.0 * 1024.0);  // the f16 upload
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GenerateLensDirt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
