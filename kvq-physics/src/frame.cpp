#include "kvq_physics/frame.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvq_physics/vehicle.hpp"

namespace kvq_physics::frame {
namespace {

// The rotation's 2pi, one unit lower in the last place than the nearest f32.
constexpr float kTwoPiLow = 6.2831845f;

using Mat3d = std::array<std::array<double, 3>, 3>;

Mat3d mul(const Mat3d& a, const Mat3d& b) {
  Mat3d r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return r;
}

#if defined(__SSE2__)
// A matrix's rows in lanes (x, y, z, 0).
struct Rows {
  __m128 r[3];
};

Rows rows_of(const Mat3& m) {
  Rows out;
  for (int i = 0; i < 3; ++i) out.r[i] = _mm_set_ps(0.0f, m[i][2], m[i][1], m[i][0]);
  return out;
}

// a b, each element summed in mul()'s order: a[i][0] b[0][j] + a[i][1] b[1][j]
// + a[i][2] b[2][j], so the bits are mul()'s.
Rows mul_rows(const Mat3& a, const Rows& b) {
  Rows out;
  for (int i = 0; i < 3; ++i) {
    const __m128 t0 = _mm_mul_ps(_mm_set1_ps(a[i][0]), b.r[0]);
    const __m128 t1 = _mm_mul_ps(_mm_set1_ps(a[i][1]), b.r[1]);
    const __m128 t2 = _mm_mul_ps(_mm_set1_ps(a[i][2]), b.r[2]);
    out.r[i] = _mm_add_ps(_mm_add_ps(t0, t1), t2);
  }
  return out;
}

Mat3 mat_of(const Rows& rows) {
  Mat3 out;
  for (int i = 0; i < 3; ++i) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, rows.r[i]);
    out[i] = {lanes[0], lanes[1], lanes[2]};
  }
  return out;
}
#endif

}  // namespace

std::array<double, 3> turn_radians(Vec3 angles) {
  return {double{angles.x * kTwoPiLow}, double{angles.y * kTwoPiLow}, double{angles.z * kTwoPiLow}};
}

Mat3 rotation_from_turns(const Mat3& m, const double* sin, const double* cos) {
  const auto s = [sin](std::size_t i) { return static_cast<float>(sin[i]); };
  const auto c = [cos](std::size_t i) { return static_cast<float>(cos[i]); };
  const Mat3 rx{{{1.0f, 0.0f, 0.0f}, {0.0f, c(0), -s(0)}, {0.0f, s(0), c(0)}}};
  const Mat3 ry{{{c(1), 0.0f, s(1)}, {0.0f, 1.0f, 0.0f}, {-s(1), 0.0f, c(1)}}};
  const Mat3 rz{{{c(2), -s(2), 0.0f}, {s(2), c(2), 0.0f}, {0.0f, 0.0f, 1.0f}}};
  // Applied to m one axis after the other, x first (a row in lanes, the
  // race tick's hot path).
#if defined(__SSE2__)
  return mat_of(mul_rows(rz, mul_rows(ry, mul_rows(rx, rows_of(m)))));
#else
  return kvq_physics::mul(rz, kvq_physics::mul(ry, kvq_physics::mul(rx, m)));
#endif
}

Mat3 rotation_from_angles(const Mat3& m, Vec3 angles) {
  // The three turns at once (the fourth lane idle).
  const std::array<double, 3> a = turn_radians(angles);
  const maths::SinCos4 t = maths::sincos(maths::Double4{a[0], a[1], a[2], 0.0});
  return rotation_from_turns(m, t.sin.data(), t.cos.data());
}

