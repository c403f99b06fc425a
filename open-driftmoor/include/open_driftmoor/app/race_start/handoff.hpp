#pragma once

// The front end's hand-off to the race launch: the live race set-up is
// parked, the launch kind recorded, the open screen let go and the renderer
// front and the window moved into the launch. Both slots are checked before
// anything is taken, so a missing one leaves the front end as it was.

#include <cstdint>

#include "open_driftmoor/app/race_start/launch.hpp"

namespace open_driftmoor::app::race_start::handoff {

// The whole hand-off; true exactly when the launch was called (whatever
// the launch then gave).
bool park_and_launch(state::AppState& app, std::uint8_t launch_kind, launch::LoopContext& loop,
                     launch::LaunchServices& services = launch_services::null_launch_services());

// Moves the renderer and the window into the launch; without both, one
// ERROR and no launch. None: no launch ran.
std::optional<std::expected<void, std::string>> launch_with_renderer(
    state::AppState& app, launch::LoopContext& loop,
    launch::LaunchServices& services = launch_services::null_launch_services());

}  // namespace open_driftmoor::app::race_start::handoff
