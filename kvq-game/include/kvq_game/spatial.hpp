#pragma once

// Which of a fixed list of points lies nearest a query: the point indices
// kept sorted along x, swept outward from the query's x.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_base/geometry.hpp"

namespace kvq_game::spatial {

using Point = kvq_base::geometry::Vec3;

struct SpatialIndex {
  std::vector<Point> points;         // as given; a point's place is its index
  std::vector<std::uint32_t> order;  // by x in IEEE total order, then index
  bool all_finite = true;
};

SpatialIndex build_spatial_index(std::vector<Point> points);

// None only for an empty index; among equally near points the lowest index.
std::optional<std::uint32_t> nearest_point(const SpatialIndex& index, const Point& query);

}  // namespace kvq_game::spatial
