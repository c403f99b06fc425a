// The car against the track's walls and props (the plane response itself
// lives in world_hits.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "kvq_physics/vehicle/damage.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace kvq_physics::vehicle::world_hits {
namespace {

// The cheap speed of the horizontal velocity, m/s.
float octagonal(Vec3 v) {
  // The larger axis plus a quarter of the smaller, with no square root: x = 3 and z = 4 give 4.75
  // where the true length is 5. It reads up to about 3 percent high near an axis and about 12
  // percent low on the diagonal, so a limit tested against it shifts a little with heading.
  const float a = std::fabs(v.x);
  const float b = std::fabs(v.z);
  return std::max(a, b) + 0.25f * std::min(a, b);
}

// Wheels keep their own world positions, so a correction applied to the car alone would leave them
// behind until they are next placed.
void shift_body(Vehicle& car, Vec3 d) {
  car.position = car.position + d;
  for (Wheel& w : car.wheels) w.world_pos = w.world_pos + d;
}

// False both when there is no ground under p and when the ground lies more than 4 m above or below
// y. The caller reads either case as "this probe has left the surface the car is on". The hint is
// passed by reference, so each probe point needs its own.
[[gnu::always_inline]] inline bool near_height(const GroundQuery& ground, const Vec3& p, collision::GroundHint& hint,
                                               float y) {
  const auto h = ground(p, hint);
  return h && std::fabs(*h - y) <= 4.0f;
}

// The yaw rate a horizontal push along n gives, unless it was a hard
// head-on hit at speed (approach vn at or below -15 while driving forward at
// 20 or more), which keeps the yaw rate.
void yaw_kick(Vehicle& car, Vec3 n, float vn) {
  if (vn <= -15.0f && car.v_local.z >= 20.0f) return;
  // The yaw rate is overwritten, not added to. Its size is a quarter of the smaller of the push's
  // forward and side parts, so a push straight along or across the car gives zero. With f = -0.6
  // and l = 0.8 the rate becomes 0.15; with f = 0.6 and l = 0.8 it is halved and reversed, -0.075.
  const float f = dot(n, column(car.frame, 2));
  const float l = dot(n, column(car.frame, 0));
  const float m = 0.25f * std::min(std::fabs(f), std::fabs(l));
  if (f < 0.0f) {
    car.angular_velocity.y = l < 0.0f ? -m : m;
  } else {
    car.angular_velocity.y = (l > 0.0f ? -m : m) * 0.5f;
  }
}

// When found is false the other fields keep their defaults and must not be read. The normal's side
// follows from the segment's start-to-end direction, not from where the probe came from.
struct WallFound {
  bool found = false;
  Vec3 normal;     // horizontal, unit (or zero)
  Vec3 foot;       // foot of the probe point on the wall's line, metres
  std::uint8_t wall_class = 0;
};

// Tests the path from a to c against the walls in the x-z plane. Where it crosses several, the one
// whose level is closest to the path's mean height wins, not the first along the path, so stacked
// roads pick their own wall. On an equal gap the earlier one in walk order stays.
WallFound crossing_wall(Vec3 a, Vec3 c, std::span<const walls::WallSegment> walls, const quadtree::TrackTree& tree) {
  quadtree::TreeWalker walker =
      quadtree::start_walk(tree, {std::min(a.x, c.x), std::min(a.z, c.z), std::max(a.x, c.x), std::max(a.z, c.z)},
                           quadtree::WalkItems::walls);
  const float mean = (a.y + c.y) * 0.5f;
  const walls::WallSegment* best = nullptr;
  float best_gap = 0.0f;
  while (auto pos = quadtree::walk_quadtree(walker)) {
    const quadtree::TreeItem& item = walker.items[*pos];
    if (item.kind != quadtree::kWallItem || item.index >= walls.size()) continue;
    const walls::WallSegment& w = walls[item.index];
    const float ox = w.end.x - w.start.x;
    const float oz = w.end.z - w.start.z;
    // The cross product of the path and the wall direction. It is near zero when they are parallel
    // or either has no length, and the divisions below would then blow up.
    const float u = (c.x - a.x) * oz - (c.z - a.z) * ox;
    if (std::fabs(u) < 1e-8f) continue;
    // t1 is the crossing's fraction along the path, t2 along the wall. For a path from x, z = (0,
    // 0) to (2, 0) and a wall from (1, -1) to (1, 3), u = 8, t1 = 0.5 and t2 = 0.25, which is the
    // point (1, 0).
    const float t1 = (ox * (a.z - w.start.z) - (a.x - w.start.x) * oz) / u;
    const float t2 = ((a.z - w.start.z) * (c.x - a.x) - (a.x - w.start.x) * (c.z - a.z)) / u;
    // Both ends count, so a path through a corner shared by two walls matches both. The negated
    // form also drops a NaN.
    if (!(t1 >= 0.0f && t1 <= 1.0f && t2 >= 0.0f && t2 <= 1.0f)) continue;
    const float gap = std::fabs(w.level - mean);
    if (best == nullptr || gap < best_gap) {
      best = &w;
      best_gap = gap;
    }
  }
  if (best == nullptr) return {};
  const float ox = best->end.x - best->start.x;
  const float oz = best->end.z - best->start.z;
  const float len2 = ox * ox + oz * oz;
  const float len = std::sqrt(len2);
  WallFound out;
  out.found = true;
  out.wall_class = best->wall_class;
  if (len > 0.0f) {
    out.normal = {-oz / len, 0.0f, ox / len};
    // Projects c on the wall's line without clamping to its ends, so a probe past the end still
    // gets a foot on the extended line.
    const float along = ((c.x - best->start.x) * ox + (c.z - best->start.z) * oz) / len2;
    out.foot = {best->start.x + ox * along, c.y, best->start.z + oz * along};
  } else {
    out.foot = {best->start.x, c.y, best->start.z};
  }
  return out;
}

// Diagonal zones of a pole hit: 0 (back, -side), 2, 6, 4.
int pole_zone(const Vehicle& car, Vec3 n) {
  // The 0.95 limits give each car axis a cone of about 18 degrees on either side, which maps to an
  // odd zone; a push between the cones lands in an even one.
  const float g = dot(n, column(car.orientation, 2));
  const float h = dot(n, column(car.orientation, 0));
  if (g < -0.95f) return 1;
  if (g > 0.95f) return 5;
  if (h < -0.95f) return 3;
  if (h > 0.95f) return 7;
  if (g < 0.0f) return h < 0.0f ? 0 : 2;
  return h < 0.0f ? 6 : 4;
}

// Stored damage can rise but not fall: each write takes the larger of the old and new value. A
// strength of 40 counts as 20, or as 60 in a derby, with a ceiling of 100.
void pole_damage(Vehicle& car, float a, int zone) {
  if (car.damage_enabled && car.race_state == CarRaceStatus::Racing) {
    const float v = std::min(100.0f, a * (car.derby ? 1.5f : 0.5f));
    auto& d = car.damage;
    auto at = [&](int z) -> float& { return d[static_cast<std::size_t>(((z % 8) + 8) % 8)]; };
    // This must read the zone before the write below, since the sound is meant for the blow that
    // first takes an even zone past 30.
    if (zone % 2 == 0 && v > 30.0f && at(zone) < 30.0f) car.crash_sound = true;
    at(zone) = std::max(at(zone), v);
    // zone + 7 is the neighbour one step back on the ring of eight. Both neighbours average the
    // struck zone with the one beyond, so the struck zone has to be raised first.
    at(zone + 7) = std::max(at(zone + 7), (at(zone) + at(zone + 6)) / 2.0f);
    at(zone + 1) = std::max(at(zone + 1), (at(zone) + at(zone + 2)) / 2.0f);
  }
  // Outside the test above, so a car that takes no damage is still spun by the pole.
  damage::impact_spin(car, a, zone, 1, car.collision_mass);
}

struct Plane {
  bool found = false;
  Vec3 point;
  Vec3 normal;
};

// The face of a box prop the car's footprint runs into.
Plane box_plane(const Vehicle& car, const props::KnockRecord& record, std::vector<Vec3>& world_points) {
  // Runs the four sides of the car's rectangle over the prop's footprint. A side that crosses it
  // twice settles the face at once. With a single crossing, the body points measure how deep the
  // car is behind that face, and the shallowest acceptable face wins.
  const Vec3 p{car.position.x, 0.0f, car.position.z};
  const Vec3 lat = column(car.orientation, 0) * car.half_extents.x;
  const Vec3 fwd = column(car.orientation, 2) * car.half_extents.z;
  auto flat = [](Vec3 v) { return Vec3{v.x, 0.0f, v.z}; };
  const Vec3 f0 = flat(p + fwd - lat), f1 = flat(p + fwd + lat), f2 = flat(p - fwd - lat), f3 = flat(p - fwd + lat);
  const std::array<std::array<Vec3, 2>, 4> edges{{{f2, f0}, {f0, f1}, {f1, f3}, {f3, f2}}};

  Plane plane;
  float best = 999.0f;
  // The deepest overlap still believed, in metres: an eighth of the speed, so 2 m at 16 m/s, and
  // at least 0.1 m for a slow car.
  const float limit = std::max(0.1f, octagonal(car.velocity) / 8.0f);
  for (const auto& e : edges) {
    const props::FootprintHit h = props::footprint_crossing(record.footprint, e[0], e[1]);
    if (h.count >= 2) return {true, h.point, h.normal};
    if (h.count != 1 || car.body_points.empty()) continue;
    // Filled on first need and reused for the other sides. It is appended to and tied to the
    // current pose, so the caller has to hand it over empty.
    if (world_points.empty()) body_points_to_world(car.body_points, car.orientation, car.position, world_points);
    // -99 marks "no point behind the face". Points up to 0.01 m in front still count, which is why
    // the test after the loop accepts a depth just below zero.
    float depth = -99.0f;
    for (const Vec3& w : world_points) {
      const float d = dot(w - h.point, h.normal);
      if (d < 0.01f) depth = std::max(depth, -d);
    }
    if (depth > -0.01f && depth < limit && depth < best) {
      best = depth;
      plane = {true, h.point, h.normal};
    }
  }
  return plane;
}

// A solid pole: push out along the centre line; returns whether it touched.
bool pole_hit(Vehicle& car, const props::KnockRecord& record, Vec3 c) {
  // The direction runs from the pole's centre to the car's. When the two coincide there is none,
  // and the hit is dropped instead of dividing by zero.
  const float dx = car.position.x - c.x;
  const float dz = car.position.z - c.z;
  const float k = std::sqrt(dx * dx + dz * dz);
  if (!(k > 0.01f)) return false;
  Vec3 n{dx / k, 0.0f, dz / k};
  const Vec3 lat = column(car.orientation, 0);
  const Vec3 fwd = column(car.orientation, 2);
  const float pl = std::fabs(dot(n, lat));
  const float pf = std::fabs(dot(n, fwd));
  // The distance from the car's centre to its rectangle's edge along n. With half extents of 1
  // across and 2 along and n at 45 degrees it is min(1.41, 2.83) = 1.41. An axis almost square to
  // n would give a huge quotient, so 10 stands in.
  const float q = std::min(pl > 0.1f ? car.half_extents.x / pl : 10.0f, pf > 0.1f ? car.half_extents.z / pf : 10.0f);
  const float r = record.radius;
  if (!(k < r + q)) return false;

  const Vec3 old_v = car.velocity;
  const float v_oct = octagonal(old_v);
  const float speed = std::sqrt(dot(old_v, old_v));
  const float along = speed > 0.0f ? dot(old_v * (1.0f / speed), n) : 0.0f;
  // The centre is almost on the pole and already moving away from it, so the car has run through.
  // Turning n round sends it back to the side it came from.
  if (v_oct > 5.0f && k < 0.75f && along > 0.5f) n = n * -1.0f;

  const Vec3 cp{c.x, car.position.y, c.z};
  // Overlap of the pole's rim and the car's edge along n, equal to r + q - k. With r = 0.2, q =
  // 1.4 and k = 1.5 that is 0.1 m. After the flip k is added instead, so the car is carried right
  // across.
  const float depth = dot(cp + n * r - (car.position - n * q), n);
  shift_body(car, n * depth);
  // Adds the speed that covers the overlap in 1/32 s, so 0.1 m gives 3.2 m/s. The scaling below
  // then takes back any gain, so the push can turn the velocity but not make the car faster than
  // it arrived.
  car.velocity = car.velocity + n * (32.0f * depth);
  float factor = 1.0f;
  const float z = octagonal(car.velocity);
  if (z > 0.0f && v_oct / z < 1.0f) {
    factor = v_oct / z;
    car.velocity = car.velocity * factor;
  }
  // The strength comes from the velocity before the push, which is why old_v was kept.
  const float vn = dot(old_v, n);
  const float a = std::fabs(3.0f * vn) * factor;
  yaw_kick(car, n, vn);
  scrub_after_contact(car);
  car.impact = std::max(car.impact, a);
  if (a > 10.0f) pole_damage(car, a, pole_zone(car, n));
  car.last_contact = {c.x + r * n.x, 0.0f, c.z + r * n.z};
  return true;
}

// Multiples of the half extents across, up and along the car. The low corners reach its full
// length, the high ones half of it. A probe's index also picks its ground hint, so the order must
// stay fixed.
constexpr std::array<std::array<float, 3>, 8> kWallProbes{{{-1, -1, -1},
                                                           {-1, 1, -0.5f},
                                                           {1, -1, -1},
                                                           {1, 1, -0.5f},
                                                           {-1, -1, 1},
                                                           {-1, 1, 0.5f},
                                                           {1, -1, 1},
                                                           {1, 1, 0.5f}}};

// The wall probes from `first` on, from the car's pose. Each point's x and
// z pair is written as one word: the ground query takes the pair in one
// register, and a load of two separate fresh stores would stall.
void wall_probe_points(const Vehicle& car, std::size_t first, std::array<Vec3, 8>& out) {
  const Vec3 h = car.half_extents;
#if defined(__SSE2__)
  const Mat3& m = car.orientation;
  const __m128 lat = _mm_set_ps(0.0f, m[2][0], m[1][0], m[0][0]);
  const __m128 up = _mm_set_ps(0.0f, m[2][1], m[1][1], m[0][1]);
  const __m128 fwd = _mm_set_ps(0.0f, m[2][2], m[1][2], m[0][2]);
  const __m128 p = _mm_set_ps(0.0f, car.position.z, car.position.y, car.position.x);
  for (std::size_t i = first; i < kWallProbes.size(); ++i) {
    const auto& k = kWallProbes[i];
    __m128 c = _mm_add_ps(p, _mm_mul_ps(lat, _mm_set1_ps(k[0] * h.x)));
    c = _mm_add_ps(c, _mm_mul_ps(up, _mm_set1_ps(k[1] * h.y)));
    c = _mm_add_ps(c, _mm_mul_ps(fwd, _mm_set1_ps(k[2] * h.z)));
    // This store writes x and y together, so the two must be adjacent in Vec3; z comes from the
    // upper half of the register. Entries before `first` are left alone.
    _mm_storel_pi(reinterpret_cast<__m64*>(&out[i].x), c);
    out[i].z = _mm_cvtss_f32(_mm_movehl_ps(c, c));
  }
#else
  for (std::size_t i = first; i < kWallProbes.size(); ++i) {
    const auto& k = kWallProbes[i];
    // Adds the terms in the same order as the vector branch; change both together.
    out[i] = car.position + column(car.orientation, 0) * (k[0] * h.x) + column(car.orientation, 1) * (k[1] * h.y) +
             column(car.orientation, 2) * (k[2] * h.z);
  }
#endif
}

}  // namespace

