/*
 * Turns keyboard events into held scancodes and into action bits in ActionInput. handle_key_event
 * maps a KeyCode to a scancode, updates the actions bound to that key or to its modifiers, then
 * lets the key's fixed action answer if no binding stands in the way. held_actions follows the
 * current state, while pressed_actions collects new presses and is not cleared here. The name
 * table also serves lookups from scancode to character and from name to scancode.
 */
#include "kvq_input/keys.hpp"

#include "kvq_formats/text.hpp"
#include "kvq_input/actions.hpp"
#include "kvq_input/bindings.hpp"

namespace kvq_input::keys {
namespace {

using bindings::ActionInput;
using bindings::BindingKind;
using bindings::kInputActions;

bool is_modifier(std::uint8_t s) {
  return s == kScCtrl || s == kScLeftShift || s == kScRightShift || s == kScAlt;
}

// Marks a press only when the action was not held before, so repeated key-down events add no new
// press. The index must stay below 64, the width of the masks.
void set_held(ActionInput& input, std::size_t i) {
  const std::uint64_t bit = std::uint64_t{1} << i;
  if (!(input.held_actions & bit)) input.pressed_actions |= bit;
  input.held_actions |= bit;
}

// Leaves pressed_actions alone, so a key pressed and released between two reads still counts as a
// press.
void clear_held(ActionInput& input, std::size_t i) {
  input.held_actions &= ~(std::uint64_t{1} << i);
}

}  // namespace

// Searched in row order; the arrows left and right close the table.
const std::array<KeyName, kKeyNameCount> kKeyNames = {{
    {"SC_ESC", 1},        {"SC_1", 2},          {"SC_2", 3},         {"SC_3", 4},
    {"SC_4", 5},          {"SC_5", 6},          {"SC_6", 7},         {"SC_7", 8},
    {"SC_8", 9},          {"SC_9", 10},         {"SC_0", 11},        {"SC_MINUS", 12},
    {"SC_EQUAL", 13},     {"SC_BS", 14},        {"SC_TAB", 15},      {"SC_Q", 16},
    {"SC_W", 17},         {"SC_E", 18},         {"SC_R", 19},        {"SC_T", 20},
    {"SC_Y", 21},         {"SC_U", 22},         {"SC_I", 23},        {"SC_O", 24},
    {"SC_P", 25},         {"SC_LBRACKET", 26},  {"SC_RBRACKET", 27}, {"SC_ENTER", 28},
    {"SC_CTRL", 29},      {"SC_A", 30},         {"SC_S", 31},        {"SC_D", 32},
    {"SC_F", 33},         {"SC_G", 34},         {"SC_H", 35},        {"SC_J", 36},
    {"SC_K", 37},         {"SC_L", 38},         {"SC_COLON", 39},    {"SC_QUOTE", 40},
    {"SC_BQUOTE", 41},    {"SC_LSHIFT", 42},    {"SC_Z", 44},        {"SC_X", 45},
    {"SC_C", 46},         {"SC_V", 47},         {"SC_B", 48},        {"SC_N", 49},
    {"SC_M", 50},         {"SC_COMMA", 51},     {"SC_PERIOD", 52},   {"SC_QUESTION", 53},
    {"SC_RSHIFT", 54},    {"SC_PRTSRC", 55},    {"SC_ALT", 56},      {"SC_SPACE", 57},
    {"SC_CAPLOCK", 58},   {"SC_F1", 59},        {"SC_F2", 60},       {"SC_F3", 61},
    {"SC_F4", 62},        {"SC_F5", 63},        {"SC_F6", 64},       {"SC_F7", 65},
    {"SC_F8", 66},        {"SC_F9", 67},        {"SC_F10", 68},      {"SC_NUMLOCK", 69},
    {"SC_SCROLLLOCK", 70}, {"SC_HOME", 71},     {"SC_UP", 72},       {"SC_PGUP", 73},
    {"SC_NPMINUS", 74},   {"SC_CENTER", 76},    {"SC_PLUS", 78},     {"SC_END", 79},
    {"SC_DOWN", 80},      {"SC_PGDN", 81},      {"SC_INS", 82},      {"SC_DEL", 83},
    {"SC_LEFT", 75},      {"SC_RIGHT", 77},
}};

// Gives the unshifted character of a key, or the scancode times 256 when it has none, so the two
// kinds cannot collide. Scancode 30 gives 'a'; the up arrow, 72, gives 18432.
std::uint32_t scancode_to_char(std::uint8_t s) {
  const std::uint32_t none = std::uint32_t{s} * 256;
  for (const auto& row : kKeyNames) {
    if (row.scancode != s) continue;
    // Every name starts with SC_, so cutting three characters leaves the bare key name.
    const std::string_view n = row.name.substr(3);
    if (n.size() == 1) {
      const char c = n[0];
      if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A' + 'a');
      if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
      return none;
    }
    // Names of keys outside this list, such as MINUS, count as having no character. COLON gives
    // 59, the semicolon, because that is the key without shift.
    static constexpr struct {
      std::string_view name;
      std::uint32_t ch;
    } kPunctuation[] = {{"SPACE", 32},    {"COMMA", 44},    {"COLON", 59},
                        {"EQUAL", 61},    {"PERIOD", 46},   {"BQUOTE", 96},
                        {"QUESTION", 47}, {"LBRACKET", 91}, {"RBRACKET", 93}};
    for (const auto& p : kPunctuation) {
      if (p.name == n) return p.ch;
    }
    return none;
  }
  return none;
}

// The name must be complete with its SC_ prefix; only letter case is ignored.
std::optional<std::uint8_t> scancode_by_name(std::string_view name) {
  for (const auto& row : kKeyNames) {
    if (kvq_formats::text::equals_ascii_nocase(row.name, name)) return row.scancode;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> key_code_to_scancode(KeyCode key) {
  // The keys with a scancode come first in KeyCode, in an order that maps
  // onto scancodes 1..83 and 87, 88 with a few shared or skipped places.
  using K = KeyCode;
  const auto k = static_cast<int>(key);
  if (key <= K::BracketRight) return static_cast<std::uint8_t>(1 + k);  // Escape .. BracketRight
  // These keys share a scancode or sit outside the runs below, so each is named by hand.
  switch (key) {
    case K::Enter: return 28;
    case K::ControlLeft:
    case K::ControlRight: return 29;
    case K::AltLeft:
    case K::AltRight: return 56;
    case K::F11: return 87;
    case K::F12: return 88;
    default: break;
  }
  // Runs from 30 to 42 and relies on the enum keeping keyboard order: the key after KeyA gives 31.
  if (key >= K::KeyA && key <= K::ShiftLeft) {
    return static_cast<std::uint8_t>(30 + (k - static_cast<int>(K::KeyA)));
  }
  // Starts at 44, because 43 has no key in this mapping.
  if (key >= K::KeyZ && key <= K::PrintScreen) {
    return static_cast<std::uint8_t>(44 + (k - static_cast<int>(K::KeyZ)));
  }
  if (key >= K::Space && key <= K::Delete) {
    return static_cast<std::uint8_t>(57 + (k - static_cast<int>(K::Space)));
  }
  return std::nullopt;
}

// When several actions share a fixed key, the first in table order wins.
std::uint8_t fixed_key_action(KeyCode key) {
  for (std::size_t i = 0; i < bindings::kActionCount; ++i) {
    if (kInputActions[i].fixed_key == key) return static_cast<std::uint8_t>(i);
  }
  return kNoAction;  // F9's first action in table order is I_MUSIC
}

void handle_key_event(ActionInput& input, KeyCode key, KeyState state) {
  const bool pressed = state == KeyState::Pressed;
  const auto s = key_code_to_scancode(key);
  if (s) {
    // Must come before the loop, because action_value judges a key binding by the scancodes held
    // now.
    input.held_scancodes.set(*s, pressed);
    for (std::size_t i = 0; i < bindings::kActionCount; ++i) {
      const auto b = bindings::action_binding(input, i);
      if (!b || b->kind != BindingKind::Key) continue;
      // The low byte of a key binding's index is the scancode; the modifier bits sit above it.
      if ((b->index & 0xFF) == *s) {
        if (!pressed) {
          // A release clears the action whatever modifiers are down.
          clear_held(input, i);
        } else if (actions::action_value(input, i) > actions::kHeldAbove) {
          // Reached only when the modifiers fit too, so P alone does not start an action bound to
          // Alt+P.
          set_held(input, i);
        }
      } else if ((b->index & bindings::kModMask) != 0 && is_modifier(*s)) {
        // A modifier changed while the main key may be down, so the whole combination is judged
        // again. With P held, pressing Alt starts an Alt+P action and releasing Alt ends it.
        if (actions::action_value(input, i) > actions::kHeldAbove) {
          set_held(input, i);
        } else {
          clear_held(input, i);
        }
      }
    }
  }

  // The second pass also serves keys without a scancode, which the loop above skips.
  const std::uint8_t f = fixed_key_action(key);
  if (f == kNoAction) return;
  if (const auto b = bindings::action_binding(input, f)) {
    if (b->kind == BindingKind::Key) return;  // the action answers only to its own key
    if (s) {
      // A key that the player's bindings use for some action no longer triggers its fixed one.
      for (std::size_t i = 0; i < bindings::kActionCount; ++i) {
        const auto other = bindings::action_binding(input, i);
        if (other && other->kind == BindingKind::Key && (other->index & 0xFF) == *s) return;
      }
    }
  }
  if (!pressed) {
    clear_held(input, f);
  } else {
    set_held(input, f);
  }
}

}  // namespace kvq_input::keys
