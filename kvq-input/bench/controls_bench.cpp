// One race tick's control reads: every action's strength, the analog
// controls, the digital flags and the pad mask.
#include <benchmark/benchmark.h>

#include "kvq_input/actions.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

using namespace kvq_input;

// Times the reads on one fixed input: a pad with two axes moved, the default gamepad rows bound
// and one key held. The input is not changed inside the loop, so each round does the same work.
void BM_TickControlReads(benchmark::State& state) {
  bindings::ActionInput in;
  in.pad_snapshots.resize(1);
  in.pad_snapshots[0].axes[0] = 20000;
  in.pad_snapshots[0].axes[5] = 50000;
  const auto rows = bindings::default_gamepad_bindings(0, bindings::KeyboardLayout::Qwerty);
  // A row leads to its action index, and that to the code which keys the binding map.
  for (std::size_t r = 0; r < bindings::kRowCount; ++r) {
    in.binding_map[bindings::kInputActions[bindings::kRowActions[r]].code] = rows[r];
  }
  in.held_scancodes.set(72);
  // Taken after the setup, so the growth of the pad list and map is not counted.
  const auto before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t i = 0; i < bindings::kActionCount; ++i) sum += actions::action_value(in, i);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(actions::steering_value(in));
    benchmark::DoNotOptimize(actions::gas_level(in));
    benchmark::DoNotOptimize(actions::brake_level(in));
    benchmark::DoNotOptimize(actions::digital_controls(in));
    benchmark::DoNotOptimize(actions::pad_action_mask(in));
  }
  // A total over the whole timing loop, not a figure per tick.
  state.counters["allocs"] = static_cast<double>(kvq_testkit::allocation_count() - before);
}

BENCHMARK(BM_TickControlReads);

}  // namespace

BENCHMARK_MAIN();
