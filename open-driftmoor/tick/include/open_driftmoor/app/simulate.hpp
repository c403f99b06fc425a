#pragma once

// The race step and the race tick: the one way a running race moves on by
// 1/64 s. Main thread only; a tick takes no locks and never waits.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phase.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::simulate {

// The start countdown ends at this tick; race times count from it.
inline constexpr std::uint64_t kCountdownTicks = 448;

// The tick being run, for the audio code; set by step_race alone.
std::uint64_t current_game_tick() noexcept;

// Ticks since the countdown ended, at least 0.
constexpr std::uint64_t race_time(std::uint64_t tick) noexcept {
  return tick > kCountdownTicks ? tick - kCountdownTicks : 0;
}

// The scripted forced finish of the player at the request's tick (lap 0:
// the race's lap count). Nothing without a player race progress.
void apply_forced_finish(race_start::race_state::RaceState& race,
                         const std::optional<glue::scripted::PaFinish>& request);

// One tick: the physics trace of the state the previous tick left, the
// forced finish, current_game_tick, race_tick, the counter raised by 1, one
// tick of the offline audio dump.
void step_race(state::AppState& app);

// The tick's 31 phases in order with their gates. Called by step_race only.
void race_tick(state::AppState& app);

// Phase 31's last step: the replay recording ends once the player's race has
// (outside a playback, and only once).
void end_replay_recording(state::AppState& app, const TickContext& ctx);

}  // namespace open_driftmoor::app::simulate
