#pragma once

// The drawing benches' timed loop: one redraw an iteration after the
// caller's warm-up; any operator new in it fails the bench.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvq_renderer/sprite.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace kvq_ui_bench {

template <class Frame>
void run_allocation_free(benchmark::State& state, Frame&& frame, const std::vector<kvq_renderer::sprite::Sprite>& out) {
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(out.data());
  }
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  if (allocations != 0) state.SkipWithError("a redraw allocated");
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["sprites"] = static_cast<double>(out.size());
}

}  // namespace kvq_ui_bench
