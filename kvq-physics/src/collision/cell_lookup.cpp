#include "kvq_physics/collision/cell_lookup.hpp"

#include <cmath>
#include <limits>

#include "kvq_base/numeric.hpp"

namespace kvq_physics::collision {
namespace {

// Below this the triangle stands on edge in the ground plane: no height.
constexpr float kMinVerticalNormal = 1e-9f;

// The plane height when the triangle's x-z projection holds (px, pz).
// Either winding; an edge counts as inside, NaN anywhere as outside.
std::optional<CellHit> plane_hit(const CollisionTriangle& t, float px, float pz) noexcept {
  const Vec3 a = t.p0, b = t.p1, c = t.p2;
  const float e_ab = (pz - a.z) * (b.x - a.x) - (px - a.x) * (b.z - a.z);
  const float e_bc = (pz - b.z) * (c.x - b.x) - (px - b.x) * (c.z - b.z);
  const float e_ca = (pz - c.z) * (a.x - c.x) - (px - c.x) * (a.z - c.z);
  const bool inside = (e_ab >= 0.0f && e_bc >= 0.0f && e_ca >= 0.0f) ||
                      (e_ab <= 0.0f && e_bc <= 0.0f && e_ca <= 0.0f);
  if (!inside) return std::nullopt;
  const float ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
  // Written so that a NaN normal is a miss as well.
  if (!(std::fabs(ny) >= kMinVerticalNormal)) return std::nullopt;
  const float nx = (b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y);
  const float nz = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  return CellHit{&t, a.y - (nx * (px - a.x) + nz * (pz - a.z)) / ny};
}

// Cell coordinate on one axis: floor of the offset in cells, held to
// 0 .. n - 1 (NaN gives 0, infinities the border).
std::uint64_t axis_cell(float v, float origin, float size, std::uint64_t n) noexcept {
  const auto i = kvq_base::saturating_cast<std::int64_t>(std::floor((v - origin) / size));
  if (i <= 0) return 0;
  const auto u = static_cast<std::uint64_t>(i);
  return u < n ? u : n - 1;
}

}  // namespace

std::optional<CellHit> collision_cell_lookup(const CellQuery& query, std::uint32_t index) noexcept {
  if (index >= query.triangles.size()) return std::nullopt;
  const CollisionTriangle& t = query.triangles[index];
  if ((t.material & kSurfaceKindMask) == 0) return std::nullopt;
  return plane_hit(t, query.point.x, query.point.z);
}

std::optional<CellHit> cover_cell_lookup(const CellQuery& query, std::uint32_t index) noexcept {
  if (index >= query.triangles.size()) return std::nullopt;
  const CollisionTriangle& t = query.triangles[index];
  if ((t.material & (kCoverBit | kSurfaceKindMask)) != kCoverBit) return std::nullopt;
  return plane_hit(t, query.point.x, query.point.z);
}

std::span<const std::uint32_t> cell_triangles(const CollisionGrid& grid, float x, float z) noexcept {
  if (grid.nx == 0 || grid.nz == 0 || grid.cells.empty()) return {};
  const std::uint64_t ix = axis_cell(x, grid.min.x, grid.cell_size, grid.nx);
  const std::uint64_t iz = axis_cell(z, grid.min.z, grid.cell_size, grid.nz);
  std::uint64_t cell = 0;
  // A grid put together by hand may promise more cells than it holds.
  if (__builtin_mul_overflow(grid.nx, iz, &cell) || __builtin_add_overflow(cell, ix, &cell) ||
      cell >= grid.cells.size()) {
    return {};
  }
  return grid.cells[cell];
}

std::optional<CellHit> nearest_road_hit(const CollisionGrid& grid, Vec3 point) noexcept {
  const CellQuery query{grid.triangles, point};
  std::optional<CellHit> best;
  float best_distance = 0.0f;
  for (const std::uint32_t index : cell_triangles(grid, point.x, point.z)) {
    const auto hit = collision_cell_lookup(query, index);
    if (!hit) continue;
    const float distance = std::fabs(hit->height - point.y);
    if (!best || distance < best_distance) {
      best = hit;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<CellHit> first_cover_hit(const CollisionGrid& grid, Vec3 point) noexcept {
  const CellQuery query{grid.triangles, point};
  for (const std::uint32_t index : cell_triangles(grid, point.x, point.z)) {
    if (auto hit = cover_cell_lookup(query, index)) return hit;
  }
  return std::nullopt;
}

}  // namespace kvq_physics::collision
