#pragma once

// The race cars' collision weights of one tick: each car meets another with
// its collision mass times its weight. Computed once a tick, before the
// collision pass's car loop, into a list the pass keeps.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::simulate {

// A human-driven car under HEAVY weighs what one's own car weighs under it,
// so a pair of human cars has the same masses on both peers.
inline constexpr float kHeavyWeight = 3.0f;
inline constexpr float kTinyWeight = 1.0f / 12.0f;
inline constexpr float kPlainWeight = 1.0f;
static_assert(std::bit_cast<std::uint32_t>(kTinyWeight) == 0x3DAAAAABu);

// The weight of race car `index`: heavy when `heavy` is not 0 and the index
// is in `heavy_list` (searched from its start), else tiny, else plain.
float collision_weight(bool tiny, std::uint64_t index, std::uint8_t heavy, std::span<const std::uint64_t> heavy_list);

// Appends one weight per car, in the cars' order: car k is race car
// `first` + k; it is heavy when `heavy` is not 0 and its index is in
// `heavy_list`, else tiny (1/12) when its tiny flag is set, else plain.
// Changes nothing but `out`, and allocates only when `out` must grow.
void collision_weights(std::span<const race_start::race_state::OpponentCar> cars, std::uint64_t first,
                       std::uint8_t heavy, std::span<const std::uint64_t> heavy_list, std::vector<float>& out);

}  // namespace open_driftmoor::app::simulate
