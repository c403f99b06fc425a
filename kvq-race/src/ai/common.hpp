#pragma once

// Small shared pieces of the opponent driver.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kvq_base/numeric.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::ai::detail {

using kvq_physics::Vec3;

// max(|vx|, |vz|) + 0.25 x min(|vx|, |vz|): the ground speed estimate.
inline float planar_speed(Vec3 v) {
  const float ax = std::fabs(v.x);
  const float az = std::fabs(v.z);
  return std::max(ax, az) + 0.25f * std::min(ax, az);
}

// v times the reciprocal of its length; zero when that is no finite positive number.
inline Vec3 unit(Vec3 v) {
  const float inv = 1.0f / std::sqrt(kvq_physics::dot(v, v));
  if (!std::isfinite(inv) || !(inv > 0.0f)) return {};
  return v * inv;
}

inline float length(Vec3 v) { return std::sqrt(kvq_physics::dot(v, v)); }

// Rounded ties to even, as a saturating signed 32-bit value (NaN 0).
using lanes::round_even_i32;

// A table index: rounded ties to even, negative (or NaN) 0, at most top.
inline std::size_t table_index(float v, std::size_t top) {
  const std::int32_t i = round_even_i32(v);
  if (i < 0) return 0;
  return std::min(static_cast<std::size_t>(i), top);
}

inline constexpr float kInv65536 = 1.0f / 65536.0f;

}  // namespace kvq_game::ai::detail
