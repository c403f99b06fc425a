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

static_assert(sizeof(Mat3) == 9 * sizeof(float));

// Two floats into lanes 0 and 1 (no alignment asked), lanes 2 and 3 zero.
__m128 load_two(const float* f) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f))); }

// m's rows from its nine floats in place; lane 3 of the first two rows holds
// the next row's first entry and is never used.
Rows load_rows(const Mat3& m) {
  const float* f = m[0].data();
  return {{_mm_loadu_ps(f), _mm_loadu_ps(f + 3), _mm_movelh_ps(load_two(f + 6), _mm_load_ss(f + 8))}};
}

// Written in order, each row over the lane 3 the one before left.
void store_rows(Mat3& m, const Rows& rows) {
  float* f = m[0].data();
  _mm_storeu_ps(f, rows.r[0]);
  _mm_storeu_ps(f + 3, rows.r[1]);
  _mm_storel_pi(reinterpret_cast<__m64*>(f + 6), rows.r[2]);
  _mm_store_ss(f + 8, _mm_movehl_ps(rows.r[2], rows.r[2]));
}

// Three doubles as floats in lanes (x, y, z, 0).
__m128 floats_of(const double* v) {
  const __m128 z = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_load_sd(v + 2));
  return _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(v)), z);
}

// Every lane of both at most 1 in size (no NaN).
bool at_most_one(__m128 a, __m128 b) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 ok = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), a), one),
                               _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), b), one));
  return _mm_movemask_ps(ok) == 0xF;
}

template <int k>
__m128 lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

// 0 x b bit for bit while b is finite: a zero with b's sign.
__m128 zero_times(__m128 b) { return _mm_and_ps(b, _mm_set1_ps(-0.0f)); }

// Every entry at most 2^100 in size (no infinity, no NaN): three turns then
// keep every sum finite.
bool all_small(const Rows& b) {
  const __m128 bound = _mm_set1_ps(0x1p100f);
  const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), b.r[0]), bound),
                                          _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), b.r[1]), bound)),
                               _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), b.r[2]), bound));
  return _mm_movemask_ps(ok) == 0xF;
}

// Sines of zero and cosines of one in lanes 0 to 2, as floats.
bool zero_turns(__m128 s, __m128 c) {
  const int zero = _mm_movemask_ps(_mm_cmpeq_ps(s, _mm_setzero_ps()));
  const int one = _mm_movemask_ps(_mm_cmpeq_ps(c, _mm_set1_ps(1.0f)));
  return (zero & one & 0x7) == 0x7;
}

// No entry of the rows is -0 (lane 3 of the last row is +0).
bool no_negative_zero(const Rows& b) {
  const __m128i m = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(_mm_castps_si128(b.r[0]), m),
                                                _mm_cmpeq_epi32(_mm_castps_si128(b.r[1]), m)),
                                   _mm_cmpeq_epi32(_mm_castps_si128(b.r[2]), m));
  return _mm_movemask_epi8(hit) == 0;
}

// mul_rows() of the three turn matrices with their zeros and ones worked
// out: 1 x b is b and 0 x b is zero_times(b), the sums in mul_rows()' order,
// so the bits are mul_rows()' while every entry stays finite (all_small and
// sines and cosines of at most 1 in size).
Rows turn_x(const Rows& b, __m128 c, __m128 s) {
  const __m128 z0 = zero_times(b.r[0]);
  const __m128 ns = _mm_xor_ps(s, _mm_set1_ps(-0.0f));
  return {{_mm_add_ps(_mm_add_ps(b.r[0], zero_times(b.r[1])), zero_times(b.r[2])),
           _mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(c, b.r[1])), _mm_mul_ps(ns, b.r[2])),
           _mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(s, b.r[1])), _mm_mul_ps(c, b.r[2]))}};
}

Rows turn_y(const Rows& b, __m128 c, __m128 s) {
  const __m128 z1 = zero_times(b.r[1]);
  const __m128 ns = _mm_xor_ps(s, _mm_set1_ps(-0.0f));
  return {{_mm_add_ps(_mm_add_ps(_mm_mul_ps(c, b.r[0]), z1), _mm_mul_ps(s, b.r[2])),
           _mm_add_ps(_mm_add_ps(zero_times(b.r[0]), b.r[1]), zero_times(b.r[2])),
           _mm_add_ps(_mm_add_ps(_mm_mul_ps(ns, b.r[0]), z1), _mm_mul_ps(c, b.r[2]))}};
}

