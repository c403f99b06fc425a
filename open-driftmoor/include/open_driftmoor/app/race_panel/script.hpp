#pragma once

// The in-race panel's scripted steps (KVQ_RACE_PANEL): "tick:verb" pieces
// separated by commas, for automated runs. Outside text: every piece that
// does not parse is dropped.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace open_driftmoor::app::race_panel {

enum class PanelStepKind : std::uint8_t { open = 0, close = 1, row = 2, level = 3, all = 4, set = 5 };

struct PanelScriptStep {
  std::uint64_t tick = 0;
  PanelStepKind kind = PanelStepKind::open;
  std::int32_t value = 0;
  std::size_t row = 0;  // the enhancement table row of a set step
  friend bool operator==(const PanelScriptStep&, const PanelScriptStep&) = default;
};

std::optional<PanelScriptStep> parse_panel_script_step(std::string_view text);

// Every piece (white space around it removed) that parses, sorted by tick;
// steps of one tick keep their order.
std::vector<PanelScriptStep> parse_panel_script(std::string_view text);

}  // namespace open_driftmoor::app::race_panel
