#pragma once

// The keys and pad buttons that drive the menus: which menu input each is,
// the pad's presses of the frame fed to the gamepad menu (else the
// dispatcher), and the window handler's text-entry steps for the replay
// bar's name box and the screen's input boxes. Main thread only.

#include <cstdint>
#include <optional>

#include "kvq_input/gamepad.hpp"
#include "kvq_platform/window.hpp"
#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::input {

using fe::ActiveLoop;

// Arrows, Enter and the keypad's Enter; none for other keys.
std::optional<std::uint8_t> menu_input_of_key(const kvq_platform::window::KeyEvent& key);
// A (accept), B (back), Start (play game), Y (options), Back (exit), the
// shoulders (tabs) and the d-pad; none for X.
std::optional<std::uint8_t> menu_input_of_pad(kvq_input::gamepad::NavCode code);

// The frame's pad presses (and their repeats) to the menus, then cleared.
void feed_pad_presses(state::AppState& app, ActiveLoop* loop);

// A text takes the keys typed now: a box's line, the screen's active input
// box or the replay bar's name box (the chat lines ask their own hook).
bool menu_text_entry_active(const state::AppState& app);
// The replay bar's name box while it is open: characters, Backspace, Enter.
bool name_box_key(state::AppState& app, const kvq_platform::window::KeyEvent& key);
// The screen's active input box: Backspace, Enter (the edit ends) and
// characters. True when the box took the key.
bool input_box_key_event(state::AppState& app, const kvq_platform::window::KeyEvent& key);
// Enter on a chat input box holding text: the line goes out after the chat
// label when a network game runs, the box empties, sound 9. False (nothing
// done) for another box or an empty one.
bool send_chat_input_box(state::AppState& app, fe::Screen& screen, std::uint64_t box);

}  // namespace open_driftmoor::app::input
