#pragma once

// Row-vector 4 x 4 matrix arithmetic shared by the world's modules. A point
// goes through as x * row 0 + y * row 1 + z * row 2 + row 3, added in that
// order (the world's pinned results depend on it). A matrix is either 16
// floats row by row or 4 rows of 4.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "kvq_base/geometry.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::world::row_matrix {

using Flat = kvq_base::geometry::Mat4;
using Rows = kvq_base::geometry::Mat4Rows;

// Coordinate c (0..2) of the point.
inline float coordinate(const Flat& m, std::size_t c, float x, float y, float z) noexcept {
  return x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
}
inline float coordinate(const Rows& m, std::size_t c, float x, float y, float z) noexcept {
  return x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
}

// Entry (r, c) of either form.
inline float entry(const Flat& m, std::size_t r, std::size_t c) noexcept { return m[4 * r + c]; }
inline float entry(const Rows& m, std::size_t r, std::size_t c) noexcept { return m[r][c]; }

// The factor a radius takes through the matrix: the largest signed sum of
// an axis's column, or the longest axis for a mirroring matrix.
template <class M>
float radius_scale(const M& m) noexcept {
  float s = 0;
  for (std::size_t j = 0; j < 3; ++j) {
    const float sum = entry(m, 0, j) + entry(m, 1, j) + entry(m, 2, j);
    s = j == 0 ? sum : std::max(s, sum);
  }
  if (s < 0) {
    s = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const float a = entry(m, i, 0), b = entry(m, i, 1), c = entry(m, i, 2);
      s = std::max(s, std::sqrt(a * a + b * b + c * c));
    }
  }
  return s;
}

template <class M>
std::array<float, 3> through(const M& m, const std::array<float, 3>& p) noexcept {
  return {coordinate(m, 0, p[0], p[1], p[2]), coordinate(m, 1, p[0], p[1], p[2]), coordinate(m, 2, p[0], p[1], p[2])};
}
template <class M>
kvq_physics::Vec3 through(const M& m, kvq_physics::Vec3 p) noexcept {
  return {coordinate(m, 0, p.x, p.y, p.z), coordinate(m, 1, p.x, p.y, p.z), coordinate(m, 2, p.x, p.y, p.z)};
}

// The rotation of quaternion (x, y, z, w), which need not be of unit length,
// in row-vector form: row i is axis i (the column-vector form is its transpose).
inline kvq_physics::Mat3 quaternion_rows(float x, float y, float z, float w) noexcept {
  return {{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)},
           {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
           {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)}}};
}

// a then b: each entry the sum over k of a(r, k) * b(k, c), k rising.
inline Flat product(const Flat& a, const Flat& b) noexcept { return kvq_base::geometry::multiply(a, b); }

}  // namespace kvq_game::world::row_matrix
