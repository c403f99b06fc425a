// One draw of the shared generator: a multiplication, a load and a store.
#include <benchmark/benchmark.h>

#include "kvq_physics/random.hpp"

namespace {

void BM_next_random(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  for (auto _ : state) benchmark::DoNotOptimize(kvq_physics::random::next_random());
}
BENCHMARK(BM_next_random);

}  // namespace

BENCHMARK_MAIN();
