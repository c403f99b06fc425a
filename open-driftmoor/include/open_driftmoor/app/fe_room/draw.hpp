#pragma once

// The front end's frame: the room's models and showroom cars kept in step
// with the screens, the room frame and its draws, then the menus' sprites
// with the side bars, pad glyphs and help line (or a pending loading
// picture in their place), and the in-race panel's pass.

#include <cstdint>

#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

// The empty stage's car: the set-up's car, loaded when it changes.
void sync_room_car(state::AppState& app);

// The frame pass's room phase.
void draw_fe_room(state::AppState& app);

// Its two halves: the loads, the room frame and its draws; then the
// frame's sprites.
void draw_fe_room_scene(state::AppState& app);
void draw_fe_sprites(state::AppState& app);

// The room's effects for the renderer: the car's shadow lamp takes the sun's
// slot as a focus light, the reflection strength and the corner shading
// (over a frame that draws something) go with it.
void hand_room_enhancements(const RoomEnhancements& e, kvq_renderer::scene::Scene& scene);

}  // namespace open_driftmoor::app::fe_room
