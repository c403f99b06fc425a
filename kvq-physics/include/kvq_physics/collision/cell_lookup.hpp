#pragma once

// The race scene's ground questions: the driving surface under a point (car
// body, car lights, camera) and the first covering surface above it. Both
// walk the triangle list of the grid cell under the point; the two tests
// below decide per triangle whether it counts and give its plane's height.
// Nothing here allocates or takes a square root: the tests run for every
// triangle of a cell several times a frame.

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_physics/collision.hpp"

namespace kvq_physics::collision {

// What a test reads: the grid's triangles and the point (x and z are tested;
// y is the caller's, to choose among hits). Units as the grid's.
struct CellQuery {
  std::span<const CollisionTriangle> triangles;
  Vec3 point;
};

struct CellHit {
  const CollisionTriangle* triangle = nullptr;
  float height = 0.0f;  // the triangle's plane at the point's x and z (units)
};

// Low four bits of the word: the surface kind, 0 = no driving surface.
inline constexpr std::uint32_t kSurfaceKindMask = 0x000Fu;
// Marks a covering surface (roofs, tunnels).
inline constexpr std::uint32_t kCoverBit = 0x8000u;

// The triangle at `index` when it is a driving surface (kind not 0) whose x-z
// projection holds the point; an index past the list is a miss.
std::optional<CellHit> collision_cell_lookup(const CellQuery& query, std::uint32_t index) noexcept;

// The same for a covering surface: the cover bit set and kind 0.
std::optional<CellHit> cover_cell_lookup(const CellQuery& query, std::uint32_t index) noexcept;

// The triangle indices of the cell under (x, z): floor of the offset in cells
// on each axis, held to the grid (so a point outside looks in the nearest
// border cell, NaN in cell 0). A grid without cells gives an empty list.
std::span<const std::uint32_t> cell_triangles(const CollisionGrid& grid, float x, float z) noexcept;

// Road height under a car: the first hit of the cell's list, replaced by a
// later hit only when its height is strictly nearer the point's y, so among
// equally near surfaces the earliest wins.
std::optional<CellHit> nearest_road_hit(const CollisionGrid& grid, Vec3 point) noexcept;

// The first covering surface of the cell's list that holds the point.
std::optional<CellHit> first_cover_hit(const CollisionGrid& grid, Vec3 point) noexcept;

}  // namespace kvq_physics::collision
