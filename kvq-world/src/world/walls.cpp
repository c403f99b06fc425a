/*
 * Turns edge records into wall segments on the x-z plane and sorts their indexes into a grid of
 * square cells. build_wall_grid first lets wall_segments drop unusable edges, then sizes the grid
 * from the bounds of what is left. A wall is listed in each cell its bounding box touches, so one
 * index can turn up in several cells.
 */
#include "kvq_world/world/walls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"

KVQ_LOG_TARGET("kvq_game::world::walls");

namespace kvq_game::world::walls {
namespace {

// Edges longer than this in x or z are stray records, not walls.
constexpr float kMaxEdgeSpan = 100.0f;
constexpr float kMinLengthSquared = 1e-6f;

// The cell number of an offset from the origin, clamped to 0..count - 1.
std::uint64_t cell_index(float offset, float size, std::uint64_t count) {
  const auto i = kvq_base::saturating_cast<std::int64_t>(std::floor(offset / size));
  if (i <= 0) return 0;
  return std::min(static_cast<std::uint64_t>(i), count - 1);
}

// ceil(extent / size), at least 1.
std::uint64_t cell_count(float extent, float size) {
  const auto n = kvq_base::saturating_cast<std::uint64_t>(std::ceil(extent / size));
  return n == 0 ? 1 : n;
}

}  // namespace

// 0x10 gives 0 and 0x50 gives 4; 0x00, 0x60 and up, or a set low half, such as 0x21, give 5.
std::uint8_t wall_class_of(std::uint8_t kind) {
  const unsigned high = kind >> 4;
  if ((kind & 0x0F) != 0 || high == 0 || high >= 6) return 5;
  return static_cast<std::uint8_t>(high - 1);
}

std::vector<WallSegment> wall_segments(std::span<const kvq_formats::edg::EdgRecord> edges) {
  std::vector<WallSegment> out;
  out.reserve(edges.size());
  for (const auto& edge : edges) {
    const auto& p = edge.points;
    if (!std::all_of(p.begin(), p.end(), [](float v) { return std::isfinite(v); })) continue;
    const float x0 = p[0], y0 = p[1], z0 = p[2], x1 = p[3], y1 = p[4], z1 = p[5];
    WallSegment s;
    // An over-long edge isn't dropped: it becomes a flat stub at its second point, one unit long
    // in x. With x0 = 0 and x1 = 150 it runs from 150 to 151.
    if (std::fabs(x0 - x1) > kMaxEdgeSpan || std::fabs(z0 - z1) > kMaxEdgeSpan) {
      s.start = {x1, z1};
      s.end = {x1 + 1.0f, z1};
      s.start_y = y1;
      s.end_y = y1;
    } else {
      s.start = {x0, z0};
      s.end = {x1, z1};
      s.start_y = y0;
      s.end_y = y1;
    }
    const float dx = s.end.x - s.start.x;
    const float dz = s.end.z - s.start.z;
    // An edge that is upright or a point has no length on the plane. Dropping it means segment
    // indexes need not match record indexes.
    if (dx * dx + dz * dz <= kMinLengthSquared) continue;
    s.level = (s.start_y + s.end_y) / 2.0f;
    s.low = std::min(s.start_y, s.end_y);
    s.high = std::max(s.start_y, s.end_y);
    s.wall_class = wall_class_of(static_cast<std::uint8_t>(edge.tag & 0xFF));
    out.push_back(s);
  }
  return out;
}

WallGrid build_wall_grid(std::span<const kvq_formats::edg::EdgRecord> edges, float cell_size) {
  WallGrid grid;
  grid.segments = wall_segments(edges);
  grid.cell_size = cell_size;

  float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
  if (!grid.segments.empty()) {
    min_x = min_z = std::numeric_limits<float>::infinity();
    max_x = max_z = -std::numeric_limits<float>::infinity();
    for (const WallSegment& s : grid.segments) {
      for (const PointXZ& e : {s.start, s.end}) {
        min_x = std::min(min_x, e.x);
        max_x = std::max(max_x, e.x);
        min_z = std::min(min_z, e.z);
        max_z = std::max(max_z, e.z);
      }
    }
  }
  grid.origin = {min_x, min_z};
  const std::uint64_t columns = cell_count(max_x - min_x, cell_size);
  const std::uint64_t rows = cell_count(max_z - min_z, cell_size);
  const auto count = static_cast<std::uint32_t>(grid.segments.size());

  // Dividing avoids overflow in columns * rows: with a limit of 100 and 30 columns, 100 / 30 = 3,
  // so 4 rows are refused. cell_count is at least 1, so the divisor is never 0.
  if (columns > kMaxWallCells || rows > kMaxWallCells / columns) {
    KVQ_WARN("wall grid too large, one cell holds every wall", field("columns", columns),
             field("rows", rows), field("walls", count));
    grid.cells.assign(1, {});
    grid.cells[0].reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) grid.cells[0].push_back(i);
    return grid;
  }

  grid.columns = columns;
  grid.rows = rows;
  grid.cells.resize(static_cast<std::size_t>(columns * rows));
  for (std::uint32_t i = 0; i < count; ++i) {
    const WallSegment& s = grid.segments[i];
    const auto [lo_x, hi_x] = std::minmax(s.start.x, s.end.x);
    const auto [lo_z, hi_z] = std::minmax(s.start.z, s.end.z);
    // For cells of 10 and min_x = 5, a wall from x = 12 to 27 has offsets 7 and 22 and fills
    // columns 0 to 2. A wall on the far edge can land one past the last column, so cell_index
    // clamps it.
    const std::uint64_t c0 = cell_index(lo_x - min_x, cell_size, columns);
    const std::uint64_t c1 = cell_index(hi_x - min_x, cell_size, columns);
    const std::uint64_t r0 = cell_index(lo_z - min_z, cell_size, rows);
    const std::uint64_t r1 = cell_index(hi_z - min_z, cell_size, rows);
    for (std::uint64_t r = r0; r <= r1; ++r) {
      for (std::uint64_t c = c0; c <= c1; ++c) {
        grid.cells[static_cast<std::size_t>(r * columns + c)].push_back(i);
      }
    }
  }
  return grid;
}

}  // namespace kvq_game::world::walls
