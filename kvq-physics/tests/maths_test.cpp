/*
 * Measures the maths routines against the long double C library in units of the last place, then
 * holds the batched forms to the single ones bit for bit. Accuracy is swept over fixed ranges in
 * both double and float. The four-wide sincos and atan2 are compared with the single calls, and
 * the any-count sincos with the four-wide one, so a change to one form must be carried into the
 * others. Domain edges and signed zeros are checked last.
 */
#include "kvq_physics/maths.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace maths = kvq_physics::maths;

// Distance in units of the last place of the result's type, measured in long double.
template <typename T>
long double ulps(T got, long double exact) {
  // The unit is the gap between the exact value, rounded to T, and the next T above it. For a
  // double near 1.0 that is 2^-52. An exact value of zero gives the smallest subnormal as the
  // unit, so there even a tiny error counts as huge.
  const long double step = std::nextafter(static_cast<T>(std::fabs(exact)), std::numeric_limits<T>::infinity()) -
                           static_cast<T>(std::fabs(exact));
  return std::fabs(static_cast<long double>(got) - exact) / step;
}

struct Unary {
  const char* name;
  std::function<double(double)> f;
  std::function<float(float)> ff;
  // The reference is a long double function, so its own rounding is small beside a double's last
  // place where long double is the wider type.
  long double (*exact)(long double);
  double lo, hi;
};

TEST(Maths, EveryRoutineWithinItsBoundOfTheExactValue) {
  const Unary cases[] = {
      {"sin", [](double x) { return maths::sin(x); }, [](float x) { return maths::sin(x); }, sinl, -40.0, 40.0},
      {"cos", [](double x) { return maths::cos(x); }, [](float x) { return maths::cos(x); }, cosl, -40.0, 40.0},
      {"sincos.sin", [](double x) { return maths::sincos(x).sin; }, [](float x) { return maths::sincos(x).sin; },
       sinl, -40.0, 40.0},
      {"sincos.cos", [](double x) { return maths::sincos(x).cos; }, [](float x) { return maths::sincos(x).cos; },
       cosl, -40.0, 40.0},
      {"asin", [](double x) { return maths::asin(x); }, [](float x) { return maths::asin(x); }, asinl, -1.0, 1.0},
      {"acos", [](double x) { return maths::acos(x); }, [](float x) { return maths::acos(x); }, acosl, -1.0, 1.0},
      {"atan", [](double x) { return maths::atan(x); }, [](float x) { return maths::atan(x); }, atanl, -50.0, 50.0},
  };
  constexpr int kSteps = 4001;
  for (const Unary& c : cases) {
    long double worst = 0, worst_f = 0;
    for (int i = 0; i < kSteps; ++i) {
      // The small extra term moves points off the even grid. At i = 0 it is zero, so x is exactly
      // lo; at i = 4000 it is 3e-7, which puts x past hi.
      const double x = c.lo + (c.hi - c.lo) * i / (kSteps - 1) + 1e-7 * (i % 7);
      // Keeps asin and acos inside their domain, since a NaN would spoil the measurement.
      if (x < c.lo || x > c.hi) continue;
      worst = std::max(worst, ulps(c.f(x), c.exact(x)));
      const auto xf = static_cast<float>(x);
      // The reference takes the rounded float argument too, so the error of narrowing x is not
      // charged to the routine.
      worst_f = std::max(worst_f, ulps(c.ff(xf), c.exact(xf)));
    }
    EXPECT_LE(worst, 1.0L) << c.name;
    EXPECT_LE(worst_f, 1.0L) << c.name << " (float)";
  }
  long double worst_atan2 = 0, worst_hypot = 0;
  for (int i = -60; i <= 60; ++i) {
    for (int j = -60; j <= 60; ++j) {
      const double y = 0.37 * i, x = 0.53 * j;
      // The origin has no direction to measure, so it is left out.
      if (x == 0.0 && y == 0.0) continue;
      worst_atan2 = std::max({worst_atan2, ulps(maths::atan2(y, x), atan2l(y, x)),
                              ulps(maths::atan2(static_cast<float>(y), static_cast<float>(x)),
                                   atan2l(static_cast<float>(y), static_cast<float>(x)))});
      worst_hypot = std::max({worst_hypot, ulps(maths::hypot(x, y), hypotl(x, y)),
                              ulps(maths::hypot(static_cast<float>(x), static_cast<float>(y)),
                                   hypotl(static_cast<float>(x), static_cast<float>(y)))});
    }
  }
  EXPECT_LE(worst_atan2, 1.0L);
  // Correct rounding is off by at most half a unit, so this bound leaves hypot almost no room
  // beyond it.
  EXPECT_LE(worst_hypot, 0.5001L);
}

