#pragma once

// The drawn frame's camera: the interpolation factor, the followed pose
// blended between the last two ticks, the mirror camera, the frame's camera
// build with its track slice, near plane, view distance and far plane.

#include <chrono>
#include <cstdint>
#include <optional>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "open_driftmoor/app/camera/build.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::render_scene::frame_camera {

using kvq_physics::Vec3;
using kvq_physics::vehicle::world_hits::Quat;

// The followed pose of the frame: the tick's target blended from the one
// before, raised to the body's height.
camera::Pose followed_pose(const state::AppState& app, float alpha);

// The unit quaternion's rotation of v.
Vec3 turn(const Quat& q, Vec3 v);

// The forced value clamped to 0..64, else min(1, leftover seconds x 64).
float frame_alpha(std::optional<float> forced, std::chrono::nanoseconds leftover);

// The far plane: 20000 without a race, else by the E5 level.
float far_plane(bool race, std::uint8_t draw_distance_level);

// The height of the mirror eye over the car for a camera view.
float mirror_height(std::uint32_t view);

// Phase 16 (interpolation, mirror camera) and phase 20 (camera build and
// what follows it). The interpolation gives the frame's followed pose (none
// without a race car) for the build and the motion blur.
std::optional<camera::Pose> interpolate(state::AppState& app);
void build(state::AppState& app, const std::optional<camera::Pose>& followed);

}  // namespace open_driftmoor::app::render_scene::frame_camera
