#pragma once

// Contacts between two bodies that are both Vehicle records: two cars, a car
// and a knock-over prop, or two props. Each body is an oriented box (centre
// `position`, axes the columns of `orientation`, half sizes `half_extents`).
// The pair is pushed apart in 1/32-unit steps, then given an impulse at the
// contact point, up to five times.

#include <cmath>
#include <cstdint>
#include <functional>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::vehicle::car_hits {

struct BoxContact {
  std::uint32_t hit = 0;  // 1 when the boxes overlapped
  Vec3 point;             // world contact point, metres
  Vec3 normal;            // unit, pointing from body B toward body A
};

struct PairHit {
  std::uint32_t hit = 0;
  float impact_a = 0.0f;  // impact on A, in the damage model's units
  float impact_b = 0.0f;
};

// Run on each body between the passes (the race re-tests walls and props).
using BodyAction = std::function<void(Vehicle&)>;

// The pair's separation and impulses once their boxes are near (the rest of
// car_car_collision).
PairHit near_pair_collision(Vehicle& a, float mass_a, Vehicle& b, float mass_b, const BodyAction& action);

// Half the body box's diagonal, the far test's reach; a caller testing one
// body against many may keep it while the half sizes stay.
inline float box_reach(const Vehicle& v) { return std::sqrt(dot(v.half_extents, v.half_extents)); }

// The far test: B's centre outside the cube of half size r (the two reaches'
// sum, A's first) about A's. Written as "not closer" so that a NaN difference
// counts as too far.
inline bool boxes_far(Vec3 a, Vec3 b, float r) {
  const Vec3 d = b - a;
  return !(std::fabs(d.x) < r) || !(std::fabs(d.y) < r) || !(std::fabs(d.z) < r);
}

// Masses are collision masses (kilograms / 128). Angular velocities are in
// revolutions per second before and after the call. The far test is inline:
// nearly every pair a tick tests is far.
inline PairHit car_car_collision(Vehicle& a, float mass_a, Vehicle& b, float mass_b, const BodyAction& action) {
  if (boxes_far(a.position, b.position, box_reach(a) + box_reach(b))) return {};
  return near_pair_collision(a, mass_a, b, mass_b, action);
}

// Pushes the boxes apart by 1/32 unit per step, at most 32 steps, the shares
// by mass (both masses 0: half each).
BoxContact separate_car_boxes(Vehicle& a, float mass_a, Vehicle& b, float mass_b);

// The impulse at `point` along `normal`; the angular velocities here are in
// radians per second (car_car_collision converts them).
PairHit car_pair_impulse(Vehicle& a, float mass_a, Vehicle& b, float mass_b, Vec3 point, Vec3 normal);

}  // namespace kvq_physics::vehicle::car_hits
