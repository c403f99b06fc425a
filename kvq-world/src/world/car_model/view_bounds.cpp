/*
 * Tests a sphere against a view frustum and bounds a light cone by a circle on the ground plane,
 * XZ.
 */
#include "kvq_world/world/car_model/view_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace kvq_game::world::car_model::view_bounds {

bool sphere_in_frustum(const FrustumView& view, Vec3 centre, float radius) noexcept {
  return FrustumTest(view).sphere_in(centre, radius);
}

GroundCircle light_cone_bounds(const LightCone& cone) noexcept {
  const float r = cone.range;
  const float s = cone.spread;
  Vec3 tip;
  for (int i = 0; i < 3; ++i) tip[i] = cone.position[i] + r * cone.direction[i];
  const float wa = s * r;
  const float wb = 0.75f * s * r;
  // The cone's apex and the four corners of its far end: range 100 and spread 0.5 put the corners
  // 50 along axis_a and 37.5 along axis_b from the tip.
  std::array<Vec3, 5> pts{cone.position, tip, tip, tip, tip};
  const std::array<std::array<float, 2>, 4> signs{{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) {
      pts[k + 1][i] = tip[i] + signs[k][0] * wa * cone.axis_a[i] + signs[k][1] * wb * cone.axis_b[i];
    }
  }
  float min_x = 1e9f, min_z = 1e9f, max_x = -1e9f, max_z = -1e9f;
  for (const Vec3& p : pts) {
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
    min_z = std::min(min_z, p[2]);
    max_z = std::max(max_z, p[2]);
  }
  GroundCircle c;
  c.centre_x = (min_x + max_x) / 2;
  c.centre_z = (min_z + max_z) / 2;
  for (const Vec3& p : pts) {
    const float dx = p[0] - c.centre_x;
    const float dz = p[2] - c.centre_z;
    // The radius stays squared: patch_with_near_walls passes it on as a limit for squared
    // distances.
    c.radius_sq = std::max(c.radius_sq, dx * dx + dz * dz);
  }
  return c;
}

}  // namespace kvq_game::world::car_model::view_bounds
