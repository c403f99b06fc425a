/*
 * Checks how raw pad readings become the two forms handed on: a PadState with scaled sticks and
 * triggers, and a PadSnapshot with shifted integer axes, masks and hat angles. Some cases fill a
 * RawGamepad by hand; another reads an unmapped wheel and a mapped pad through the fake back end.
 * The parsing of pad kind names is tested at the end.
 */
#include "kvq_input/gamepad/state.hpp"

#include <gtest/gtest.h>

#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/pads.hpp"

namespace {

namespace pads = kvq_platform::pads;
using namespace kvq_input::gamepad;
using namespace kvq_input::gamepad::state;

// The dead zone is 15 % and the rest is stretched to the full range: 18842 is 57.5 % of 32767, and
// (0.575 - 0.15) / 0.85 = 0.5.
TEST(PadState, SticksTriggersAndButtons) {
  const struct {
    std::int16_t value;
    float stick;
  } sticks[] = {{0, 0.0f}, {4915, 0.0f} /* 15 % */, {32767, 1.0f}, {-32768, -1.0f},
                {18842, 0.5f} /* 57.5 % */};
  for (const auto& c : sticks) {
    RawGamepad raw;
    raw.axes[0] = c.value;
    EXPECT_NEAR(pad_state_from_raw(raw).left_x, c.stick, 1e-4f) << c.value;
  }
  RawGamepad raw;
  // The vertical axis changes sign: raw values are negative upwards, the state is positive
  // upwards.
  raw.axes[1] = -32768;  // pushed up
  raw.axes[4] = -1;
  raw.axes[5] = 32767;
  raw.buttons[0] = raw.buttons[3] = raw.buttons[11] = raw.buttons[13] = 1;
  raw.up = true;
  const PadState s = pad_state_from_raw(raw);
  EXPECT_GT(s.left_y, 0.99f);
  EXPECT_EQ(s.left_trigger, 0.0f);
  EXPECT_EQ(s.right_trigger, 1.0f);
  EXPECT_EQ(s.a, 1);
  EXPECT_EQ(s.x, 1);  // title button 3
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(s.start, 1);
  EXPECT_EQ(s.left_stick, 1);
  EXPECT_EQ(s.pad_up, 1);
}

TEST(PadSnapshot, GamepadLayout) {
  RawGamepad raw;
  raw.axes = {100, -200, 300, -400, -1, 32767};
  raw.buttons[2] = 1;
  raw.up = raw.down = true;  // contradictory
  const PadSnapshot s = gamepad_snapshot(raw);
  // Each used axis gains 32768, so 100 becomes 32868. The triggers go to places 2 and 5, with -1
  // first raised to 0; places 6 and 7 are unused and hold 32767.
  EXPECT_EQ(s.axes, (std::array<std::int32_t, 8>{32868, 32568, 32768, 33068, 32368, 65535, 32767,
                                                 32767}));
  // Bits 4, 5, 8, 9 and 15 are clear: the layout has gaps there.
  EXPECT_EQ(s.button_mask, 0x7CCFu);
  EXPECT_EQ(s.axis_mask, 0x3F);
  EXPECT_EQ(s.buttons[2], 1);
  EXPECT_EQ(s.hats[0], -1);
  EXPECT_EQ(s.mapped, 1);
}

TEST(PovFromHatBits, AllSixteen) {
  // Indexed by hat bits: 1 up, 2 right, 4 down, 8 left. Index 3, up and right, is 4500; opposite
  // directions together give -1.
  const std::int32_t expected[16] = {-1,    0,     9000, 4500, 18000, -1, 13500, -1,
                                     27000, 31500, -1,   -1,   22500, -1, -1,    -1};
  for (std::uint8_t b = 0; b < 16; ++b) EXPECT_EQ(pov_from_hat_bits(b), expected[b]) << int(b);
  EXPECT_EQ(pov_from_hat_bits(0xF1), 0);  // only the low four bits count
}

TEST(PadSnapshot, RawJoystickAndFirstMappedState) {
  kvq_testkit::FakePadBackend fake;
  kvq_testkit::FakePad joy;
  joy.id = 1;
  joy.type = pads::kJoystickTypeWheel;
  joy.is_gamepad = false;
  joy.axes = 10;
  joy.buttons = 40;
  joy.hats = 2;
  joy.joystick_axes.assign(10, 0);
  // Axis 7 and button 31 are the last that fit a snapshot; axis 9 and button 39 lie beyond it and
  // must do no harm.
  joy.joystick_axes[7] = -32768;
  joy.joystick_axes[9] = 5;
  joy.joystick_buttons.assign(40, 0);
  joy.joystick_buttons[31] = joy.joystick_buttons[39] = 1;
  joy.joystick_hats = {pads::kHatLeft | pads::kHatDown, 0};
  kvq_testkit::FakePad pad;
  pad.id = 2;
  pad.gamepad_axes[0] = 32767;
  fake.pads = {joy, pad};
  InputState input = open_gamepads(fake);
  const auto snaps = pad_snapshots(input);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(snaps[0].mapped, 0);
  EXPECT_EQ(snaps[0].axis_mask, 0xFF);
  EXPECT_EQ(snaps[0].button_mask, 0xFFFFFFFFu);
  EXPECT_EQ(snaps[0].axes[7], 0);
  EXPECT_EQ(snaps[0].buttons[31], 1);
  EXPECT_EQ(snaps[0].hats[0], 22500);
  EXPECT_EQ(snaps[0].hats[1], -1);
  EXPECT_EQ(snaps[0].hats[2], -1);
  EXPECT_EQ(snaps[1].mapped, 1);
  const auto state = read_pad_state(input);
  ASSERT_TRUE(state);
  // The wheel comes first but is unmapped, so the state is taken from the next device.
  EXPECT_EQ(state->left_x, 1.0f);  // the gamepad's, second in the list
  const auto names = pad_names(input);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].name, "Fake Pad");
  EXPECT_TRUE(names[1].connected);
  const auto axes = pad_axes_list(fake, input.pad_layer->devices);
  EXPECT_EQ(axes[0].axes[7], 0);
  EXPECT_EQ(axes[0].axis_mask, 0xFF);

  InputState none;  // without the pad layer
  EXPECT_FALSE(read_pad_state(none));
  EXPECT_TRUE(pad_snapshots(none).empty());
  EXPECT_TRUE(pad_names(none).empty());
}

// Case and outer blanks are ignored, but the whole word must match: "ps4" and the inner blank in
// "x box" give nothing.
TEST(PadKindFromText, Cases) {
  const struct {
    const char* text;
    std::optional<LabelStyle> kind;
  } cases[] = {
      {"xbox", LabelStyle::Xbox},         {"  PlayStation \t", LabelStyle::PlayStation},
      {"PS", LabelStyle::PlayStation},    {"Switch", LabelStyle::Nintendo},
      {"nintendo", LabelStyle::Nintendo}, {"ps4", std::nullopt},
      {"", std::nullopt},                 {"x box", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pad_kind_from_text(c.text), c.kind) << c.text;
}

}  // namespace
