#pragma once

// Every car of the race put into one view of the scene: which cars are
// drawn, with what request, and the sorted draws they leave.

#include <cstdint>
#include <optional>
#include <vector>

#include "open_driftmoor/app/car_draw/records.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_draw {

// The other race car the camera views; none when it views the player's.
std::optional<std::uint64_t> viewed_race_car(const state::AppState& app);

// The context of one call: projection, viewed car, switches, clocks.
CarDrawContext make_car_draw_context(const state::AppState& app, const CarDrawView& view);

// Runs once per view (main, mirror, reflection faces); reads and writes
// back `pool_cursors` so that the views of one frame use different pool
// meshes; appends the cars' depth-sorted draws to `sorted_draws`.
void build_car_draw_lists(state::AppState& app, const CarDrawView& view, PoolCursors& pool_cursors,
                          std::vector<SortedDraw>& sorted_draws);

}  // namespace open_driftmoor::app::car_draw
