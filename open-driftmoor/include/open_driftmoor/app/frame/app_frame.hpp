#pragma once

// One frame of the application: the front end's per-frame services (its
// clock, the screen steps, held repeats, movies, network pumps, music), the
// frame described for the renderer, the idle check that lets a still menu
// skip its frame, the submit, the statistics, and the idle pacing with the
// next redraw asked for. The same routine serves the front end and the
// race; what the state holds decides which parts run. Main thread only.

#include <cstdint>
#include <string>

#include "kvq_platform/window.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/idle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::frame {

// The page's layout: "enhancements" for page 0, else followed by page + 1.
std::string enhancement_page_layout(std::size_t page);

// The frame's clock step: (whole milliseconds, at most 250; the carried fraction).
struct FrameMs {
  std::uint32_t whole = 0;
  float fraction = 0.0f;
};
FrameMs split_frame_ms(float frame_dt_seconds, float fraction);

// A held repeat's accumulator: the repeats due now, the remainder kept.
std::uint32_t take_repeats(std::uint32_t& acc_ms, std::uint32_t frame_ms);

struct AppFrameEnv {
  const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches();
  idle::PacerPlatform& platform = idle::system_pacer_platform();
};

void app_frame(state::AppState& app, kvq_platform::window::ActiveLoop* loop, const AppFrameEnv& env);
void app_frame(state::AppState& app, kvq_platform::window::ActiveLoop* loop);

}  // namespace open_driftmoor::app::frame