// Looks for walls just where a probe has lost the ground near the car's height, then traces from a
// point known to be over ground to that probe. A hit changes velocity and position at once, and
// the remaining probes continue from the new pose.
bool car_wall_hits(Vehicle& car, std::span<const walls::WallSegment> walls, const quadtree::TrackTree& tree,
                   const GroundQuery& ground) {
  bool any = false;
  bool start_known = false;
  std::optional<Vec3> start;
  float largest_vn = 0.0f;
  float largest_e = 0.0f;
  // Entry 8 comes after the eight probe hints, so the car needs at least nine.
  collision::GroundHint& centre_hint = car.ground_hints[8];
  std::array<Vec3, 8> probes;
  wall_probe_points(car, 0, probes);
  for (std::size_t probe = 0; probe < probes.size(); ++probe) {
    collision::GroundHint& hint = car.ground_hints[probe];
    const Vec3& c = probes[probe];
    if (near_height(ground, c, hint, car.position.y)) continue;
    // The start point depends only on the pose: asked again after a hit moved the car.
    if (!start_known) {
      start_known = true;
      if (near_height(ground, car.position, centre_hint, car.position.y)) {
        start = car.position;
      } else {
        // The centre is off the surface too, so the trace starts one 1/32 s step back along the
        // velocity, where having some ground is enough. Without any, there is no start and the
        // probe is skipped.
        const Vec3 back = car.position - car.velocity * (1.0f / 32.0f);
        start = ground(back, centre_hint) ? std::optional<Vec3>(back) : std::nullopt;
      }
    }
    if (!start) continue;
    const Vec3 a = *start;

    const WallFound wall = crossing_wall(a, c, walls, tree);
    if (!wall.found) continue;
    car.last_contact = c;
    // The way from the probe back to the wall's line and 1 percent past it. With the 1.05 below, a
    // probe 0.2 m outside moves the car about 0.212 m. If no ground lies there the push is zero,
    // but the velocity is still corrected.
    const Vec3 d{1.01f * (wall.foot.x - c.x), 0.0f, 1.01f * (wall.foot.z - c.z)};
    const Vec3 push = ground(c + d, hint) ? d * 1.05f : Vec3{};
    const Vec3 n = wall.normal;
    const float vn = dot(car.velocity, n);
    // Already moving along or out of the wall; reflecting would pull the car back in.
    if (vn >= 0.0f) continue;

    start_known = false;
    car.last_wall_class = wall.wall_class;
    const float s = octagonal(car.velocity);
    // A scrape has a speed over eight times the approach. At 24 m/s an approach of 2 scrapes (3 >
    // 2) and one of 5 does not. A scrape is then rated by speed, 24 / 12 = 2, a plain hit by its
    // approach, 5.
    car.last_wall_scrape = s * 0.125f > -vn;
    // Takes out the approach and returns a tenth of it: -5 m/s becomes +0.5.
    car.velocity = car.velocity - n * (1.1f * vn);
    shift_body(car, push);
    const float effect = car.last_wall_scrape ? s / 12.0f : -vn;
    yaw_kick(car, n, vn);
    scrub_after_contact(car);
    const float e = std::fabs(3.0f * effect);
    if (e > 20.0f) {
      car.contact_mag = e;
      damage::apply_impact_damage(car, e, n, 1, car.collision_mass);
    }
    largest_vn = any ? std::max(largest_vn, -vn) : -vn;
    largest_e = any ? std::max(largest_e, e) : e;
    any = true;
    // The hit moved the car: the later probes from its new pose.
    wall_probe_points(car, probe + 1, probes);
  }
  // Written on every call, so a step without a wall hit clears the old value.
  car.last_wall_effect = any ? largest_e : 0.0f;
  if (any) {
    car.impact = std::max(car.impact, largest_vn);
    car.contact_mag = std::max(car.contact_mag, largest_e);
    car.contact_kind = ContactKind::Wall;
  }
  return any;
}

