/*
 * Ties the title's action codes to keys and pad controls. A code resolves to its fixed binding
 * first and otherwise to its entry in the binding map of ActionInput, which is keyed by code and
 * not by action index. Rebinding is the path that writes to that map: capture_binding finds the
 * control the player moved, and rebind_action stores a binding after taking it away from other
 * codes. The default tables and the key parser only build bindings and leave storing them to the
 * caller.
 */
#include "kvq_input/bindings.hpp"

#include <algorithm>

#include "kvq_formats/text.hpp"
#include "kvq_input/keys.hpp"

namespace kvq_input::bindings {
namespace {

using kvq_platform::keys::KeyCode;
using gamepad::state::PadSnapshot;

std::string_view trim(std::string_view t) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return t;
}

Binding menu_key(std::uint32_t code) {
  Binding b;
  b.kind = BindingKind::MenuKey;
  b.index = code;
  return b;
}

// An empty list makes every code exclusive, not none.
bool exclusive(const ActionInput& input, std::uint16_t code) {
  return input.exclusive_codes.empty() ||
         std::find(input.exclusive_codes.begin(), input.exclusive_codes.end(), code) !=
             input.exclusive_codes.end();
}

}  // namespace

// A row's position is the action index, used with the action constants and as the bit number in
// the action masks, so rows cannot be reordered on their own. F9 stands in two rows with different
// codes.
const std::array<InputAction, kActionCount> kInputActions = {{
    {"C1_LEFT", 336, KeyCode::ArrowLeft},
    {"C1_RIGHT", 337, KeyCode::ArrowRight},
    {"C1_GAS", 338, KeyCode::ArrowUp},
    {"C1_BRAKE", 339, KeyCode::ArrowDown},
    {"C1_HANDBRAKE", 340, KeyCode::Space},
    {"C1_SHIFTUP", 361, KeyCode::KeyA},
    {"C1_SHIFTDOWN", 362, KeyCode::KeyZ},
    {"I_CYCLECAMERA", 517, KeyCode::KeyC},
    {"I_LOOKBEHIND", 513, KeyCode::KeyB},
    {"I_PAUSE", 502, KeyCode::Escape},
    {"C1_RESET", 364, KeyCode::KeyR},
    {"C1_HORN", 341, KeyCode::KeyH},
    {"C1_ABORT", 363, KeyCode::KeyQ},
    {"C1_AIDRIVE", 365, KeyCode::KeyD},
    {"C1_SIGNALLEFT", 369, KeyCode::KeyW},
    {"C1_SIGNALRIGHT", 370, KeyCode::KeyE},
    {"C1_SIREN", 371, KeyCode::KeyT},
    {"C1_LIGHTSON", 372, KeyCode::KeyL},
    {"I_LOOKLEFT", 514, KeyCode::KeyY},
    {"I_LOOKRIGHT", 515, KeyCode::KeyI},
    {"I_LOOKFORWARD", 516, KeyCode::KeyU},
    {"I_TOGGLEPAUSEMENU", 508, KeyCode::F1},
    {"I_ROTCAMCCLOCK", 504, KeyCode::F4},
    {"I_ROTCAMSTOP", 505, KeyCode::F3},
    {"I_ROTCAMCLOCK", 506, KeyCode::F2},
    {"I_TOGGLEHUD", 518, KeyCode::F5},
    {"I_TOGGLEREARVIEW", 520, KeyCode::F6},
    {"I_TOGGLEMAP", 521, KeyCode::F7},
    {"I_HUDTRANSPARENCY", 525, KeyCode::F8},
    {"I_MUSIC", 512, KeyCode::F9},
    {"I_SFX", 511, KeyCode::F10},
    {"I_CYCLEHUD", 519, KeyCode::Digit1},
    {"I_CYCLEMAP", 522, KeyCode::Tab},
    {"I_VIEWDISTANCE", 509, KeyCode::F11},
    {"I_HORIZON", 510, KeyCode::F12},
    {"I_ZOOMINMAP", 523, KeyCode::NumpadSubtract},
    {"I_ZOOMOUTMAP", 524, KeyCode::NumpadAdd},
    {"I_SCREENSHOT", 507, KeyCode::KeyP},
    {"C1_SWITCHMUSIC", 375, KeyCode::F9},
}};

