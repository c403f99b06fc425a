#pragma once

// The first three phases of every tick: the two process-wide values the
// vehicle step reads, the sound-effects fade-in, and the scripted race
// actions that are due. Also the per-race driving flags.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/simulate/context.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::simulate {

inline constexpr std::uint32_t kNetworkPedalMode = 4;
inline constexpr std::uint64_t kFadeStartTick = 16;  // the fade rises over ticks 17 to 80
inline constexpr std::uint64_t kFadeTicks = 64;
// Bits of the race's option-bits word.
inline constexpr std::uint32_t kOptionRally = 1u << 0;
inline constexpr std::uint32_t kOptionDerby = 1u << 7;
inline constexpr std::uint32_t kOptionHeavy = 1u << 8;

// A live network game: the front end's network flag 1 with network state 3.
bool live_network_game(const state::AppState& app);

// Phase 1: the network pedal mode (4 in a live network game or with a
// network replay loaded, else 0) and the positional value.
void set_vehicle_step_values(state::AppState& app);

// The sound-effects level at a tick of the fade-in, from the level saved at
// tick 0; none at the ticks that leave the level alone.
std::optional<std::uint8_t> faded_sfx_level(std::uint64_t tick, std::uint8_t saved);
// Phase 2.
void fade_in_sfx(state::AppState& app);

// Phase 3: every queued action due by this tick, in queue order.
void run_scripted_actions(state::AppState& app);

// The race settings' flags when set, else the option bits'.
DrivingFlags driving_flags(const race_start::race_state::RaceState& race);

}  // namespace open_driftmoor::app::simulate
