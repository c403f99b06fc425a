/*
 * Works out what actions read at the moment of a call from the state in ActionInput: held
 * scancodes and actions, pad snapshots, axis calibration and the binding map. Nothing here changes
 * that state, so key events and the pad poll must have filled it first. binding_value turns one
 * binding into 0..255, and the action, pedal, steering and mask functions look up a binding and
 * build on it.
 */
#include "kvq_input/actions.hpp"

#include <algorithm>

namespace kvq_input::actions {
namespace {

using bindings::ActionInput;
using bindings::Binding;
using bindings::BindingKind;
namespace action = bindings::action;

std::uint32_t held_modifiers(const ActionInput& input) {
  std::uint32_t m = 0;
  if (input.held_scancodes.test(42) || input.held_scancodes.test(54)) m |= bindings::kModShift;
  if (input.held_scancodes.test(29)) m |= bindings::kModCtrl;
  if (input.held_scancodes.test(56)) m |= bindings::kModAlt;
  return m;
}

// Scales a raw axis (0..65535) to 0..255 between the calibrated start and full points. With start
// 10, full 100 and direction +1, lo is 35328 and hi 58368, so a raw 46848 gives 127. Direction -1
// mirrors the points to 30208 and 7168, and the result then grows as raw falls.
int axis_value(const ActionInput& input, const Binding& b, std::int32_t raw) {
  const auto& pair = input.calibration.pairs[b.index & 7];
  // Profile data may hold any direction; only its sign has a meaning, and
  // keeping it to -1..1 keeps the products below in range.
  const std::int64_t d = std::clamp<std::int64_t>(b.direction, -1, 1);
  const std::int64_t ds = d * pair.start;
  const std::int64_t df = d * pair.full;
  const std::int64_t lo = ds <= -128 ? 0 : (ds + 128) * 256;
  const std::int64_t hi = std::min<std::int64_t>(df + 128, 255) * 256;
  const std::int64_t r = raw;
  if (lo < hi) {
    if (r < lo) return 0;
    if (r > hi) return 255;
    return static_cast<int>((r - lo) * 255 / (hi - lo));
  }
  // Direction 0 puts both points at 32768 and ends here, before a division by zero.
  if (r > lo || lo == hi) return 0;
  if (r < hi) return 255;
  return static_cast<int>((lo - r) * 255 / (lo - hi));
}

int hat_value(const gamepad::state::PadSnapshot& snap, const Binding& b) {
  // An index outside 32..35 (profile or fe.txt data) reads as centred.
  if (b.index < bindings::kHatIndexBase || b.index >= bindings::kHatIndexBase + 4) return 0;
  const std::int32_t angle = snap.hats[b.index - bindings::kHatIndexBase];
  if (angle < 0) return 0;
  const std::int64_t target = (static_cast<std::int64_t>(b.hat_direction) * 4500) % 36000;
  std::int64_t diff = (angle - target) % 36000;
  if (diff < 0) diff += 36000;
  // The shorter way round the circle counts, and 45 degrees to either side still match: a hat at
  // 31500 (up-left) is 4500 from both up and left, so both bindings read 255.
  return std::min<std::int64_t>(diff, 36000 - diff) <= 4500 ? 255 : 0;
}

std::optional<Binding> map_entry(const ActionInput& input, std::uint16_t code) {
  return bindings::binding_for_code(input, code);
}

// The binding that decides pad holds: for I_PAUSE only its map entry.
std::optional<Binding> held_binding(const ActionInput& input, std::size_t i) {
  // action_binding would give the fixed Esc key here and hide a pad button stored under the same
  // code.
  if (i == action::I_PAUSE) return map_entry(input, bindings::kInputActions[i].code);
  return bindings::action_binding(input, i);
}

bool has_pad_entry(const ActionInput& input, std::uint16_t code) {
  const auto b = map_entry(input, code);
  return b && b->is_pad();
}

bool has_axis_entry(const ActionInput& input, std::uint16_t code) {
  const auto b = map_entry(input, code);
  return b && b->kind == BindingKind::Axis;
}

int entry_value(const ActionInput& input, std::uint16_t code) {
  const auto b = map_entry(input, code);
  return b ? binding_value(input, *b) : 0;
}

float pedal(const ActionInput& input, std::size_t i) {
  const std::uint16_t code = bindings::kInputActions[i].code;
  const bool key = key_action_held(input, i);
  if (has_pad_entry(input, code)) {
    if (key) return 1.0f;
    // The halved value is capped at 126, so readings from 252 up are full pedal; 128 gives 64/126,
    // about 0.51.
    return static_cast<float>(std::min(entry_value(input, code) >> 1, 126)) / 126.0f;
  }
  return key ? 1.0f : 0.0f;
}

}  // namespace

int binding_value(const ActionInput& input, const Binding& b) {
  switch (b.kind) {
    case BindingKind::Axis:
    case BindingKind::Button:
    case BindingKind::Hat: {
      if (b.device >= input.pad_snapshots.size()) return 0;
      const auto& snap = input.pad_snapshots[b.device];
      if (b.kind == BindingKind::Axis) return axis_value(input, b, snap.axes[b.index & 7]);
      if (b.kind == BindingKind::Button) return snap.buttons[b.index & 31] ? 255 : 0;
      return hat_value(snap, b);
    }
    case BindingKind::Key: {
      // The modifiers must match exactly: a key bound with Alt reads 0 while Shift is down too.
      const bool mods_match = (b.index & bindings::kModMask) == held_modifiers(input);
      return mods_match && input.held_scancodes.test(b.index & 0xFF) ? 255 : 0;
    }
    default: return 0;
  }
}

int action_value(const ActionInput& input, std::size_t i) {
  const auto b = bindings::action_binding(input, i);
  int v = b ? binding_value(input, *b) : 0;
  if (i == action::I_PAUSE) {
    // Esc and a pad binding of the pause row both pause.
    if (const auto pad = map_entry(input, bindings::kInputActions[i].code); pad && pad->is_pad()) {
      v = std::max(v, binding_value(input, *pad));
    }
  }
  return v;
}

bool key_action_held(const ActionInput& input, std::size_t i) {
  if (i >= bindings::kActionCount) return false;
  if (!(input.held_actions & (std::uint64_t{1} << i))) return false;
  const auto b = bindings::action_binding(input, i);
  // The mask has one bit per action and no modifiers, so a key binding compares them again here.
  // For an action bound to a pad the set bit is enough.
  if (b && b->kind == BindingKind::Key) {
    return (b->index & bindings::kModMask) == held_modifiers(input);
  }
  return true;
}

bool action_key_held(const ActionInput& input, std::size_t i) {
  if (i >= bindings::kActionCount) return false;
  const auto b = held_binding(input, i);
  // Pad controls count as held from 65 of 255, about a quarter of the travel; buttons and hats
  // read 0 or 255.
  if (b && b->is_pad() && action_value(input, i) >= 65) return true;
  return key_action_held(input, i);
}

std::uint64_t pad_action_mask(const ActionInput& input) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < bindings::kActionCount; ++i) {
    const auto b = held_binding(input, i);
    // Without a pad entry I_PAUSE is left out even while Esc is down. With one, action_value also
    // counts Esc, so either can set the bit.
    if (!b || !b->is_pad()) continue;
    // Outside I_PAUSE the binding is the action's own, so its value is the action's.
    const int v = i == action::I_PAUSE ? action_value(input, i) : binding_value(input, *b);
    if (v > kHeldAbove) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

float steering_value(const ActionInput& input) {
  const std::uint16_t left_code = bindings::kInputActions[action::C1_LEFT].code;
  const std::uint16_t right_code = bindings::kInputActions[action::C1_RIGHT].code;
  const bool left_key = key_action_held(input, action::C1_LEFT);
  const bool right_key = key_action_held(input, action::C1_RIGHT);
  if (has_pad_entry(input, left_code) || has_pad_entry(input, right_code)) {
    const int right = right_key ? 255 : entry_value(input, right_code);
    const int left = left_key ? 255 : entry_value(input, left_code);
    // The division truncates towards zero, so a difference of up to 3 reads as centred, and both
    // ends are exact: 255 / 4 is 63, doubled 126, which gives 1.0.
    return static_cast<float>(((right - left) / 4) * 2) / 126.0f;
  }
  return static_cast<float>(static_cast<int>(right_key) - static_cast<int>(left_key));
}

float gas_level(const ActionInput& input) { return pedal(input, action::C1_GAS); }
float brake_level(const ActionInput& input) { return pedal(input, action::C1_BRAKE); }

// A flag is false only while the control has an axis entry and none of its keys is held; a pad
// button counts as digital. For steering the entry of C1_RIGHT alone decides.
DigitalControls digital_controls(const ActionInput& input) {
  const auto code = [](std::size_t i) { return bindings::kInputActions[i].code; };
  DigitalControls d;
  d.steering = !(has_axis_entry(input, code(action::C1_RIGHT)) &&
                 !key_action_held(input, action::C1_LEFT) &&
                 !key_action_held(input, action::C1_RIGHT));
  d.throttle = !(has_axis_entry(input, code(action::C1_GAS)) &&
                 !key_action_held(input, action::C1_GAS));
  d.brake = !(has_axis_entry(input, code(action::C1_BRAKE)) &&
              !key_action_held(input, action::C1_BRAKE));
  return d;
}

std::uint32_t input_option_bytes(const ActionInput& input) {
  std::uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint16_t code = kOptionCodes[i];
    auto b = bindings::fixed_binding(code);
    if (!b) b = bindings::binding_for_code(input, code);
    const auto kind = b ? static_cast<std::uint32_t>(b->kind) : 0u;
    // No binding and a kind of value 0 both give 1. The first code fills the lowest byte, so three
    // missing bindings give 0x010101.
    const std::uint32_t byte = kind == 0 ? 1u : (kind & 0xFFu);
    out |= byte << (8 * i);
  }
  return out;
}

}  // namespace kvq_input::actions
