/*
 * Finds the point nearest to a query in a fixed set. The build leaves the points in place and
 * sorts a list of their indices by x; a query enters that list by binary search and walks outward
 * both ways until x alone rules out the rest. If a point or the query is not finite, a scan over
 * the whole set takes over. Equal distances go to the lowest index on both paths.
 */
#include "kvq_game/spatial.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kvq_game::spatial {

namespace {

// IEEE total order as a signed integer key: sign-magnitude turned monotone.
std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Flipping the low 31 bits reverses the order of negatives: -2.0f becomes 0xBFFFFFFF and -1.0f
  // 0xC07FFFFF, the larger signed number.
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

bool finite(const Point& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

float distance2(const Point& a, const Point& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return (dx * dx + dy * dy) + dz * dz;
}

}  // namespace

SpatialIndex build_spatial_index(std::vector<Point> points) {
  SpatialIndex index;
  index.points = std::move(points);
  const auto n = static_cast<std::uint32_t>(index.points.size());
  index.order.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) index.order[i] = i;
  const auto& pts = index.points;
  // Plain < on a NaN would break the strict weak ordering std::sort needs; the index tie-break
  // fixes the order of equal x.
  std::sort(index.order.begin(), index.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto ka = total_key(pts[a][0]), kb = total_key(pts[b][0]);
    return ka < kb || (ka == kb && a < b);
  });
  index.all_finite = std::all_of(pts.begin(), pts.end(), finite);
  return index;
}

std::optional<std::uint32_t> nearest_point(const SpatialIndex& index, const Point& query) {
  const auto& pts = index.points;
  if (pts.empty()) return std::nullopt;
  if (index.all_finite && finite(query)) {
    const auto& order = index.order;
    const auto e = static_cast<std::size_t>(
        std::lower_bound(order.begin(), order.end(), query[0],
                         [&](std::uint32_t i, float x) { return pts[i][0] < x; }) -
        order.begin());
    float best = std::numeric_limits<float>::infinity();
    // With this start value a point whose squared distance overflows to infinity is still taken,
    // through the tie rule.
    std::uint32_t best_index = std::numeric_limits<std::uint32_t>::max();
    // False once the x distance alone is beyond the best.
    const auto visit = [&](std::uint32_t i) {
      const float dx = pts[i][0] - query[0];
      const float dx2 = dx * dx;
      // Strictly greater, because a point at exactly the best distance may have a lower index.
      if (dx2 > best) return false;
      const float dy = pts[i][1] - query[1], dz = pts[i][2] - query[2];
      const float d = (dx2 + dy * dy) + dz * dz;
      if (d < best || (d == best && i < best_index)) {
        best = d;
        best_index = i;
      }
      return true;
    };
    for (std::size_t k = e; k < order.size() && visit(order[k]); ++k) {
    }
    for (std::size_t k = e; k > 0 && visit(order[k - 1]); --k) {
    }
    return best_index;
  }
  if (pts.size() == 1) return 0;
  std::uint32_t best_index = 0;
  float best = distance2(pts[0], query);
  for (std::uint32_t i = 1; i < pts.size(); ++i) {
    const float d = distance2(pts[i], query);
    if (total_key(d) < total_key(best)) {
      best = d;
      best_index = i;
    }
  }
  return best_index;
}

}  // namespace kvq_game::spatial
