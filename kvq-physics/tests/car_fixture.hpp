#pragma once

// Cars and tracks shared by the driving tests.

#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "kvq_testkit/physics.hpp"

namespace car_fixture {

using namespace kvq_physics;
using vehicle::Vehicle;

inline specs::CarSpecs driving_specs(int car = 0) {
  return specs::build_car_specs(kvq_testkit::physics::driving_car(car), false).value();
}

// A fresh car record for the specs: wheelbase, mass, a 0.8 half track and a
// 0.35 ride height.
inline Vehicle new_car(const specs::CarSpecs& s, Vec3 at = {}) {
  return vehicle::init_vehicle(at, kIdentity, s.wheelbase, s.mass, 0.8f, 0.35f);
}

// A flat tarmac floor 200 x 200 around the origin at height y.
inline collision::CollisionGrid flat_grid(float y = 0.0f, std::uint32_t material = kvq_testkit::physics::kTarmac) {
  return collision::build_collision_grid(kvq_testkit::physics::flat_quads(10, 10, 20.0f, y, -100.0f, -100.0f, material),
                                         20.0f);
}

// A car placed on the ground at (x, z) facing +z.
inline Vehicle grounded_car(const collision::CollisionGrid& grid, const specs::CarSpecs& s, Vec3 at = {}) {
  Vehicle car = new_car(s, {at.x, at.y + 1.0f, at.z});
  placement::PlacementPose pose;
  pose.base = {at.x, at.y + 0.5f, at.z};
  Vec3 query = pose.base;
  Vec3 offset{};
  placement::place_car_on_track(car, grid, s, query, pose, offset, {false, false, true});
  return car;
}

// Draws between two generator states (the states repeat after 16384 draws).
inline int draws_between(std::uint32_t from, std::uint32_t to) {
  std::uint32_t s = from;
  for (int n = 0; n < 1000; ++n) {
    if (s == to) return n;
    s = random::step_random(s).state;
  }
  return -1;
}

inline bool finite(float v) { return std::isfinite(v); }

// Every float of the record that the tick touches.
inline bool all_finite(const Vehicle& c) {
  const float scalars[] = {c.cos_tilt, c.boost, c.height_marker, c.slip_tangent, c.rpm, c.throttle, c.brake,
                           c.collision_mass, c.damage_pull, c.lateral_filtered, c.long_filtered, c.gravity_scale,
                           c.ride_height, c.speed_est, c.dive, c.roll_lp, c.ground_h, c.body_height, c.min_height,
                           c.sim_mass, c.impact, c.contact_mag, c.last_wall_effect,
                           c.steer_smoothed[0], c.steer_smoothed[1], c.ff_words[0], c.ff_words[1], c.ff_words[2]};
  for (float v : scalars) {
    if (!finite(v)) return false;
  }
  if (!std::isfinite(c.draft)) return false;
  for (float d : c.damage) {
    if (!finite(d)) return false;
  }
  for (const Vec3& v : {c.position, c.velocity, c.angular_velocity, c.ground_normal, c.v_local, c.w_local,
                        c.travel_dir, c.accel_local, c.accel_world, c.last_contact, c.tracker.plane_point,
                        c.tracker.plane_normal, c.tracker.normal}) {
    if (!is_finite(v)) return false;
  }
  if (!is_finite(c.orientation) || !is_finite(c.frame)) return false;
  if (c.landing_sound && !finite(*c.landing_sound)) return false;
  if (c.ground_sound && !finite(c.ground_sound->first)) return false;
  for (const auto& w : c.wheels) {
    const float ws[] = {w.rotation, w.lateral, w.longitudinal, w.demand, w.limit, w.steer, w.slip, w.height_d,
                        w.susp_y, w.compression, w.render_sine, w.rough_prev, w.rough_target, w.rough_phase,
                        w.slip_vel[0], w.slip_vel[1], w.slip_vel[2]};
    for (float v : ws) {
      if (!finite(v)) return false;
    }
    if (!is_finite(w.world_pos)) return false;
  }
  return true;
}

}  // namespace car_fixture