WorldHit car_world_hits(Vehicle& car, std::span<props::KnockRecord> knocks, const quadtree::TrackTree& tree,
                        std::uint32_t tick) {
  WorldHit result;
  // A copy from entry: the walk and the bounds test stay around this point even if a prop moves
  // the car, while the closer test below uses the current position.
  const Vec3 p = car.position;
  quadtree::TreeWalker walker =
      quadtree::start_walk(tree, {p.x - 3.0f, p.z - 3.0f, p.x + 3.0f, p.z + 3.0f}, quadtree::WalkItems::knocks);
  std::vector<Vec3> world_points;  // the body points in world coordinates, made once when needed
  for (;;) {
    // The rest of the current leaf is read directly: the same order as item
    // by item, without the walker's step per item.
    std::uint64_t pos = 0;
    // The leaf is shortened here so that the walker, when called again, does not return the same
    // items.
    if (!walker.leaf.empty()) {
      pos = walker.leaf.front();
      walker.leaf = walker.leaf.subspan(1);
    } else if (auto next = quadtree::walk_quadtree(walker)) {
      pos = *next;
    } else {
      break;
    }
    const quadtree::TreeItem& item = walker.items[pos];
    if (item.kind != quadtree::kKnockItem || item.index >= knocks.size()) continue;
    props::KnockRecord& record = knocks[item.index];
    const props::Bounds& b = record.bounds;
    if (!(b.min.x <= p.x + 5.0f && b.max.x >= p.x - 5.0f && b.min.z <= p.z + 5.0f && b.max.z >= p.z - 5.0f)) {
      continue;
    }

    const float r = record.radius;
    const Vec3 c{(b.min.x + b.max.x) * 0.5f, 0.0f, (b.min.z + b.max.z) * 0.5f};
    const Vec3 off{c.x - car.position.x, 0.0f, c.z - car.position.z};
    // Measures the prop's centre along the car's own axes, with its radius added to each half
    // extent. This keeps knock_prop for props within reach.
    if (std::fabs(dot(off, column(car.orientation, 0))) > car.half_extents.x + r ||
        std::fabs(dot(off, column(car.orientation, 2))) > car.half_extents.z + r) {
      continue;
    }

    switch (props::knock_prop(record, tick, car.velocity)) {
      case props::KnockResult::AlreadyKnocked:
        break;
      case props::KnockResult::KnockedNow:
        car.impact = std::max(car.impact, 15.0f);
        car.contact_mag = 15.0f;
        car.contact_kind = ContactKind::PropOrCar;
        car.last_contact = car.position;
        result = {15.0f, WorldOutcome::Hit, 0};
        break;
      case props::KnockResult::Bush:
        if (octagonal(car.velocity) > 2.0f) {
          car.impact = std::max(car.impact, 15.0f);
          car.contact_mag = 15.0f;
          car.contact_kind = ContactKind::Bush;
          car.last_contact = car.position;
          result.impact = 15.0f;
          result.outcome = WorldOutcome::Bush;
        }
        break;
      case props::KnockResult::Solid: {
        // Cleared so that the contact leaves its own strength here, then merged back. If the car
        // already had 20 and a pole gives 12, the result reports 12 while the car keeps 20.
        const float saved = car.impact;
        car.impact = 0.0f;
        bool hit = false;
        if (record.boxed != 0) {
          // An earlier prop may have moved the car, which makes the old points stale.
          world_points.clear();
          const Plane plane = box_plane(car, record, world_points);
          if (plane.found) {
            contact_impulse(car, car.sim_mass, plane.normal, plane.point, 0.1f);
            car.last_contact = car.position;
            hit = true;
          }
        } else {
          hit = pole_hit(car, record, c);
        }
        if (hit) {
          result = {car.impact, WorldOutcome::Hit, record.hit_tag};
          car.contact_mag = car.impact;
          car.contact_kind = ContactKind::PropOrCar;
        }
        car.impact = std::max(car.impact, saved);
        break;
      }
    }
  }
  return result;
}

