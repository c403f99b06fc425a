#pragma once

// The in-race panel's scripted steps (KVQ_RACE_PANEL): "tick:verb" pieces
// separated by commas, for automated runs. Outside text: every piece that
// does not parse is dropped.

#include <cstdint>
#include <functional>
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

// The script as the panel runs it: read on first use, the next step's index.
struct PanelScript {
  std::optional<std::vector<PanelScriptStep>> steps;
  std::size_t cursor = 0;
};

// What the steps do to the panel and the enhancements.
struct PanelScriptActions {
  std::function<void(bool)> set_visible;
  std::function<void(std::int32_t)> apply_row;  // the selected row's option by a step
  std::function<void()> toggle_all;
  std::function<void(std::size_t row, std::int32_t value)> change_row;
};

// Runs, in order, every step whose tick is at most `race_tick`; `text` is
// the switch's value (none: no steps). `selection` moves by row steps,
// modulo the 47 rows and never negative.
void race_panel_script_step(PanelScript& script, std::optional<std::string_view> text, std::uint64_t race_tick,
                            std::int32_t& selection, const PanelScriptActions& actions);

}  // namespace open_driftmoor::app::race_panel