// Maps a row of BindingRows to its action index. The order is the same as in the Row enum and the
// key table of keyboard_rows.
const std::array<std::uint8_t, kRowCount> kRowActions = {
    action::C1_GAS,        action::C1_BRAKE,      action::C1_HANDBRAKE,   action::C1_LEFT,
    action::C1_RIGHT,      action::C1_HORN,       action::C1_SHIFTUP,     action::C1_SHIFTDOWN,
    action::I_LOOKBEHIND,  action::C1_LIGHTSON,   action::C1_RESET,       action::I_CYCLECAMERA,
    action::I_PAUSE,       action::C1_SIGNALLEFT, action::C1_SIGNALRIGHT, action::C1_SIREN,
    action::I_LOOKLEFT,    action::I_LOOKRIGHT,   action::I_LOOKFORWARD,
};

// Compares the fields that tell inputs of one kind apart. The two directions of an axis are
// different inputs, as are up and right on one hat. For keys the index includes the modifiers, so
// P and Alt+P differ, and the typed character must agree as well.
bool same_input(const Binding& a, const Binding& b) {
  if (a.kind != b.kind || a.device != b.device) return false;
  switch (a.kind) {
    case BindingKind::Hat:
      return a.index == b.index && a.direction == b.direction &&
             a.hat_direction == b.hat_direction;
    case BindingKind::Key: return a.character == b.character && a.index == b.index;
    default: return a.index == b.index && a.direction == b.direction;
  }
}

Binding key_binding(std::uint8_t scancode, std::uint32_t modifiers) {
  Binding b;
  b.kind = BindingKind::Key;
  // The scancode fills the low byte and the modifier bits share the index; the mask keeps other
  // bits of the argument out of it.
  b.index = scancode | (modifiers & kModMask);
  b.character = keys::scancode_to_char(scancode);
  return b;
}

Binding axis_binding(std::uint32_t device, std::uint32_t axis, std::int32_t direction) {
  Binding b;
  b.kind = BindingKind::Axis;
  b.device = device;
  b.index = axis;
  b.direction = direction;
  return b;
}

Binding button_binding(std::uint32_t device, std::uint32_t button) {
  Binding b;
  b.kind = BindingKind::Button;
  b.device = device;
  b.index = button;
  return b;
}

Binding hat_binding(std::uint32_t device, std::uint32_t hat, std::uint32_t hat_direction) {
  Binding b;
  b.kind = BindingKind::Hat;
  b.device = device;
  // Hats 0 to 3 become indices 32 to 35, the range hat_value accepts. The direction counts eighths
  // of a turn clockwise from up.
  b.index = kHatIndexBase + hat;
  b.hat_direction = hat_direction;
  return b;
}

std::optional<Binding> fixed_binding(std::uint16_t code) {
  switch (code) {
    case 375: return key_binding(67);
    // An empty binding is still a result: action_binding stops at it and does not look in the map,
    // unlike the nullopt of the default case.
    case 494: return Binding{};
    case 495: return menu_key(0xC8);
    case 496: return menu_key(0xD0);
    case 497: return menu_key(0xCB);
    case 498: return menu_key(0xCD);
    case 499: return menu_key(0x1C);
    case 502: return key_binding(1);
    case 503: return Binding{};
    case 504: return key_binding(62);
    case 505: return key_binding(61);
    case 506: return key_binding(60);
    case 507: return key_binding(25, kModAlt);
    case 508: return key_binding(59);
    case 509: return key_binding(87);
    case 510: return key_binding(88);
    case 511: return key_binding(68);
    case 518: return key_binding(63);
    case 519: return key_binding(2);
    case 520: return key_binding(64);
    case 521: return key_binding(65);
    case 522: return key_binding(15);
    case 523: return key_binding(74);
    case 524: return key_binding(78);
    case 525: return key_binding(66);
    default: return std::nullopt;
  }
}

// Returns a copy. A code whose input was released still has an entry, so the result can be present
// yet empty, and callers need to check its kind.
std::optional<Binding> binding_for_code(const ActionInput& input, std::uint16_t code) {
  const auto it = input.binding_map.find(code);
  if (it == input.binding_map.end()) return std::nullopt;
  return it->second;
}

std::optional<Binding> action_binding(const ActionInput& input, std::size_t action) {
  if (action >= kActionCount) return std::nullopt;
  const std::uint16_t code = kInputActions[action].code;
  // The fixed binding wins, so a map entry under such a code has no effect here; the pause
  // action's pad entry is read from the map separately.
  if (auto fixed = fixed_binding(code)) return fixed;
  return binding_for_code(input, code);
}

