// The pad layer on SDL2's real path, headless, with virtual joysticks.
#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_platform/pads/virtual.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

namespace pads = kvq_platform::pads;
using namespace kvq_input::gamepad;
using kvq_input::bindings::ActionInput;
using pads::vpad::VirtualPad;

// Members are destroyed in reverse order, so session_ has to stay first: it starts before the back
// end and outlives it.
class SdlGamepad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    // Events queued by an earlier test would otherwise reach this test's first poll.
    pads::vpad::flush_pad_events();
  }
  pads::vpad::SdlJoystickSession session_;
  pads::SdlPadBackend sdl_;
  ActionInput actions_;
};

TEST_F(SdlGamepad, StartsWithAGamepadAndAWheel) {
  // Both devices are attached before the layer opens, so they are found at the start and not as
  // hot-plug events.
  auto pad = VirtualPad::attach(pads::vpad::virtual_gamepad());
  auto wheel = VirtualPad::attach(pads::vpad::virtual_wheel());
  ASSERT_TRUE(pad && wheel);
  kvq_testkit::LogCapture log;
  InputState input = open_gamepads(sdl_);
  ASSERT_TRUE(input.pad_layer);
  EXPECT_EQ(log.count({"SDL joystick layer started",
                       "sdl=\"" + pads::vpad::linked_version_text() + "\"", "joysticks=2"}),
            1u);
  EXPECT_EQ(log.count({"joystick connected", "axes=10", "hats=2", "buttons=40",
                       "mapped_pad=false", "wheel=true"}),
            1u);
  EXPECT_EQ(log.count({"joystick connected", "axes=6", "mapped_pad=true"}), 1u);

  // A button and the left stick give navigation codes; the snapshot follows.
  ASSERT_TRUE(pad->set_button(pads::kGamepadButtonSouth, true));
  ASSERT_TRUE(pad->set_axis(pads::kGamepadAxisLeftX, 32767));
  // Axis 9 lies beyond the eight axes a snapshot holds, while button 31 is the last that fits its
  // 32-bit mask.
  ASSERT_TRUE(wheel->set_axis(9, 1000));
  ASSERT_TRUE(wheel->set_button(31, true));
  ASSERT_TRUE(wheel->set_hat(0, pads::kHatRight));
  poll_gamepads(input, actions_);
  EXPECT_NE(std::find(actions_.nav_presses.begin(), actions_.nav_presses.end(), NavCode::A),
            actions_.nav_presses.end());
  EXPECT_NE(std::find(actions_.nav_presses.begin(), actions_.nav_presses.end(), NavCode::Right),
            actions_.nav_presses.end());
  EXPECT_EQ(input.active_pad, pad->instance_id());
  ASSERT_EQ(actions_.pad_snapshots.size(), 2u);
  const auto& p = actions_.pad_snapshots[0];
  const auto& w = actions_.pad_snapshots[1];
  EXPECT_EQ(p.mapped, 1);
  EXPECT_EQ(p.buttons[0], 1);
  // Snapshot axes are shifted to start at zero: 32767 + 32768 = 65535.
  EXPECT_EQ(p.axes[0], 65535);
  EXPECT_EQ(w.mapped, 0);
  EXPECT_EQ(w.axis_mask, 0xFF);
  EXPECT_EQ(w.button_mask, 0xFFFFFFFFu);
  EXPECT_EQ(w.buttons[31], 1);
  // Hats are in hundredths of a degree clockwise from up, so right is 9000; a centred hat reads
  // -1.
  EXPECT_EQ(w.hats[0], 9000);
  EXPECT_EQ(w.hats[1], -1);
}

TEST_F(SdlGamepad, HotPlugAndTheWindowsEvents) {
  InputState input = open_gamepads(sdl_);
  ASSERT_TRUE(input.pad_layer);
  poll_gamepads(input, actions_);
  // Cleared so that a true value further down can only come from the pad attached next.
  input.device_added = false;

  // Queued ahead of the pad's own events, so the poll has to reach those without consuming this
  // one.
  ASSERT_TRUE(pads::vpad::push_user_event());
  auto pad = VirtualPad::attach(pads::vpad::virtual_gamepad("Late Pad"));
  ASSERT_TRUE(pad);
  poll_gamepads(input, actions_);
  EXPECT_TRUE(input.device_added);
  EXPECT_TRUE(input.ff_device_attached);  // the virtual pad rumbles
  ASSERT_EQ(input.pad_layer->devices.size(), 1u);
  EXPECT_EQ(input.pad_layer->devices[0].name, "Late Pad");
  EXPECT_EQ(pads::vpad::queued_user_events(), 1);  // left for the window loop

  // The press makes the pad the active one, which gives the detach below something to reset.
  ASSERT_TRUE(pad->set_button(pads::kGamepadButtonStart, true));
  poll_gamepads(input, actions_);
  EXPECT_EQ(input.active_pad, pad->instance_id());

  kvq_testkit::LogCapture log;
  pad->detach();
  // One poll after the detach has to drop the device everywhere: the device list, the active pad
  // and the snapshots.
  poll_gamepads(input, actions_);
  EXPECT_EQ(log.count({"joystick disconnected", "name=\"Late Pad\""}), 1u);
  EXPECT_EQ(input.active_pad, std::nullopt);
  EXPECT_TRUE(input.pad_layer->devices.empty());
  EXPECT_TRUE(actions_.pad_snapshots.empty());
}

}  // namespace
