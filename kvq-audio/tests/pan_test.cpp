/*
 * Pins the integer steps from a direction to a pan byte and from there to left and right gains. A
 * full turn is 65536, so 16384 is a quarter, and the pan byte runs from 0 (left) to 127 (right).
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kvq_audio/mixer/pan.hpp"

namespace pan_tests {

using namespace kvq_audio::mixer::pan;

TEST(BinaryAngle, AxesDiagonalsAndTheZeroVector) {
  struct Case {
    float a, b;
    std::int32_t angle;
  };
  // The zero vector gives the same 8192 as the diagonal (1, 1). For (2, 1) the exact angle is
  // about 11548, while 64 * 180 = 11520 is expected: the angle comes in coarse steps.
  const Case cases[] = {{0, 1, 0},         {1, 0, 16384},  {0, -1, 32768},  {-1, 0, -16384},
                        {1, 1, 8192},      {-1, -1, -24576}, {0, 0, 8192},  {1, -1, 24576},
                        {-1, 1, -8192},    {2, 1, 64 * 180}};
  for (const Case& c : cases) {
    EXPECT_EQ(binary_angle_of(c.a, c.b), c.angle) << c.a << ", " << c.b;
  }
}

TEST(PanByte, TriangleLawFrontAndBackCentred) {
  EXPECT_EQ(pan_byte_of_angle(0), 64);
  EXPECT_EQ(pan_byte_of_angle(0x4000), 127);
  EXPECT_EQ(pan_byte_of_angle(0x8000), 63);
  EXPECT_EQ(pan_byte_of_angle(0xC000), 0);
  EXPECT_EQ(pan_byte_of_angle(0xFFFF), 63);
}

TEST(PanLaw, CentreIs95Over127AndTheEdgesAreOneSided) {
  const PanGains centre = mono_pan_gains(64, 64, 1);
  EXPECT_FLOAT_EQ(centre.left, 95.0f / 127.0f);
  EXPECT_FLOAT_EQ(centre.right, 95.0f / 127.0f);
  const PanGains left = mono_pan_gains(0, 64, 1);
  EXPECT_EQ(left.left, 1.0f);
  EXPECT_EQ(left.right, 0.0f);
  const PanGains right = mono_pan_gains(127, 64, 1);
  EXPECT_EQ(right.left, 0.0f);
  EXPECT_EQ(right.right, 1.0f);
  // A spread of 2 doubles the distance from the centre.
  const PanGains spread = mono_pan_gains(96, 64, 2);
  EXPECT_EQ(spread.left, 0.0f);
  EXPECT_EQ(spread.right, 1.0f);
}

}  // namespace pan_tests
