#pragma once

// A car's dark blob shadow laid on the road under it as a small grid that
// follows the ground, finer the nearer the car is to the eye.

#include <cstdint>

#include "open_driftmoor/app/car_draw/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_draw {

inline constexpr std::uint8_t kShadowResolutions = 7;  // grids of 0 to 6 cells a side

// The grid's cells a side for a car at squared distance `d2` from the eye.
std::uint8_t ground_shadow_resolution(float d2, bool network_race);

// The grid of n x n cells: (n + 1)^2 vertices following the ground, or
// the centre's plane where a vertex's ground lies far from it.
void ground_shadow_vertices(const state::AppState& app, const CarDrawRequest& request, std::uint8_t n,
                            std::vector<LightVertex>& out);

// Appends the car's shadow draw to `lists.draws`.
void draw_car_ground_shadow(state::AppState& app, const CarDrawContext& context, CarDrawLists& lists,
                            const CarDrawRequest& request);

}  // namespace open_driftmoor::app::car_draw
