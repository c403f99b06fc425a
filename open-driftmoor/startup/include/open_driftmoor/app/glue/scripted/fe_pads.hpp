#pragma once

// The pads as the front end's controller screens see them, and the dead-zone
// override of unattended runs: KVQ_FE_PAD shows one neutral pad in place of
// the connected ones, and KVQ_FE_DZ ("lower,upper") sets one pair of bounds
// on all eight axes, so those screens look the same on every machine.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_input/gamepad.hpp"
#include "kvq_ui/layout/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

using kvq_game::layout::records::ControllerEntry;
// Eight (lower, upper) pairs, axis 0 first: a screen's dead-zone table.
using DeadZoneOverride = std::array<std::int32_t, 16>;

// One record per pad in the input state's order (`active` set when the pad
// has an axis); one neutral pad when `fe_pad` is present; none without a
// pad list.
std::vector<ControllerEntry> fe_pad_states_from(std::optional<std::string_view> fe_pad,
                                                const std::optional<kvq_input::gamepad::InputState>& pads);
// Over the application's pads and the process-wide KVQ_FE_PAD.
std::vector<ControllerEntry> fe_pad_states(const state::AppState& app);

// "lower,upper": each trimmed, an optional sign and digits within 32 bits;
// anything else (no comma, an empty part, a second comma) gives none.
std::optional<DeadZoneOverride> parse_fe_deadzone(std::optional<std::string_view> text);
// Over the process-wide KVQ_FE_DZ.
std::optional<DeadZoneOverride> split_comma_setting();

}  // namespace open_driftmoor::app::glue::scripted
