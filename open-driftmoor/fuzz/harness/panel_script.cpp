// The in-race panel's scripted steps (KVQ_RACE_PANEL).
#include <string_view>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/race_panel/script.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace open_driftmoor::app::race_panel;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto steps = parse_panel_script(text);
  // Commas plus one is an upper bound only: "a,,b" allows up to three steps, and empty text still
  // allows one.
  std::size_t pieces = 1;
  for (char c : text) pieces += c == ',';
  if (steps.size() > pieces) __builtin_trap();
  // Equal ticks may follow each other; only a step back in time traps.
  for (std::size_t i = 1; i < steps.size(); ++i)
    if (steps[i - 1].tick > steps[i].tick) __builtin_trap();
  for (const auto& s : steps)
    if (s.kind == PanelStepKind::set && s.row >= 47) __builtin_trap();
  kvq_fuzz::keep(steps.size());
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
