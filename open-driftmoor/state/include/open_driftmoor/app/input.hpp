#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kvq_input/bindings.hpp"
#include "kvq_platform/keys.hpp"
#include "kvq_platform/window.hpp"
#include "kvq_ui/layout/screen.hpp"

// The front end's key routing for text entry and control rebinding: the
// rule for names typed into the front end's input box and the replay bar's
// save box, a key bound to a waiting binding row, and a key's edit of the
// chat line.
namespace open_driftmoor::app::input {

inline constexpr std::size_t kNameLimit = 11;  // characters, not bytes

// Applies one typed code point (8 is backspace) to the UTF-8 name. True when
// the box consumed it (appended, dropped because the name is full, or a
// backspace), false when the box does not take it (controls, codes from 256
// up and " % * / : < > ? \ |). A name typed here may still be "." or "..":
// code that makes a file name of it must refuse those.
bool input_box_key(std::string& text, char32_t c);

// The game action of a binding row's accessor, or none.
using ActionIndexOf = std::function<std::optional<std::size_t>(std::string_view accessor)>;

// A pressed key while a binding row of `screen` waits for one: a key (its
// physical code, none when unknown) with a scancode of the title binds the row's action to that key and the row
// stops waiting. True whenever a row waits (the key is the row's, whether it
// could be bound or not); false without a waiting row.
bool rebind_waiting_row(kvq_input::bindings::ActionInput& input, kvq_game::layout::screen::Screen& screen,
                        std::optional<kvq_platform::keys::KeyCode> key, const ActionIndexOf& action_index);

// What a pressed key does to the chat line: a character appended (Space a
// blank, a character key its first character), the last one removed, or the
// line marked for sending (Enter), or the line closed (Escape). None for a
// key that types nothing.
struct ChatAppend {
  char32_t c = 0;
  friend bool operator==(const ChatAppend&, const ChatAppend&) = default;
};
struct ChatBackspace {
  friend bool operator==(const ChatBackspace&, const ChatBackspace&) = default;
};
struct ChatSend {
  friend bool operator==(const ChatSend&, const ChatSend&) = default;
};
// Escape: the line closed unsent.
struct ChatClose {
  friend bool operator==(const ChatClose&, const ChatClose&) = default;
};
using ChatKey = std::variant<ChatAppend, ChatBackspace, ChatSend, ChatClose>;
std::optional<ChatKey> chat_line_key(const kvq_platform::window::KeyEvent& key);

// The front-end sound a sent chat line plays.
inline constexpr std::uint32_t kChatSendSound = 9;

}  // namespace open_driftmoor::app::input
