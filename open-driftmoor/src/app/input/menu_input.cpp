/*
 * Translates window keys and gamepad presses into the small menu codes that route_menu_key takes,
 * and feeds typing to the replay name box and the screen's input boxes, including the chat line.
 * Arrow keys and Enter share codes 0 to 4 with the pad, so the same handlers can serve both. The
 * text handlers return false for a key they do not use, which lets the caller try it elsewhere.
 */
#include "open_driftmoor/app/input/menu_input.hpp"

#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/input.hpp"
#include "open_driftmoor/app/fe_callbacks.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/replay/name_box.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/players.hpp"

namespace open_driftmoor::app::input {
namespace {

namespace win = kvq_platform::window;
using kvq_input::gamepad::NavCode;

constexpr char32_t kBackspace = 8;
// The chat line's label, put before every line sent.
constexpr std::uint32_t kChatLabelText = 287;

std::optional<char32_t> typed(const win::KeyEvent& key) {
  if (key.text.empty()) return std::nullopt;
  // Control characters and 127 are dropped below, so an Enter that arrives as text is not typed
  // into a box. Text of several characters gives only its first.
  const auto c = kvq_formats::text::next_code_point(key.text, 0);
  if (c.length == 0 || c.value < 32 || c.value == 127) return std::nullopt;
  return c.value;
}

}  // namespace

bool send_chat_input_box(state::AppState& app, fe::Screen& s, std::uint64_t box) {
  if (box >= s.kinds.size() || s.kinds[box] != kvq_game::layout::screen::WidgetKind::CHATINPUTBOX) return false;
  // Tested before the text is taken: an empty chat box returns false, and Enter then goes on to
  // commit_list_input_box.
  if (const auto it = s.input_texts.find(box); it == s.input_texts.end() || it->second.empty()) return false;
  const std::string text = kvq_game::layout::input::take_input_text(s, box).value_or("");
  std::string label;
  if (s.strings) label = std::string(kvq_formats::fe_strings::fe_text_by_id(*s.strings, kChatLabelText).value_or(""));
  // The label goes out as part of the line and also on its own: label "Say: " and text "hi" are
  // passed as "Say: hi" and "Say: ".
  if (app.net_session) netplay::players::send_chat_line(*app.net_session, label + text, label);
  if (app.services.front_end) app.services.front_end->play_fe_sound(kChatSendSound);
  fe_callbacks::refresh_user_list_screen(app);
  return true;
}

std::optional<std::uint8_t> menu_input_of_key(const win::KeyEvent& key) {
  switch (key.named) {
    case win::NamedKey::ArrowUp: return 0;
    case win::NamedKey::ArrowDown: return 1;
    case win::NamedKey::ArrowLeft: return 2;
    case win::NamedKey::ArrowRight: return 3;
    case win::NamedKey::Enter: return 4;
    default: return std::nullopt;
  }
}

std::optional<std::uint8_t> menu_input_of_pad(NavCode code) {
  switch (code) {
    case NavCode::Up: return 0;
    case NavCode::Down: return 1;
    case NavCode::Left: return 2;
    case NavCode::Right: return 3;
    case NavCode::A: return 4;
    case NavCode::B: return 5;
    case NavCode::Start: return 6;
    case NavCode::Y: return 7;
    case NavCode::Back: return 8;
    case NavCode::LeftShoulder: return 9;
    case NavCode::RightShoulder: return 10;
    case NavCode::X: return std::nullopt;
  }
  // Reached only by a value outside the enumerators; without a default case, a compiler can warn
  // when a new one is added.
  return std::nullopt;
}

void feed_pad_presses(state::AppState& app, ActiveLoop* loop) {
  auto& in = app.input;
  // Taken out first: a key may start a race, whose frames read the presses afresh.
  auto presses = std::move(in.nav_presses);
  auto repeats = std::move(in.nav_repeats);
  in.nav_presses.clear();
  in.nav_repeats.clear();
  // Presses made before the front end has started or during a race are dropped, not saved for
  // later.
  if (!app.fe.started || loop_state::race_present(app)) return;
  // New presses are routed before the repeats.
  for (const auto* list : {&presses, &repeats}) {
    for (const NavCode code : *list) {
      const auto key = menu_input_of_pad(code);
      // Checked again for each code, since an earlier one may have closed the screen or started a
      // race; the remaining codes are then skipped.
      if (!key || !app.fe.fe_screen || loop_state::race_present(app)) continue;
      route_menu_key(app, *key, loop);
    }
  }
}

bool menu_text_entry_active(const state::AppState& app) {
  const auto& fe = app.fe;
  if (fe.dialog && fe.dialog->visible && fe.dialog->input_line) return true;
  if (fe.fe_screen && kvq_game::layout::input::active_input_box(*fe.fe_screen)) return true;
  const auto& box = app.replay_state.replay_name_box;
  // While exists_notice is set the name box takes no text; name_box_key keeps the same rule.
  return box.open && !box.exists_notice;
}

bool name_box_key(state::AppState& app, const win::KeyEvent& key) {
  auto& box = app.replay_state.replay_name_box;
  if (!box.open || box.exists_notice || !key.pressed) return false;
  if (key.named == win::NamedKey::Enter) {
    replay::name_box::accept_name_box(app);
    return true;
  }
  if (key.named == win::NamedKey::Backspace) return replay::name_box::type_into_name_box(app, kBackspace);
  if (const auto c = typed(key)) return replay::name_box::type_into_name_box(app, *c);
  return false;
}

bool input_box_key_event(state::AppState& app, const win::KeyEvent& key) {
  auto& fe = app.fe;
  if (!key.pressed || !fe.fe_screen) return false;
  auto& s = *fe.fe_screen;
  const auto box = kvq_game::layout::input::active_input_box(s);
  if (!box) return false;
  if (key.named == win::NamedKey::Backspace) return kvq_game::layout::input::input_box_backspace(s, *box);
  if (key.named == win::NamedKey::Enter) {
    // Enter is used up either way: a chat box with text sends its line, and another box commits
    // its contents.
    if (send_chat_input_box(app, s, *box)) return true;
    fe_callbacks::commit_list_input_box(app, *box);
    fe_callbacks::refresh_user_list_screen(app);
    return true;
  }
  if (const auto c = typed(key); c && type_fe_character(app, static_cast<std::uint32_t>(*c))) {
    fe_callbacks::refresh_user_list_screen(app);
    return true;
  }
  return false;
}

}  // namespace open_driftmoor::app::input