std::optional<std::size_t> action_by_code(std::uint16_t code) {
  for (std::size_t i = 0; i < kActionCount; ++i) {
    if (kInputActions[i].code == code) return i;
  }
  return std::nullopt;
}

void release_input_elsewhere(ActionInput& input, const Binding& binding) {
  for (auto& [code, b] : input.binding_map) {
    // Entries are emptied, not erased, so the loop's iterators stay valid and the code remains in
    // the map as unbound. Codes outside the exclusive list may go on sharing the input.
    if (exclusive(input, code) && same_input(b, binding)) b = Binding{};
  }
}

void rebind_action(ActionInput& input, std::uint16_t code, const Binding& binding) {
  // Choosing the input the code already has changes nothing, and other codes that share it keep
  // it.
  if (const auto current = binding_for_code(input, code); current && same_input(*current, binding)) {
    return;
  }
  // This has to come before the store, or it would empty the new entry as well.
  release_input_elsewhere(input, binding);
  input.binding_map[code] = binding;
}

// Compares two polls and returns the first device with a change. Within a device later finds
// replace earlier ones: an axis beats a hat, a hat beats a button, and a higher index beats a
// lower one. Devices present in only one of the lists are not looked at.
std::optional<Binding> capture_binding(std::span<const PadSnapshot> baseline,
                                       std::span<const PadSnapshot> current) {
  const std::size_t n = std::min(baseline.size(), current.size());
  for (std::size_t d = 0; d < n; ++d) {
    const PadSnapshot& b = baseline[d];
    const PadSnapshot& c = current[d];
    const auto device = static_cast<std::uint32_t>(d);
    std::optional<Binding> candidate;
    for (std::uint32_t i = 0; i < 32; ++i) {
      // Either change counts, so letting go of a button held in the baseline also selects it.
      if (b.buttons[i] != c.buttons[i]) candidate = button_binding(device, i);
    }
    for (std::uint32_t h = 0; h < 4; ++h) {
      if (b.hats[h] != c.hats[h]) {
        // An angle of 9000 gives direction 2, right, and 31500 gives 7, up-left.
        const std::int32_t dir = c.hats[h] / 4500;  // a centred hat (-1) gives 0
        candidate = hat_binding(device, h, static_cast<std::uint32_t>(dir < 0 ? 0 : dir));
      }
    }
    const std::int64_t threshold = c.mapped ? kCaptureThresholdGamepad : kCaptureThresholdJoystick;
    for (std::uint32_t a = 0; a < 8; ++a) {
      // Axes the device does not report now are skipped, so their placeholder value cannot look
      // like movement.
      if (!(c.axis_mask & (1u << a))) continue;
      const std::int64_t now = c.axes[a];
      const std::int64_t base = b.axes[a];
      if (now >= base + threshold) {
        candidate = axis_binding(device, a, +1);
      } else if (now <= base - threshold) {
        candidate = axis_binding(device, a, -1);
      }
    }
    if (candidate) return candidate;
  }
  return std::nullopt;
}

namespace {

BindingRows keyboard_rows(KeyboardLayout layout) {
  // The remainder keeps an out-of-range layout value inside the three character columns.
  const auto l = static_cast<std::size_t>(layout) % 3;
  struct Row {
    std::uint8_t scancode;
    char chars[3];  // QWERTY, AZERTY, QWERTZ; 0: scancode_to_char
  };
  static constexpr Row kRows[kRowCount] = {
      {72, {0, 0, 0}},       {80, {0, 0, 0}},       {57, {0, 0, 0}},
      {75, {0, 0, 0}},       {77, {0, 0, 0}},       {35, {0, 0, 0}},
      {30, {'a', 'q', 'a'}}, {44, {'z', 'w', 'y'}}, {48, {0, 0, 0}},
      {38, {0, 0, 0}},       {19, {0, 0, 0}},       {46, {0, 0, 0}},
      {25, {0, 0, 0}},       {17, {'w', 'z', 'w'}}, {18, {0, 0, 0}},
      {20, {0, 0, 0}},       {21, {'y', 'y', 'z'}}, {23, {0, 0, 0}},
      {22, {0, 0, 0}},
  };
  BindingRows rows;
  for (std::size_t r = 0; r < kRowCount; ++r) {
    rows[r] = key_binding(kRows[r].scancode);
    // A scancode names a key's place on the board, so the layouts share it and differ only in the
    // typed character: scancode 44 gives z, w or y.
    if (kRows[r].chars[l] != 0) rows[r].character = static_cast<std::uint32_t>(kRows[r].chars[l]);
  }
  return rows;
}

// Row positions.
enum Row : std::size_t {
  // These positions must stay in step with kRowActions and the key table above: kCameraView is 11,
  // where those hold I_CYCLECAMERA and scancode 46.
  kAccel, kBrake, kHandBrake, kSteerLeft, kSteerRight, kHorn, kShiftUp, kShiftDown,
  kLookBehind, kLights, kResetCar, kCameraView, kPause, kLeftSignal, kRightSignal, kHazards,
  kLookLeft, kLookRight, kLookForward,
};

}  // namespace

