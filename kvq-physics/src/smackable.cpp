/*
 * Moves props that cars can knock about, each a vehicle body with a rest state around it. The
 * point functions reduce a set of points to a few body points, and smackable_vehicle makes a
 * resting prop with such points on its ground. settle_smackable then switches between rest and
 * motion, track_smackable_ground stores the distance to the nearest car, step_smackable uses that
 * distance to choose how often it runs, and smackable_hits_cars resolves contacts. The last three
 * do nothing for a resting prop, and tracking and stepping also need body.disturbed.
 */
#include "kvq_physics/smackable.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvq_base/numeric.hpp"
#include "kvq_physics/vehicle/damage.hpp"
#include "kvq_physics/vehicle/ground.hpp"

namespace kvq_physics::smackable {
namespace {

// strong_order also ranks NaN and puts -0 before +0, so the sort gets a valid order for every
// input. y plays no part: points equal in x and z keep their input order through stable_sort.
bool xz_less(const Vec3& a, const Vec3& b) {
  const auto cx = std::strong_order(a.x, b.x);
  if (cx != 0) return cx < 0;
  return std::strong_order(a.z, b.z) < 0;
}

// Positive when p lies to the left of the line from a to b, with x to the right and z up: a (0,
// 0), b (1, 0), p (1, 1) gives 1. Zero means the three lie on one line.
float turn(const Vec3& a, const Vec3& b, const Vec3& p) {
  return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

struct Extent {
  // Inverted infinities let the first point set both ends. With no points they stay inverted, so
  // the callers check for empty input first.
  Vec3 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
           std::numeric_limits<float>::infinity()};
  Vec3 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
           -std::numeric_limits<float>::infinity()};
};
Extent extent_of(std::span<const Vec3> points) {
  Extent e;
  for (const Vec3& p : points) {
    e.min = {std::min(e.min.x, p.x), std::min(e.min.y, p.y), std::min(e.min.z, p.z)};
    e.max = {std::max(e.max.x, p.x), std::max(e.max.y, p.y), std::max(e.max.z, p.z)};
  }
  return e;
}

// Ground height of the plane through q with normal n at the body's x and z.
float plane_height(Vec3 q, Vec3 n, Vec3 at) {
  // The plane equation solved for y: n (0.6, 0.8, 0), q at the origin and x = 4 give -2.4 / 0.8 =
  // -3. Both callers leave out normals with n.y up to 0.1, which keeps the divisor away from zero.
  return q.y - ((at.x - q.x) * n.x + (at.z - q.z) * n.z) / n.y;
}

// Whether a car is nearer than 10 m by near_distance. Four at a time: the
// same differences and magnitudes, the smaller and larger taken as std::min
// and std::max take them (a NaN z difference gives the x one for both).
bool car_within_ten(const Smackable& prop, std::span<const Vec3> cars) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const Vec3 p = prop.body.position;
  const __m128 px = _mm_set1_ps(p.x), pz = _mm_set1_ps(p.z);
  const __m128 sign = _mm_set1_ps(-0.0f), quarter = _mm_set1_ps(0.25f), ten = _mm_set1_ps(10.0f);
  for (; i + 4 <= cars.size(); i += 4) {
    const __m128 x = _mm_set_ps(cars[i + 3].x, cars[i + 2].x, cars[i + 1].x, cars[i].x);
    const __m128 z = _mm_set_ps(cars[i + 3].z, cars[i + 2].z, cars[i + 1].z, cars[i].z);
    const __m128 dx = _mm_andnot_ps(sign, _mm_sub_ps(px, x));
    const __m128 dz = _mm_andnot_ps(sign, _mm_sub_ps(pz, z));
    // The larger difference plus a quarter of the smaller one: 8 and 6 give 9.5, which counts as
    // near, though the straight distance is 10.
    const __m128 d = _mm_add_ps(_mm_mul_ps(quarter, _mm_min_ps(dz, dx)), _mm_max_ps(dz, dx));
    if (_mm_movemask_ps(_mm_cmplt_ps(d, ten)) != 0) return true;
  }
#endif
  for (; i < cars.size(); ++i) {
    if (near_distance(prop, cars[i]) < 10.0f) return true;
  }
  return false;
}

}  // namespace

