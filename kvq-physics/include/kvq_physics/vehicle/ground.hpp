#pragma once

// A car on the ground: each wheel finds the triangle under it, its height
// (with a surface roughness), the suspension's travel and force; the four
// contact points give the ground normal and new pitch and roll rates; the
// ground-aligned frame is rebuilt; and the body settles against the ground
// in the vertical (gravity, landing, resting, tilted contact, ceiling).
//
// Units: metres, m/s, revolutions per second, ticks of 1/64 s.

#include <cstdint>
#include <optional>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace kvq_physics::vehicle::ground {

// What the ground under a body does this tick.
struct GroundSample {
  std::uint32_t kind = 0;     // surface kind, 0 to 15
  float ground_speed = 0.0f;  // vertical speed of the ground under the body, m/s
  Vec3 normal{0.0f, 1.0f, 0.0f};
  Vec3 plane_point;           // metres
};

// The suspension pair of the specs: probe offset and bump travel, metres.
struct SuspensionPair {
  float probe_offset = 0.0f;  // metres
  float bump_travel = 0.0f;   // metres
};

// Contact friction and bounce factor of a surface kind.
struct SurfaceResponse {
  float friction;
  float bounce;
};
SurfaceResponse surface_response(std::uint32_t kind);

// Roughness wave length (metres) and amplitude (metres) of a surface kind.
struct Roughness {
  float length;     // of rough_phase's travel
  float amplitude;  // ground height offset, metres
};
Roughness roughness(std::uint64_t kind);

// Settles the body in the vertical after the ground alignment; gravity_steps
// multiplies one tick of gravity. refresh recomputes the driving-frame
// speeds at a landing. Returns the contact solver's result when it ran.
world_hits::ContactResult ground_response(Vehicle& car, const GroundSample& sample, float mass,
                                          std::optional<SuspensionPair> suspension,
                                          const collision::CollisionGrid& grid, std::int32_t gravity_steps,
                                          bool refresh);

struct WheelContact {
  float mean_height = 0.0f;    // mean ground height under the four wheels, metres
  float height_marker = 0.0f;  // body height when above 0.05, else 0, metres
};

// Puts the four wheels on the ground with the body origin taken at `probe`
// (normally position). The police variant filters the pitch and roll inputs
// its own way. Draws one number at every roughness restart.
WheelContact wheel_ground_contact(Vehicle& car, const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                                  bool police, Vec3 probe);

// Rebuilds frame around ground_normal (orientation unchanged), then runs
// ground_response with the ground's speed rate x (height - last height).
world_hits::ContactResult align_car_to_ground(Vehicle& car, float height, Vec3 up,
                                              const collision::CollisionGrid& grid, const specs::CarSpecs& specs,
                                              float rate, std::int32_t gravity_steps, bool force);

// One tick of one car on the track: ground under the car, vehicle_step,
// wheel contact at the stepped position, alignment (rate 32, one gravity
// step, forced). Allocates nothing.
void step_vehicle_on_track(Vehicle& car, const DriveInput& input, const specs::CarSpecs& specs,
                           const collision::CollisionGrid& grid);

// point_in_triangle that treats a grid of no triangles as no ground at all.
void track_point(collision::PatchTracker& tracker, const collision::CollisionGrid& grid, Vec3 point);

}  // namespace kvq_physics::vehicle::ground
