#pragma once

// The room frame: the cars posed, the room's own animations, the lights,
// the camera and the frame's draw list, then the front end's 3-D
// enhancements. It never reports an error: a missing piece is skipped and
// tried again on the next frame.

#include <array>
#include <cstdint>

#include "kvq_base/geometry.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

using RoomTransform = kvq_base::geometry::Mat4;

// Rotation from roll about z, pitch about x and yaw about y (radians), as
// one quaternion (x, y, z, w), and the transform it makes at `place`.
std::array<float, 4> room_orientation(float pitch, float yaw, float roll);
RoomTransform room_transform(const std::array<float, 4>& q, const RoomVec3& place);

// The front end's horizontal half-angle at an aspect: 37.5 at 4:3, wider
// windows keep the vertical view.
float fe_half_angle(float aspect);
// The room camera's vertical field of view in radians.
float room_fov(float view_half_angle, float aspect);

// The turntable's turns at the clock; 0 for a period of 0 or less.
float room_spin(const RoomDef& room, std::uint64_t clock_ms);

void prepare_fe_room(state::AppState& app);

}  // namespace open_driftmoor::app::fe_room
