#pragma once

// The hash of a race's state that determinism checks and re-simulation
// reports compare: 88 bytes per car (race index, position, velocity,
// orientation, angular velocity, rpm, 8 zero bytes; little-endian), then the
// shared random generator's 4-byte state, through 64-bit FNV-1a.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kvq_physics/vehicle.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::simulate {

inline constexpr std::size_t kCarStateRecordSize = 88;
using CarStateRecord = std::array<std::uint8_t, kCarStateRecordSize>;

CarStateRecord car_state_record(std::uint32_t race_index, const kvq_physics::vehicle::Vehicle& car);

// Over the records in order, then the generator state.
std::uint64_t state_hash(std::span<const CarStateRecord> cars, std::uint32_t random_state);

// The player (race index 0, when present) and every opponent (index i + 1)
// with the shared generator's current state. Allocates nothing.
std::uint64_t race_state_hash(const race_start::race_state::RaceState& race);

// The same hash over the cars a re-simulation follows: the player as
// `player_index`, opponent i as roster[i] (none, or past the roster's end:
// left out). race_state_hash(race) is this with the player as 0 and every
// opponent as i + 1. Allocates nothing.
std::uint64_t race_state_hash(const race_start::race_state::RaceState& race, std::uint32_t player_index,
                              std::optional<std::span<const std::optional<std::uint32_t>>> roster);

// The same records in ascending race index, each index once, whatever the
// local order of the cars: a network race's machines hold the seats in
// different slots (each its own player first) and hash alike. Allocates
// nothing.
std::uint64_t race_state_hash_by_index(const race_start::race_state::RaceState& race, std::uint32_t player_index,
                                       std::span<const std::optional<std::uint32_t>> roster);

}  // namespace open_driftmoor::app::simulate
