#include "open_driftmoor/app/net/race_chat.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/text.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/utf8_text.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/players.hpp"

namespace open_driftmoor::app::net::race_chat {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::race_chat");

std::string_view fe_text(const state::AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::fe_text_by_id(app.prepared.config.texts, id).value_or(std::string_view{});
}

}  // namespace

bool chat_allowed(const state::AppState& app) {
  return app.net_session && loop_state::race_present(app) && !app.race.pause.paused && !app.race.result_stored;
}

bool open_race_chat_line(state::AppState& app) {
  auto& line = app.race_chat;
  if (line.open || !chat_allowed(app)) return false;
  line.open = true;
  line.text.clear();
  line.send = false;
  return true;
}

// A line left open when the race finished or went is not the result
// pages' or the menus' to type into; paused, the keys are the pause menu's.
bool race_chat_line_open(const state::AppState& app) { return app.race_chat.open && chat_allowed(app); }

std::optional<std::uint32_t> race_chat_line_edit(state::AppState& app, const input::ChatKey& key) {
  auto& line = app.race_chat;
  if (!race_chat_line_open(app)) return std::nullopt;
  if (const auto* a = std::get_if<input::ChatAppend>(&key)) {
    // Latin-1 is what goes out: a character beyond it would be dropped unseen.
    if (a->c > 0xFF || utf8_text::count_characters(line.text) >= kMaxLineChars) return std::nullopt;
    kvq_formats::text::append_utf8(a->c, line.text);
    return kTypeSound;
  }
  if (std::holds_alternative<input::ChatBackspace>(key)) {
    utf8_text::drop_last_character(line.text);
    return kTypeSound;
  }
  if (std::holds_alternative<input::ChatSend>(key)) {
    line.send = !line.text.empty();
    line.open = false;
    return input::kChatSendSound;
  }
  line.open = false;
  line.text.clear();
  return kTypeSound;
}

void race_chat_frame(state::AppState& app, std::uint64_t now_ms) {
  auto& line = app.race_chat;
  if (!app.net_session || !loop_state::race_present(app)) {
    // The race went: a half-typed line goes with it.
    line.open = line.send = false;
    line.text.clear();
    return;
  }
  auto& s = *app.net_session;
  // The room's lines are kept for the HUD while the race runs.
  s.chat_shown = true;
  if (std::exchange(line.send, false)) {
    const std::string label(fe_text(app, kChatLabelText));
    KVQ_DEBUG("chat line sent", kvq_base::log::field("chars", utf8_text::count_characters(line.text)));
    netplay::players::send_chat_line(s, label + line.text, label);
    line.text.clear();
  }
  if (line.seen > s.chat_lines_taken) line.seen = s.chat_lines_taken;  // a new session
  const std::uint64_t fresh = std::min<std::uint64_t>(s.chat_lines_taken - line.seen, s.chat_lines.size());
  line.seen = s.chat_lines_taken;
  if (fresh > 0) {
    const auto texts =
        netplay::launch::chat_list_lines(s, fe_text(app, kChatLabelText), fe_text(app, 580), fe_text(app, 581));
    for (std::size_t i = texts.size() - static_cast<std::size_t>(fresh); i < texts.size(); ++i)
      line.shown.push_back({texts[i], now_ms});
  }
  std::erase_if(line.shown, [&](const state::RaceChatShownLine& l) { return now_ms - l.at_ms >= kShownMs; });
  if (line.shown.size() > kShownLines)
    line.shown.erase(line.shown.begin(), line.shown.end() - static_cast<std::ptrdiff_t>(kShownLines));
}

}  // namespace open_driftmoor::app::net::race_chat