// Starts from the keyboard rows and replaces only those whose control the device reports; without
// capabilities they all stay on keys. A button mask of 0x0D has bits 0, 2 and 3, so handbrake,
// look behind and reset move to the pad while both shifts and the camera keep their keys.
BindingRows default_pad_bindings(std::uint32_t device, std::optional<PadCapabilities> caps,
                                 KeyboardLayout layout) {
  BindingRows rows = keyboard_rows(layout);
  if (!caps) return rows;
  const auto button = [&](std::uint32_t b) { return (caps->button_mask >> b) & 1u; };
  if (caps->axis_mask & 1u) {
    rows[kSteerLeft] = axis_binding(device, 0, -1);
    rows[kSteerRight] = axis_binding(device, 0, +1);
  }
  if (caps->axis_mask & 2u) {
    rows[kAccel] = axis_binding(device, 1, -1);
    rows[kBrake] = axis_binding(device, 1, +1);
  }
  if (button(0)) rows[kHandBrake] = button_binding(device, 0);
  if (button(7)) rows[kShiftUp] = button_binding(device, 7);
  if (button(8)) rows[kShiftDown] = button_binding(device, 8);
  if (button(2)) rows[kLookBehind] = button_binding(device, 2);
  if (button(3)) rows[kResetCar] = button_binding(device, 3);
  if (button(5)) rows[kCameraView] = button_binding(device, 5);
  return rows;
}

// Needs no capabilities, because a mapped gamepad has the fixed layout of PadSnapshot; the button
// and axis numbers are positions in it.
BindingRows default_gamepad_bindings(std::uint32_t device, KeyboardLayout layout) {
  BindingRows rows = keyboard_rows(layout);
  rows[kAccel] = axis_binding(device, 5, +1);
  rows[kBrake] = axis_binding(device, 2, +1);
  rows[kHandBrake] = button_binding(device, 0);
  rows[kSteerLeft] = axis_binding(device, 0, -1);
  rows[kSteerRight] = axis_binding(device, 0, +1);
  rows[kHorn] = button_binding(device, 13);
  rows[kShiftUp] = button_binding(device, 7);
  rows[kShiftDown] = button_binding(device, 6);
  rows[kLookBehind] = button_binding(device, 1);
  // The pad cross is hat 0, with directions 0 up, 2 right, 4 down and 6 left. Since hat_value
  // accepts 45 degrees to either side, a diagonal works two of these rows at once.
  rows[kLights] = hat_binding(device, 0, 0);
  rows[kResetCar] = button_binding(device, 3);
  rows[kCameraView] = button_binding(device, 2);
  rows[kPause] = button_binding(device, 11);
  rows[kLeftSignal] = hat_binding(device, 0, 6);
  rows[kRightSignal] = hat_binding(device, 0, 2);
  rows[kHazards] = hat_binding(device, 0, 4);
  rows[kLookLeft] = axis_binding(device, 3, -1);
  rows[kLookRight] = axis_binding(device, 3, +1);
  return rows;  // LookForward stays on the keyboard row
}

// Reads text of the form "key, name", ignoring case in the word "key" and white space around both
// parts. Anything after a second comma is dropped, and the binding has no modifiers. A missing
// comma, another first word or an unknown name gives none.
std::optional<Binding> parse_key_binding(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  if (!kvq_formats::text::equals_ascii_nocase(trim(text.substr(0, comma)), "key")) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(comma + 1);
  rest = trim(rest.substr(0, rest.find(',')));
  const auto scancode = keys::scancode_by_name(rest);
  if (!scancode) return std::nullopt;
  return key_binding(*scancode);
}

}  // namespace kvq_input::bindings
