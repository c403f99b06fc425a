/*
 * Checks the channel arithmetic of the premultiplied ramp against every pair of channel and alpha
 * value, then that premultiply_ramp applies it to each colour channel of sixteen entries while
 * alpha stays as it was.
 */
#include "kvq_assets/ramp.hpp"

#include <gtest/gtest.h>

namespace {

using kvq_assets::ColourRamp;
using kvq_assets::premultiply_channel;
using kvq_assets::premultiply_ramp;

constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

TEST(PremultiplyRamp, OneAboveTheRoundedDivisionExactlyWhereTheProductLeaves127) {
  int above = 0;
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::uint32_t t = c * a + 128;
      // Division by 255 rounded to nearest, done with shifts. For c=1, a=127 it gives t=255 and
      // (255 + 0) >> 8 = 0, where premultiply_channel has to give 1.
      const std::uint32_t rounded = (t + (t >> 8)) >> 8;
      const std::uint32_t got = premultiply_channel(c, a);
      const bool odd = (c * a) % 255 == 127;
      ASSERT_EQ(got, rounded + (odd ? 1 : 0)) << "c=" << c << " a=" << a;
      above += odd;
    }
  }
  // 127 shares no factor with 255, so each of the 128 alphas coprime to 255 has exactly one such
  // channel value.
  EXPECT_EQ(above, 128);
}

TEST(PremultiplyRamp, EveryEntryAndChannelInItsPlace) {
  ColourRamp ramp{};
  for (std::uint32_t i = 0; i < 16; ++i) ramp[i] = rgba(255, 128, 0, 128);
  ramp[0] = rgba(10, 20, 30, 255);
  ramp[1] = rgba(200, 100, 50, 0);
  ramp[2] = rgba(1, 127, 1, 127);
  ramp[15] = rgba(0, 0, 255, 1);
  const ColourRamp out = premultiply_ramp(ramp);
  EXPECT_EQ(out[0], rgba(10, 20, 30, 255));
  EXPECT_EQ(out[1], rgba(0, 0, 0, 0));
  EXPECT_EQ(out[2], rgba(1, 63, 1, 127));  // 1 x 127 gives 1 where rounding gives 0
  for (int i = 3; i < 15; ++i) EXPECT_EQ(out[i], rgba(128, 64, 0, 128)) << i;
  EXPECT_EQ(out[15], rgba(0, 0, 1, 1));
}

}  // namespace
