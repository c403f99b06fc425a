#pragma once

// A body's hits against the world: the rigid response against a plane (the
// ground under a tilted body, a prop's box face) and the small velocity loss
// after every contact.

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::vehicle::world_hits {

struct ContactResult {
  bool hit = false;
  float strength = 0.0f;  // 4 x the speed along the normal after the impulse, m/s
};

// The body against the plane through `point` (metres) with unit normal n:
// an impulse at the mean of the body points below it, friction mu along the
// plane, penetration pushed out. mass in kilograms (the impulse's scale is
// mass / 128). Feeds apply_impact_damage with the result's strength.
ContactResult contact_impulse(Vehicle& car, float mass, Vec3 n, Vec3 point, float mu);

// velocity x 0.998; speed_est and v_local again. A player's car takes its
// lateral and forward speeds in the driving frame and loses its tyre slip.
void scrub_after_contact(Vehicle& car);

}  // namespace kvq_physics::vehicle::world_hits
