#pragma once

// The race launch: the one routine every race start ends in. It applies
// the settings held in the application state, loads the track scene, the
// player's car model and the HUD, hands over to the later phases (audio,
// sky, stages, placement, visuals, network barrier), shows the loading
// steps 0 to 10 in rising order, gives the front and the window back and
// draws the first frame.

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>
#include <memory>
#include <string>

#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::launch {

using launch_services::LaunchServices;
using launch_services::LoopContext;

// DashHud's pic16.fsh (names matched without regard to case); none when
// missing or unreadable.
std::optional<std::vector<std::uint8_t>> seat_picture(const std::filesystem::path& game_data_root);

// The three failures that stop a launch ("track textures", "track", "car",
// each with a colon and the error) come back as the error, logged at
// ERROR: the front and the window are back in the state, a parked set-up
// is live again and nothing the launch built is kept.
std::expected<void, std::string> launch_race(state::AppState& app, kvq_renderer::front::RendererFront front,
                                             std::shared_ptr<void> window, LoopContext& loop,
                                             LaunchServices& services = launch_services::null_launch_services());

// A launch with the renderer front and window the state holds, taken out of
// it (a failed launch puts them back). The state must hold a front.
std::expected<void, std::string> launch_from_state(state::AppState& app, LoopContext& loop,
                                                   LaunchServices& services);

}  // namespace open_driftmoor::app::race_start::launch
