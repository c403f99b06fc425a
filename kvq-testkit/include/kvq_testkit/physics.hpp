#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"

// Synthetic collision meshes and cars for the physics tests. Positions in
// metres; the surface word's low nibble is the surface kind (0: not ground).
namespace kvq_testkit::physics {

// FNV-1a over the bytes of a run's state, tick by tick: a trace that any
// changed, added or lost bit of the simulation changes.
struct TraceHash {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  void f(float v) { bytes(&v, sizeof v); }
  void v(kvq_physics::Vec3 x) {
    f(x.x);
    f(x.y);
    f(x.z);
  }
  void u(std::uint64_t x) { bytes(&x, sizeof x); }
};

using kvq_physics::Vec3;
using kvq_physics::collision::CollisionTriangle;

inline constexpr std::uint32_t kTarmac = 0x0001;

CollisionTriangle triangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t material = kTarmac);

// A flat floor of nx x nz square quads of `size` at height y from (x0, z0),
// each quad two triangles of one face: (x0,z0)(x1,z0)(x1,z1), (x0,z0)(x1,z1)(x0,z1).
std::vector<CollisionTriangle> flat_quads(int nx, int nz, float size, float y = 0.0f, float x0 = 0.0f,
                                          float z0 = 0.0f, std::uint32_t material = kTarmac);

// One quad rising along +z from height 0 at z = 0 to `rise` at z = length, 0 <= x <= width.
std::vector<CollisionTriangle> ramp(float width, float length, float rise);

// A road at y = 0 over 0..40 x 0..40 and a bridge deck at y = 6 over
// 10..30 x 0..40 above it (road triangles first).
std::vector<CollisionTriangle> two_level_bridge();

// Two triangles sharing the edge x = z over the unit square scaled by 10:
// the first at y = 1 (below the edge), the second at y = 3 (above it).
std::vector<CollisionTriangle> shared_edge(float y_first = 1.0f, float y_second = 3.0f);

// A vertical wall in the plane z = z_at, 0 <= x <= 10, 0 <= y <= 3.
std::vector<CollisionTriangle> wall(float z_at = 5.0f);

// A triangle of surface kind 0 (ground flags 0x0010, kind bits clear) over 0..10 x 0..10.
CollisionTriangle kind0_triangle(float y = 0.0f);

// About 50,000 triangles: a 10-lane-wide ring road of 2,500 segments around
// a 600-metre radius with gentle hills.
std::vector<CollisionTriangle> ring_track();

// A driving loop: a ring road of radius 150 around the origin, 12 metres wide
// (radii 144 to 156), at y = 0 except for these stretches of its angle
// (fractions of the loop, counter-clockwise from +x):
//   0.10-0.20 a ramp up to 6, 0.20-0.30 a plateau at 6 ending in a drop of
//   6 back to 0 (more than the wheels' 4-unit ground window),
//   0.50-0.65 a bank rising to 1.5 at the outer edge,
//   0.75-0.85 a ceiling 10 above the road (surface word 0x0010, not ground).
// Road surface kind 1; every quad is one face of two triangles.
inline constexpr float kLoopRadius = 150.0f;
std::vector<CollisionTriangle> driving_track();

// Road height of the driving loop at a loop fraction and radius.
float driving_track_height(float fraction, float radius);

// Start slot of car i (0 to 7) on the driving loop: a point on the road near
// fraction 0.9, the heading along the loop (counter-clockwise) and a lateral
// offset, metres.
struct DrivingSlot {
  Vec3 base;
  Vec3 heading;
  float lateral = 0.0f;
};
DrivingSlot driving_slot(int car);

// The scripted drive of car i (0 to 7) at a tick: throttle with brake
// phases, a wavering steer, shifts every few seconds for manual cars and a
// short handbrake now and then; all integer arithmetic.
kvq_physics::vehicle::DriveInput scripted_input(int car, std::uint64_t tick);

// Physics data of car i (0 to 7): the plausible car with a steering lock of
// 10 and small differences per car (front drive, turbo, class, grip).
kvq_physics::specs::CarPhysicsEntry driving_car(int car);

// The trace of one car after a tick: pose, motion, engine and wheels.
void trace_vehicle(TraceHash& h, const kvq_physics::vehicle::Vehicle& car);

// The driving race: the eight driving cars placed in their slots on the
// driving loop with the generator seeded 42 (cars 0, 2, 4, 6 automatic; 4 AI
// driven, 5 rally, 6 tiny, 2 and 3 traction control, 3 TCS, 1 on a wet
// track), started at tick 448 and stepped each tick in car order with the
// input `input(car, tick)` gives.
using DrivingInputs = std::function<kvq_physics::vehicle::DriveInput(int car, std::uint64_t tick)>;
// Called after every tick with the cars.
using DrivingTickCheck = std::function<void(int tick, std::span<const kvq_physics::vehicle::Vehicle> cars)>;
struct DrivingRun {
  std::uint64_t hash = 0;                  // the trace of the whole run
  std::vector<std::uint64_t> tick_hashes;  // the running trace after each tick; the last is `hash`
  std::vector<kvq_physics::vehicle::Vehicle> cars;
};
DrivingRun run_driving_race(int ticks, const DrivingInputs& input, const DrivingTickCheck& after_tick = {});

// A car as the catalogue, the parts catalogue and its physics data describe it.
struct PlausibleCar {
  kvq_formats::career::CarDbEntry entry;
  std::vector<kvq_formats::career::PartRecord> catalogue;
  kvq_physics::specs::CarPhysicsEntry physics;
  std::vector<kvq_physics::specs::PhysicsPartEntry> parts;  // the physics of the stock parts
};
PlausibleCar plausible_car();

}  // namespace kvq_testkit::physics
