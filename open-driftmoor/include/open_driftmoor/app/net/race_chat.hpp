#pragma once

// The chat line of a network race. Enter opens it while the race runs
// (not paused, no result page); while it is open it has the typing keys
// before the car and the race's keys do, so typing a line never steers,
// resets or aborts. Enter marks the line for sending, Escape closes it
// unsent. Each race frame sends a marked line to the room, as the menus'
// chat box does, and takes the room's new lines for the HUD, where they
// stay for a while.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/input.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::race_chat {

inline constexpr std::size_t kMaxLineChars = 45;        // the menus' chat box's limit
inline constexpr std::size_t kShownLines = 5;           // on the HUD at once
inline constexpr std::uint64_t kShownMs = 10000;        // how long a line stays
inline constexpr std::uint32_t kTypeSound = 8;          // an accepted character or Backspace
inline constexpr std::uint32_t kChatLabelText = 287;    // put before every line sent

// A network race runs in which a line may be typed.
bool chat_allowed(const state::AppState& app);
// Opens the line; false when it is open already or not allowed.
bool open_race_chat_line(state::AppState& app);
bool race_chat_line_open(const state::AppState& app);
// The sound of an accepted edit; none when the line is closed or refused
// the key (a full line, a character no chat line holds).
std::optional<std::uint32_t> race_chat_line_edit(state::AppState& app, const input::ChatKey& key);
// Once per race frame: the marked line sent, the room's new lines taken,
// the lines older than kShownMs dropped. `now_ms`: the front-end clock.
void race_chat_frame(state::AppState& app, std::uint64_t now_ms);

}  // namespace open_driftmoor::app::net::race_chat