// Builds the outline in two chains, left to right and back, dropping a point whenever the last two
// and the new one make no left turn. Points along an edge go too: (0, 0), (0.5, 0), (1, 0), (1,
// 1), (0, 1) gives the four corners, counter-clockwise from the smallest x. Each kept point
// carries its own y.
std::vector<Vec3> xz_convex_hull(std::span<const Vec3> points) {
  if (points.size() <= 1) return {points.begin(), points.end()};
  std::vector<Vec3> sorted(points.begin(), points.end());
  std::stable_sort(sorted.begin(), sorted.end(), xz_less);

  std::vector<Vec3> pts;
  pts.reserve(sorted.size());
  for (const Vec3& p : sorted) {
    if (!pts.empty()) {
      const float dx = p.x - pts.back().x;
      const float dz = p.z - pts.back().z;
      if (dx * dx + dz * dz <= 1e-8f) continue;
    }
    pts.push_back(p);
  }
  if (pts.size() <= 2) return pts;

  std::vector<Vec3> hull;
  hull.reserve(pts.size() + 1);
  for (const Vec3& p : pts) {
    while (hull.size() >= 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0f) hull.pop_back();
    hull.push_back(p);
  }
  // The return chain must not pop the end of the first one, so it only drops points above this
  // size.
  const std::size_t lower = hull.size();
  for (std::size_t i = pts.size() - 1; i-- > 0;) {
    const Vec3& p = pts[i];
    while (hull.size() > lower && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0f) hull.pop_back();
    hull.push_back(p);
  }
  // The return chain ends on pts[0], which already opens the hull.
  hull.pop_back();
  return hull;
}

std::vector<Vec3> smackable_body_points(std::span<const Vec3> points) {
  if (points.empty()) return {};
  const Extent e = extent_of(points);
  const float mid = (e.min.y + e.max.y) / 2.0f;
  std::vector<Vec3> upper, lower;
  // A point exactly at mid height counts as lower, so a flat set leaves upper empty.
  for (const Vec3& p : points) (p.y > mid ? upper : lower).push_back(p);

  std::vector<Vec3> top = xz_convex_hull(upper);
  for (Vec3& p : top) p.y = 0.0f;
  if (!top.empty()) {
    const Extent t = extent_of(top);
    if (t.max.x - t.min.x < 0.1f && t.max.z - t.min.z < 0.1f) {
      top = {Vec3{(t.min.x + t.max.x) / 2.0f, 0.0f, (t.min.z + t.max.z) / 2.0f}};
    }
  }
  std::vector<Vec3> bottom = xz_convex_hull(lower);

  std::vector<Vec3> out;
  for (Vec3 p : top) out.push_back({p.x, e.max.y, p.z});
  for (Vec3 p : bottom) out.push_back({p.x, e.min.y, p.z});
  // The top outline was added first and so is kept first: with 12 and 12 points, the last 4 of the
  // bottom go.
  if (out.size() > 20) out.resize(20);
  return out;
}

std::vector<Vec3> sign_body_points(std::span<const Vec3> points, Vec3 scale) {
  // Turned so that the sign's face lies in the x-z plane.
  std::vector<Vec3> turned;
  turned.reserve(points.size());
  for (const Vec3& p : points) {
    const Vec3 s{p.x * scale.x, p.y * scale.y, p.z * scale.z};
    turned.push_back({s.x, -s.z, s.y});
  }
  const std::vector<Vec3> outline = xz_convex_hull(turned);

  std::vector<Vec3> slab;
  slab.reserve(outline.size() * 2);
  // Turns back and gives the outline 0.15 of depth each way: a scaled point (1, 2, 0.05) was
  // turned to (1, -0.05, 2) and gets z 0.2 here and -0.1 in the next loop.
  for (const Vec3& p : outline) slab.push_back({p.x, p.z, -(p.y - 0.15f)});
  for (const Vec3& p : outline) slab.push_back({p.x, p.z, -(p.y + 0.15f)});

  float lowest = 1e9f;
  for (const Vec3& p : slab) {
    if (p.y < lowest) lowest = p.y;
  }
  std::vector<Vec3> out;
  bool front_foot = false, back_foot = false;
  for (const Vec3& p : slab) {
    // Of the points within 0.1 of the lowest, only the first on each side of z = 0.001 stays, so
    // at most two feet are left. Higher points are all kept.
    if (!(p.y <= lowest + 0.1f)) {
      out.push_back(p);
    } else if (p.z > 0.001f) {
      if (!front_foot) out.push_back(p);
      front_foot = true;
    } else {
      if (!back_foot) out.push_back(p);
      back_foot = true;
    }
  }
  return out;
}

std::uint32_t material_class_of(std::uint32_t kind) {
  static constexpr std::array<std::uint32_t, 13> kClasses{19, 18, 17, 20, 16, 14, 15, 3, 9, 10, 11, 12, 13};
  return kind < kClasses.size() ? kClasses[kind] : 19;
}

