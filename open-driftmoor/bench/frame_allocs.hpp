#pragma once

// The HUD benches' timed loop: one frame an iteration, every operator new
// in it counted, reported per frame beside the sprite count.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kvq_testkit/alloc_count.hpp"

namespace open_driftmoor_bench {

template <class Frame, class Sprites>
void run_counted_frames(benchmark::State& state, Frame&& frame, const Sprites& sprites) {
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame();
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(sprites.data());
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["sprites"] = static_cast<double>(sprites.size());
}

}  // namespace open_driftmoor_bench
