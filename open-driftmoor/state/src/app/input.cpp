/*
 * Handles typed keys in three places: a text box with a length limit, a control row waiting for
 * its new key, and the chat line. The first two return whether the key was consumed, which does
 * not mean that anything changed.
 */
#include "open_driftmoor/app/input.hpp"

#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_input/keys.hpp"
#include "kvq_ui/layout/input.hpp"
#include "open_driftmoor/app/utf8_text.hpp"

namespace open_driftmoor::app::input {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::input");

}  // namespace

bool input_box_key(std::string& text, char32_t c) {
  if (c == 8) {
    utf8_text::drop_last_character(text);
    return true;
  }
  if (c < 32 || c >= 256) return false;
  if (std::u32string_view(U"\"%*/:<>?\\|").find(c) != std::u32string_view::npos) return false;
  // A full box swallows the key: the result is true and the text stays unchanged.
  if (utf8_text::count_characters(text) >= kNameLimit) return true;
  if (c < 128) {
    text += static_cast<char>(c);
  } else {
    // Two-byte UTF-8 for 128 to 255: 0xE9 becomes C3 A9.
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

bool rebind_waiting_row(kvq_input::bindings::ActionInput& input, kvq_game::layout::screen::Screen& screen,
                        std::optional<kvq_platform::keys::KeyCode> key, const ActionIndexOf& action_index) {
  namespace bindings = kvq_input::bindings;
  const auto row = kvq_game::layout::input::focused_controller_setup(screen);
  if (!row) return false;
  const auto scancode = key ? kvq_input::keys::key_code_to_scancode(*key) : std::nullopt;
  // The row stays focused on a key without a scancode, so a later key can still bind it.
  if (!scancode) return true;
  const auto action = action_index ? action_index(row->accessor) : std::nullopt;
  if (!action || *action >= bindings::kActionCount) return true;
  bindings::rebind_action(input, bindings::kInputActions[*action].code, bindings::key_binding(*scancode));
  KVQ_INFO("control rebound", field("row", row->accessor), field("scancode", *scancode));
  kvq_game::layout::input::unfocus_input_box(screen, row->element);
  return true;
}

std::optional<ChatKey> chat_line_key(const kvq_platform::window::KeyEvent& key) {
  namespace win = kvq_platform::window;
  // Named keys go first, so any text they carry is not looked at.
  switch (key.named) {
    case win::NamedKey::Enter: return ChatSend{};
    case win::NamedKey::Escape: return ChatClose{};
    case win::NamedKey::Backspace: return ChatBackspace{};
    case win::NamedKey::Space: return ChatAppend{U' '};
    default: break;
  }
  if (key.text.empty()) return std::nullopt;
  // Only the first code point of the text is used.
  const auto first = kvq_formats::text::next_code_point(key.text, 0);
  // A control character types nothing.
  if (first.value < 32 || first.value == 127) return std::nullopt;
  return ChatAppend{first.value};
}

}  // namespace open_driftmoor::app::input
