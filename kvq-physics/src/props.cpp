/*
 * Handles props as four-corner footprints in x-z. fit_prop_box makes the corners from a set of
 * points, both crossing functions test a movement from a to b against such corners through one
 * shared routine, and knock_prop decides from the impact speed whether a prop gives way. Only the
 * KnockRecord passed in keeps state between calls: once it is triggered, later calls stop early.
 */
#include "kvq_physics/props.hpp"

#include <cmath>
#include <limits>

namespace kvq_physics::props {
namespace {

constexpr float kDegree = 0.017453292f;  // radians per degree

// a + b without wrapping: part counts come from the track's data.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// 1 / length, or 0 when that is not a finite normal number.
float inverse_or_zero(float length) {
  const float r = 1.0f / length;
  return std::isnormal(r) ? r : 0.0f;
}

struct Crossing {
  bool crossed = false;
  float t = 0.0f;  // along the edge c + e t
};

// Segment a + d u against edge c + e t in x-z; k == 0 means parallel.
Crossing cross_edge(Vec3 a, Vec3 d, Vec3 c, Vec3 e) {
  const float k = d.z * e.x - d.x * e.z;
  // A movement of zero length makes k zero too, so it crosses nothing. Both ends of each range
  // count, so passing exactly through a corner can hit both edges there.
  if (k == 0.0f) return {};
  const float t = (d.x * (c.z - a.z) - d.z * (c.x - a.x)) / k;
  const float u = ((c.z - a.z) * e.x - (c.x - a.x) * e.z) / k;
  const bool crossed = t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
  return {crossed, t};
}

FootprintHit crossing(const std::array<Vec3, 4>& corners, Vec3 a, Vec3 b, bool nearest_point) {
  const Vec3 d = b - a;
  const float s_scale = inverse_or_zero(std::sqrt(dot(d, d)));
  const Vec3 s{d.z * s_scale, 0.0f, -d.x * s_scale};

  FootprintHit hit;
  Vec3 first_c, first_e;
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec3 c = corners[i];
    const Vec3 next = corners[(i + 1) % 4];
    const Vec3 e = next - c;
    const Crossing x = cross_edge(a, d, c, e);
    if (!x.crossed) continue;
    float t = x.t;
    if (hit.count == 0) {
      // An edge running along +z gets the normal -x, which points out of the box for the corner
      // order of fit_prop_box.
      const float n_scale = inverse_or_zero(std::sqrt(e.x * e.x + e.z * e.z));
      hit.normal = {-e.z * n_scale, 0.0f, e.x * n_scale};
      first_c = c;
      first_e = e;
    } else {
      hit.normal = s;
      if (!nearest_point) {
        // Where this edge meets the first crossed one: a cut corner gives the corner.
        const Crossing m = cross_edge(first_c, first_e, c, e);
        if (m.crossed) t = m.t;
      }
    }
    const Vec3 point{c.x + e.x * t, c.y + (next.y - c.y) * t, c.z + e.z * t};
    if (nearest_point && hit.count > 0) {
      const Vec3 old_d = hit.point - a;
      const Vec3 new_d = point - a;
      if (dot(new_d, new_d) < dot(old_d, old_d)) hit.point = point;
    } else {
      hit.point = point;
    }
    ++hit.count;
  }
  return hit;
}

}  // namespace

