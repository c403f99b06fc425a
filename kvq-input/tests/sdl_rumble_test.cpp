// Rumble on SDL2's real path, headless, with virtual joysticks whose rumble
// callbacks record what reaches them. SDL2 has no virtual haptic device, so
// the wheel effects are tested on the fake backend only.
#include <gtest/gtest.h>

#include "kvq_input/bindings.hpp"
#include "kvq_input/ff.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_platform/pads/virtual.hpp"

namespace sdl_rumble_cases {

namespace pads = kvq_platform::pads;
namespace ff = kvq_input::ff;
using kvq_input::Instant;
using kvq_input::gamepad::InputState;
using pads::vpad::VirtualPad;

// As session_ is declared first, SDL's joystick layer is up before sdl_ is built and is shut down
// after it is gone.
class SdlRumble : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    pads::vpad::flush_pad_events();
  }
  // The callback reads now_ through this, so the returned state must not be used after the fixture
  // is gone. Devices have to be attached before the call to be found at the start.
  InputState start() {
    return kvq_input::gamepad::open_gamepads(sdl_, [this] { return now_; });
  }
  pads::vpad::SdlJoystickSession session_;
  pads::SdlPadBackend sdl_;
  Instant now_ = Instant{} + std::chrono::hours(1);
};

TEST_F(SdlRumble, AVirtualGamepadGetsTheLevelsAndTheStop) {
  auto pad = VirtualPad::attach(pads::vpad::virtual_gamepad("Rumble Pad"));
  ASSERT_TRUE(pad);
  InputState input = start();
  ASSERT_TRUE(input.pad_layer);
  EXPECT_EQ(ff::rumble_backend_text(input),
            "SDL rumble (strong / weak motor), device \"Rumble Pad\"");

  input.rumble.steady_strong = 0.5f;
  kvq_input::bindings::ActionInput actions;
  kvq_input::gamepad::poll_gamepads(input, actions);  // the poll sends the level
  EXPECT_EQ(pad->rumble_calls(), 1u);
  // The strong motor is SDL's low-frequency one; 0.5 * 65535 = 32767.5 is cut to 32767.
  EXPECT_EQ(pad->last_rumble_low(), 32767);
  EXPECT_EQ(pad->last_rumble_high(), 0);
  ASSERT_TRUE(input.rumble.last_call);

  input.rumble.steady_strong = 0.0f;
  // Called directly, without a poll. The stop goes out as a call with both levels zero, and
  // last_call is then empty because nothing is left running.
  ff::update_rumble(input.rumble, *input.pad_layer, now_, true);
  EXPECT_EQ(pad->rumble_calls(), 2u);
  EXPECT_EQ(pad->last_rumble_low(), 0);
  EXPECT_EQ(pad->last_rumble_high(), 0);
  EXPECT_FALSE(input.rumble.last_call);
}

TEST_F(SdlRumble, AnUnmappedJoystickRumblesThroughTheJoystickCall) {
  // The wheel that cannot rumble is attached first, so picking simply the first device would fail
  // this test.
  auto quiet = VirtualPad::attach(pads::vpad::virtual_wheel("Quiet Wheel"));
  pads::vpad::VirtualPadDesc desc = pads::vpad::virtual_wheel("Rumble Wheel");
  desc.rumble = true;
  auto wheel = VirtualPad::attach(desc);
  ASSERT_TRUE(quiet && wheel);
  InputState input = start();
  ASSERT_TRUE(input.pad_layer);
  EXPECT_EQ(ff::rumble_backend_text(input),
            "SDL rumble (strong / weak motor), device \"Rumble Wheel\"");
  // A pulse is sent at once, with no poll in between, and drives both motors at the same strength.
  ff::rumble_pulse(input, 1.0f, 300);
  EXPECT_EQ(wheel->rumble_calls(), 1u);
  EXPECT_EQ(wheel->last_rumble_low(), 65535);
  EXPECT_EQ(wheel->last_rumble_high(), 65535);
  EXPECT_EQ(quiet->rumble_calls(), 0u);
}

TEST_F(SdlRumble, NoRumblingDevice) {
  auto quiet = VirtualPad::attach(pads::vpad::virtual_wheel("Quiet Wheel"));
  ASSERT_TRUE(quiet);
  InputState input = start();
  EXPECT_EQ(ff::rumble_backend_text(input),
            "SDL rumble (strong / weak motor), no device that supports it");
  EXPECT_EQ(ff::haptic_backend_text(input), "SDL haptic effects, no device");
  input.rumble.steady_weak = 1.0f;
  ff::update_rumble(input.rumble, *input.pad_layer, now_, false);
  // With no device to take the level, a time for the next try is noted and last_call stays empty,
  // since nothing was sent.
  EXPECT_TRUE(input.rumble.retry_after);
  EXPECT_FALSE(input.rumble.last_call);
}

}  // namespace sdl_rumble_cases
