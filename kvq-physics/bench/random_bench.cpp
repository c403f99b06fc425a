// One draw of the shared generator: a multiplication and a compare-and-swap,
// alone and contended by two threads.
#include <benchmark/benchmark.h>

#include "kvq_physics/random.hpp"

namespace {

void BM_next_random(benchmark::State& state) {
  if (state.thread_index() == 0) kvq_physics::random::set_random_trace(false);
  for (auto _ : state) benchmark::DoNotOptimize(kvq_physics::random::next_random());
}
BENCHMARK(BM_next_random);
BENCHMARK(BM_next_random)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
