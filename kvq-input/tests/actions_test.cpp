/*
 * Checks how bindings and held keys become input strengths and driving controls. The tests fill an
 * ActionInput by hand: pad snapshots hold raw readings, binding_map assigns inputs to action
 * codes, and key events go through handle_key_event where held actions matter. Strengths run from
 * 0 to 255, and the driving functions scale them to levels of at most 1.
 */
#include "kvq_input/actions.hpp"

#include <climits>

#include <gtest/gtest.h>

#include "kvq_input/keys.hpp"

namespace {

using namespace kvq_input::actions;
using namespace kvq_input::bindings;
using kvq_input::gamepad::state::PadSnapshot;
using kvq_platform::keys::KeyCode;

// One snapshot makes device 0 exist. Tests that need an axis at rest set it to 32768 themselves.
ActionInput with_pad() {
  ActionInput in;
  in.pad_snapshots.resize(1);
  return in;
}

// The expected values follow from the distance to the centre in units of 256. Raw 16384 is 64
// units off, and 64 x 255 / 127 gives 128 after rounding down. With the pair 20, 100, raw 48128 is
// 60 units off and gives (60 - 20) x 255 / 80 = 127.
TEST(BindingValue, Axis) {
  const struct {
    std::int32_t direction;
    CalibrationPair pair;
    std::int32_t raw;
    int value;
  } cases[] = {
      {+1, {}, 32768, 0},          {+1, {}, 32768 + 32512, 255}, {+1, {}, 65535, 255},
      {-1, {}, 16384, 128},        {-1, {}, 256, 255},           {-1, {}, 32768, 0},
      {+1, {20, 100}, 37888, 0},   {+1, {20, 100}, 58368, 255},  {+1, {20, 100}, 48128, 127},
      // Calibration pairs from a profile at the ends of the range stay in 0..255.
      {+1, {INT32_MIN, INT32_MAX}, 0, 0},       {+1, {INT32_MIN, INT32_MAX}, 65535, 255},
      {-1, {INT32_MIN, INT32_MAX}, 30000, 127}, {-1, {INT32_MAX, INT32_MIN}, 30000, 117},
      {+1, {INT32_MAX, INT32_MAX}, 65535, 254},   {-1, {INT32_MIN, INT32_MIN}, 100, 255},
      {+1, {INT32_MAX, INT32_MIN}, 40000, 127},   {+1, {0, 0}, 32768, 0},
  };
  for (const auto& c : cases) {
    ActionInput in = with_pad();
    // Axis 3 and calibration pair 3 belong together; a mix-up with another axis would miss both
    // values.
    in.pad_snapshots[0].axes[3] = c.raw;
    in.calibration.pairs[3] = c.pair;
    const int v = binding_value(in, axis_binding(0, 3, c.direction));
    EXPECT_EQ(v, c.value) << c.direction << " " << c.pair.start << "," << c.pair.full << " @"
                          << c.raw;
  }
  // Every pair gives 0..255 over the whole raw range.
  const std::int32_t ends[] = {INT32_MIN, -129, -128, 0, 127, 128, 255, INT32_MAX};
  // Start and full values are crossed, so equal and reversed pairs are covered, where a plain
  // division or subtraction could fail.
  for (auto s : ends) {
    for (auto f : ends) {
      for (std::int32_t raw : {0, 1, 32768, 65535}) {
        // Directions beyond -1 and +1 are included because a binding stores any 32-bit value.
        for (std::int32_t d : {-1, 1, INT32_MIN, INT32_MAX}) {
          ActionInput in = with_pad();
          in.pad_snapshots[0].axes[0] = raw;
          in.calibration.pairs[0] = {s, f};
          const int v = binding_value(in, axis_binding(0, 0, d));
          EXPECT_GE(v, 0);
          EXPECT_LE(v, 255);
        }
      }
    }
  }
}

// Covers the kinds of binding that are either off or fully on.
TEST(BindingValue, HatButtonKeyAndDevice) {
  ActionInput in = with_pad();
  const struct {
    std::int32_t angle;
    int value;
  } right[] = {{4500, 255}, {9000, 255}, {13500, 255}, {0, 0}, {18000, 0}, {-1, 0}};
  // Direction 2 is right, counted in steps of 45 degrees, and the two diagonals beside it count as
  // well.
  for (const auto& c : right) {
    in.pad_snapshots[0].hats[0] = c.angle;
    EXPECT_EQ(binding_value(in, hat_binding(0, 0, 2)), c.value) << c.angle;
  }
  // Up-left lies next to direction 0 across the wrap from 360 to 0 degrees, so plain subtraction
  // of angles would miss it.
  in.pad_snapshots[0].hats[0] = 31500;
  EXPECT_EQ(binding_value(in, hat_binding(0, 0, 0)), 255);
  // Index 33 reads the second hat only.
  in.pad_snapshots[0].hats = {0, -1, -1, -1};
  EXPECT_EQ(binding_value(in, hat_binding(0, 1, 0)), 0);
  in.pad_snapshots[0].hats = {-1, 0, -1, -1};
  EXPECT_EQ(binding_value(in, hat_binding(0, 1, 0)), 255);
  // A hat index outside 32..35 reads as centred.
  Binding far = hat_binding(0, 0, 0);
  far.index = 40;
  in.pad_snapshots[0].hats = {0, 0, 0, 0};
  EXPECT_EQ(binding_value(in, far), 0);
  far.index = 3;
  EXPECT_EQ(binding_value(in, far), 0);

  // 37 AND 31 is 5, so the first check below finds this button.
  in.pad_snapshots[0].buttons[5] = 1;
  EXPECT_EQ(binding_value(in, button_binding(0, 37)), 255);  // index AND 31
  EXPECT_EQ(binding_value(in, button_binding(1, 5)), 0);     // no such device

  in.held_scancodes.set(25);
  EXPECT_EQ(binding_value(in, key_binding(25)), 255);
  EXPECT_EQ(binding_value(in, key_binding(25, kModAlt)), 0);
  // Scancode 56 is Alt. Holding it turns the plain binding off and the Alt binding on.
  in.held_scancodes.set(56);
  EXPECT_EQ(binding_value(in, key_binding(25)), 0);  // modifiers must match exactly
  EXPECT_EQ(binding_value(in, key_binding(25, kModAlt)), 255);
  EXPECT_EQ(binding_value(in, *fixed_binding(499)), 0);  // menu key
}

// Pause must answer to Esc even while its binding names a pad button, and to that button as well.
TEST(ActionValue, PauseAndMasks) {
  ActionInput in = with_pad();
  in.binding_map[502] = button_binding(0, 11);
  in.held_scancodes.set(1);  // Esc
  EXPECT_EQ(action_value(in, action::I_PAUSE), 255);
  // Esc is let go first, so that the remaining checks rest on the button alone.
  in.held_scancodes.reset();
  in.pad_snapshots[0].buttons[11] = 1;
  EXPECT_EQ(action_value(in, action::I_PAUSE), 255);
  EXPECT_TRUE(action_key_held(in, action::I_PAUSE));
  EXPECT_EQ(pad_action_mask(in), std::uint64_t{1} << action::I_PAUSE);
}

// Codes 336 and 337 steer left and right, 338 is gas and 339 is brake. Each block starts from a
// fresh input, so no held key carries over.
TEST(DrivingControls, Cases) {
  {  // Left on a resting pad axis, right key held: full right.
    ActionInput in = with_pad();
    in.pad_snapshots[0].axes[0] = 32768;
    in.binding_map[336] = axis_binding(0, 0, -1);
    in.binding_map[337] = key_binding(77);
    // The event sets both the held scancode and the held action bits, as in play.
    kvq_input::keys::handle_key_event(in, KeyCode::ArrowRight, kvq_input::keys::KeyState::Pressed);
    EXPECT_EQ(steering_value(in), 1.0f);
    EXPECT_TRUE(digital_controls(in).steering);  // C1_RIGHT has no axis binding
  }
  {  // Pad steering and pedals.
    ActionInput in = with_pad();
    in.binding_map[336] = axis_binding(0, 0, -1);
    in.binding_map[337] = axis_binding(0, 0, +1);
    in.binding_map[338] = axis_binding(0, 5, +1);
    in.binding_map[339] = button_binding(0, 1);
    in.pad_snapshots[0].axes[0] = 0;  // full left
    in.pad_snapshots[0].axes[5] = 65535;
    EXPECT_EQ(steering_value(in), -1.0f);
    EXPECT_EQ(gas_level(in), 1.0f);
    // Strength 128 becomes 128 / 4 = 32 in whole numbers, doubled to 64 and divided by 126. Full
    // strength gives 63 x 2 / 126, exactly 1.
    in.pad_snapshots[0].axes[5] = 32768 + 16384;  // strength 128
    EXPECT_EQ(gas_level(in), 64.0f / 126.0f);
    EXPECT_EQ(brake_level(in), 0.0f);
    in.pad_snapshots[0].buttons[1] = 1;
    EXPECT_EQ(brake_level(in), 1.0f);
    // Only the brake is on a button here, so only the last flag is set; steering and gas read
    // axes.
    EXPECT_EQ(digital_controls(in), (DigitalControls{false, false, true}));
    in.pad_snapshots[0].axes[0] = 32768;
    EXPECT_EQ(steering_value(in), 0.0f);
  }
  {  // Keyboard only.
    // No pad snapshot exists, so the controls must work from the keyboard alone.
    ActionInput in;
    EXPECT_EQ(steering_value(in), 0.0f);
    kvq_input::keys::handle_key_event(in, KeyCode::ArrowLeft, kvq_input::keys::KeyState::Pressed);
    kvq_input::keys::handle_key_event(in, KeyCode::ArrowUp, kvq_input::keys::KeyState::Pressed);
    EXPECT_EQ(steering_value(in), -1.0f);
    EXPECT_EQ(gas_level(in), 1.0f);
    EXPECT_EQ(digital_controls(in), (DigitalControls{true, true, true}));
  }
  {  // Steering on buttons is digital.
    ActionInput in = with_pad();
    in.binding_map[336] = button_binding(0, 13);
    in.binding_map[337] = button_binding(0, 14);
    // Only the right button is down, so the left side adds nothing to the result.
    in.pad_snapshots[0].buttons[14] = 1;
    EXPECT_EQ(steering_value(in), 1.0f);  // (255 / 4) x 2 / 126
    EXPECT_TRUE(digital_controls(in).steering);
  }
}

}  // namespace
