#pragma once

// The end of the launch after the cars are placed: the start damage totals,
// the player's model, the driver camera, the race's damage switch on every
// body, and the trackside camera trace.

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::end {

// The totals; run right after the placement's loading step.
void capture_start_damage(state::AppState& app);

// The rest, before the network barrier.
void finish_launch(state::AppState& app);

}  // namespace open_driftmoor::app::race_start::end
