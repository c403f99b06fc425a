#pragma once

// Knock-over roadside props simulated with the car's body physics: their
// contact shapes, the prop record placed on its ground, and the per-prop
// operations of the smackables tick (wake, settle, step, car contacts).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/car_hits.hpp"

namespace kvq_physics::smackable {

// The ground height of a prop with no usable ground under it, metres.
inline constexpr float kNoGround = -2.097152e9f;

struct Smackable {
  vehicle::Vehicle body;      // the prop's body, smackable set
  std::uint64_t phase = 0;    // spawn number; spreads the thinned steps of far props
  float ground_y = 0.0f;      // ground plane height under the prop, metres (kNoGround: none)
  float car_distance = 0.0f;  // octagonal distance to the nearest car, metres
  bool resting = true;        // asleep, not simulated
};

// A car as the props see it: its record and the collision mass to use.
struct CarEntry {
  vehicle::Vehicle* car = nullptr;
  float mass = 0.0f;  // collision mass (kilograms / 128)
};

// A car a prop touched: its index in the entries and the impact on it.
struct HitEntry {
  std::uint64_t car = 0;
  float impact = 0.0f;  // on the car record's impact scale
};

// The outline of the points seen from above (monotone chain, left turns
// only, collinear points dropped); each kept point keeps its y.
std::vector<Vec3> xz_convex_hull(std::span<const Vec3> points);

// At most 20 body points: the top outline at the highest y, then the bottom
// outline at the lowest.
std::vector<Vec3> smackable_body_points(std::span<const Vec3> points);

// A sign's face outline on both faces of a slab 0.3 thick, one foot point on
// each face. `scale` holds the lengths of the prop transform's axes.
std::vector<Vec3> sign_body_points(std::span<const Vec3> points, Vec3 scale);

// Material class of prop kind k (0 to 12; larger gives 19).
std::uint32_t material_class_of(std::uint32_t kind);

// A resting prop at `position` (metres) with the transform's axes (which may
// carry a scale), mass in kilograms, placed on the grid's ground.
Smackable smackable_vehicle(Vec3 position, const Mat3& transform, std::vector<Vec3> body_points, float mass,
                            std::uint32_t kind, const collision::CollisionGrid& grid);

// Octagonal horizontal distance from the prop to a point, metres. Inline:
// the tick asks it of every prop for every car.
inline float near_distance(const Smackable& prop, Vec3 point) {
  const float dx = std::fabs(prop.body.position.x - point.x);
  const float dz = std::fabs(prop.body.position.z - point.z);
  if (std::isnan(dz)) return 0.25f * dx + dx;
  return 0.25f * std::min(dx, dz) + std::max(dx, dz);
}

// Wakes a sleeping prop near a car, damps a moving one, lays a still one to rest.
void settle_smackable(Smackable& prop, std::span<const Vec3> car_positions);

// For an awake, disturbed prop: its distance to the cars and its ground
// cache; returns whether it is awake and disturbed.
bool track_smackable_ground(Smackable& prop, const collision::CollisionGrid& grid,
                            std::span<const Vec3> car_positions);

// Moves an awake, disturbed prop by one step at race tick t; props far from
// every car step every second or fourth tick with a longer step.
void step_smackable(Smackable& prop, const collision::CollisionGrid& grid, std::uint64_t t);

// Bodies as the far test sees them, side by side: each one's
// vehicle::car_hits::box_reach and position, for the scans of one body
// against many while the half sizes stay.
struct FarLists {
  std::vector<float> reach, x, y, z;

  void clear() {
    for (auto* v : {&reach, &x, &y, &z}) v->clear();
  }
  void reserve(std::size_t n) {
    for (auto* v : {&reach, &x, &y, &z}) v->reserve(n);
  }
  void push(float r, Vec3 p) {
    reach.push_back(r);
    x.push_back(p.x);
    y.push_back(p.y);
    z.push_back(p.z);
  }
  void keep(std::size_t m, Vec3 p) {
    x[m] = p.x;
    y[m] = p.y;
    z[m] = p.z;
  }
};

// The first body in [from, end) that car_car_collision's far test does not
// rule out against a body at `a` with reach `reach` (A); `end` when none.
std::size_t first_near(const FarLists& far, std::size_t from, std::size_t end, Vec3 a, float reach);

// The prop against each car in turn; resting props touch nothing.
std::vector<HitEntry> smackable_hits_cars(Smackable& prop, std::span<const CarEntry> cars,
                                          const vehicle::car_hits::BodyAction& action);
// The same, appended to `out` (kept by the caller, so a tick allocates
// nothing), with the cars' far lists made by the caller for the tick's
// props; a contact moves a car, so the lists' positions are read again
// after each.
void smackable_hits_cars(Smackable& prop, std::span<const CarEntry> cars, FarLists& car_far,
                         const vehicle::car_hits::BodyAction& action, std::vector<HitEntry>& out);

}  // namespace kvq_physics::smackable
