#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Integer helpers of the race sound sources: values read from files can be
// anything, so products saturate instead of overflowing and float values
// become integers by truncation, saturated, NaN giving 0.
namespace kvq_audio::race_math {

inline std::int64_t sat_mul(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// trunc(v) into [lo, hi]; NaN gives 0.
inline std::int64_t trunc_sat(double v, std::int64_t lo, std::int64_t hi) noexcept {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(v);
}
inline std::int64_t trunc_i64(double v) noexcept {
  // 2^63 is the first double above the range.
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}
inline std::int32_t trunc_i32(double v) noexcept {
  return static_cast<std::int32_t>(trunc_sat(v, INT32_MIN, INT32_MAX));
}

inline std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
  return v < lo ? lo : (v > hi ? hi : v);
}
inline std::int32_t to_i32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(clamp64(v, INT32_MIN, INT32_MAX));
}

// A distance as 16.16: trunc(max(d, 0) x 65536), NaN giving 0.
inline std::int64_t dist16_of(float dist) noexcept {
  const double d = std::isnan(dist) || dist < 0.0f ? 0.0 : static_cast<double>(dist);
  return trunc_i64(d * 65536.0);
}

// 2048 / (2 + dist): the near distance law.
inline std::int64_t near_att(std::int64_t dist16) noexcept {
  return (static_cast<std::int64_t>(1) << 43) / sat_add(131072, dist16) >> 16;
}

// Race levels from settings, trims and gains: a x b x c x 85 >> 21, 0..127.
inline std::int32_t race_level(std::int64_t a, std::int64_t b, std::int64_t c) noexcept {
  return static_cast<std::int32_t>(clamp64(sat_mul(sat_mul(sat_mul(a, b), c), 85) >> 21, 0, 127));
}

}  // namespace kvq_audio::race_math
