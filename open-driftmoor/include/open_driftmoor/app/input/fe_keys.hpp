#pragma once

// The front end's key entry points: a menu key, the back and exit keys of
// the bottom bar, Escape, the continue key, Accept, the input-blocked test
// and a typed character. Main thread only.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::input {

using fe::ActiveLoop;

inline constexpr std::uint32_t kBackKey = 98;  // 'b'
inline constexpr std::uint32_t kExitKey = 27;  // Escape
inline constexpr std::uint8_t kMenuBack = 5;    // the menu key that answers a dialog with its last button

void route_menu_key(state::AppState& app, std::uint8_t key, ActiveLoop* loop);
// True when the key was handled.
bool press_back_or_exit(state::AppState& app, std::uint32_t key_char, ActiveLoop* loop);
void continue_from_overlay(state::AppState& app);
bool fe_input_blocked(const state::AppState& app);
void accept_pad_or_callback(state::AppState& app, ActiveLoop* loop);
void fe_escape_key(state::AppState& app, std::uint32_t key, ActiveLoop* loop);

// A menu key (0 up ... 4 accept, 5 back) for the open dialog: the arrows
// move between its buttons as the pad does; accept answers with the text
// box, the selected button or, with none selected, the first (the default
// answer); back with the last. False when no dialog shows.
bool dialog_menu_key(state::AppState& app, std::uint8_t key, ActiveLoop* loop);

// The code of the title's 8-bit text for a typed character (the upper half's
// Windows-1252 characters as their code points); none when the text cannot
// hold it.
std::optional<std::uint32_t> fe_character_code(std::uint32_t code_point);
// Into the open dialog's text box, else the screen's active input box.
bool type_fe_character(state::AppState& app, std::uint32_t code_point);

}  // namespace open_driftmoor::app::input
