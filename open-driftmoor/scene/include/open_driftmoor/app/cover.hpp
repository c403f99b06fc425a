#pragma once

// The covered stretches of a track (tunnels, roofed runs), found once a
// race by casting a ray up above every track slice and kept as one box per
// covered slice with a fade at the run's mouths; and the race's street and
// tunnel lamps, placed once a race from them.

#include <span>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::cover {

using CoveredBox = kvq_renderer::scene::CoverBox;

// Slices closer than this join a run and fill a gap.
inline constexpr float kRunGap = 40.0f;

// The boxes of the covered slices, in slice order.
std::vector<CoveredBox> covered_run_pass(const kvq_physics::collision::CollisionGrid& grid,
                                         std::span<const kvq_game::race::TrackSlice> slices);

// The race's shared box list, made on first use after a launch.
kvq_renderer::scene::CoverBoxes get_covered_runs(state::AppState& app);

// The race's lamps, placed on first use after a launch.
const std::vector<services::StreetLamp>& street_lamps(state::AppState& app);

// Both caches emptied (each launch).
void clear_cover_caches(state::AppState& app);

}  // namespace open_driftmoor::app::cover
