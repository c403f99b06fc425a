#pragma once

// The vector and matrix of the physics: three f32 and 3 x 3 f32 stored row
// by row. Every operation evaluates left to right in f32, so no compiler or
// library choice changes a bit of the simulation.
//
// And the simulation's transcendental functions (namespace maths): one
// portable, FMA-free implementation with the same bits on every processor
// and every C library, where the C library picks its routine by processor
// at run time. Simulation code calls these, never the std:: forms.

#include <array>
#include <cmath>
#include <span>

namespace kvq_physics {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// m[row][column]; for an orientation, world = M * body and the columns are
// the body's lateral, up and forward axes.
using Mat3 = std::array<std::array<float, 3>, 3>;

inline constexpr Mat3 kIdentity{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline bool is_finite(Vec3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool is_finite(const Mat3& m) {
  for (const auto& row : m) {
    for (float e : row) {
      if (!std::isfinite(e)) return false;
    }
  }
  return true;
}

// M * v.
constexpr Vec3 mul(const Mat3& m, Vec3 v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
          m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
// M^T * v: a world vector's body components.
constexpr Vec3 mul_transposed(const Mat3& m, Vec3 v) {
  return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
          m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}
constexpr Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  return r;
}
constexpr Mat3 transposed(const Mat3& m) {
  return {{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}
constexpr Vec3 column(const Mat3& m, int c) { return {m[0][c], m[1][c], m[2][c]}; }

}  // namespace kvq_physics

// Within 1 ulp of the exact value (hypot 0.5 ulp); arguments in radians.
namespace kvq_physics::maths {

struct SinCos {
  double sin;
  double cos;
};
struct SinCosF {
  float sin;
  float cos;
};

double sin(double x);
double cos(double x);
// Its own routine: its values may differ from sin and cos in the last bit,
// so a value compared with another takes both from the same function.
SinCos sincos(double x);
double atan2(double y, double x);
double asin(double x);
double acos(double x);
double atan(double x);
double hypot(double x, double y);

// Four at once, with the same bits as four single calls: the vector forms
// of the same routines (AVX where the processor has it, else SSE2).
using Double4 = std::array<double, 4>;
struct SinCos4 {
  Double4 sin;
  Double4 cos;
};
SinCos4 sincos(const Double4& x);
Double4 atan2(const Double4& y, const Double4& x);
// As many as x holds (sin and cos at least as long), with the four-wide
// form's bits, NaNs included (so the single calls' for every finite x): the
// widest vector form the processor has (eight lanes with AVX-512).
void sincos(std::span<const double> x, std::span<double> sin, std::span<double> cos);

float sin(float x);
float cos(float x);
SinCosF sincos(float x);
float atan2(float y, float x);
float asin(float x);
float acos(float x);
float atan(float x);
float hypot(float x, float y);

}  // namespace kvq_physics::maths
