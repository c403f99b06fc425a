/*
 * Prepares the motion blur data for a frame from the last two cameras that differ in race time.
 * motion_blur_frame gathers the inputs, and advance_history must run before motion_blur_block,
 * which reads the pair it keeps. The block is withheld when the two cameras are too far apart in
 * time, place or direction to be one continuous movement. The followed car gets a screen box of
 * its own, except in views that do not show it.
 */
#include "open_driftmoor/app/camfx.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/render_scene/frame_camera.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camfx {

namespace {

using kvq_physics::Vec3;
using Quat = kvq_physics::vehicle::world_hits::Quat;

std::array<double, 3> view_direction(const Camera& c) {
  std::array<double, 3> d{};
  double len = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    d[i] = static_cast<double>(c.target[i]) - c.eye[i];
    len += d[i] * d[i];
  }
  len = std::sqrt(len);
  // If eye and target coincide the direction stays zero. Its dot product is then 0 and the angle
  // about 1.57, so motion_blur_block gives no blur.
  if (len > 0.0) {
    for (auto& v : d) v /= len;
  }
  return d;
}

double eye_gap(const Camera& a, const Camera& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = static_cast<double>(a.eye[i]) - b.eye[i];
    s += d * d;
  }
  return std::sqrt(s);
}

}  // namespace

void advance_history(MotionHistory& history, const Camera& camera, double time) {
  // A rewound replay: the old cameras belong to another stretch of the race.
  if (history.time && time < *history.time) history = MotionHistory{};
  // Frames at the same race time leave the pair alone, so a paused picture keeps its blur. The
  // comparison is with the stored camera's time, so tiny steps add up until they count.
  if (!history.current || time > history.current->time + 0.000001) {
    history.previous = history.current;
    history.current = TimedCamera{camera, time};
  }
  history.time = time;
}

// Blurs over a fixed span of time whatever the frame rate: level 1 gives 0.375 at 60 frames a
// second and 0.75 at 120. dt must be above zero, which motion_blur_block checks first.
float blur_strength(std::uint8_t level, double dt) noexcept {
  const double k = level == 0 ? 0.0 : level == 1 ? 0.00625 : 0.0125;
  return static_cast<float>(std::min(1.0, k / dt));
}

std::array<float, 4> car_screen_box(const CarBox& car, const Camera& camera, float aspect, bool mirror) {
  const auto m = kvq_renderer::camera::view_projection(camera, aspect, mirror);
  float lo_u = std::numeric_limits<float>::max(), lo_v = lo_u;
  float hi_u = -lo_u, hi_v = -lo_u;
  int kept = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 local{(corner & 1) ? car.half.x : -car.half.x, (corner & 2) ? car.half.y : -car.half.y,
                     (corner & 4) ? car.half.z : -car.half.z};
    const Vec3 p = car.centre + render_scene::frame_camera::turn(car.rotation, local);
    // Column-major: clip = m x (p, 1).
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Corners behind the eye or almost level with it are dropped, since dividing by such a w would
    // mirror them or throw them far off the screen.
    if (!(w > 0.05f)) continue;
    const float u = 0.5f + 0.5f * x / w;
    const float v = 0.5f - 0.5f * y / w;
    lo_u = std::min(lo_u, u);
    hi_u = std::max(hi_u, u);
    lo_v = std::min(lo_v, v);
    hi_v = std::max(hi_v, v);
    ++kept;
  }
  // With fewer than four corners left the box would say little about the car, so an all-zero one
  // is returned.
  if (kept < 4) return {};
  // Centre and half sizes in screen units from 0 to 1, with a margin. A u range of 0.4 to 0.6
  // gives a centre of 0.5 and a half width of 0.1 * 1.25 + 0.01 = 0.135.
  return {(lo_u + hi_u) * 0.5f, (lo_v + hi_v) * 0.5f, std::max((hi_u - lo_u) * 0.5f * 1.25f + 0.01f, 0.02f),
          std::max((hi_v - lo_v) * 0.5f * 1.25f + 0.01f, 0.02f)};
}

std::optional<kvq_renderer::scene::MotionBlur> motion_blur_block(const MotionHistory& history,
                                                                 const MotionFrameInput& in) {
  if (!history.previous || !history.current) return std::nullopt;
  const Camera& before = history.previous->camera;
  const Camera& now = history.current->camera;
  const double dt = history.current->time - history.previous->time;
  if (!(dt > 0.0001 && dt < 0.2)) return std::nullopt;
  const double moved = eye_gap(now, before);
  // Takes a larger jump for a camera cut. At dt = 0.016 the limit is 3.4 units; the negated form
  // also refuses NaN.
  if (!(moved < 150.0 * dt + 1.0)) return std::nullopt;
  const auto a = view_direction(now);
  const auto b = view_direction(before);
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN. The
  // limit of 0.44 radians is about 25 degrees.
  const double angle = std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0));
  if (!(angle < 0.44)) return std::nullopt;
  kvq_renderer::scene::MotionBlur block;
  block.previous_camera = before;
  block.amount = blur_strength(in.blur_level, dt);
  if (in.car) block.car_ellipse = car_screen_box(*in.car, in.camera, in.aspect, in.mirror);
  KVQ_LOG_DEBUG("camfx", "motion blur frame", field("dt", dt), field("speed", moved / dt), field("angle", angle),
                field("strength", block.amount),
                field("car_box", fmt::format("({}, {}, {}, {})", block.car_ellipse[0], block.car_ellipse[1],
                                             block.car_ellipse[2], block.car_ellipse[3])));
  return block;
}

void motion_blur_frame(state::AppState& app, const std::optional<camera::Pose>& followed) {
  auto& s = app.scene_state;
  const auto level = [&](const char* id) { return kvq_game::enhanced::settings::level_of(app.enhancements, id); };
  const std::uint8_t e27 = level("E27");
  if ((e27 == 0 && level("E29") == 0) || app.window_loop.photo.on) return;
  const auto& race = app.race;
  MotionFrameInput in;
  in.time = (static_cast<double>(race.race_tick) + static_cast<double>(s.alpha)) / 64.0;
  in.camera = s.camera;
  in.blur_level = e27;
  in.aspect = s.aspect;
  in.mirror = s.scene.mirror_view != 0;
  // The cockpit and bumper views show no car of their own.
  if (followed && race.player_car && s.resolved_view > 1) {
    in.car = CarBox{followed->position, followed->orientation, race.player_car->vehicle.half_extents};
  }
  // Runs even when the blur level is 0 and only E29 is on; the block is then still built, with an
  // amount of 0.
  advance_history(s.motion_history, s.camera, in.time);
  s.scene.motion_blur = motion_blur_block(s.motion_history, in);
}

}  // namespace open_driftmoor::app::camfx
