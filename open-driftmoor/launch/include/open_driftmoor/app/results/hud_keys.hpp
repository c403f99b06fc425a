#pragma once

// In-race keys that reach the tick as race actions: the HUD switches, and
// what pausing means in a network race, which cannot stop.

#include <cstdint>

#include "open_driftmoor/app/results/types.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::results {

inline constexpr std::uint32_t kPauseNoticeText = 18190;
// Below this tick a pause press only shows the notice.
inline constexpr std::uint64_t kEarlyPauseTicks = 33;

// The HUD's clock: race ticks plus the frame's fraction and the paused time.
std::uint64_t hud_time(const state::AppState& app);

void hud_key(state::AppState& app, std::uint8_t key);

// True when the race is to be left.
bool pause_action(state::AppState& app, std::uint8_t argument);

}  // namespace open_driftmoor::app::results
