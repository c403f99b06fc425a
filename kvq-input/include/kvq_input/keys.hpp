#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq_platform/keys.hpp"

namespace kvq_input::bindings {
struct ActionInput;
}

// The title's key names and scancodes (PC set 1), typed characters, and the
// keyboard events that drive the held and pressed action masks.
namespace kvq_input::keys {

using kvq_platform::keys::KeyCode;

struct KeyName {
  std::string_view name;
  std::uint8_t scancode;
};
inline constexpr std::size_t kKeyNameCount = 82;
extern const std::array<KeyName, kKeyNameCount> kKeyNames;

inline constexpr std::uint8_t kScCtrl = 29, kScLeftShift = 42, kScRightShift = 54, kScAlt = 56;
inline constexpr std::uint8_t kNoAction = 255;

// The character a key types, or scancode x 256 for the keys without one.
std::uint32_t scancode_to_char(std::uint8_t scancode);
// The first row whose name equals the text, ASCII case ignored.
std::optional<std::uint8_t> scancode_by_name(std::string_view name);
std::optional<std::uint8_t> key_code_to_scancode(KeyCode key);
// The action whose fixed key it is (I_MUSIC for F9), else kNoAction.
std::uint8_t fixed_key_action(KeyCode key);

enum class KeyState : std::uint8_t { Released, Pressed };
void handle_key_event(bindings::ActionInput& input, KeyCode key, KeyState state);

}  // namespace kvq_input::keys
