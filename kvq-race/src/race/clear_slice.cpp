/*
 * Walks ahead from a start slice to the first one that has ground at its position and is not
 * excluded, and returns the start itself when a whole route length offers none.
 */
#include "kvq_race/race/clear_slice.hpp"

#include <algorithm>

#include "kvq_race/race/slices.hpp"

namespace kvq_game::race {

std::uint64_t first_clear_slice(const RaceTrack& track, const kvq_physics::collision::CollisionGrid& grid,
                                std::uint64_t start, std::span<const std::uint64_t> excluded) {
  if (track.slices.empty()) return start;
  // At least one pass, so the start is tested even with a route length of 0.
  const std::uint64_t reach = std::max<std::uint64_t>(track.route_length, 1);
  std::uint64_t slice = start;
  for (std::uint64_t n = 0; n < reach; ++n) {
    if (slice < track.slices.size()) {
      const Vec3 p = track.slices[slice].position;
      const bool ground = kvq_physics::collision::grid_surface_at(grid, p).has_value();
      const bool taken = std::find(excluded.begin(), excluded.end(), slice) != excluded.end();
      if (ground && !taken) return slice;
    }
    slice = slice_ahead(track, slice, 1);
  }
  return start;
}

}  // namespace kvq_game::race
