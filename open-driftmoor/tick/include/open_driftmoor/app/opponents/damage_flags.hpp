#pragma once

// Which cars came through without new body damage: up to eight cars, each
// against the damage total it carried into the race. Called every tick, so
// it allocates nothing.

#include <array>
#include <cstdint>

#include "open_driftmoor/app/results/types.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::opponents {

// The sum of the ten values, one at a time in double precision, made a
// saturating signed 32-bit integer after each addition (not a number as 0).
std::int32_t damage_total(const results::ConditionBlock& block) noexcept;

// Slot 0 the player, slots 1..7 the first seven opponent cars; slots without
// a car count as within. In playback the recorded word decides.
std::array<bool, 8> cars_within_damage_limit(const state::AppState& app) noexcept;

// One byte a slot, slot 0 lowest; the form a recording keeps.
std::uint64_t damage_flags_word(const std::array<bool, 8>& flags) noexcept;
std::array<bool, 8> damage_flags_from_word(std::uint64_t word) noexcept;

}  // namespace open_driftmoor::app::opponents