Mat3 orthonormalize_frame(const Mat3& x) {
  Mat3 out = x;
  for (int iteration = 0; iteration < 4; ++iteration) {
    Mat3d xd{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) xd[i][j] = out[i][j];
    }
    Mat3d xt{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) xt[i][j] = xd[j][i];
    }
    Mat3d e = mul(xt, xd);
    for (int i = 0; i < 3; ++i) e[i][i] -= 1.0;
    const Mat3d e2 = mul(e, e);
    const Mat3d e3 = mul(e2, e);
    Mat3d p{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double id = i == j ? 1.0 : 0.0;
        p[i][j] = id - e[i][j] / 8.0 + 3.0 * e2[i][j] / 32.0 - 5.0 * e3[i][j] / 64.0;
      }
    }
    const Mat3d next = mul(xd, p);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) out[i][j] = static_cast<float>(next[i][j]);
    }
  }
  return out;
}

void sort_bound_points(std::vector<Vec3>& points) {
  const std::size_t n = points.size();
  for (std::size_t pass = 0; pass < n; ++pass) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (points[i].y > points[i + 1].y) std::swap(points[i], points[i + 1]);
    }
  }
  if (n < 4) return;
  std::array<Vec3, 4> slots{};
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec3 p = points[i];
    if (p.x < 0.0f && p.z > 0.0f) slots[0] = p;
    else if (p.x > 0.0f && p.z > 0.0f) slots[1] = p;
    else if (p.x < 0.0f && p.z < 0.0f) slots[2] = p;
    else if (p.x > 0.0f && p.z < 0.0f) slots[3] = p;
  }
  std::copy(slots.begin(), slots.end(), points.begin());
}

double draft_factor(Vec3 position, Vec3 travel_direction, float speed, std::span<const Vec3> others) {
  if (!(speed > 15.0f) || others.empty()) return 1.0;
  const double v = speed;
  double best = 0.0;
  for (const Vec3& o : others) {
    const double dx = double{o.x} - position.x;
    const double dy = double{o.y} - position.y;
    const double dz = double{o.z} - position.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(d > 0.1 && d < v / 3.0)) continue;
    const double c = dx / d * travel_direction.x + dy / d * travel_direction.y + dz / d * travel_direction.z;
    if (!(c > 0.991)) continue;
    const double m = (c - 0.991) * 111.11111 * 0.5 * (1.0 - 3.0 * d / v);
    best = std::max(best, m);
  }
  return 1.0 - best;
}

std::optional<float> apply_net_pose(vehicle::Vehicle& car, Vec3 velocity, const Mat3& rows,
                                    const collision::CollisionGrid& grid) {
  if (!is_finite(velocity) || !is_finite(rows)) return std::nullopt;
  const double vx = velocity.x, vy = velocity.y, vz = velocity.z;
  if (vx * vx + vy * vy + vz * vz > 1000.0 * 1000.0) return std::nullopt;
  for (const auto& row : rows) {
    const double len2 = double{row[0]} * row[0] + double{row[1]} * row[1] + double{row[2]} * row[2];
    if (!(len2 >= 0.5 && len2 <= 2.0)) return std::nullopt;
  }

  car.net_car = true;
  car.velocity = velocity;
  car.orientation = orthonormalize_frame(transposed(rows));

  collision::PatchTracker& tracker = car.tracker;
  collision::point_in_triangle(tracker, grid, car.position);
  float height = car.ground_h;
  if (tracker.patch) height = collision::patch_height_at(*tracker.patch, car.position.x, car.position.z);
  if (tracker.changed && tracker.patch) collision::refresh_ground_plane(tracker);
  tracker.patch.reset();
  tracker.changed = false;
  tracker.word = 0;
  return height;
}

std::vector<Vec3> points_at_or_below(std::span<const Vec3> points, float height) {
  std::vector<Vec3> out;
  for (const Vec3& p : points) {
    if (p.y <= height) out.push_back(p);
  }
  return out;
}

std::vector<Vec3> points_above(std::span<const Vec3> points, float height) {
  std::vector<Vec3> out;
  for (const Vec3& p : points) {
    if (p.y > height) out.push_back(p);
  }
  return out;
}

}  // namespace kvq_physics::frame
