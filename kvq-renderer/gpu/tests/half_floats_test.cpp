#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kvq_renderer/gpu/half.hpp"

namespace half_float_tests {

namespace half = kvq_renderer::gpu::half;

std::uint16_t reference(float f) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(f)); }

// A signalling NaN comes back quiet with its payload, as the compiler's does.
TEST(HalfFloats, EveryPatternConvertsBackExactly) {
  for (std::uint32_t h = 0; h <= 0xFFFFu; ++h) {
    const auto bits = static_cast<std::uint16_t>(h);
    const bool signalling = (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0 && (h & 0x200u) == 0;
    const auto want = static_cast<std::uint16_t>(signalling ? bits | 0x200u : bits);
    EXPECT_EQ(half::float_to_half(half::half_to_float(bits)), want) << std::hex << h;
    EXPECT_EQ(reference(half::half_to_float(bits)), want) << std::hex << h;
  }
}

TEST(HalfFloats, EdgeTableMatchesTheCompilersConversion) {
  const float inf = std::numeric_limits<float>::infinity();
  const float table[] = {
      0.0f, -0.0f, 1.0f, -1.0f, 65504.0f, 65519.99f, 65520.0f, -65520.0f, 1e9f, inf, -inf,
      std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
      std::bit_cast<float>(0x7F800001u), std::bit_cast<float>(0x7FBFFFFFu), std::bit_cast<float>(0xFFA02000u),
      // ties: 1 + 2^-11 (to even, down), 1 + 3 * 2^-11 (to even, up), just past a tie
      1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, std::nextafter(1.0f + 0x1p-11f, 2.0f),
      // subnormals: the least, a tie at half of it, below it, the largest and the step to normal
      0x1p-24f, 0x1p-25f, 0x1.000002p-25f, 0x1p-26f, 3 * 0x1p-25f, 0x1.ff8p-15f, 0x1.ffcp-15f, 0x1p-14f,
      std::numeric_limits<float>::denorm_min(), -0x1p-24f, 0.1f, 1.0f / 3.0f, 2048.5f, 4097.0f};
  for (const float f : table) EXPECT_EQ(half::float_to_half(f), reference(f)) << f;
}

TEST(HalfFloats, RandomFloatsMatchTheCompilersConversion) {
  std::mt19937 rng(74);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_real_distribution<float> colour(-4.0f, 80000.0f);
  int mismatches = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    // Half the draws over every bit pattern, half over the values faces hold.
    const float f = (i & 1) != 0 ? std::bit_cast<float>(bits(rng)) : colour(rng);
    if (half::float_to_half(f) != reference(f) && ++mismatches < 5) {
      ADD_FAILURE() << std::hex << std::bit_cast<std::uint32_t>(f);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(HalfFloats, RunConvertsEachValue) {
  const std::vector<float> in{0.5f, -2.0f, 65504.0f};
  std::vector<std::uint16_t> out(3);
  half::floats_to_halves(in, out);
  EXPECT_EQ(out, (std::vector<std::uint16_t>{0x3800, 0xC000, 0x7BFF}));
}

}  // namespace half_float_tests