std::array<Vec3, 4> fit_prop_box(std::span<const Vec3> points) {
  if (points.empty()) return {};

  // The reference point: the first point of the farthest pair.
  Vec3 r = points[0];
  float best_pair = -1.0f;
  // Ties keep the earlier pair; a single point has no pair and stays the reference itself.
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      const float dx = points[j].x - points[i].x;
      const float dz = points[j].z - points[i].z;
      const float d2 = dz * dz + dx * dx;
      if (d2 > best_pair) {
        best_pair = d2;
        r = points[i];
      }
    }
  }

  float best_area = 1e10f;
  float best_cos = 1.0f, best_sin = 0.0f;
  float min_x = 0.0f, max_x = 0.0f, min_z = 0.0f, max_z = 0.0f;
  // Past 90 degrees the same boxes repeat, with x and z swapped. h is a running float sum, so its
  // rounding is part of the angles tried.
  for (float h = 0.0f; h < 90.0f; h = h + 0.1f) {
    const double rad = static_cast<double>(h * kDegree);
    const maths::SinCos turn = maths::sincos(rad);
    const auto cs = static_cast<float>(turn.cos);
    const auto sn = static_cast<float>(turn.sin);
    float lo_x = std::numeric_limits<float>::infinity(), hi_x = -lo_x, lo_z = lo_x, hi_z = -lo_x;
    for (const Vec3& p : points) {
      const float x = p.x - r.x;
      const float z = p.z - r.z;
      const float xt = x * cs + z * sn;
      const float zt = z * cs - x * sn;
      if (xt < lo_x) lo_x = xt;
      if (xt > hi_x) hi_x = xt;
      if (zt < lo_z) lo_z = zt;
      if (zt > hi_z) hi_z = zt;
    }
    const float area = (hi_z - lo_z) * (hi_x - lo_x);
    if (area < best_area) {
      best_area = area;
      best_cos = cs;
      best_sin = sn;
      min_x = lo_x;
      max_x = hi_x;
      min_z = lo_z;
      max_z = hi_z;
    }
  }

  const std::array<std::array<float, 2>, 4> turned{{{min_x, min_z}, {min_x, max_z}, {max_x, max_z}, {max_x, min_z}}};
  std::array<Vec3, 4> corners{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float xt = turned[i][0];
    const float zt = turned[i][1];
    // The opposite turn, then the reference point added back, undoes the move into the turned
    // frame.
    corners[i] = {xt * best_cos - zt * best_sin + r.x, 0.0f, zt * best_cos + xt * best_sin + r.z};
  }
  return corners;
}

KnockResult knock_prop(KnockRecord& record, std::uint32_t tick, Vec3 velocity) {
  if (!record.present) return record.bush != 0 ? KnockResult::Bush : KnockResult::Solid;
  if (record.triggered) return KnockResult::AlreadyKnocked;

  const float speed = std::sqrt(dot(velocity, velocity));
  // i ends as the number of leading limits exceeded: limits 5 and 10 with speed 7 give 1, and a
  // speed equal to a limit does not pass it.
  std::size_t i = 0;
  while (i < record.speed_limits.size() && speed > record.speed_limits[i]) ++i;

  // With no limit exceeded only part 0 is looked at. Otherwise part_counts lays out ranges end to
  // end: counts 2 and 3 with i = 2 give parts 2 to 4.
  std::uint64_t start = 0, end = 1;
  if (i > 0) {
    const std::size_t b = i - 1;
    if (b >= record.part_counts.size()) return KnockResult::Solid;
    for (std::size_t k = 0; k < b; ++k) start = add_sat(start, record.part_counts[k]);
    end = add_sat(start, record.part_counts[b]);
    if (start >= end) return KnockResult::Solid;
  }
  // The first part's flag must be exactly 1; the rest need only be non-zero.
  if (start >= record.part_flags.size() || record.part_flags[start] != 1) return KnockResult::Solid;

  // Set before the remaining parts are checked, so a Solid result from below still leaves the
  // record triggered and the next call gives AlreadyKnocked.
  record.triggered = true;
  record.start_tick = tick;
  record.impulse = velocity;

  if (end > record.part_flags.size()) return KnockResult::Solid;
  for (std::uint64_t p = start; p < end; ++p) {
    if (record.part_flags[p] == 0) return KnockResult::Solid;
  }
  return KnockResult::KnockedNow;
}

FootprintHit footprint_crossing(const std::array<Vec3, 4>& corners, Vec3 a, Vec3 b) {
  return crossing(corners, a, b, false);
}

// Of several crossings this keeps the one nearest to a; footprint_crossing takes the last, or the
// corner where the edges meet.
FootprintHit camera_footprint_crossing(const std::array<Vec3, 4>& corners, Vec3 a, Vec3 b) {
  return crossing(corners, a, b, true);
}

}  // namespace kvq_physics::props