Rows turn_z(const Rows& b, __m128 c, __m128 s) {
  const __m128 z2 = zero_times(b.r[2]);
  const __m128 ns = _mm_xor_ps(s, _mm_set1_ps(-0.0f));
  return {{_mm_add_ps(_mm_add_ps(_mm_mul_ps(c, b.r[0]), _mm_mul_ps(ns, b.r[1])), z2),
           _mm_add_ps(_mm_add_ps(_mm_mul_ps(s, b.r[0]), _mm_mul_ps(c, b.r[1])), z2),
           _mm_add_ps(_mm_add_ps(zero_times(b.r[0]), zero_times(b.r[1])), b.r[2])}};
}
#endif

// orthonormalize_frame's four steps in double.
[[maybe_unused]] Mat3 orthonormalize_plain(const Mat3& x) {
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

#if defined(__SSE2__)
// A double matrix's rows: (x, y) in one pair, z in the low lane of another.
// Its products inline, so the rows stay in registers.
struct RowsD {
  __m128d xy[3];
  __m128d z[3];
};

__m128d low(__m128d v) { return _mm_unpacklo_pd(v, v); }
__m128d high(__m128d v) { return _mm_unpackhi_pd(v, v); }

// One row of a b, each element a0 b[0][j] + a1 b[1][j] + a2 b[2][j] as mul()
// sums it.
[[gnu::always_inline]] inline void mul_row(__m128d a0, __m128d a1, __m128d a2, const RowsD& b, __m128d& xy, __m128d& z) {
  xy = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, b.xy[0]), _mm_mul_pd(a1, b.xy[1])), _mm_mul_pd(a2, b.xy[2]));
  z = _mm_add_sd(_mm_add_sd(_mm_mul_sd(a0, b.z[0]), _mm_mul_sd(a1, b.z[1])), _mm_mul_sd(a2, b.z[2]));
}

[[gnu::always_inline]] inline RowsD mul_d(const RowsD& a, const RowsD& b) {
  RowsD r;
  for (int i = 0; i < 3; ++i) mul_row(low(a.xy[i]), high(a.xy[i]), low(a.z[i]), b, r.xy[i], r.z[i]);
  return r;
}

// a^T a: row i takes column i of a as its factors.
[[gnu::always_inline]] inline RowsD mul_transposed_d(const RowsD& a) {
  RowsD r;
  mul_row(low(a.xy[0]), low(a.xy[1]), low(a.xy[2]), a, r.xy[0], r.z[0]);
  mul_row(high(a.xy[0]), high(a.xy[1]), high(a.xy[2]), a, r.xy[1], r.z[1]);
  mul_row(low(a.z[0]), low(a.z[1]), low(a.z[2]), a, r.xy[2], r.z[2]);
  return r;
}

// orthonormalize_plain element by element in lanes: the same operations on
// every element, so the same bits. The divisions by 8, 32 and 64 are
// multiplications by their reciprocals, exact powers of two (the same
// rounded value, infinities and NaN included).
Mat3 orthonormalize_in_lanes(const Mat3& x) {
  Mat3 out = x;
  const __m128d id_xy[3] = {_mm_set_pd(0.0, 1.0), _mm_set_pd(1.0, 0.0), _mm_setzero_pd()};
  const __m128d id_z[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_set_sd(1.0)};
  const __m128d three = _mm_set1_pd(3.0), five = _mm_set1_pd(5.0);
  const __m128d eighth = _mm_set1_pd(0.125), th32 = _mm_set1_pd(0.03125), th64 = _mm_set1_pd(0.015625);
  RowsD xd;
  for (int i = 0; i < 3; ++i) {
    xd.xy[i] = _mm_cvtps_pd(load_two(out[i].data()));
    xd.z[i] = _mm_cvtss_sd(_mm_setzero_pd(), _mm_load_ss(out[i].data() + 2));
  }
  for (int iteration = 0; iteration < 4; ++iteration) {
    RowsD e = mul_transposed_d(xd);
    // The diagonal less 1; the other lane of a pair less +0, which leaves
    // every value as it is.
    e.xy[0] = _mm_sub_pd(e.xy[0], id_xy[0]);
    e.xy[1] = _mm_sub_pd(e.xy[1], id_xy[1]);
    e.z[2] = _mm_sub_sd(e.z[2], id_z[2]);
    const RowsD e2 = mul_d(e, e);
    const RowsD e3 = mul_d(e2, e);
    RowsD p;
    for (int i = 0; i < 3; ++i) {
      p.xy[i] = _mm_sub_pd(_mm_add_pd(_mm_sub_pd(id_xy[i], _mm_mul_pd(e.xy[i], eighth)),
                                      _mm_mul_pd(_mm_mul_pd(three, e2.xy[i]), th32)),
                           _mm_mul_pd(_mm_mul_pd(five, e3.xy[i]), th64));
      p.z[i] = _mm_sub_sd(_mm_add_sd(_mm_sub_sd(id_z[i], _mm_mul_sd(e.z[i], eighth)),
                                     _mm_mul_sd(_mm_mul_sd(three, e2.z[i]), th32)),
                          _mm_mul_sd(_mm_mul_sd(five, e3.z[i]), th64));
    }
    const RowsD next = mul_d(xd, p);
    // Rounded to float, and back for the next step.
    for (int i = 0; i < 3; ++i) {
      const __m128 xy = _mm_cvtpd_ps(next.xy[i]);
      const __m128 z = _mm_cvtsd_ss(_mm_setzero_ps(), next.z[i]);
      xd.xy[i] = _mm_cvtps_pd(xy);
      xd.z[i] = _mm_cvtss_sd(_mm_setzero_pd(), z);
      if (iteration == 3) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out[i].data()), xy);
        _mm_store_ss(out[i].data() + 2, z);
      }
    }
  }
  return out;
}
#endif
}  // namespace

