#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/edg.hpp"
#include "kvq_physics/walls.hpp"

// The track's edges as ground-plane walls, filed in a uniform grid so that
// the world finds the walls near a point without scanning them all.
namespace kvq_game::world::walls {

using kvq_physics::walls::PointXZ;
using kvq_physics::walls::WallSegment;

// The cell size the track scene files its walls with.
inline constexpr float kWallCellSize = 30.0f;
// More cells than this would be mostly empty lists: such a grid is built as
// one cell holding every wall instead (queries stay correct).
inline constexpr std::uint64_t kMaxWallCells = std::uint64_t{1} << 22;

struct WallGrid {
  std::vector<WallSegment> segments;  // in edge order
  // columns × rows lists of segment numbers; cell (c, r) is r × columns + c.
  std::vector<std::vector<std::uint32_t>> cells;
  PointXZ origin;  // smallest x and z over all segment ends
  float cell_size = kWallCellSize;
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
};

// The wall class of an edge kind: high nibble 1-5 with a clear low nibble
// gives 0-4, anything else 5.
std::uint8_t wall_class_of(std::uint8_t kind);

// One wall per kept edge, in order. The edge's kind is the first byte of its
// record. An edge spanning more than 100 units in x or z becomes a 1-unit stub
// at its second end; a wall of (almost) no length, or an edge with a
// coordinate that is not finite, is dropped.
std::vector<WallSegment> wall_segments(std::span<const kvq_formats::edg::EdgRecord> edges);

// The walls of the edges filed in cells of `cell_size`: each wall in every
// cell its bounding rectangle touches, clamped to the grid.
WallGrid build_wall_grid(std::span<const kvq_formats::edg::EdgRecord> edges, float cell_size);

}  // namespace kvq_game::world::walls
