#include "kvq_base/numeric.hpp"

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
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(-kInf), -2147483647 - 1);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.0), 2147483647);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483646.75), 2147483646);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-0.5f), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-7.0f), 0u);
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
  EXPECT_TRUE(std::signbit(round_ties_even(-0.5f)));
  EXPECT_EQ(round_ties_even(8388609.0f), 8388609.0f);
  EXPECT_EQ(round_ties_even(4503599627370495.5), 4503599627370496.0);
  EXPECT_TRUE(std::isnan(round_ties_even(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
