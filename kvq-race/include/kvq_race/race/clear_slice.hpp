#pragma once

// Where a car put back on the road may stand: the first slice from a start
// that has ground under its point and that no other car holds.

#include <cstdint>
#include <span>

#include "kvq_race/race/track.hpp"
#include "kvq_physics/collision.hpp"

namespace kvq_game::race {

// Walks forward one slice at a time (slice_ahead) for at most
// max(route_length, 1) slices; the start slice itself when none qualifies,
// so the answer is always a slice of the track.
std::uint64_t first_clear_slice(const RaceTrack& track, const kvq_physics::collision::CollisionGrid& grid,
                                std::uint64_t start, std::span<const std::uint64_t> excluded);

}  // namespace kvq_game::race
