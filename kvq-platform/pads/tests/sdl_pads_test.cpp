#include "kvq_platform/pads.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "kvq_platform/pads/virtual.hpp"

namespace {

using namespace kvq_platform::pads;
using vpad::SdlJoystickSession;
using vpad::VirtualPad;

TEST(HapticFeatures, Sdl2BitsInSdl3Numbering) {
  // constant, sine, left-right (SDL2 bit 2), spring, gain (SDL2 bit 12), pause (15)
  const std::uint32_t sdl2 = 1u | 2u | 4u | (1u << 7) | (1u << 12) | (1u << 15);
  EXPECT_EQ(haptic_features_from_sdl2(sdl2),
            kHapticConstant | kHapticSine | kHapticLeftRight | kHapticSpring | kHapticGain |
                kHapticPause);
  EXPECT_EQ(kHapticWheelEffects, 0x87u);
  // Damper and friction alone keep their bits and hold none of the wheel effects.
  EXPECT_EQ(haptic_features_from_sdl2((1u << 8) | (1u << 10)) & kHapticWheelEffects, 0u);
}

class SdlPads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    vpad::flush_pad_events();
  }
  SdlJoystickSession session_;
  SdlPadBackend sdl_;
};

TEST_F(SdlPads, VirtualGamepadAnswersInSdl3Terms) {
  auto pad = VirtualPad::attach(vpad::virtual_gamepad("Test Pad"));
  ASSERT_TRUE(pad);
  const JoystickId id = pad->instance_id();
  const auto ids = sdl_.get_joysticks();
  ASSERT_TRUE(ids);
  EXPECT_NE(std::find(ids->begin(), ids->end(), id), ids->end());

  const auto joy = sdl_.open_joystick(id);
  ASSERT_TRUE(joy);
  EXPECT_EQ(sdl_.get_joystick_type(*joy), kJoystickTypeGamepad);
  EXPECT_EQ(sdl_.get_joystick_name(*joy), "Test Pad");
  EXPECT_EQ(sdl_.get_num_joystick_axes(*joy), 6);
  EXPECT_EQ(sdl_.get_num_joystick_buttons(*joy), 15);
  EXPECT_TRUE(sdl_.joystick_cap_rumble(*joy));
  EXPECT_FALSE(sdl_.is_joystick_haptic(*joy));
  ASSERT_TRUE(sdl_.is_gamepad(id));
  const auto gp = sdl_.open_gamepad(id);
  ASSERT_TRUE(gp);
  EXPECT_EQ(sdl_.get_gamepad_type(*gp), kGamepadTypeUnknown);  // SDL2's virtual type
  EXPECT_EQ(sdl_.get_gamepad_button_label(*gp, 0), kButtonLabelA);
  EXPECT_EQ(sdl_.get_gamepad_button_label(*gp, 1), kButtonLabelB);
  EXPECT_EQ(sdl_.get_gamepad_button_label(*gp, 2), kButtonLabelX);
  EXPECT_EQ(sdl_.get_gamepad_button_label(*gp, 3), kButtonLabelY);
  EXPECT_EQ(sdl_.get_gamepad_button_label(*gp, 4), kButtonLabelUnknown);

  ASSERT_TRUE(pad->set_axis(kGamepadAxisLeftX, -20000));
  ASSERT_TRUE(pad->set_button(kGamepadButtonDpadUp, true));
  sdl_.pump_events();
  EXPECT_EQ(sdl_.get_gamepad_axis(*gp, kGamepadAxisLeftX), -20000);
  EXPECT_TRUE(sdl_.get_gamepad_button(*gp, kGamepadButtonDpadUp));
  EXPECT_TRUE(sdl_.rumble_gamepad(*gp, 100, 200, 50));
  EXPECT_EQ(pad->last_rumble_low(), 100);
  EXPECT_EQ(pad->last_rumble_high(), 200);
  sdl_.close_gamepad(*gp);
  sdl_.close_joystick(*joy);
}

TEST_F(SdlPads, VirtualWheelIsARawJoystick) {
  auto wheel = VirtualPad::attach(vpad::virtual_wheel());
  ASSERT_TRUE(wheel);
  const auto joy = sdl_.open_joystick(wheel->instance_id());
  ASSERT_TRUE(joy);
  EXPECT_EQ(sdl_.get_joystick_type(*joy), kJoystickTypeWheel);
  EXPECT_EQ(sdl_.get_num_joystick_axes(*joy), 10);
  EXPECT_EQ(sdl_.get_num_joystick_hats(*joy), 2);
  EXPECT_EQ(sdl_.get_num_joystick_buttons(*joy), 40);
  EXPECT_FALSE(sdl_.joystick_cap_rumble(*joy));
  EXPECT_FALSE(sdl_.rumble_joystick(*joy, 1, 1, 10));
  ASSERT_TRUE(wheel->set_hat(1, kHatUp | kHatRight));
  ASSERT_TRUE(wheel->set_axis(9, -1234));
  ASSERT_TRUE(wheel->set_button(39, true));
  sdl_.pump_events();
  EXPECT_EQ(sdl_.get_joystick_hat(*joy, 1), kHatUp | kHatRight);
  EXPECT_EQ(sdl_.get_joystick_axis(*joy, 9), -1234);
  EXPECT_TRUE(sdl_.get_joystick_button(*joy, 39));
  sdl_.close_joystick(*joy);
}

TEST_F(SdlPads, EventsCarryInstanceIdsAndLeaveOtherEventsQueued) {
  ASSERT_TRUE(vpad::push_user_event());
  auto pad = VirtualPad::attach(vpad::virtual_gamepad());
  ASSERT_TRUE(pad);
  sdl_.pump_events();
  PadEvent e;
  bool added = false;
  while (sdl_.poll_event(e)) {
    EXPECT_GE(e.type, kEventPadFirst);
    EXPECT_LE(e.type, kEventPadLast);
    if (e.type == kEventJoystickAdded && e.which == pad->instance_id()) added = true;
  }
  EXPECT_TRUE(added);
  EXPECT_EQ(vpad::queued_user_events(), 1);

  const JoystickId id = pad->instance_id();
  pad->detach();
  sdl_.pump_events();
  bool removed = false;
  while (sdl_.poll_event(e)) removed = removed || (e.type == kEventJoystickRemoved && e.which == id);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(sdl_.open_joystick(id));
  EXPECT_FALSE(sdl_.get_error().empty());
}

TEST_F(SdlPads, VersionIsTheLinkedLibrarys) {
  const int v = sdl_.get_version();
  EXPECT_EQ(fmt::format("{}.{}.{}", v / 1000000, v / 1000 % 1000, v % 1000),
            vpad::linked_version_text());
}

}  // namespace
