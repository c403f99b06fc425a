#pragma once

// The replay bar's press handler: seven cells that change the view,
// restart, pause, leave, change the camera mode, show the result pages and
// save; in a network replay the first cells step through the recorded cars.

#include <array>
#include <cstdint>

#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::replay::bar {

using race_start::launch_services::LoopContext;

// The race camera's view kind for each view index.
inline constexpr std::array<std::uint8_t, 9> kReplayViews = {20, 10, 11, 8, 9, 6, 4, 15, 0};
inline constexpr std::uint8_t kSkidpadSkippedView = 11;
inline constexpr std::uint32_t kEmptySeat = 0xFFFFFFFFu;

// The bar's events, as the log names them.
inline constexpr std::uint32_t kEventView = 6;
inline constexpr std::uint32_t kEventRestart = 7;
inline constexpr std::uint32_t kEventPause = 8;
inline constexpr std::uint32_t kEventLeave = 9;
inline constexpr std::uint32_t kEventPages = 14;
inline constexpr std::uint32_t kEventSave = 15;
inline constexpr std::uint32_t kEventNextCar = 22;
inline constexpr std::uint32_t kEventPreviousCar = 23;

// The view kind the race camera shows for the bar's view index.
std::uint8_t replay_view_kind(std::uint8_t view_index);

// The next position of the camera-mode cycle: 5, 6, 7, 8, 5, ...
std::uint8_t next_mode_step(std::uint8_t cycle);
// The camera mode a cycle position gives (5 → 3, 6 → 1, 7 → 0, 8 → 2).
std::uint8_t mode_of_step(std::uint8_t cycle);

// The event a cell gives; 0 when the cell is not handled. `mode` is the
// camera mode a cell-4 press would set.
std::uint32_t bar_event(std::uint64_t cell, bool network, std::uint8_t mode);

// A network replay is running: its seats are loaded.
bool network_replay_running(const app::state::AppState& app);

// The stream is Playing or Ended.
bool playback_running(const app::state::AppState& app);

// The number of result pages of the current state (no allocation once the
// race's page storage has grown).
std::size_t result_page_count(app::state::AppState& app);

// One press of `cell`. `count` is 1 for a click; 2 and 3 step the camera
// mode one and two further first (3: the key mapping's step backwards).
// False, with nothing changed, when the cell does nothing here.
bool replay_bar_press(app::state::AppState& app, std::uint64_t cell, std::uint64_t count, LoopContext& frame);

}  // namespace open_driftmoor::app::replay::bar