Smackable smackable_vehicle(Vec3 position, const Mat3& transform, std::vector<Vec3> body_points, float mass,
                            std::uint32_t kind, const collision::CollisionGrid& grid) {
  Mat3 orientation{};
  for (int c = 0; c < 3; ++c) {
    const Vec3 axis = column(transform, c);
    float r = 1.0f / std::sqrt(dot(axis, axis));
    // A zero-length axis gives an infinite r, which becomes 0 and leaves a zero column instead of
    // NaN. A column (0, 2, 0) has r 0.5 and becomes (0, 1, 0).
    if (!std::isnormal(r)) r = 0.0f;
    for (int row = 0; row < 3; ++row) orientation[row][c] = transform[row][c] * r;
  }

  Smackable s;
  s.body = vehicle::init_vehicle(position, orientation, 0.0f, mass, 0.0f, 0.0f);
  vehicle::Vehicle& b = s.body;
  if (!body_points.empty()) {
    const Extent e = extent_of(body_points);
    b.half_extents = (e.max - e.min) * 0.5f;
  } else {
    b.half_extents = {};
  }
  b.body_points = std::move(body_points);
  b.smackable = true;
  b.material_class = material_class_of(kind);
  b.collision_mass = mass / 128.0f;
  b.sim_mass = mass;
  b.disturbed = false;
  b.knocked_over = false;
  b.gravity_scale = 1.0f;
  b.tracker = {};
  b.tracker.plane_point = position;

  s.phase = 0;
  s.ground_y = position.y;
  s.car_distance = 0.0f;
  s.resting = true;

  collision::point_in_triangle(b.tracker, grid, position);
  collision::refresh_ground_plane(b.tracker);
  collision::point_in_triangle(b.tracker, grid, b.position);
  const Vec3 n = b.tracker.normal;
  const Vec3 q = b.tracker.plane_point;
  if (n.y <= 0.1f) {
    s.ground_y = kNoGround;
  } else {
    vehicle::damage::fit_body_height(b, n, q);
    b.height_marker = b.body_height;
    s.ground_y = plane_height(q, n, b.position);
  }
  return s;
}

void settle_smackable(Smackable& prop, std::span<const Vec3> car_positions) {
  // Asked last for a moving prop, and only when the rest of the rest test holds.
  const auto near = [&] { return car_within_ten(prop, car_positions); };
  vehicle::Vehicle& b = prop.body;
  if (prop.resting) {
    if (b.disturbed) {
      b.velocity = {};
      b.angular_velocity = {};
    }
    if (near()) prop.resting = false;
    return;
  }
  if (b.body_height < 0.005f) {
    // Near the ground one call takes 7.5 % off the velocity, so 10 becomes 9.25. Higher up the
    // velocity is left alone and only spins above 4 lose 0.5 %.
    b.velocity = b.velocity * 0.925f;
    b.angular_velocity = {b.angular_velocity.x * 0.995f, b.angular_velocity.y * 0.98f,
                          b.angular_velocity.z * 0.995f};
  } else {
    auto damp = [](float& w) {
      if (std::fabs(w) > 4.0f) w *= 0.995f;
    };
    damp(b.angular_velocity.x);
    damp(b.angular_velocity.y);
    damp(b.angular_velocity.z);
  }
  const Vec3 v = b.velocity;
  const Vec3 w = b.angular_velocity;
  // Tests the values after damping. A NaN speed fails the comparison and keeps the prop moving. A
  // near car does so too, otherwise the prop would go to rest only to be woken by that car on the
  // next call.
  if (std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z) < 0.1f &&
      std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z) < 0.05f && b.min_height < 0.01f && !near()) {
    prop.resting = true;
  }
}

bool track_smackable_ground(Smackable& prop, const collision::CollisionGrid& grid,
                            std::span<const Vec3> car_positions) {
  vehicle::Vehicle& b = prop.body;
  if (prop.resting || !b.disturbed) return false;
  // Also the result when there are no cars, and the largest value stored: it puts the prop in
  // step_smackable's slowest group.
  float d = 1000.0f;
  for (const Vec3& p : car_positions) {
    const float x = near_distance(prop, p);
    if (x < d) d = x;
  }
  prop.car_distance = d;
  collision::point_in_triangle(b.tracker, grid, b.position);
  if (b.tracker.changed) collision::refresh_ground_plane(b.tracker);
  return true;
}