void rotate_by_turns(Mat3& m, const double* sin, const double* cos) {
#if defined(__SSE2__)
  // The race tick's hot path: a row in lanes, the turns' zeros and ones
  // worked out where every entry is finite. The sines and cosines as floats
  // (x, y, z, 0), rounded as static_cast<float> rounds them.
  const __m128 sv = floats_of(sin);
  const __m128 cv = floats_of(cos);
  const Rows b = load_rows(m);
  if (at_most_one(sv, cv) && all_small(b)) {
    // Turns of zero leave m as it is: each entry is itself (1 x b) plus
    // signed zeros, and x + 0 is x except that -0 can become +0.
    if (zero_turns(sv, cv) && no_negative_zero(b)) return;
    const Rows x = turn_x(b, lane<0>(cv), lane<0>(sv));
    const Rows y = turn_y(x, lane<1>(cv), lane<1>(sv));
    store_rows(m, turn_z(y, lane<2>(cv), lane<2>(sv)));
    return;
  }
#endif
  const auto s = [sin](std::size_t i) { return static_cast<float>(sin[i]); };
  const auto c = [cos](std::size_t i) { return static_cast<float>(cos[i]); };
  const Mat3 rx{{{1.0f, 0.0f, 0.0f}, {0.0f, c(0), -s(0)}, {0.0f, s(0), c(0)}}};
  const Mat3 ry{{{c(1), 0.0f, s(1)}, {0.0f, 1.0f, 0.0f}, {-s(1), 0.0f, c(1)}}};
  const Mat3 rz{{{c(2), -s(2), 0.0f}, {s(2), c(2), 0.0f}, {0.0f, 0.0f, 1.0f}}};
  // Applied to m one axis after the other, x first.
#if defined(__SSE2__)
  m = mat_of(mul_rows(rz, mul_rows(ry, mul_rows(rx, rows_of(m)))));
#else
  m = kvq_physics::mul(rz, kvq_physics::mul(ry, kvq_physics::mul(rx, m)));
#endif
}

Mat3 rotation_from_turns(const Mat3& m, const double* sin, const double* cos) {
  Mat3 out = m;
  rotate_by_turns(out, sin, cos);
  return out;
}

void rotate_by_angles(Mat3& m, Vec3 angles) {
  // The three turns at once (the fourth lane idle).
  const std::array<double, 3> a = turn_radians(angles);
  const maths::SinCos4 t = maths::sincos(maths::Double4{a[0], a[1], a[2], 0.0});
  rotate_by_turns(m, t.sin.data(), t.cos.data());
}

Mat3 rotation_from_angles(const Mat3& m, Vec3 angles) {
  Mat3 out = m;
  rotate_by_angles(out, angles);
  return out;
}

Mat3 orthonormalize_frame(const Mat3& x) {
#if defined(__SSE2__)
  return orthonormalize_in_lanes(x);
#else
  return orthonormalize_plain(x);
#endif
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
  // Past twice the reach the root is past the reach too (the rounded root
  // never falls as its square grows): no root for the far cars.
  const double far = 4.0 * (v / 3.0) * (v / 3.0);
  double best = 0.0;
  for (const Vec3& o : others) {
    const double dx = double{o.x} - position.x;
    const double dy = double{o.y} - position.y;
    const double dz = double{o.z} - position.z;
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (d2 >= far) continue;
    const double d = std::sqrt(d2);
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
