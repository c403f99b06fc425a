#pragma once

// The frame pacer: holds each frame until a deadline that advances by the
// interval of the frame-rate cap, sleeping for most of the wait and
// spinning the last part, with a spin margin that adapts to how late the
// sleeps wake. Main thread only; the one sleep of the window loop.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/app/loop_state.hpp"

namespace open_driftmoor::app::idle {

using loop_state::Instant;

inline constexpr std::chrono::nanoseconds kMinSpinMargin{300'000};
inline constexpr std::chrono::nanoseconds kMaxSpinMargin{3'000'000};
inline constexpr std::chrono::seconds kRefreshCacheAge{2};
inline constexpr std::chrono::seconds kPowerCheckAge{5};
inline constexpr double kDefaultRefreshHz = 60.0;
inline constexpr double kMinimizedFps = 30.0;
inline constexpr double kImmediateFps = 120.0;

// The clock, the sleep and the power query the pacer uses.
class PacerPlatform {
 public:
  virtual ~PacerPlatform() = default;
  virtual Instant now();
  virtual void sleep_for(std::chrono::nanoseconds duration);
  virtual void pause_hint();
  // None: the status cannot be read (counts as mains).
  virtual std::optional<bool> on_battery();
};
PacerPlatform& system_pacer_platform();

// KVQ_FPS_CAP: trimmed, parsed, at least 1.0; anything else none.
std::optional<double> fps_cap_switch(std::optional<std::string_view> text);

std::optional<double> frame_rate_cap(state::AppState& app, PacerPlatform& platform = system_pacer_platform());
double display_refresh_rate(state::AppState& app, PacerPlatform& platform = system_pacer_platform());
// 1/cap, 1/min(cap, 30) minimized; without a cap 1/30 minimized, else none.
std::optional<std::chrono::nanoseconds> frame_interval(std::optional<double> cap, bool minimized);
void pace_frame(state::AppState& app, PacerPlatform& platform = system_pacer_platform());

}  // namespace open_driftmoor::app::idle
