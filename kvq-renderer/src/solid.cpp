/*
 * Decides from a mesh's bounds, radius and mean upward or downward normal whether it passes a
 * shape test.
 */
#include "kvq_renderer/solid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvq_renderer::solid {

bool mesh_shape_test(std::span<const Vertex> vertices, float scale, const ShapeLimits& limits) {
  if (vertices.empty()) return false;
  constexpr float kBig = std::numeric_limits<float>::max();
  std::array<float, 3> lo{kBig, kBig, kBig};
  std::array<float, 3> hi{-kBig, -kBig, -kBig};
  std::array<bool, 3> seen{};
  double normal_y = 0;
  for (const auto& v : vertices) {
    for (std::size_t a = 0; a < 3; ++a) {
      const float p = v.position[a];
      // Only the NaN coordinate is skipped; the vertex's other axes still widen the box. An axis
      // with no number at all fails the mesh below.
      if (std::isnan(p)) continue;
      lo[a] = std::min(lo[a], p);
      hi[a] = std::max(hi[a], p);
      seen[a] = true;
    }
    normal_y += std::fabs(static_cast<double>(v.normal[1]));
  }
  if (!seen[0] || !seen[1] || !seen[2]) return false;
  std::array<float, 3> c{};
  for (std::size_t a = 0; a < 3; ++a) c[a] = (lo[a] + hi[a]) / 2;
  float r2 = 0;
  for (const auto& v : vertices) {
    float d2 = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      const float d = v.position[a] - c[a];
      d2 += d * d;
    }
    if (!std::isnan(d2)) r2 = std::max(r2, d2);
  }
  const auto m = static_cast<float>(normal_y / static_cast<double>(vertices.size()));
  const float height = hi[1] - lo[1];
  // Low meshes whose normals point mostly up or down fail before any limit is looked at.
  if (m > 0.85f && height < 0.5f) return false;
  const float size = scale * std::sqrt(r2);
  if (limits.present == 1) return size <= limits.max_size && height <= limits.max_height;
  if (size <= 60.0f) return true;
  // Above size 60 the normals decide: a mean of 0.05 passes at any height, 0.5 passes only below
  // height 30, and 0.7 fails.
  return m < 0.1f || (m >= 0.1f && m < 0.65f && height < 30.0f);
}

}  // namespace kvq_renderer::solid
