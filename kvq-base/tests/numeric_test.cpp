/*
 * Pins down how floating-point values turn into integers and how halves are rounded. The first two
 * tests compare hand-picked values: NaN, infinity, the edges of the integer types and halves of
 * both signs. The last test sets the rounding function against a slower reference over a wide
 * sweep of bit patterns, under four floating-point rounding modes. That mode is state of the
 * running thread, so it is saved first and put back after the sweep.
 */
#include "kvq_base/numeric.hpp"

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

using kvq_base::round_ties_even;
using kvq_base::saturating_cast;

TEST(SaturatingCast, TruncatesAndClamps) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(saturating_cast<std::int32_t>(kNan), 0);
  EXPECT_EQ(saturating_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2.9f), -2);
  EXPECT_EQ(saturating_cast<std::int32_t>(2.9f), 2);
  // As a float this is 2^31, one above the largest int32, so it clamps; the double 2147483647.0
  // further down is exact and passes through.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-kInf), -2147483647 - 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.0), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483646.75), 2147483646);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-0.5f), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-7.0f), 0u);
  // 4294967040 is 2^32 - 256, the largest float below 2^32, so it must convert without clamping.
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(kInf), 4294967295u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0f), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
}

TEST(RoundTiesEven, HalvesGoToEven) {
  EXPECT_EQ(round_ties_even(2.5f), 2.0f);
  EXPECT_EQ(round_ties_even(3.5f), 4.0f);
  EXPECT_EQ(round_ties_even(-2.5f), -2.0f);
  EXPECT_EQ(round_ties_even(-3.5), -4.0);
  EXPECT_EQ(round_ties_even(2.4999998f), 2.0f);
  EXPECT_EQ(round_ties_even(-0.75f), -1.0f);
  // -0.0 == 0.0 holds, so only the sign bit shows that the zero stayed negative.
  EXPECT_TRUE(std::signbit(round_ties_even(-0.5f)));
  EXPECT_EQ(round_ties_even(8388609.0f), 8388609.0f);
  EXPECT_EQ(round_ties_even(4503599627370495.5), 4503599627370496.0);
  EXPECT_TRUE(std::isnan(round_ties_even(std::numeric_limits<float>::quiet_NaN())));
}

// The rounding as trunc and fmod give it, the form the fast path must match.
template <class F>
F rounded_by_trunc(F v) {
  if (!std::isfinite(v)) return v;
  const F t = std::trunc(v);
  // The subtraction is exact, so the rounding mode in force cannot change the fraction.
  const F frac = v - t;
  if (std::fabs(frac) < F(0.5)) return t;
  if (std::fabs(frac) > F(0.5)) return t + std::copysign(F(1), v);
  // An exact half: 2.5 has t = 2, fmod 0, and stays 2; 3.5 has t = 3, fmod 1, and goes to 4.
  return std::fmod(t, F(2)) == 0 ? t : t + std::copysign(F(1), v);
}

TEST(RoundTiesEven, SameBitsAsTheTruncatedFormInEveryRoundingMode) {
  const int old_mode = std::fegetround();
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    std::uint64_t bad = 0;
    // Both signs of every exponent up to the whole floats, each with its
    // lowest and highest mantissas and the patterns around the half.
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
      for (std::uint32_t e = 0; e <= 152; ++e) {
        for (std::uint32_t m = 0; m < 2048; ++m) {
          // The third pattern runs from 0x3FFC00 to 0x4003FF; at e = 127 its middle, 0x400000, is
          // exactly 1.5.
          for (const std::uint32_t mant : {m, 0x7FFFFFu - m, 0x400000u + m - 1024u}) {
            const float v = std::bit_cast<float>(sign << 31 | e << 23 | (mant & 0x7FFFFFu));
            // Comparing bits makes a zero of the wrong sign count as a mismatch, which == would
            // let through.
            bad += std::bit_cast<std::uint32_t>(round_ties_even(v)) != std::bit_cast<std::uint32_t>(rounded_by_trunc(v));
          }
        }
      }
    }
    for (std::int64_t k = -70000; k <= 70000; ++k) {
      const double h = static_cast<double>(k) + 0.5;
      for (const double d : {h, std::nextafter(h, -1e300), std::nextafter(h, 1e300), 4503599627370496.0 - h}) {
        bad += std::bit_cast<std::uint64_t>(round_ties_even(d)) != std::bit_cast<std::uint64_t>(rounded_by_trunc(d));
      }
    }
    EXPECT_EQ(bad, 0u) << "rounding mode " << mode;
  }
  std::fesetround(old_mode);
  EXPECT_TRUE(std::signbit(round_ties_even(-0.3f)));
  EXPECT_TRUE(std::signbit(round_ties_even(-0.0)));
  EXPECT_EQ(round_ties_even(8388607.5f), 8388608.0f);
  EXPECT_EQ(round_ties_even(-4503599627370495.5), -4503599627370496.0);
}

}  // namespace
