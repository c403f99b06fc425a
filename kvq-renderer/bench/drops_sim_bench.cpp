// The windscreen raindrops on the frame thread: one step at the drop and
// trail limits, the rain warm-up a first rainy frame pays, and the instance
// rebuild, each with the allocations it makes.

#include <benchmark/benchmark.h>

#include "kvq_renderer/drops/sim.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace sim = kvq_renderer::drops::sim;

const sim::DropStepInput kRain{{0.0f, -1.0f}, {1.2f, 0.6f}, 1.0f, 0.0f, 0.0f};

// 560 running drops far enough apart not to merge, 640 fresh trails.
sim::DropSim full_glass() {
  auto s = sim::new_drop_sim(0.0, sim::DropStepInput{{0.0f, -1.0f}, {1.2f, 0.6f}, 0.0f, 0.0f, 0.0f});
  s.drops.clear();
  for (std::size_t i = 0; i < sim::kDropLimit; ++i) {
    sim::Drop d;
    d.x = 0.02f + 0.04f * static_cast<float>(i % 28);
    d.y = 0.1f + 0.024f * static_cast<float>(i / 28);
    d.radius = 0.003f + 0.001f * static_cast<float>(i % 3);
    d.moving = i % 2 == 0;
    d.phase = static_cast<float>(i);
    s.drops.push_back(d);
  }
  for (std::size_t i = 0; i < sim::kTrailLimit; ++i) {
    sim::TrailSegment t;
    t.from = {0.02f + 0.0018f * static_cast<float>(i), 0.3f};
    t.to = {t.from[0], 0.32f};
    t.width = 0.0008f;
    t.born = s.time;
    s.trails.push_back(t);
  }
  s.last_wipe = s.time;  // no sweep during the timed steps
  return s;
}

void BM_StepDropSimAtLimits(benchmark::State& state) {
  const auto base = full_glass();
  auto s = base;
  // A copy takes the scratch's size, not its reserve.
  s.order.reserve(sim::kDropLimit);
  s.merged.reserve(sim::kDropLimit);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s = base;  // same sizes: the copy reuses the storage
    state.ResumeTiming();
    const auto before = kvq_testkit::allocation_count();
    sim::step_drop_sim(s, sim::kFixedStep, kRain);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(s.drops.data());
  }
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepDropSimAtLimits)->Unit(benchmark::kMicrosecond);

void BM_RainWarmUp(benchmark::State& state) {
  for (auto _ : state) {
    auto s = sim::new_drop_sim(0.0, kRain);
    benchmark::DoNotOptimize(s.drops.data());
  }
}
BENCHMARK(BM_RainWarmUp)->Unit(benchmark::kMillisecond);

void BM_BuildDropInstancesAtLimits(benchmark::State& state) {
  auto s = full_glass();
  std::vector<sim::InstanceRecord> list;
  list.reserve(sim::kInstanceRecords);
  std::vector<std::uint32_t> grid(sim::kGridEntries);
  std::uint64_t allocations = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    count = sim::build_drop_instances(s, {1.2f, 0.6f}, list, grid);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(grid.data());
  }
  state.counters["instances"] = static_cast<double>(count);
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildDropInstancesAtLimits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
