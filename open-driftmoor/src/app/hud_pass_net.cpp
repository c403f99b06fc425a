/*
 * Draws the text lines that sit over the race HUD: the desync notice, the network notice and the
 * chat. Each block measures its text first, pushes a translucent box sized to it, then emits the
 * text and realigns what it added. Without a default font nothing is drawn.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/placement.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::app::hud_pass {

namespace geo = ::open_driftmoor::hud::geometry;

void draw_notice_line(::open_driftmoor::hud::art::HudArt& art, Sprites& sprites, std::string_view text, float top) {
  if (!art.default_font || text.empty()) return;
  // Remembers where this line's sprites start, so the realignment below begins there and leaves
  // earlier elements alone.
  const std::size_t first = sprites.size();
  const float w = geo::measure_text_run(art, text, kDesyncNoticeSize);
  // Centres the box on x = 320 with 6 units of padding on each side: a text 188 wide gives a box
  // of 200 starting at 220.
  const float left = std::trunc(320.0f - (w + 12.0f) * 0.5f);
  // Box first, so the text lies over it.
  geo::push_flat(sprites, art, {left, top, w + 12.0f, kDesyncNoticeSize + 9.0f}, {0.0f, 0.0f, 0.0f, 0.6f});
  geo::emit_text_run(art, sprites, text, left + 6.0f, top + 4.0f, kDesyncNoticeSize, {0.98f, 0.706f, 0.0f, 1.0f});
  geo::realign_text_runs(sprites, first, 0.0f, 0.0f);
}

void draw_desync_notice(::open_driftmoor::hud::art::HudArt& art, Sprites& sprites) {
  draw_notice_line(art, sprites, kDesyncNotice, kDesyncNoticeTop);
}

void draw_network_notice(const state::AppState& app, ::open_driftmoor::hud::art::HudArt& art, Sprites& sprites) {
  const auto& notice = app.net_notice;
  if (notice.shown == 0 || notice.text_id == 0) return;
  const auto text =
      kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, notice.text_id).value_or(std::string_view{});
  // Moves one line down while the desync notice holds the first line, so the two do not overlap.
  draw_notice_line(art, sprites, text, kDesyncNoticeTop + (app.net_desync_tick ? kNoticeLineStep : 0.0f));
}

void draw_race_chat(const state::AppState& app, ::open_driftmoor::hud::art::HudArt& art, Sprites& sprites) {
  const auto& chat = app.race_chat;
  if (!art.default_font) return;
  std::vector<std::string_view> lines;
  for (const auto& l : chat.shown) lines.push_back(l.text);
  // Built outside the condition because lines stores views; a string local to the branch would be
  // gone before it is drawn.
  const std::string typed = "> " + chat.text + "_";
  const bool typing = chat.open;
  if (typing) lines.push_back(typed);
  if (lines.empty()) return;
  float w = 0.0f;
  for (const auto line : lines) w = std::max(w, geo::measure_text_run(art, line, kChatSize));
  const std::size_t first = sprites.size();
  const float height = kChatLineStep * static_cast<float>(lines.size()) + 6.0f;
  geo::push_flat(sprites, art, {kChatLeft, kChatTop, w + 12.0f, height}, {0.0f, 0.0f, 0.0f, 0.45f});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The typed line was added last, so while typing the last index is the player's own input and
    // gets the amber colour.
    const bool own = typing && i + 1 == lines.size();
    const geo::Rgba colour = own ? geo::Rgba{0.98f, 0.706f, 0.0f, 1.0f} : geo::Rgba{0.9f, 0.9f, 0.9f, 1.0f};
    geo::emit_text_run(art, sprites, lines[i], kChatLeft + 6.0f, kChatTop + 3.0f + kChatLineStep * static_cast<float>(i),
                       kChatSize, colour);
  }
  geo::realign_text_runs(sprites, first, 0.0f, 0.0f);
}

}  // namespace open_driftmoor::app::hud_pass
