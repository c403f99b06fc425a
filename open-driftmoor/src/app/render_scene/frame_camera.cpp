#include "open_driftmoor/app/render_scene/frame_camera.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_input/actions.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::frame_camera {
namespace {

Quat normalised(Quat q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(n > 0.0f) || !std::isfinite(n)) return Quat{};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quat slerp(Quat a, Quat b, float t) {
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (c < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    c = -c;
  }
  if (c > 0.9999999f) {
    return normalised({a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t,
                       a.w * (1 - t) + b.w * t});
  }
  const float theta = std::acos(c);
  const float s = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return normalised({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

// The quaternion's rotation of v.
Vec3 rotate(const Quat& q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  const auto cross = [](Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const Vec3 t = cross(u, v) * 2.0f;
  return v + t * q.w + cross(u, t);
}

}  // namespace

float frame_alpha(std::optional<float> forced, std::chrono::nanoseconds leftover) {
  if (forced) {
    const float v = *forced;
    if (!(v > 0.0f)) return 0.0f;  // NaN counts as 0
    return std::min(v, 64.0f);
  }
  const double seconds = static_cast<double>(leftover.count()) / 1e9;
  return std::min(1.0f, static_cast<float>(seconds * 64.0));
}

Pose blend_pose(const std::optional<Pose>& prev, const Pose& cur, float t) {
  if (!prev) return cur;
  const Vec3 d = cur.position - prev->position;
  if (!(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 5.0f)) return cur;
  return {prev->position * (1.0f - t) + cur.position * t, slerp(prev->orientation, cur.orientation, t)};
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

float mirror_height(std::uint32_t view) {
  static constexpr float kHeights[] = {0.4f, 0.4f, 1.15f, 1.35f, 1.15f, 2.0f, 2.0f, 4.9f, 0.25f, 1.53f,
                                       0.0f, 0.0f, 0.0f,  15.0f, 0.0f,  1.0f};
  return view < std::size(kHeights) ? kHeights[view] : 0.0f;
}

void interpolate(state::AppState& app) {
  auto& s = app.scene_state;
  s.alpha = frame_alpha(s.forced_subframe, app.tick_accumulator);
  auto& race = app.race;
  if (!race.player_car) {
    s.mirror_camera.present = false;
    return;
  }
  // The mirror looks back from above the followed car.
  const Pose cur{race.camera_target.reference, race.camera_target.orientation};
  std::optional<Pose> prev;
  if (race.drawing.camera.target_present) prev = Pose{race.drawing.camera.target, cur.orientation};
  const Pose followed = blend_pose(prev, cur, s.alpha);
  const auto view = app.services.scene->current_camera_view();
  const Vec3 eye = followed.position + Vec3{0.0f, mirror_height(view), 0.0f};
  const Vec3 forward = rotate(followed.orientation, {0.0f, 0.0f, 1.0f});
  const Vec3 up = rotate(followed.orientation, {0.0f, 1.0f, 0.0f});
  const Vec3 target = eye - forward * 20.0f;
  s.mirror_camera.eye = {eye.x, eye.y, eye.z};
  s.mirror_camera.target = {target.x, target.y, target.z};
  s.mirror_camera.up = {up.x, up.y, up.z};
  s.mirror_camera.present = race.hud_display.rear_view;
}

void build(state::AppState& app) {
  auto& s = app.scene_state;
  auto& race = app.race;
  const bool in_race = race.player_car.has_value();
  auto& camera = s.camera;
  if (in_race) {
    const Pose cur{race.camera_target.reference, race.camera_target.orientation};
    std::optional<Pose> prev;
    if (race.drawing.camera.target_present) prev = Pose{race.drawing.camera.target, cur.orientation};
    const Pose followed = blend_pose(prev, cur, s.alpha);
    const bool look_back = kvq_input::actions::action_key_held(app.input, kvq_input::bindings::action::I_LOOKBEHIND);
    app.services.scene->build_camera(race, followed.position, followed.orientation, look_back, false, s.alpha);
    const auto& eye = race.camera_context.eye;
    camera.eye = {eye.eye.x, eye.eye.y, eye.eye.z};
    camera.target = {eye.look.x, eye.look.y, eye.look.z};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov = app.fov_y;
    camera.near = app.near_plane;
    s.resolved_view = static_cast<std::uint8_t>(app.services.scene->current_camera_view());
  }
  if (s.phases.photo_camera) s.phases.photo_camera(app);

  // The camera's track slice, searched from the last one.
  if (race.track && !race.track->slices.empty()) {
    const std::uint64_t hint = s.camera_slice.value_or(in_race ? race.player_car->slice : 0);
    s.camera_slice = kvq_game::race::nearest_track_slice(
        *race.track, kvq_physics::Vec3{camera.eye[0], camera.eye[1], camera.eye[2]}, hint);
  } else if (!s.camera_slice) {
    s.camera_slice = in_race ? race.player_car->slice : 0;
  }

  if (s.resolved_view == 1) camera.near -= 0.35f;
  // No per-track distance table: the default reach.
  s.view_distance = std::max(50.0f, 600.0f);
  camera.far = far_plane(in_race, kvq_game::enhanced::settings::level_of(app.enhancements, "E5"));
}

}  // namespace open_driftmoor::app::render_scene::frame_camera
