// The project's haptic effect record as SDL2 takes it. SDL2 offers no virtual
// haptic device, so the conversion is checked field by field here.
#include "sdl_haptic.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sdl_haptic_cases {

namespace pads = kvq_platform::pads;

pads::HapticDirection polar_9000() {
  pads::HapticDirection d;
  d.dir[0] = 9000;
  return d;
}

TEST(ToSdlHaptic, ConstantFields) {
  pads::HapticConstant c;
  c.direction = polar_9000();
  c.length = 1500;
  c.delay = 1;
  c.button = 2;
  c.interval = 3;
  c.level = -32767;
  c.attack_length = 4;
  c.attack_level = 5;
  c.fade_length = 6;
  c.fade_level = 7;
  SDL_HapticEffect e;
  ASSERT_TRUE(pads::to_sdl_haptic(c, e));
  EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
  EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(e.constant.direction.dir[0], 9000);
  EXPECT_EQ(e.constant.length, 1500u);
  EXPECT_EQ(e.constant.delay, 1);
  EXPECT_EQ(e.constant.button, 2);
  EXPECT_EQ(e.constant.interval, 3);
  EXPECT_EQ(e.constant.level, -32767);
  EXPECT_EQ(e.constant.attack_length, 4);
  EXPECT_EQ(e.constant.attack_level, 5);
  EXPECT_EQ(e.constant.fade_length, 6);
  EXPECT_EQ(e.constant.fade_level, 7);
}

TEST(ToSdlHaptic, SineFieldsAndNoSquare) {
  pads::HapticPeriodic p;
  p.direction = polar_9000();
  p.length = pads::kHapticInfinity;
  p.period = 65535;
  p.magnitude = 16384;
  p.offset = -2;
  p.phase = 3;
  SDL_HapticEffect e;
  ASSERT_TRUE(pads::to_sdl_haptic(p, e));
  EXPECT_EQ(e.type, SDL_HAPTIC_SINE);
  EXPECT_EQ(e.periodic.direction.dir[0], 9000);
  EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);
  EXPECT_EQ(e.periodic.period, 65535);
  EXPECT_EQ(e.periodic.magnitude, 16384);
  EXPECT_EQ(e.periodic.offset, -2);
  EXPECT_EQ(e.periodic.phase, 3);

  // SDL2's bit 2 is left-right, not a square wave.
  p.type = pads::kHapticSquare;
  EXPECT_FALSE(pads::to_sdl_haptic(p, e));
  EXPECT_EQ(std::string(SDL_GetError()), "this SDL offers no square-wave haptic effect");
}

TEST(ToSdlHaptic, SpringAxes) {
  pads::HapticCondition s;
  s.length = pads::kHapticInfinity;
  s.right_coeff[0] = 32767;
  s.left_coeff[0] = 32767;
  s.right_sat[0] = 65534;
  s.left_sat[0] = 65534;
  s.center[0] = -16384;
  s.right_coeff[1] = -100;
  s.left_coeff[1] = -100;
  s.right_sat[1] = 200;
  s.left_sat[1] = 201;
  s.center[1] = 5;
  s.deadband[1] = 9;
  SDL_HapticEffect e;
  ASSERT_TRUE(pads::to_sdl_haptic(s, e));
  EXPECT_EQ(e.type, SDL_HAPTIC_SPRING);
  EXPECT_EQ(e.condition.length, SDL_HAPTIC_INFINITY);
  EXPECT_EQ(e.condition.right_coeff[0], 32767);
  EXPECT_EQ(e.condition.left_coeff[0], 32767);
  EXPECT_EQ(e.condition.right_sat[0], 65534);
  EXPECT_EQ(e.condition.left_sat[0], 65534);
  EXPECT_EQ(e.condition.center[0], -16384);
  EXPECT_EQ(e.condition.right_coeff[1], -100);
  EXPECT_EQ(e.condition.right_sat[1], 200);
  EXPECT_EQ(e.condition.left_sat[1], 201);
  EXPECT_EQ(e.condition.center[1], 5);
  EXPECT_EQ(e.condition.deadband[1], 9);
  EXPECT_EQ(e.condition.right_coeff[2], 0);
  EXPECT_EQ(e.condition.center[2], 0);
}

}  // namespace sdl_haptic_cases
