/*
 * Reads pads through the SDL backend and converts them into two forms: PadState, with sticks and
 * triggers as floats past a dead zone, and PadSnapshot, with integer axes centred on 32768. Mapped
 * pads pass through RawGamepad for both; a device not opened as a gamepad can only give a
 * snapshot, read from its joystick. The remaining helpers list names and axes and settle which
 * button label style applies. Without a pad layer the results are empty.
 */
#include "kvq_input/gamepad/state.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_formats/text.hpp"
#include "kvq_input/gamepad.hpp"

namespace kvq_input::gamepad::state {
namespace {

namespace pads = kvq_platform::pads;

// Indexed by SDL's hat bits: up 1, right 2, down 4, left 8.
constexpr std::int32_t kPov[16] = {-1,    0,  9000, 4500, 18000, -1, 13500, -1,
                                   27000, 31500, -1, -1, 22500, -1, -1,    -1};

// Cuts a dead zone of 0.15 and stretches the rest, so that output starts at 0 at its edge and
// still reaches 1. A raw 16384 is 0.5, which becomes 0.35 / 0.85, about 0.41.
float stick(std::int16_t value) {
  const float x = axis_unit(value);
  if (std::fabs(x) <= 0.15f) return 0.0f;
  return (x - std::copysign(0.15f, x)) / 0.85f;
}

// Negative readings count as released, so only the upper half of the axis range is used.
float trigger(std::int16_t value) {
  return std::min(static_cast<float>(std::max<std::int16_t>(value, 0)) / 32767.0f, 1.0f);
}

const PadDevice* first_mapped(const InputState& input) {
  if (!input.pad_layer) return nullptr;
  for (const auto& d : input.pad_layer->devices) {
    if (d.mapped()) return &d;
  }
  return nullptr;
}

}  // namespace

// The clamp is needed for -32768, which divided by 32767 falls just below -1.
float axis_unit(std::int16_t value) {
  return std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
}

// The mask keeps the index inside the table. Right plus down is 2 + 4 = 6 and gives 13500, in
// hundredths of a degree; opposite directions together give -1, the same as centred.
std::int32_t pov_from_hat_bits(std::uint8_t bits) { return kPov[bits & 0x0F]; }

// Gives nullopt for a device that was not opened as a gamepad, which is how pad_snapshot knows to
// read the joystick instead.
std::optional<RawGamepad> read_gamepad_raw(pads::PadBackend& sdl, const PadDevice& device) {
  if (!device.gamepad) return std::nullopt;
  const auto g = *device.gamepad;
  RawGamepad raw;
  for (int a = 0; a < 6; ++a) raw.axes[static_cast<std::size_t>(a)] = sdl.get_gamepad_axis(g, a);
  raw.up = sdl.get_gamepad_button(g, pads::kGamepadButtonDpadUp);
  raw.right = sdl.get_gamepad_button(g, pads::kGamepadButtonDpadRight);
  raw.down = sdl.get_gamepad_button(g, pads::kGamepadButtonDpadDown);
  raw.left = sdl.get_gamepad_button(g, pads::kGamepadButtonDpadLeft);
  // The first four places come from the device's own table, so their SDL buttons can differ from
  // pad to pad.
  const FaceButtons& f = device.face_buttons;
  // The title's fifteen buttons; -1 for the unused places.
  const int sources[15] = {f.a, f.b, f.y, f.x, -1, -1,
                           pads::kGamepadButtonLeftShoulder, pads::kGamepadButtonRightShoulder,
                           -1, -1, pads::kGamepadButtonBack, pads::kGamepadButtonStart,
                           pads::kGamepadButtonGuide, pads::kGamepadButtonLeftStick,
                           pads::kGamepadButtonRightStick};
  for (std::size_t i = 0; i < 15; ++i) {
    // The sign test comes first so that a place without a source is never passed to SDL.
    raw.buttons[i] = sources[i] >= 0 && sdl.get_gamepad_button(g, sources[i]) ? 1 : 0;
  }
  return raw;
}

// Sticks have their Y axes negated because SDL counts down as positive, while here up is positive.
PadState pad_state_from_raw(const RawGamepad& raw) {
  PadState s;
  s.left_x = stick(raw.axes[0]);
  s.left_y = -stick(raw.axes[1]);
  s.right_x = stick(raw.axes[2]);
  s.right_y = -stick(raw.axes[3]);
  s.left_trigger = trigger(raw.axes[4]);
  s.right_trigger = trigger(raw.axes[5]);
  s.a = raw.buttons[0];
  s.b = raw.buttons[1];
  // Raw places 2 and 3 hold Y and X in that order, as read_gamepad_raw fills them.
  s.x = raw.buttons[3];
  s.y = raw.buttons[2];
  s.left_shoulder = raw.buttons[6];
  s.right_shoulder = raw.buttons[7];
  s.pad_up = raw.up ? 1 : 0;
  s.pad_down = raw.down ? 1 : 0;
  s.pad_left = raw.left ? 1 : 0;
  s.pad_right = raw.right ? 1 : 0;
  s.left_stick = raw.buttons[13];
  s.start = raw.buttons[11];
  return s;
}

// Takes the first mapped device in list order and does not look at active_pad. If that device
// gives no reading, later ones are not tried.
std::optional<PadState> read_pad_state(const InputState& input) {
  const PadDevice* d = first_mapped(input);
  if (!d) return std::nullopt;
  const auto raw = read_gamepad_raw(input.pad_layer->backend(), *d);
  if (!raw) return std::nullopt;
  return pad_state_from_raw(*raw);
}

PadSnapshot gamepad_snapshot(const RawGamepad& raw) {
  PadSnapshot s;
  std::copy(raw.buttons.begin(), raw.buttons.end(), s.buttons.begin());
  s.button_mask = kGamepadButtonMask;
  // SDL's order is left X, left Y, right X, right Y, left and right trigger;
  // the title's puts each trigger after its side's stick.
  const std::int32_t a[6] = {raw.axes[0], raw.axes[1], raw.axes[2],
                             raw.axes[3], raw.axes[4], raw.axes[5]};
  s.axes[0] = a[0] + 32768;
  s.axes[1] = a[1] + 32768;
  // A trigger rests at 32768 and fills the upper half only: a full pull of 32767 gives 65535.
  // Clipping at 0 keeps a negative reading from looking like movement the other way.
  s.axes[2] = std::max(a[4], 0) + 32768;
  s.axes[3] = a[2] + 32768;
  s.axes[4] = a[3] + 32768;
  s.axes[5] = std::max(a[5], 0) + 32768;
  // Six bits for the six axes filled above.
  s.axis_mask = 0x3F;
  // The four buttons are packed into hat bits so that they go through the same angle table as a
  // real hat.
  const int bits = (raw.up ? pads::kHatUp : 0) | (raw.right ? pads::kHatRight : 0) |
                   (raw.down ? pads::kHatDown : 0) | (raw.left ? pads::kHatLeft : 0);
  s.hats[0] = pov_from_hat_bits(static_cast<std::uint8_t>(bits));
  s.mapped = 1;
  return s;
}

// Reads an unmapped device in its own numbering. Counts are held between 0 and the snapshot's
// room, so a failed query that returns a negative count reads as none, and inputs past 8 axes, 4
// hats or 32 buttons are dropped.
PadSnapshot joystick_snapshot(pads::PadBackend& sdl, pads::JoystickHandle joystick) {
  PadSnapshot s;
  const int axes = std::min(std::max(sdl.get_num_joystick_axes(joystick), 0), 8);
  const int hats = std::min(std::max(sdl.get_num_joystick_hats(joystick), 0), 4);
  const int buttons = std::min(std::max(sdl.get_num_joystick_buttons(joystick), 0), 32);
  for (int i = 0; i < axes; ++i) {
    s.axes[static_cast<std::size_t>(i)] = sdl.get_joystick_axis(joystick, i) + 32768;
    // The mask records which axes exist, since one that is absent keeps its default value in the
    // array.
    s.axis_mask = static_cast<std::uint8_t>(s.axis_mask | (1u << i));
  }
  for (int i = 0; i < hats; ++i) {
    s.hats[static_cast<std::size_t>(i)] = pov_from_hat_bits(sdl.get_joystick_hat(joystick, i));
  }
  for (int i = 0; i < buttons; ++i) {
    s.buttons[static_cast<std::size_t>(i)] = sdl.get_joystick_button(joystick, i) ? 1 : 0;
    // The shift is unsigned because button 31 reaches the top bit.
    s.button_mask |= 1u << i;
  }
  s.mapped = 0;
  return s;
}

PadSnapshot pad_snapshot(pads::PadBackend& sdl, const PadDevice& device) {
  if (const auto raw = read_gamepad_raw(sdl, device)) return gamepad_snapshot(*raw);
  return joystick_snapshot(sdl, device.joystick);
}

// Keeps the order of the device list, so a snapshot's position is its device's index. Every device
// gets an entry, mapped or not.
std::vector<PadSnapshot> pad_snapshots(const InputState& input) {
  std::vector<PadSnapshot> out;
  if (!input.pad_layer || !input.pad_layer->open()) return out;
  out.reserve(input.pad_layer->devices.size());
  for (const auto& d : input.pad_layer->devices) {
    out.push_back(pad_snapshot(input.pad_layer->backend(), d));
  }
  return out;
}

std::vector<PadNameEntry> pad_name_list(std::span<const PadDevice> devices) {
  std::vector<PadNameEntry> out;
  out.reserve(devices.size());
  for (const auto& d : devices) out.push_back(PadNameEntry{d.name, true});
  return out;
}

std::vector<PadNameEntry> pad_names(const InputState& input) {
  if (!input.pad_layer) return {};
  return pad_name_list(input.pad_layer->devices);
}

std::vector<PadAxesEntry> pad_axes_list(pads::PadBackend& sdl,
                                        std::span<const PadDevice> devices) {
  std::vector<PadAxesEntry> out;
  out.reserve(devices.size());
  for (const auto& d : devices) {
    const PadSnapshot s = pad_snapshot(sdl, d);
    PadAxesEntry e;
    for (std::size_t i = 0; i < 8; ++i) e.axes[i] = std::clamp(s.axes[i], 0, 65535);
    e.axis_mask = s.axis_mask;
    out.push_back(e);
  }
  return out;
}

// Prefers the pad named by active_pad and otherwise uses the first mapped one.
std::optional<LabelStyle> attached_pad_family(const InputState& input) {
  if (!input.pad_layer) return std::nullopt;
  const auto& devices = input.pad_layer->devices;
  // An active pad that is gone from the list or has no mapping falls through to the search below.
  if (input.active_pad) {
    for (const auto& d : devices)
      if (d.instance_id == *input.active_pad && d.mapped()) return d.label_style;
  }
  for (const auto& d : devices)
    if (d.mapped()) return d.label_style;
  return std::nullopt;
}

// Accepts the names in either letter case with white space around them, so " PS " gives
// PlayStation. Empty or unknown text gives nullopt, which leaves the choice to the caller.
std::optional<LabelStyle> pad_kind_from_text(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  using kvq_formats::text::equals_ascii_nocase;
  if (equals_ascii_nocase(text, "xbox")) return LabelStyle::Xbox;
  if (equals_ascii_nocase(text, "ps") || equals_ascii_nocase(text, "playstation")) {
    return LabelStyle::PlayStation;
  }
  if (equals_ascii_nocase(text, "switch") || equals_ascii_nocase(text, "nintendo")) {
    return LabelStyle::Nintendo;
  }
  return std::nullopt;
}

}  // namespace kvq_input::gamepad::state
