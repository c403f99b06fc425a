#pragma once

// The road graph: branches (runs of consecutive slices) that meet at
// junctions (branch ends within 16 units of each other), the main route (the
// longest run of branches out of junction 0), lap fractions, the finish
// slice and the junction areas that the nearest-slice search uses near forks.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_race/race/track.hpp"

namespace kvq_game::junctions {

using race::RaceTrack;
using race::Vec3;

struct RoadGraph {
  std::vector<race::TrackBranch> branches;
  std::vector<race::TrackJunction> junctions;
  std::vector<std::optional<std::uint64_t>> slice_junction;
  std::vector<std::optional<std::uint64_t>> slice_area;
  std::vector<std::vector<race::AreaEntry>> junction_areas;
  std::vector<std::uint64_t> route_branches;
  std::uint64_t route_span = 0;
  std::uint64_t finish_slice = 0;
};

// Bound of the route search: a crafted graph cannot hang the launch, and
// real tracks stay far below it. The best route found so far is kept.
inline constexpr std::uint64_t kRouteSearchLimit = 1'000'000;
inline constexpr std::size_t kJncRecordSize = 36;

// The graph of the slices' positions and the sections' (first, last) pairs.
// Section slices past the positions are never read.
RoadGraph build_junctions(std::span<const Vec3> positions,
                          std::span<const std::pair<std::uint64_t, std::uint64_t>> sections);

// The track's junction weights file over the default weights: true when
// taken, false (nothing changed) when its size is not 36 bytes a junction.
bool apply_junction_weights(RaceTrack& track, std::span<const std::uint8_t> bytes);

// The junction that a look `steps` slices ahead of `slice` runs into.
std::optional<std::uint64_t> junction_at_slice(const RaceTrack& track, std::uint64_t slice, std::int32_t steps);

}  // namespace kvq_game::junctions
