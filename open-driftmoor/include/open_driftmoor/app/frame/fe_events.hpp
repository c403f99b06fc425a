#pragma once

// The front-end events the frame tests once each: the main screen's idle
// minute and the menu music's tick. Main thread only.

#include <cstdint>
#include <string_view>

#include "open_driftmoor/app/idle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_events {

inline constexpr std::int64_t kMainScreenIdle128 = 7680;  // 60 s
inline constexpr std::uint32_t kIdleFadeMs = 200;

// Now in 1/128 s since the front end began.
std::int64_t now_128(const state::AppState& app, idle::PacerPlatform& platform);
// An input of the player: the idle minute starts again.
void stamp_activity(state::AppState& app, idle::PacerPlatform& platform = idle::system_pacer_platform());

// The menu music started again (the output and player opened when needed)
// and the idle minute restarted.
void wake_fe_music(state::AppState& app, idle::PacerPlatform& platform = idle::system_pacer_platform());

void fe_frame_events(state::AppState& app, idle::PacerPlatform& platform);

void step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument);

}  // namespace open_driftmoor::app::fe_events
