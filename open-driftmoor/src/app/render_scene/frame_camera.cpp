/*
 * Places the frame's cameras between two ticks. interpolate turns the leftover tick time into a
 * blend factor and from it gets the followed pose and the mirror camera; build then sets up the
 * main camera, its track slice and its clip distances. build reads the stored blend factor, so
 * interpolate has to run before it in the frame.
 */
#include "open_driftmoor/app/render_scene/frame_camera.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_input/actions.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::frame_camera {
// Rotates v without forming a matrix. The shortcut holds only for a quaternion of unit length.
Vec3 turn(const Quat& q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  const auto cross = [](Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const Vec3 t = cross(u, v) * 2.0f;
  return v + t * q.w + cross(u, t);
}

// The followed pose of the frame: the tick's target blended from the one before.
camera::Pose followed_pose(const state::AppState& app, float alpha) {
  const auto& race = app.race;
  const camera::Pose cur{race.camera_target.reference, race.camera_target.orientation};
  std::optional<camera::Pose> prev;
  // The earlier pose borrows the current orientation, so only the position differs between the two
  // ends of the blend.
  if (race.drawing.camera.target_present) prev = camera::Pose{race.drawing.camera.target, cur.orientation};
  camera::Pose out = camera::blend_pose(prev, cur, alpha);
  // Raised to the body's height along its up axis.
  if (race.player_car) out.position = out.position + turn(out.orientation, {0.0f, 1.0f, 0.0f}) * race.player_car->vehicle.body_lift;
  return out;
}

// Ticks run at 64 a second, so a leftover of 7,812,500 ns gives 0.5. The leftover is capped at one
// tick, while a forced value may go up to 64.
float frame_alpha(std::optional<float> forced, std::chrono::nanoseconds leftover) {
  if (forced) {
    const float v = *forced;
    if (!(v > 0.0f)) return 0.0f;  // NaN counts as 0
    return std::min(v, 64.0f);
  }
  const double seconds = static_cast<double>(leftover.count()) / 1e9;
  return std::min(1.0f, static_cast<float>(seconds * 64.0));
}

float far_plane(bool race, std::uint8_t draw_distance_level) {
  if (!race) return 20000.0f;
  switch (draw_distance_level) {
    case 1: return 875.0f;
    case 2: return 1050.0f;
    case 3: return 1400.0f;
    default: return 700.0f;
  }
}

// The index is the camera view's number, so the table's order must follow the views. A view past
// its sixteen entries gets 0.
float mirror_height(std::uint32_t view) {
  static constexpr float kHeights[] = {0.4f, 0.4f, 1.15f, 1.35f, 1.15f, 2.0f, 2.0f, 4.9f, 0.25f, 1.53f,
                                       0.0f, 0.0f, 0.0f,  15.0f, 0.0f,  1.0f};
  return view < std::size(kHeights) ? kHeights[view] : 0.0f;
}

// Without a player car the mirror is switched off and no pose comes back, but the blend factor is
// set all the same.
std::optional<camera::Pose> interpolate(state::AppState& app) {
  auto& s = app.scene_state;
  s.alpha = frame_alpha(s.forced_subframe, app.tick_accumulator);
  auto& race = app.race;
  if (!race.player_car) {
    s.mirror_camera.present = false;
    return std::nullopt;
  }
  // The mirror looks back from above the followed car.
  const camera::Pose followed = followed_pose(app, s.alpha);
  const auto view = camera::current_camera_view(app);
  // The height goes along the world's y axis, unlike the body lift, which followed_pose adds along
  // the car's own up axis.
  const Vec3 eye = followed.position + Vec3{0.0f, mirror_height(view), 0.0f};
  const Vec3 forward = turn(followed.orientation, {0.0f, 0.0f, 1.0f});
  const Vec3 up = turn(followed.orientation, {0.0f, 1.0f, 0.0f});
  const Vec3 target = eye - forward * 20.0f;
  s.mirror_camera.eye = {eye.x, eye.y, eye.z};
  s.mirror_camera.target = {target.x, target.y, target.z};
  s.mirror_camera.up = {up.x, up.y, up.z};
  s.mirror_camera.present = race.hud_display.rear_view;
  return followed;
}

void build(state::AppState& app, const std::optional<camera::Pose>& followed) {
  auto& s = app.scene_state;
  auto& race = app.race;
  const bool in_race = race.player_car.has_value();
  auto& cam = s.camera;
  if (in_race && followed) {
    const bool look_back = kvq_input::actions::action_key_held(app.input, kvq_input::bindings::action::I_LOOKBEHIND);
    const auto built = camera::build_camera(app, followed->position, followed->orientation, look_back, false, s.alpha);
    cam = race.camera_context.camera;
    // Set after the copy, which replaces the whole camera and its near distance with it.
    cam.near = built.near;
    s.resolved_view = built.view;
  }
  // Runs after the race camera is in place, so it has the last word on it, and before the slice
  // search, which starts from the final eye.
  if (s.phases.photo_camera) s.phases.photo_camera(app);

  // The camera's track slice, searched from the last one.
  if (race.track && !race.track->slices.empty()) {
    // The first search starts from the player's slice, or from 0 without a car.
    const std::uint64_t hint = s.camera_slice.value_or(in_race ? race.player_car->slice : 0);
    s.camera_slice = kvq_game::race::nearest_track_slice(
        *race.track, kvq_physics::Vec3{cam.eye[0], cam.eye[1], cam.eye[2]}, hint);
  } else if (!s.camera_slice) {
    s.camera_slice = in_race ? race.player_car->slice : 0;
  }

  if (s.resolved_view == camera::BumperCam2) cam.near -= 0.35f;
  // No per-track distance table: the default reach.
  s.view_distance = std::max(50.0f, 600.0f * app.view_distance_factor);
  cam.far = far_plane(in_race, kvq_game::enhanced::settings::level_of(app.enhancements, "E5"));
}

}  // namespace open_driftmoor::app::render_scene::frame_camera
