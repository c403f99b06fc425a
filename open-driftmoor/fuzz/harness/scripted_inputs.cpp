// The scripted input file of KVQ_PA_INPUT: lines of tick, throttle, brake,
// steer and handbrake; ticks keep their sign.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace open_driftmoor::app::glue::scripted;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto inputs = parse_scripted_inputs(text);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ScriptedInput& s = inputs[i];
    // Every input is in range and the list is sorted by tick.
    if (s.throttle > 126 || s.brake > 126 || s.steer < -63 || s.steer > 63) __builtin_trap();
    if (i > 0 && inputs[i - 1].tick > s.tick) __builtin_trap();
  }
  kvq_fuzz::keep(inputs.size());
}
}  // namespace

// One small record per four numbers of input.
const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
