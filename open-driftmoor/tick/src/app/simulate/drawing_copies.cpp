// Phase 12: what the previous tick left, kept for the renderer to
// interpolate from. The lists are refilled in place every tick.
#include <cmath>

#include "open_driftmoor/app/simulate/drawing.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

Quat normalised(Quat q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(n > 0.0f)) return {};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

WheelCopy wheel_copy(const kvq_physics::vehicle::Vehicle& car) {
  return {car.wheels[0].rotation, car.wheels[1].rotation, car.steer_smoothed};
}

}  // namespace

Quat matrix_quaternion(const Mat3& m) {
  // world = M body, so the rotation's axis terms are M[2][1] - M[1][2] and so on.
  Quat q;
  float t = 0.0f;
  if (m[2][2] < 0.0f) {
    if (m[0][0] > m[1][1]) {
      t = 1.0f + m[0][0] - m[1][1] - m[2][2];
      q = {t, m[0][1] + m[1][0], m[0][2] + m[2][0], m[2][1] - m[1][2]};
    } else {
      t = 1.0f - m[0][0] + m[1][1] - m[2][2];
      q = {m[0][1] + m[1][0], t, m[1][2] + m[2][1], m[0][2] - m[2][0]};
    }
  } else {
    if (m[0][0] < -m[1][1]) {
      t = 1.0f - m[0][0] - m[1][1] + m[2][2];
      q = {m[0][2] + m[2][0], m[1][2] + m[2][1], t, m[1][0] - m[0][1]};
    } else {
      t = 1.0f + m[0][0] + m[1][1] + m[2][2];
      q = {m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1], t};
    }
  }
  if (!(t > 0.0f)) return {};
  const float root = std::sqrt(t);
  const float k = 0.5f / root;  // the branch's own term becomes root x 0.5
  return normalised({q.x * k, q.y * k, q.z * k, q.w * k});
}

namespace {

// Written in place: a pose made aside and copied over stalled on the
// quaternion's fresh stores.
void put_racer_pose(RacerPose& out, const kvq_physics::vehicle::Vehicle& car) {
  const Vec3 up = kvq_physics::column(car.orientation, 1);
  out.reference = car.position - up * car.body_lift;
  out.orientation = matrix_quaternion(car.orientation);
}

}  // namespace

RacerPose racer_pose(const kvq_physics::vehicle::Vehicle& car) {
  RacerPose pose;
  put_racer_pose(pose, car);
  return pose;
}

void drawing_copies(state::AppState& app) {
  auto& race = app.race;
  auto& d = race.drawing;

  const auto& ctx = race.camera_context;
  d.camera.eye = ctx.eye.eye;
  d.camera.look = ctx.eye.look;
  d.camera.target = race.camera_target.reference;
  d.camera.tick = ctx.feed.empty() ? 0 : ctx.feed.back().tick;
  d.camera.view = ctx.eye.view[0];
  d.camera.eye_present = 1;
  d.camera.target_present = 1;

  const auto& bodies = race.smackables.bodies;
  d.smackables.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    d.smackables[i].position = bodies[i].body.position;
    d.smackables[i].orientation = bodies[i].body.orientation;
  }

  if (race.player_car) {
    d.human = wheel_copy(race.player_car->vehicle);
    d.human_present = 1;
  } else {
    d.human_present = 0;
  }

  const auto& cars = race.opponent_cars;
  d.racers.resize(cars.size());
  d.racer_poses.resize(cars.size());
  for (std::size_t i = 0; i < cars.size(); ++i) {
    d.racers[i] = wheel_copy(cars[i].vehicle);
    put_racer_pose(d.racer_poses[i], cars[i].vehicle);
  }
}

}  // namespace open_driftmoor::app::simulate
