#pragma once

// The "pad:" key token: a gamepad menu event (or, without a screen, the text
// debug menu's), the screens settled around it, and its diagnostic dumps.

#include <string_view>

#include "kvq_platform/window.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::fe_seq {

inline constexpr std::uint32_t kPadSettleSteps = 60;
inline constexpr std::uint32_t kPadSettleMs = 16;

// 60 steps of 16 ms of the screen's and the bottom bar's own clocks.
void settle_pad_screens(state::AppState& app);
void run_pad_token(state::AppState& app, std::string_view name, kvq_platform::window::ActiveLoop* loop);

}  // namespace open_driftmoor::app::glue::fe_seq
