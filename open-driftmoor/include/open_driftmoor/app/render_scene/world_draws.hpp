#pragma once

// The world's draws for the view, the car draw lists and the depth-sorted
// draws, moved into the frame's Scene in a fixed order. The sorted draws are
// copied in once as they were built; the Scene's order run sorts them.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kvq_world/world/cull.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::world_draws {

// Record indices of `keyed` by key ascending (unsigned), ties in list order.
void sort_keyed(std::span<const kvq_game::world::cull::DrawRef> keyed,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

// Phase 25.
void run(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::world_draws