// Appends without clearing, as do the point helpers below; the caller decides whether the list
// starts empty.
void body_points_to_world(std::span<const Vec3> points, const Mat3& rotation, Vec3 translation,
                          std::vector<Vec3>& out) {
  for (const Vec3& p : points) out.push_back(mul(rotation, p) + translation);
}

// Rotates by q without building a matrix. q must have unit length, or the result is scaled by its
// squared length. A quarter turn about y, q = (0, 0.707, 0, 0.707), takes (0, 0, 1) to (1, 0, 0).
Vec3 rotate(const Quat& q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  return u * (2.0f * dot(u, v)) + v * (q.w * q.w - dot(u, u)) + cross(u, v) * (2.0f * q.w);
}

// The 0.15 is taken off in the body's axes before the rotation, so on a rolled car it points along
// the car's own down.
void lower_points_rotated(std::span<const Vec3> points, const Quat& q, std::vector<Vec3>& out) {
  for (const Vec3& p : points) out.push_back(rotate(q, {p.x, p.y - 0.15f, p.z}));
}

void upper_points_rotated(std::span<const Vec3> points, const Quat& q, std::vector<Vec3>& out) {
  for (const Vec3& p : points) out.push_back(rotate(q, {p.x, p.y + 0.15f, p.z}));
}

// The lower points come first, so in a list that began empty the upper ones start at lower.size().
void capsule_points(std::span<const Vec3> lower, std::span<const Vec3> upper, const Quat& q,
                    std::vector<Vec3>& out) {
  lower_points_rotated(lower, q, out);
  upper_points_rotated(upper, q, out);
}

// Scales along the body's axes, then rotates; the other order would shear a turned body.
void scaled_points_rotated(std::span<const Vec3> points, Vec3 scale, const Quat& q, std::vector<Vec3>& out) {
  for (const Vec3& p : points) out.push_back(rotate(q, {scale.x * p.x, scale.y * p.y, scale.z * p.z}));
}

// Replaces the heights outright: x and z are kept, the first set is put at a and the second at b.
void footprint_points(std::span<const Vec3> first, std::span<const Vec3> second, float a, float b,
                      std::vector<Vec3>& out) {
  for (const Vec3& p : first) out.push_back({p.x, a, p.z});
  for (const Vec3& p : second) out.push_back({p.x, b, p.z});
}

}  // namespace kvq_physics::vehicle::world_hits
