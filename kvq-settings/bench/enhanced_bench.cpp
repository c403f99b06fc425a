/*
 * Measures one switch read through the process-wide record, as text and as a comparison.
 */
#include <benchmark/benchmark.h>

#include "kvq_settings/enhanced.hpp"

namespace {

using kvq_game::enhanced::ensure_env_switches;
using kvq_game::enhanced::Switch;

// Readers fetch the record on every use, per frame and per tick.
void BM_EnvSwitchTextRead(benchmark::State& state) {
  ::setenv("KVQ_FPS_CAP", "144", 1);
  // The first call fills the record from the environment, so the variable has to be set before the
  // loop starts.
  for (auto _ : state) {
    auto v = ensure_env_switches().text(Switch::kvq_fps_cap);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EnvSwitchTextRead);

void BM_EnvSwitchEqualsRead(benchmark::State& state) {
  for (auto _ : state) {
    bool on = ensure_env_switches().equals(Switch::kvq_render_thread, "0");
    benchmark::DoNotOptimize(on);
  }
}
BENCHMARK(BM_EnvSwitchEqualsRead);

}  // namespace

BENCHMARK_MAIN();
