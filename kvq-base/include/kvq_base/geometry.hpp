#pragma once

// The geometry vocabulary of the code outside the simulation (which keeps
// kvq_physics' types and maths): vectors as float arrays, and 4 x 4 matrices
// as 16 floats with the translation in 12..14. Read row by row, that is the
// row-vector form (a point goes through as x * row 0 + y * row 1 + z * row 2
// + row 3); read column by column, the same floats are the column-major
// column-vector form, so one multiply and one transform serve both.

#include <array>
#include <cstddef>
#include <optional>

namespace kvq_base::geometry {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Mat3 = std::array<float, 9>;
using Mat4 = std::array<float, 16>;
using Mat4d = std::array<double, 16>;
// The same matrix as four rows of four.
using Mat4Rows = std::array<std::array<float, 4>, 4>;

inline constexpr Mat4 kIdentity4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a then b in row-vector form (a * b row by row): each entry the sum over k
// of a(r, k) * b(k, c), k rising from a zero start. Callers' pinned results
// depend on that order.
inline Mat4 multiply(const Mat4& a, const Mat4& b) noexcept {
  Mat4 out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      float s = 0;
      for (std::size_t k = 0; k < 4; ++k) s += a[4 * r + k] * b[4 * k + c];
      out[4 * r + c] = s;
    }
  }
  return out;
}

// The point through the matrix, added in the order x, y, z, translation.
inline Vec3 transform_point(const Mat4& m, const Vec3& p) noexcept {
  Vec3 out{};
  for (std::size_t c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
  return out;
}

// v turned by the unit quaternion q (x, y, z, w): with u its vector part and
// t = 2 (u x v), v + w t + u x t, added in that order (pinned results depend
// on it).
inline Vec3 rotate(const Vec4& q, const Vec3& v) noexcept {
  const auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const Vec3 u{q[0], q[1], q[2]};
  const Vec3 c = cross(u, v);
  const Vec3 t{2.0f * c[0], 2.0f * c[1], 2.0f * c[2]};
  const Vec3 d = cross(u, t);
  return {v[0] + q[3] * t[0] + d[0], v[1] + q[3] * t[1] + d[1], v[2] + q[3] * t[2] + d[2]};
}

// The general inverse by cofactors, each divided by the determinant; none when
// the determinant is zero or not finite (each caller says what stands in).
std::optional<Mat4> inverse(const Mat4& m) noexcept;
std::optional<Mat4d> inverse(const Mat4d& m) noexcept;

}  // namespace kvq_base::geometry
