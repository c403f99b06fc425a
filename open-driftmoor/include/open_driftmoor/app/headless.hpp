#pragma once

// The headless re-simulation run: a renderer front that draws nothing, the
// normal race launch, and the not-run report (exit code 3) when the race
// did not get as far as its report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::headless {

// KVQ_SHOT_SIZE as width x height (two unsigned decimals); none when unset
// or malformed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> shot_size(std::optional<std::string_view> text);

// Returns when there is no re-simulation set-up or the run wrote its report;
// otherwise (a launch failure included) writes the not-run report and ends
// the process with exit code 3.
void run_headless_race(state::AppState& app, bool has_resim_setup, const std::optional<std::string>& resim_out,
                       race_start::launch_services::LaunchServices& services =
                           race_start::launch_services::null_launch_services());

}  // namespace open_driftmoor::app::headless
