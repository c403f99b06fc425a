// The per-frame force-feedback paths with nothing to send: update_rumble with
// steady levels between refreshes, and run_haptic_effects with an unchanged
// periodic effect. Both on the fake backend, which counts the calls made.
#include <benchmark/benchmark.h>

#include "kvq_input/ff.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/pads.hpp"

namespace {

namespace pads = kvq_platform::pads;
namespace ff = kvq_input::ff;
using kvq_input::Instant;
using std::chrono::microseconds;

constexpr int kFrames = 1000;
constexpr auto kFrame = microseconds(16667);  // 1000 frames: under 17 s, within the refresh

// One fake pad, a clock set by hand and the input state opened on them. The clock callback reads
// the time through this rig's address, so the rig must not be copied or moved while that callback
// is in use.
struct BenchRig {
  kvq_testkit::FakePadBackend fake;
  Instant now = Instant{} + std::chrono::hours(1);
  std::optional<kvq_input::gamepad::InputState> input;

  explicit BenchRig(kvq_testkit::FakePad pad) {
    fake.record = false;
    fake.pads = {std::move(pad)};
    // Opened in the body, not as a member initializer, because the fake must have its pad list
    // first.
    input.emplace(kvq_input::gamepad::open_gamepads(fake, [this] { return now; }));
  }
};

// Measures a rumble update whose levels have not changed since the last send. The first call,
// before the loop, takes the cost of that send.
void BM_UpdateRumbleSteady(benchmark::State& state) {
  kvq_testkit::FakePad pad;
  pad.id = 1;
  pad.rumble = true;
  BenchRig rig(pad);
  auto& input = *rig.input;
  input.rumble.steady_strong = 0.5f;
  input.rumble.steady_weak = 0.25f;
  ff::update_rumble(input.rumble, *input.pad_layer, rig.now, false);  // the one send
  const Instant sent = rig.now;
  // The timed loop repeats one fixed moment, a frame after the send, so no refresh falls due
  // however many iterations the library picks.
  const Instant frame = sent + kFrame;
  for (auto _ : state) {
    ff::update_rumble(input.rumble, *input.pad_layer, frame, false);
    benchmark::DoNotOptimize(input.rumble);
  }
  // Calls and allocations are counted in a separate run of exactly 1000 frames, which makes the
  // counters independent of the iteration count. Time moves on here, up to 16.667 s after the
  // send.
  const auto calls = rig.fake.call_count;
  const auto allocs = kvq_testkit::allocation_count();
  for (int i = 1; i <= kFrames; ++i) {
    ff::update_rumble(input.rumble, *input.pad_layer, sent + i * kFrame, false);
  }
  const auto made = rig.fake.call_count - calls;
  const auto allocated = kvq_testkit::allocation_count() - allocs;
  state.counters["backend_calls_per_1000_frames"] = static_cast<double>(made);
  state.counters["allocs_per_1000_frames"] = static_cast<double>(allocated);
}

// Measures repeating an effect the device already runs. The same value is passed each time, and
// the first call stands outside both the timing and the counts.
void BM_RunHapticEffectsUnchanged(benchmark::State& state) {
  kvq_testkit::FakePad wheel;
  wheel.id = 1;
  wheel.type = pads::kJoystickTypeWheel;
  wheel.is_gamepad = false;
  wheel.haptic = true;
  wheel.haptic_features = pads::kHapticWheelEffects;
  BenchRig rig(wheel);
  // Held by reference so that what the first call leaves in the device is there for the later
  // ones. This needs the wheel to have been opened as the first device.
  auto& device = rig.input->pad_layer->devices[0].haptic;
  const ff::FfEffect sine = ff::FfPeriodic{2, 4000, 50000, 80};
  ff::run_haptic_effects(rig.fake, device, sine);  // create and run
  for (auto _ : state) {
    ff::run_haptic_effects(rig.fake, device, sine);
    benchmark::DoNotOptimize(device);
  }
  // Counted over a fixed 1000 calls after the timing, so the first call's work is left out.
  const auto calls = rig.fake.call_count;
  const auto allocs = kvq_testkit::allocation_count();
  for (int i = 0; i < kFrames; ++i) ff::run_haptic_effects(rig.fake, device, sine);
  const auto made = rig.fake.call_count - calls;
  const auto allocated = kvq_testkit::allocation_count() - allocs;
  state.counters["backend_calls_per_1000_calls"] = static_cast<double>(made);
  state.counters["allocs_per_1000_calls"] = static_cast<double>(allocated);
}

BENCHMARK(BM_UpdateRumbleSteady);
BENCHMARK(BM_RunHapticEffectsUnchanged);

}  // namespace

BENCHMARK_MAIN();
