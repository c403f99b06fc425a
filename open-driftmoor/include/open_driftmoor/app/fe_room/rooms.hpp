#pragma once

// The rooms' own behaviour inside the room frame: the dealer's row of
// stands, the victory room's movie, the garage's projector, the room tint
// and the front end's 3-D enhancements (reflections and the shadow lamp).

#include <cstdint>
#include <vector>

#include "kvq_renderer/scene.hpp"
#include "kvq_world/world/car_lighting.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

// The (slot, u32, u64) pairs of the room's texture scroll at the tick,
// written into every room model's tables.
void room_screen_tint(state::AppState& app, std::int64_t tick);

struct RoomCarPose {
  RoomTransform transform{};
  float spin = 0.0f;
  float zoom = 0.0f;
  kvq_game::world::CarLighting light;
};

void dealer_row(state::AppState& app, std::int64_t tick, const RoomCarPose& car, std::vector<kvq_renderer::scene::DrawItem>& out);
void victory_movie_step(state::AppState& app);
void garage_projector(state::AppState& app, const RoomCarPose& car);

// The reflection faces this frame: six on a restart, then one a frame.
std::uint32_t reflection_faces_due(RoomProbe& probe, const RoomVec3& centre);
void room_enhancements(state::AppState& app, bool room_car_stands);

}  // namespace open_driftmoor::app::fe_room
