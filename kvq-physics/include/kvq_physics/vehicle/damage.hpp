#pragma once

// Impacts on a body: which of its ten damage zones a blow struck, the
// damage that zone takes, the spin and lift the blow gives; and the height
// of the body's probe points above the ground plane.

#include <array>
#include <cstdint>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::vehicle::damage {

// Ring zone 0-7 of a blow from direction n (world, pointing toward this
// body), or -1 when it fits none.
int ring_zone(const Vehicle& car, Vec3 n);

// A blow of strength `impact` from direction n. kind 0: plane contact (zones
// only), 1: wall, 2: another car; mass is the other body's or the impulse's.
void apply_impact_damage(Vehicle& car, float impact, Vec3 n, std::uint8_t kind, float mass);

// The body's reaction to a blow in a zone (0-8); kind 0 does nothing. Draws
// from the shared generator for props and car-to-car blows.
void impact_spin(Vehicle& car, float impact, int zone, std::uint8_t kind, float mass);

// Sets body_height and min_height (metres) from the probe points' heights
// above the plane through ground_point along ground_normal (as passed).
// first_points, when given, are the first four points already in world
// space, made as position + orientation x point (the same bits).
void fit_body_height(Vehicle& car, Vec3 ground_normal, Vec3 ground_point,
                     const std::array<Vec3, 4>* first_points = nullptr);

}  // namespace kvq_physics::vehicle::damage
