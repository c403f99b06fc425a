#pragma once

// What a redraw request runs: the start-up or idle movies while they play,
// one menu frame while the menus exist, otherwise one race frame: the pads
// polled, the frame paced, the elapsed time turned into race ticks of
// 1/64 s (at most 16 a frame), the network pumped, the race stepped and
// drawn. Main thread only; the pacer is the one sleep.

#include <chrono>
#include <cstdint>

#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/loop_state.hpp"

namespace open_driftmoor::app::frame {

inline constexpr std::chrono::nanoseconds kTick{15'625'000};
inline constexpr std::chrono::nanoseconds kAccumulatorCap{250'000'000};
inline constexpr std::uint32_t kMaxExchangePasses = 16;
inline constexpr double kHoldTicks = 64.0;

// Steps for one pass of a playback at `speed` (0 half, 1 quarter, 2
// normal, 3 double) at pass `counter`.
std::uint32_t playback_steps(std::uint8_t speed, std::uint64_t counter);

void movie_frame(state::AppState& app, loop_state::ActiveLoop* loop);
void menu_frame(state::AppState& app, loop_state::ActiveLoop* loop, idle::PacerPlatform& platform);
void race_frame(state::AppState& app, loop_state::ActiveLoop* loop, idle::PacerPlatform& platform);
// The one the state calls for.
void redraw(state::AppState& app, loop_state::ActiveLoop* loop, idle::PacerPlatform& platform);

}  // namespace open_driftmoor::app::frame
