#pragma once

// Explicit float-to-integer conversions. A plain cast of a float outside the
// target's range is undefined behaviour; these saturate instead, so stored
// data and the simulation give the same bits on every machine.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>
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

namespace detail {

// The rounding for every size: trunc, and fmod for the halves.
template <std::floating_point F>
[[gnu::noinline]] F round_ties_even_general(F v) noexcept {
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

}  // namespace detail

// Rounds to the nearest integer value, halfway cases to the even one
// (2.5 -> 2, 3.5 -> 4, -0.5 -> -0), whatever rounding mode is set.
template <std::floating_point F>
[[gnu::always_inline]] inline F round_ties_even(F v) noexcept {
  constexpr int kDigits = std::numeric_limits<F>::digits;
  if constexpr (kDigits <= 53) {
    // Below 2^(digits-1) in size the truncation by integer conversion is
    // exact and takes no rounding mode; it spares the trunc call (a library
    // call on the baseline instruction set) and stays inline. The sign
    // keeps -0 for -0.3.
    using I = std::conditional_t<(kDigits <= 24), std::int32_t, std::int64_t>;
    constexpr F kWhole = static_cast<F>(std::uint64_t{1} << (kDigits - 1));
    if (std::fabs(v) < kWhole) {
      const auto i = static_cast<I>(v);
      const F t = std::copysign(static_cast<F>(i), v);
      const F frac = v - t;  // exact
      const F half = static_cast<F>(0.5);
      if (std::fabs(frac) < half) return t;
      if (std::fabs(frac) > half || (i & 1) != 0) return t + std::copysign(static_cast<F>(1), v);
      return t;
    }
  }
  return detail::round_ties_even_general(v);
}

}  // namespace kvq_base
