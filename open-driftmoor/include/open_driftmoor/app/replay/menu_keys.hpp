#pragma once

// The race's menu keys: the pause menu while paused; otherwise, in order,
// the save box and its file-exists notice, the result pages and network
// notices, and the replay bar.

#include <cstdint>

#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::menu_keys {

using race_start::launch_services::LoopContext;

// Menu key codes, one byte each.
inline constexpr std::uint8_t kUp = 0;
inline constexpr std::uint8_t kDown = 1;
inline constexpr std::uint8_t kLeft = 2;
inline constexpr std::uint8_t kRight = 3;
inline constexpr std::uint8_t kAccept = 4;
inline constexpr std::uint8_t kBack = 5;
inline constexpr std::uint8_t kRetry = 6;  // the result pages' retry key
inline constexpr std::uint8_t kSave = 7;   // the replay bar's save key

// The pause menu's items.
inline constexpr std::uint8_t kContinue = 0;
inline constexpr std::uint8_t kRestart = 1;
inline constexpr std::uint8_t kQuit = 2;
inline constexpr std::uint8_t kPhotoMode = 3;

// The pause menu as a new pause opens it: no confirmation, continue selected.
void reset_pause_menu(app::state::AppState& app);

// Whether the pause menu offers photo mode now.
bool photo_mode_offered(const app::state::AppState& app);

// Takes the whole queue (leaving it empty) and offers the keys in order
// until one is handled; the rest are dropped. True when one was handled.
bool run_menu_keys(app::state::AppState& app, LoopContext& frame);

// One key outside the pause; true when handled.
bool race_key_effect(app::state::AppState& app, std::uint8_t key, LoopContext& frame);

// The current result page is a lost mission's, which the retry key restarts.
bool retry_page_shown(const app::state::AppState& app);

// The accept key of the post-race pages and notices; true when handled.
bool advance_result_pages(app::state::AppState& app);

// One key of the pause menu.
void pause_menu_key(app::state::AppState& app, std::uint8_t key, LoopContext& frame);

// A click on a row of the pause menu (`question` false) or of its quit
// question (row 0 quit, 1 stay): the row is selected and an accept queued,
// so the redraw answers it as the keys are answered. False when the race is
// not paused or the row is not on the box shown.
bool pause_menu_click(app::state::AppState& app, bool question, std::uint8_t row);

}  // namespace open_driftmoor::app::replay::menu_keys
