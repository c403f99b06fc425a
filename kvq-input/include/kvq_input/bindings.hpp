#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_input/gamepad.hpp"
#include "kvq_input/gamepad/state.hpp"
#include "kvq_platform/keys.hpp"

// The title's 39 actions, the record that binds one to an input, the fixed
// and factory bindings and the rebinding rules.
namespace kvq_input::bindings {

struct InputAction {
  std::string_view name;
  std::uint16_t code;  // the key of the binding map
  // The key that triggers the action when it has no key binding of its own.
  kvq_platform::keys::KeyCode fixed_key;
};

inline constexpr std::size_t kActionCount = 39;
extern const std::array<InputAction, kActionCount> kInputActions;

// Action indices: the action's bit in the action masks.
namespace action {
inline constexpr std::uint8_t C1_LEFT = 0, C1_RIGHT = 1, C1_GAS = 2, C1_BRAKE = 3,
                              C1_HANDBRAKE = 4, C1_SHIFTUP = 5, C1_SHIFTDOWN = 6,
                              I_CYCLECAMERA = 7, I_LOOKBEHIND = 8, I_PAUSE = 9, C1_RESET = 10,
                              C1_HORN = 11, C1_ABORT = 12, C1_AIDRIVE = 13, C1_SIGNALLEFT = 14,
                              C1_SIGNALRIGHT = 15, C1_SIREN = 16, C1_LIGHTSON = 17,
                              I_LOOKLEFT = 18, I_LOOKRIGHT = 19, I_LOOKFORWARD = 20,
                              I_TOGGLEPAUSEMENU = 21, I_ROTCAMCCLOCK = 22, I_ROTCAMSTOP = 23,
                              I_ROTCAMCLOCK = 24, I_TOGGLEHUD = 25, I_TOGGLEREARVIEW = 26,
                              I_TOGGLEMAP = 27, I_HUDTRANSPARENCY = 28, I_MUSIC = 29, I_SFX = 30,
                              I_CYCLEHUD = 31, I_CYCLEMAP = 32, I_VIEWDISTANCE = 33,
                              I_HORIZON = 34, I_ZOOMINMAP = 35, I_ZOOMOUTMAP = 36,
                              I_SCREENSHOT = 37, C1_SWITCHMUSIC = 38;
}  // namespace action

enum class BindingKind : std::uint32_t { Unbound = 0, Axis = 1, Button = 2, Key = 3, MenuKey = 4, Hat = 5 };

// Modifier flags of a key binding's index (its low byte is the scancode).
inline constexpr std::uint32_t kModShift = 1u << 16;
inline constexpr std::uint32_t kModCtrl = 1u << 17;
inline constexpr std::uint32_t kModAlt = 1u << 18;
inline constexpr std::uint32_t kModMask = kModShift | kModCtrl | kModAlt;
// A hat binding's index is 32 + the hat number.
inline constexpr std::uint32_t kHatIndexBase = 32;

struct Binding {
  BindingKind kind = BindingKind::Unbound;
  std::uint32_t device = 0;  // position in the pad list; 0 for the keyboard
  std::uint32_t index = 0;   // axis, button, scancode + modifiers, menu key or 32 + hat
  std::int32_t direction = 0;      // axis: -1 or +1
  std::uint32_t hat_direction = 0; // 0..7, 45 degrees clockwise from up
  std::uint32_t character = 0;     // key: scancode_to_char of the scancode
  friend bool operator==(const Binding&, const Binding&) = default;

  bool is_pad() const {
    return kind == BindingKind::Axis || kind == BindingKind::Button || kind == BindingKind::Hat;
  }
};

// Whether the two bindings name the same input.
bool same_input(const Binding& a, const Binding& b);

Binding key_binding(std::uint8_t scancode, std::uint32_t modifiers = 0);
Binding axis_binding(std::uint32_t device, std::uint32_t axis, std::int32_t direction);
Binding button_binding(std::uint32_t device, std::uint32_t button);
Binding hat_binding(std::uint32_t device, std::uint32_t hat, std::uint32_t hat_direction);

// One (start, full) pair per snapshot axis, in 1/128 of the half range.
struct CalibrationPair {
  std::int32_t start = 0;
  std::int32_t full = 127;
  friend bool operator==(const CalibrationPair&, const CalibrationPair&) = default;
};
struct AxisCalibration {
  std::array<CalibrationPair, 8> pairs{};
};

// The key and binding side of the application's input state.
struct ActionInput {
  // An input belongs to one action only among these codes (all entries when empty).
  std::vector<std::uint16_t> exclusive_codes;
  std::unordered_map<std::uint16_t, Binding> binding_map;
  std::vector<gamepad::state::PadSnapshot> pad_snapshots;  // replaced by every poll
  std::vector<gamepad::NavCode> nav_presses;  // consumed by the front end
  std::vector<gamepad::NavCode> nav_repeats;
  std::bitset<256> held_scancodes;
  std::uint64_t held_actions = 0;
  std::uint64_t pressed_actions = 0;  // read and cleared by the application
  AxisCalibration calibration;
};

// The binding that always holds for these codes (a few menu codes included).
std::optional<Binding> fixed_binding(std::uint16_t code);
std::optional<Binding> binding_for_code(const ActionInput& input, std::uint16_t code);
// The fixed binding of the action's code, else its map entry.
std::optional<Binding> action_binding(const ActionInput& input, std::size_t action);
// The action's index by code, if it is one of the 39.
std::optional<std::size_t> action_by_code(std::uint16_t code);

void rebind_action(ActionInput& input, std::uint16_t code, const Binding& binding);
void release_input_elsewhere(ActionInput& input, const Binding& binding);

// The first input that changed between the capture's start and now.
std::optional<Binding> capture_binding(std::span<const gamepad::state::PadSnapshot> baseline,
                                       std::span<const gamepad::state::PadSnapshot> current);
inline constexpr std::int32_t kCaptureThresholdGamepad = 20480;
inline constexpr std::int32_t kCaptureThresholdJoystick = 5000;

enum class KeyboardLayout : std::uint8_t { Qwerty = 0, Azerty = 1, Qwertz = 2 };

struct PadCapabilities {
  std::uint32_t button_mask = 0;
  std::uint8_t axis_mask = 0;
};

// The nineteen binding rows: Accel, Brake, HandBrake, SteerLeft, SteerRight,
// Horn, ShiftUp, ShiftDown, LookBehind, Lights, ResetCar, CameraView, Pause,
// LeftTurnSignal, RightTurnSignal, Hazards, LookLeft, LookRight, LookForward.
inline constexpr std::size_t kRowCount = 19;
using BindingRows = std::array<Binding, kRowCount>;
extern const std::array<std::uint8_t, kRowCount> kRowActions;  // action index per row

// The keyboard rows without capabilities; with them, a raw joystick's rows.
BindingRows default_pad_bindings(std::uint32_t device,
                                 std::optional<PadCapabilities> capabilities,
                                 KeyboardLayout layout);
BindingRows default_gamepad_bindings(std::uint32_t device, KeyboardLayout layout);

// "key, <key name>" in any ASCII case.
std::optional<Binding> parse_key_binding(std::string_view text);

}  // namespace kvq_input::bindings
