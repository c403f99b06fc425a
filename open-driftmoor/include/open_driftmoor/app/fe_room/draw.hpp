#pragma once

// The least room screen: the room's car view holds the race set-up's car,
// no room models are loaded, the room frame runs, and its draws go under
// the menus' sprites.

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

// The room car's model for the set-up's car, loaded when the car changes.
void sync_room_car(state::AppState& app);

// The frame pass's room phase.
void draw_fe_room(state::AppState& app);

}  // namespace open_driftmoor::app::fe_room
