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

// The effects level a frame is drawn at: without a race plain effects
// (mode 1); in a race full effects at Graphics.SpecialFX's top choice (3,
// also past it) and the mode the race picks.
struct EffectsLevel {
  bool full = false;
  std::uint8_t mode = 1;
  friend bool operator==(const EffectsLevel&, const EffectsLevel&) = default;
};
EffectsLevel effects_level(bool race, std::uint32_t choice, std::uint8_t mode);

struct AppFrameEnv {
  const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches();
  idle::PacerPlatform& platform = idle::system_pacer_platform();
};

void app_frame(state::AppState& app, kvq_platform::window::ActiveLoop* loop, const AppFrameEnv& env);
void app_frame(state::AppState& app, kvq_platform::window::ActiveLoop* loop);

}  // namespace open_driftmoor::app::frame
