#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kvq_ui/layout/screen.hpp"

// Text entry and binding capture: the set of elements taking input, the box
// that receives typed characters, per-binding length limits, and handing
// the typed text or the binding target to the front end. Texts are UTF-8;
// nothing here logs them (passwords are among them).
namespace kvq_game::layout::input {

using screen::Screen;

// Characters a box bound to none of the limited bindings holds.
inline constexpr std::size_t kUnboundTextLimit = 1024;

void focus_input_box(Screen& s, std::uint64_t global);
void unfocus_input_box(Screen& s, std::uint64_t global);
// Own index; the screen's own elements only.
std::optional<std::uint64_t> active_input_box(const Screen& s);

// Codes 32..254 but '%'; own elements only.
bool input_box_type_char(Screen& s, std::uint64_t own, std::uint32_t code);
void input_box_type_text(Screen& s, std::string_view accessor, std::string_view text);
bool input_box_backspace(Screen& s, std::uint64_t own);
// (accessor, text); the text stays for input_text_for_accessor.
std::optional<std::pair<std::string, std::string>> finish_input_box(Screen& s, std::uint64_t own);
// The chat line's text, removed.
std::optional<std::string> take_input_text(Screen& s, std::uint64_t own);
std::string input_text_for_accessor(const Screen& s, std::string_view accessor);
void discard_input_text(Screen& s, std::string_view accessor);

struct ControllerSetupTarget {
  std::uint64_t element = 0;  // global
  std::string accessor;
  friend bool operator==(const ControllerSetupTarget&, const ControllerSetupTarget&) = default;
};
// The CONTROLLERSETUP element waiting for a binding, panels included.
std::optional<ControllerSetupTarget> focused_controller_setup(const Screen& s);

}  // namespace kvq_game::layout::input
