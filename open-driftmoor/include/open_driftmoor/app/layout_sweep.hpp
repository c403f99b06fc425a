#pragma once

// The layout sweep of `--layout-sweep`: every layout of the front end opened
// in turn as the current screen, its rows filled as a live screen's are,
// drawn once with the collector of widgets that drew nothing, and the
// report printed. The sample career it stages lives on a copy of the
// career; the live one comes back when the sweep ends and no profile save
// runs. Main thread only, one blocking call.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kvq_settings/enhanced.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::layout_sweep {

// The names of the ".lay" and ".LAY" files of the folder without their
// extension, in byte order; none when the folder cannot be listed.
std::vector<std::string> layout_names(const std::filesystem::path& folder);

// The seed of the sample used-car market.
inline constexpr std::uint32_t kMarketSeed = 0x12345678;

// Prints to `out`; KVQ_HIT_SWEEP is read from `switches`.
void sweep_fe_layouts(state::AppState& app, std::ostream& out, const kvq_game::enhanced::EnvSwitches& switches);
// Prints to the standard output, the front end's switches.
void sweep_fe_layouts(state::AppState& app);

}  // namespace open_driftmoor::app::layout_sweep