// The four-wide forms give the single calls' bits, lane by lane, so the
// simulation may use either.
TEST(Maths, FourWideFormsGiveTheSameBits) {
  // Comparing bits tells -0.0 from 0.0 and lets a NaN equal an identical NaN; a plain == does
  // neither.
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (int i = 0; i < 20000; ++i) {
    maths::Double4 x{}, y{};
    for (std::size_t k = 0; k < 4; ++k) {
      const double t = (i * 4 + static_cast<int>(k)) * 0.0137;
      // The lanes are scaled by 2^-8, 2^-3, 2^2 and 2^7, so one batch mixes small and large
      // arguments. Every third batch has its signs flipped.
      x[k] = std::ldexp(std::sin(t * 3.1), static_cast<int>(k * 5) - 8) * (i % 3 == 0 ? -1 : 1);
      y[k] = 100.0 * std::cos(t) - 0.5;
    }
    // One batch puts both zeros, a huge value and an ordinary one side by side, so a special case
    // in one lane cannot disturb its neighbours unnoticed.
    if (i == 0) x = {0.0, -0.0, 1e300, -3.0};
    const maths::SinCos4 sc = maths::sincos(x);
    const maths::Double4 a = maths::atan2(x, y);
    for (std::size_t k = 0; k < 4; ++k) {
      const maths::SinCos one = maths::sincos(x[k]);
      ASSERT_EQ(bits(sc.sin[k]), bits(one.sin)) << x[k];
      ASSERT_EQ(bits(sc.cos[k]), bits(one.cos)) << x[k];
      ASSERT_EQ(bits(a[k]), bits(maths::atan2(x[k], y[k]))) << x[k] << " " << y[k];
    }
  }
}

// The any-count form gives the four-wide form's bits at every length (each
// leaves another tail after the wide batches), NaNs of infinities and NaNs
// included, so bodies turned together turn as one at a time.
TEST(Maths, AnyCountFormGivesTheSameBits) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const double special[] = {0.0, -0.0, 1e300, -3.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e-310, 6.2831845 * 0.4};
  std::vector<double> x(29), s(29), c(29);
  for (int round = 0; round < 400; ++round) {
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double t = static_cast<double>(round * 29 + static_cast<int>(k)) * 0.0173;
      // Special rounds are multiples of 5, which shares no factor with 8, so the special values
      // shift through all the positions from one such round to the next. The other rounds scale by
      // powers from 2^-10 to 2^14.
      x[k] = round % 5 == 0 ? special[(k + static_cast<std::size_t>(round)) % 8]
                            : std::ldexp(std::sin(t * 2.3), static_cast<int>(k % 9) * 3 - 10);
    }
    for (std::size_t n = 0; n <= x.size(); ++n) {
      // 7.0 is out of reach for a sine or cosine, so an element still holding it was not written.
      std::fill(s.begin(), s.end(), 7.0);
      std::fill(c.begin(), c.end(), 7.0);
      // The count comes from the input span; both outputs are longer whenever n is below 29.
      maths::sincos(std::span<const double>(x.data(), n), s, c);
      for (std::size_t k = 0; k < x.size(); ++k) {
        if (k >= n) {
          ASSERT_EQ(s[k], 7.0) << n;  // nothing past the count is written
          ASSERT_EQ(c[k], 7.0) << n;
          continue;
        }
        // The value sits in lane 0 beside fixed neighbours, and only lane 0 is compared.
        const maths::SinCos4 four = maths::sincos(maths::Double4{x[k], 0.5, -0.0, 1.0});
        ASSERT_EQ(bits(s[k]), bits(four.sin[0])) << x[k] << " at " << k << " of " << n;
        ASSERT_EQ(bits(c[k]), bits(four.cos[0])) << x[k] << " at " << k << " of " << n;
      }
    }
  }
}

// Turns of signed zeros alone (bodies at rest) at every length of a batch:
// the four-wide form's sines and cosines, which are the zeros themselves
// and 1.
TEST(Maths, AnyCountFormOfZerosGivesTheSameBits) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  std::vector<double> x(24), s(24), c(24);
  for (std::size_t n = 1; n <= x.size(); ++n) {
    for (unsigned pattern = 0; pattern < 3; ++pattern) {
      // Pattern 0 is all positive zeros, pattern 1 all negative, and pattern 2 has a negative zero
      // at k = 1, 4, 7 and so on, so that signs mix within a batch.
      for (std::size_t k = 0; k < n; ++k) x[k] = (pattern == 1 || (pattern == 2 && k % 3 == 1)) ? -0.0 : 0.0;
      maths::sincos(std::span<const double>(x.data(), n), s, c);
      for (std::size_t k = 0; k < n; ++k) {
        const maths::SinCos4 four = maths::sincos(maths::Double4{x[k], 0.5, -0.0, 1.0});
        ASSERT_EQ(bits(s[k]), bits(four.sin[0])) << n << " " << pattern << " " << k;
        ASSERT_EQ(bits(c[k]), bits(four.cos[0])) << n << " " << pattern << " " << k;
        ASSERT_EQ(bits(s[k]), bits(x[k])) << n << " " << pattern << " " << k;
        ASSERT_EQ(bits(c[k]), bits(1.0)) << n << " " << pattern << " " << k;
      }
    }
  }
}

TEST(Maths, EdgesOfTheDomains) {
  EXPECT_TRUE(std::isnan(maths::asin(1.0000001)));
  EXPECT_TRUE(std::isnan(maths::acos(-2.0f)));
  EXPECT_TRUE(std::isnan(maths::sin(std::numeric_limits<double>::infinity())));
  // These are the doubles nearest to pi/2 and pi, and they must come back exactly.
  EXPECT_EQ(maths::asin(1.0), 1.5707963267948966);
  EXPECT_EQ(maths::atan2(0.0, -1.0), 3.141592653589793);
  EXPECT_EQ(maths::atan2(-0.0, 1.0), -0.0);
  // The comparison above would also pass for +0.0, as the two zeros compare equal; only the sign
  // bit tells them apart.
  EXPECT_TRUE(std::signbit(maths::atan2(-0.0, 1.0)));
  EXPECT_EQ(maths::hypot(3.0, 4.0), 5.0);
  EXPECT_EQ(maths::sincos(0.0).cos, 1.0);
}

}  // namespace
