#pragma once

// The per-frame world update: the knock-over props placed between their
// last two tick poses, then the track world's per-frame steps in order.

#include <array>

#include "kvq_world/world/cull.hpp"
#include "kvq_world/world/records.hpp"
#include "open_driftmoor/app/render_scene.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::world {

// Position then nine orientation values by rows.
using PropPose = std::array<float, 12>;
// The pose drawn at `alpha` (the current one unless the prop moved less
// than 5 units), as a transform whose fourth column is the position.
kvq_game::world::records::RowMatrix blended_prop_transform(const PropPose* prev, const PropPose& cur, float alpha);

// Seconds handed to the prop animation.
float animation_seconds(std::uint64_t race_ticks, float alpha);

// What the world's culling takes of a view record, or of its frustum.
kvq_game::world::cull::WorldView world_view(const FaceView& v);
kvq_game::world::cull::WorldView world_view(const kvq_game::world::car_model::view_bounds::FrustumView& f);
// The frustum of a view record, as the cull and the car draws take it.
kvq_game::world::car_model::view_bounds::FrustumView view_frustum(const FaceView& v);

// Phase 24.
void run(state::AppState& app);

}  // namespace open_driftmoor::app::render_scene::world
