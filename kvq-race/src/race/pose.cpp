/*
 * Converts orientation matrices to unit quaternions in x, y, z, w order, one at a time or four at
 * once with SSE, and derives a mover's pose from a position and a lift. The four-lane version
 * computes every branch and selects by mask, so a change to the scalar formulas must be repeated
 * there.
 */
#include "kvq_race/race/pose.hpp"

#include <cmath>

#include <emmintrin.h>

namespace kvq_game::race::pose {

std::array<float, 4> orientation_quaternion(const Mat3& m) {
  // The branches read the frame in row-vector form (rows the axes), the
  // transpose of the stored one.
  const float a00 = m[0][0], a01 = m[1][0], a02 = m[2][0];
  const float a10 = m[0][1], a11 = m[1][1], a12 = m[2][1];
  const float a20 = m[0][2], a21 = m[1][2], a22 = m[2][2];
  std::array<float, 4> q{};
  float t = 0.0f;
  // The tests pick a component that is large for a rotation, which keeps t well above zero for the
  // square root and division. The identity takes the last branch: t is 4, k is 0.25 and the result
  // is (0, 0, 0, 1).
  if (a22 < 0.0f) {
    if (a00 > a11) {
      t = 1.0f + a00 - a11 - a22;
      q = {t, a01 + a10, a20 + a02, a12 - a21};
    } else {
      t = 1.0f - a00 + a11 - a22;
      q = {a01 + a10, t, a12 + a21, a20 - a02};
    }
  } else {
    if (a00 < -a11) {
      t = 1.0f - a00 - a11 + a22;
      q = {a20 + a02, a12 + a21, t, a01 - a10};
    } else {
      t = 1.0f + a00 + a11 + a22;
      q = {a12 - a21, a20 - a02, a01 - a10, t};
    }
  }
  // The branch's own component is sqrt(t) / 2, the others their sums and
  // differences over 2 sqrt(t).
  const float k = 0.5f / std::sqrt(t);
  for (float& c : q) c *= k;
  // The branch's component is at least 0.5, so the length never vanishes.
  const float inv = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c *= inv;
  return q;
}

std::array<std::array<float, 4>, 4> orientation_quaternions(const std::array<const Mat3*, 4>& frames) {
  // a_rc of the row-vector form above, lane j from frame j.
  const auto at = [&](int r, int c) {
    // All four pointers are read, so none may be null, even if fewer results are wanted.
    return _mm_setr_ps((*frames[0])[c][r], (*frames[1])[c][r], (*frames[2])[c][r], (*frames[3])[c][r]);
  };
  const __m128 a00 = at(0, 0), a01 = at(0, 1), a02 = at(0, 2);
  const __m128 a10 = at(1, 0), a11 = at(1, 1), a12 = at(1, 2);
  const __m128 a20 = at(2, 0), a21 = at(2, 1), a22 = at(2, 2);
  // The four branches as lane masks; each lane's comparisons as the scalar
  // branches make them (false with a NaN).
  const __m128 low = _mm_cmplt_ps(a22, _mm_setzero_ps());
  const __m128 x_big = _mm_cmpgt_ps(a00, a11);
  // Flipping the sign bit gives -a11, matching the scalar test a00 < -a11.
  const __m128 z_big = _mm_cmplt_ps(a00, _mm_xor_ps(a11, _mm_set1_ps(-0.0f)));
  // _mm_andnot_ps inverts its first argument, so exactly one of the four masks is set in each lane
  // and pick can simply OR the masked values.
  const __m128 bx = _mm_and_ps(low, x_big), by = _mm_andnot_ps(x_big, low);
  const __m128 bz = _mm_andnot_ps(low, z_big), bw = _mm_andnot_ps(_mm_or_ps(low, z_big), _mm_castsi128_ps(_mm_set1_epi32(-1)));
  const auto pick = [&](__m128 x, __m128 y, __m128 z, __m128 w) {
    return _mm_or_ps(_mm_or_ps(_mm_and_ps(bx, x), _mm_and_ps(by, y)), _mm_or_ps(_mm_and_ps(bz, z), _mm_and_ps(bw, w)));
  };
  const __m128 one = _mm_set1_ps(1.0f);
  // The terms are added in the same order as in the scalar branches, so that rounding follows the
  // same course.
  const __m128 tx = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(one, a00), a11), a22);
  const __m128 ty = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(one, a00), a11), a22);
  const __m128 tz = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(one, a00), a11), a22);
  const __m128 tw = _mm_add_ps(_mm_add_ps(_mm_add_ps(one, a00), a11), a22);
  const __m128 s01 = _mm_add_ps(a01, a10), s02 = _mm_add_ps(a20, a02), s12 = _mm_add_ps(a12, a21);
  const __m128 d12 = _mm_sub_ps(a12, a21), d20 = _mm_sub_ps(a20, a02), d01 = _mm_sub_ps(a01, a10);
  __m128 qx = pick(tx, s01, s02, d12);
  __m128 qy = pick(s01, ty, s12, d20);
  __m128 qz = pick(s02, s12, tz, d01);
  __m128 qw = pick(d12, d20, d01, tw);
  const __m128 t = pick(tx, ty, tz, tw);
  const __m128 k = _mm_div_ps(_mm_set1_ps(0.5f), _mm_sqrt_ps(t));
  qx = _mm_mul_ps(qx, k);
  qy = _mm_mul_ps(qy, k);
  qz = _mm_mul_ps(qz, k);
  qw = _mm_mul_ps(qw, k);
  const __m128 length = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)), _mm_mul_ps(qz, qz)),
                                   _mm_mul_ps(qw, qw));
  const __m128 inv = _mm_div_ps(one, _mm_sqrt_ps(length));
  qx = _mm_mul_ps(qx, inv);
  qy = _mm_mul_ps(qy, inv);
  qz = _mm_mul_ps(qz, inv);
  qw = _mm_mul_ps(qw, inv);
  // Until here each register holds one component of all four quaternions; the transpose leaves one
  // whole quaternion per register, in the order of the frames.
  _MM_TRANSPOSE4_PS(qx, qy, qz, qw);
  std::array<std::array<float, 4>, 4> out;
  _mm_storeu_ps(out[0].data(), qx);
  _mm_storeu_ps(out[1].data(), qy);
  _mm_storeu_ps(out[2].data(), qz);
  _mm_storeu_ps(out[3].data(), qw);
  return out;
}

Vec3 mover_point(Vec3 position, const Mat3& orientation, float lift) {
  // Column 1 is the frame's up axis, so the point moves down by lift: with the identity, height 5
  // and lift 2 give 3.
  return position - kvq_physics::column(orientation, 1) * lift;
}

MoverPose mover_pose(Vec3 position, const Mat3& orientation, float lift) {
  return {mover_point(position, orientation, lift), orientation_quaternion(orientation)};
}

}  // namespace kvq_game::race::pose
