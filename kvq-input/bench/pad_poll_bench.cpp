// poll_gamepads on four virtual gamepads with no events, beside the bare SDL
// loop that reads the same pads.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_platform/pads/virtual.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace pads = kvq_platform::pads;

// Up to four virtual gamepads. Members are destroyed in reverse order, so the pads go before the
// session they were attached in.
struct Pads {
  pads::vpad::SdlJoystickSession session;
  std::vector<pads::vpad::VirtualPad> list;
  Pads() {
    for (int i = 0; i < 4; ++i) {
      // A pad that cannot be attached is skipped without an error, so the list may be shorter than
      // four.
      if (auto p = pads::vpad::VirtualPad::attach(pads::vpad::virtual_gamepad())) {
        list.push_back(std::move(*p));
      }
    }
  }
};

// Times polling when nothing happens. The pads are attached before the backend opens them, and the
// rig is declared first so that it outlives the input state.
void BM_PollGamepads(benchmark::State& state) {
  Pads rig;
  pads::SdlPadBackend sdl;
  kvq_input::gamepad::InputState input = kvq_input::gamepad::open_gamepads(sdl);
  kvq_input::bindings::ActionInput actions;
  actions.binding_map[338] = kvq_input::bindings::axis_binding(0, 5, +1);
  kvq_input::gamepad::poll_gamepads(input, actions);  // the added events and the lists' growth
  for (auto _ : state) {
    kvq_input::gamepad::poll_gamepads(input, actions);
    benchmark::DoNotOptimize(actions.pad_snapshots.data());
  }
  // Counted apart from the timing loop, whose own bookkeeping allocates.
  const auto before = kvq_testkit::allocation_count();
  // The earlier polls have already grown the lists, so this fixed run shows what a settled poll
  // allocates.
  for (int i = 0; i < 20000; ++i) kvq_input::gamepad::poll_gamepads(input, actions);
  const auto allocs = kvq_testkit::allocation_count() - before;
  state.counters["allocs_per_20000"] = static_cast<double>(allocs);
  // Reports how many pads were really open, 0 without a pad layer; timings compare only when this
  // matches the other benchmark.
  state.counters["pads"] = static_cast<double>(input.pad_layer ? input.pad_layer->devices.size() : 0);
}

// The baseline for the poll above, on the same kind of rig and with the same counters.
void BM_BareSdlLoop(benchmark::State& state) {
  Pads rig;
  pads::vpad::BarePadLoop loop;
  // The first frame runs untimed, so its one-off work stays out of the loop and the allocation
  // count.
  loop.frame();
  for (auto _ : state) benchmark::DoNotOptimize(loop.frame());
  const auto before = kvq_testkit::allocation_count();
  // The same 20000 rounds as for the poll, so the two allocation counters compare directly.
  for (int i = 0; i < 20000; ++i) benchmark::DoNotOptimize(loop.frame());
  const auto allocs = kvq_testkit::allocation_count() - before;
  state.counters["allocs_per_20000"] = static_cast<double>(allocs);
  state.counters["pads"] = static_cast<double>(loop.pads());
}

BENCHMARK(BM_PollGamepads);
BENCHMARK(BM_BareSdlLoop);

}  // namespace

BENCHMARK_MAIN();
