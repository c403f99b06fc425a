/*
 * Derives each body's start from its index, places it on one shared track grid and steps the whole
 * field in place against that same grid. A caller starts over by building a new field.
 */
#pragma once

// The full field of the tick benchmarks: 8 race cars and 8 traffic or police
// bodies in two rows along the 50k-triangle ring track's 600-metre radius,
// moving at speed, and one tick of them.

#include <cmath>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "kvq_testkit/physics.hpp"

namespace full_field {

using namespace kvq_physics;

constexpr int kBodies = 16;
// Metres per second along the ring.
constexpr float kSpeed = 25.0f;
inline const vehicle::DriveInput kInput{-4, 200, 0, 0, 0};

// Built on the first call and then shared, so that first call also pays for the build.
inline const collision::CollisionGrid& track() {
  static const collision::CollisionGrid grid =
      collision::build_collision_grid(kvq_testkit::physics::ring_track(), 20.0f);
  return grid;
}

// Body i's start.
struct Start {
  Vec3 base;
  Vec3 heading;
  double angle;
};
// The heading is the ring's tangent, pointing the way the angle grows. Body 3 gets angle 0.006 and
// radius 606; neighbours in one row are 0.004 rad apart, about 2.4 m.
inline Start start_of(int i) {
  const double a = 0.002 * i;
  const float r = 603.0f + 3.0f * static_cast<float>(i % 2);
  return {{static_cast<float>(r * std::cos(a)), 2.0f, static_cast<float>(r * std::sin(a))},
          {static_cast<float>(-std::sin(a)), 0.0f, static_cast<float>(std::cos(a))},
          a};
}

// Parallel lists: cars[i] is stepped with specs[i], so both must keep the same length and order.
struct Field {
  std::vector<specs::CarSpecs> specs;
  std::vector<vehicle::Vehicle> cars;
};

inline Field field() {
  Field f;
  for (int i = 0; i < kBodies; ++i) {
    // Bodies 8 to 15 reuse the cars of 0 to 7: body 11 gets car 3.
    f.specs.push_back(specs::build_car_specs(kvq_testkit::physics::driving_car(i % 8), false).value());
    const Start s = start_of(i);
    vehicle::Vehicle car = vehicle::init_vehicle(s.base, kIdentity, f.specs.back().wheelbase, f.specs.back().mass,
                                                 0.8f, 0.35f);
    car.ai_driven = i >= 8;
    car.is_traffic = i >= 8;
    placement::PlacementPose pose;
    pose.base = s.base;
    pose.heading = s.heading;
    Vec3 query = s.base;
    Vec3 offset{};
    placement::place_car_on_track(car, track(), f.specs.back(), query, pose, offset, {false, false, true});
    car.velocity = pose.heading * kSpeed;
    car.gear = car.requested_gear = 4;
    car.engine_alive = 100;
    car.rpm = 4000.0f;
    f.cars.push_back(std::move(car));
  }
  return f;
}

// Each body finishes its ground step and then its advance before the next one starts.
inline void tick(Field& f) {
  for (std::size_t i = 0; i < f.cars.size(); ++i) {
    vehicle::ground::step_vehicle_on_track(f.cars[i], kInput, f.specs[i], track());
    vehicle::advance_car_tick(f.cars[i], f.specs[i]);
  }
}

}  // namespace full_field
