#pragma once

// Rain on the player's windscreen in the cockpit view: the weather's own
// drops as a small mesh in the scene, and the refractive drops' record the
// post chain reads (ENHANCEMENT E40).

#include <cstddef>

#include "open_driftmoor/app/car_draw/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_draw {

inline constexpr std::size_t kDropVertices = 603;  // 201 drops of three vertices

// Does nothing unless the request allows drops (the player's car in the
// main view, the camera riding it) in the cockpit view.
void draw_windscreen_drops(state::AppState& app, const CarDrawContext& context, const CarDrawRequest& request);

}  // namespace open_driftmoor::app::car_draw
