#pragma once

// Explicit float-to-integer conversions. A plain cast of a float outside the
// target's range is undefined behaviour; these saturate instead, so stored
// data and the simulation give the same bits on every machine.

#include <cmath>
#include <concepts>
#include <limits>

namespace kvq_base {

// The value truncated toward zero and clamped to I's range; not a number gives 0.
template <std::integral I, std::floating_point F>
I saturating_cast(F v) noexcept {
  if (std::isnan(v)) return 0;
  // long double (64-bit mantissa) holds every bound of a 64-bit integer and
  // every float and double exactly, so the comparisons are exact.
  const auto w = static_cast<long double>(v);
  if (w >= static_cast<long double>(std::numeric_limits<I>::max())) {
    return std::numeric_limits<I>::max();
  }
  if (w <= static_cast<long double>(std::numeric_limits<I>::min())) {
    return std::numeric_limits<I>::min();
  }
  return static_cast<I>(v);
}

// Rounds to the nearest integer value, halfway cases to the even one
// (2.5 -> 2, 3.5 -> 4, -0.5 -> -0), whatever rounding mode is set.
template <std::floating_point F>
F round_ties_even(F v) noexcept {
  if (!std::isfinite(v)) return v;
  const F t = std::trunc(v);
  const F frac = v - t;  // exact
  const F half = static_cast<F>(0.5);
  const F one = static_cast<F>(1);
  if (std::fabs(frac) < half) return t;
  if (std::fabs(frac) > half) return t + std::copysign(one, v);
  // Exactly halfway: keep t when it is even.
  return std::fmod(t, static_cast<F>(2)) == 0 ? t : t + std::copysign(one, v);
}

}  // namespace kvq_base
