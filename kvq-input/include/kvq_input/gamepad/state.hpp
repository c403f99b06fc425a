#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_platform/pads.hpp"

// What the attached pads are doing: the normalised state of a mapped gamepad
// for the menus and photo mode, and every device's snapshot in the title's
// joystick layout for the bindings.
namespace kvq_input::gamepad {
struct PadDevice;
struct InputState;
enum class LabelStyle : std::uint8_t;
}  // namespace kvq_input::gamepad

namespace kvq_input::gamepad::state {

// One mapped gamepad's reading: the pad cross, SDL's six axes, and fifteen
// buttons in the title's order (0 A/Cross, 1 B/Circle, 2 Y/Triangle,
// 3 X/Square, 6 left and 7 right shoulder, 10 BACK, 11 START, 12 GUIDE,
// 13 left and 14 right stick; 4, 5, 8 and 9 always 0).
struct RawGamepad {
  bool up = false, right = false, down = false, left = false;
  std::array<std::int16_t, 6> axes{};
  std::array<std::uint8_t, 15> buttons{};
};

// Sticks -1..1 with Y positive upwards, triggers 0..1, buttons 0 or 1.
struct PadState {
  float left_x = 0, left_y = 0, right_x = 0, right_y = 0, left_trigger = 0, right_trigger = 0;
  std::uint8_t a = 0, b = 0, x = 0, y = 0, left_shoulder = 0, right_shoulder = 0;
  std::uint8_t pad_up = 0, pad_down = 0, pad_left = 0, pad_right = 0, left_stick = 0, start = 0;
  friend bool operator==(const PadState&, const PadState&) = default;
};

inline constexpr std::int32_t kAxisAbsent = 32767;
inline constexpr std::int32_t kHatCentred = -1;
inline constexpr std::uint32_t kGamepadButtonMask = 0x7CCF;

// The title's joystick layout: axes are the device's value + 32768, hats are
// hundredths of a degree clockwise from up.
struct PadSnapshot {
  std::array<std::uint8_t, 32> buttons{};
  std::uint32_t button_mask = 0;
  std::array<std::int32_t, 8> axes{kAxisAbsent, kAxisAbsent, kAxisAbsent, kAxisAbsent,
                                   kAxisAbsent, kAxisAbsent, kAxisAbsent, kAxisAbsent};
  std::array<std::int32_t, 4> hats{kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  std::uint8_t mapped = 0;
  std::uint8_t axis_mask = 0;
  friend bool operator==(const PadSnapshot&, const PadSnapshot&) = default;
};

struct PadNameEntry {
  std::string name;
  bool connected = true;
};

struct PadAxesEntry {
  std::array<std::int32_t, 8> axes{};  // clamped to 0..65535
  std::uint8_t axis_mask = 0;
};

// An SDL axis value as -1..1, before any dead zone.
float axis_unit(std::int16_t value);

// SDL's hat bits (up 1, right 2, down 4, left 8) as a hat angle; -1 for
// centred and contradictory values.
std::int32_t pov_from_hat_bits(std::uint8_t bits);

std::optional<RawGamepad> read_gamepad_raw(kvq_platform::pads::PadBackend& backend,
                                           const PadDevice& device);
PadState pad_state_from_raw(const RawGamepad& raw);
// The first mapped device's state (not the active pad's).
std::optional<PadState> read_pad_state(const InputState& input);

PadSnapshot gamepad_snapshot(const RawGamepad& raw);
PadSnapshot joystick_snapshot(kvq_platform::pads::PadBackend& backend,
                              kvq_platform::pads::JoystickHandle joystick);
PadSnapshot pad_snapshot(kvq_platform::pads::PadBackend& backend, const PadDevice& device);
std::vector<PadSnapshot> pad_snapshots(const InputState& input);

std::vector<PadNameEntry> pad_name_list(std::span<const PadDevice> devices);
std::vector<PadNameEntry> pad_names(const InputState& input);
std::vector<PadAxesEntry> pad_axes_list(kvq_platform::pads::PadBackend& backend,
                                        std::span<const PadDevice> devices);

// The pad-kind switch: "xbox", "ps" or "playstation", "switch" or "nintendo",
// white space and ASCII case ignored.
std::optional<LabelStyle> pad_kind_from_text(std::string_view text);
// The family of the attached pads' glyphs: the pad that last gave input when
// it has a gamepad mapping, else the first mapped pad in attach order; none
// without a mapped pad.
std::optional<LabelStyle> attached_pad_family(const InputState& input);

}  // namespace kvq_input::gamepad::state