void step_smackable(Smackable& prop, const collision::CollisionGrid& grid, std::uint64_t t) {
  vehicle::Vehicle& b = prop.body;
  if (prop.resting || !b.disturbed) return;

  std::int32_t multiplier = 1;
  float rate = 32.0f;  // ground heights per step to a speed, 1 / step length in seconds
  if (t >= 16) {
    const auto c = kvq_base::saturating_cast<std::int32_t>(prop.car_distance);
    // Two values of t share a slot, and phase shifts it. With phase 0 and a car distance of 200, t
    // = 16 gives slot 8 and is skipped, while t = 22 gives slot 11, whose remainder by 4 is 3, and
    // runs.
    const std::uint64_t slot = prop.phase + t / 2;
    if (c >= 128) {
      // Skipped calls leave ground_y alone, so the next run's height difference covers them as
      // well, hence the smaller rate: a rise of 0.25 is a speed of 8 at rate 32 and of 2 at rate
      // 8.
      if (slot % 4 != 3) return;
      multiplier = 4;
      rate = 8.0f;
    } else if (c >= 96) {
      if (slot % 2 != 1) return;
      multiplier = 2;
      rate = 16.0f;
    }
  }

  collision::point_in_triangle(b.tracker, grid, b.position);
  const Vec3 n = b.tracker.normal;
  const Vec3 q = b.tracker.plane_point;
  float g = kNoGround;
  if (n.y > 0.1f) {
    vehicle::damage::fit_body_height(b, n, q);
    b.height_marker = b.body_height;
    g = plane_height(q, n, b.position);
  }
  // Ground appearing or vanishing under the prop is no ground motion.
  const float ground_speed = (g == kNoGround || prop.ground_y == kNoGround) ? 0.0f : rate * (g - prop.ground_y);
  prop.ground_y = g;
  b.ground_normal = n;
  b.cos_tilt = dot(column(b.orientation, 1), n);

  vehicle::ground::GroundSample sample;
  sample.kind = b.tracker.word & 0xFu;
  sample.ground_speed = ground_speed;
  sample.normal = n;
  sample.plane_point = q;
  vehicle::ground::ground_response(b, sample, b.sim_mass, std::nullopt, grid, multiplier, false);
}

// Four at a time: the same differences, magnitudes and compares as the
// one-at-a-time test.
std::size_t first_near(const FarLists& far, std::size_t from, std::size_t end, Vec3 a, float reach) {
  std::size_t m = from;
#if defined(__SSE2__)
  const __m128 ax = _mm_set1_ps(a.x), ay = _mm_set1_ps(a.y), az = _mm_set1_ps(a.z);
  const __m128 ar = _mm_set1_ps(reach);
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (; m + 4 <= end; m += 4) {
    const __m128 r = _mm_add_ps(ar, _mm_loadu_ps(&far.reach[m]));
    const __m128 dx = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&far.x[m]), ax));
    const __m128 dy = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&far.y[m]), ay));
    const __m128 dz = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&far.z[m]), az));
    const __m128 within = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(dx, r), _mm_cmplt_ps(dy, r)), _mm_cmplt_ps(dz, r));
    const int bits = _mm_movemask_ps(within);
    // The lowest set bit is the lowest index, so bits 0100 give m + 2 and entries are found in
    // list order.
    if (bits != 0) return m + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bits)));
  }
#endif
  for (; m < end; ++m) {
    if (!vehicle::car_hits::boxes_far(a, {far.x[m], far.y[m], far.z[m]}, reach + far.reach[m])) return m;
  }
  return end;
}

// car_far must match cars index for index, with reaches and positions current on entry. out is
// added to, not cleared.
void smackable_hits_cars(Smackable& prop, std::span<const CarEntry> cars, FarLists& car_far,
                         const vehicle::car_hits::BodyAction& action, std::vector<HitEntry>& out) {
  if (prop.resting) return;
  if (prop.body.disturbed && action) action(prop.body);
  // car_car_collision's far test with the reaches kept: nothing here
  // changes a half size.
  const float reach = vehicle::car_hits::box_reach(prop.body);
  const std::size_t n = cars.size();
  // Each entry is tested at most once per call. The search goes on from i + 1 and reads the prop's
  // position again, as the last pair may have moved it.
  for (std::size_t i = first_near(car_far, 0, n, prop.body.position, reach); i < n;
       i = first_near(car_far, i + 1, n, prop.body.position, reach)) {
    vehicle::Vehicle& car = *cars[i].car;
    const auto r =
        vehicle::car_hits::near_pair_collision(prop.body, prop.body.collision_mass, car, cars[i].mass, action);
    if (r.hit == 1) out.push_back({i, r.impact_b});
    // The pair moved the car (and any entry for the same body): all read again.
    for (std::size_t k = 0; k < n; ++k) car_far.keep(k, cars[k].car->position);
  }
}

std::vector<HitEntry> smackable_hits_cars(Smackable& prop, std::span<const CarEntry> cars,
                                          const vehicle::car_hits::BodyAction& action) {
  FarLists far;
  far.reserve(cars.size());
  for (const CarEntry& c : cars) far.push(vehicle::car_hits::box_reach(*c.car), c.car->position);
  std::vector<HitEntry> hits;
  smackable_hits_cars(prop, cars, far, action, hits);
  return hits;
}

}  // namespace kvq_physics::smackable
