#include "kvq_world/world/car_model/view_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace kvq_game::world::car_model::view_bounds {
namespace {

float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Culled by the plane pair of one axis: the offset o along the axis against
// the half width t at the sphere's depth.
bool outside_pair(float o, float t, float slope, float radius) {
  const float k = 1.0f / std::sqrt(slope * slope + 1.0f);
  if (o - t > 0) return (o - t) * k > radius;
  if (o + t < 0) return -(o + t) * k > radius;
  return false;
}

}  // namespace

bool sphere_in_frustum(const FrustumView& view, Vec3 centre, float radius) noexcept {
  const Vec3 v{centre[0] - view.eye[0], centre[1] - view.eye[1], centre[2] - view.eye[2]};
  const float d = dot(v, view.forward);
  if (view.near - d > 0) {
    if (view.near - d > radius) return false;
  } else if (d - 700.0f * view.far_scale > radius) {
    return false;
  }
  if (outside_pair(dot(v, view.right), d * view.slope_x, view.slope_x, radius)) return false;
  if (outside_pair(dot(v, view.up), d * view.slope_y, view.slope_y, radius)) return false;
  return true;
}

GroundCircle light_cone_bounds(const LightCone& cone) noexcept {
  const float r = cone.range;
  const float s = cone.spread;
  Vec3 tip;
  for (int i = 0; i < 3; ++i) tip[i] = cone.position[i] + r * cone.direction[i];
  const float wa = s * r;
  const float wb = 0.75f * s * r;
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
    c.radius_sq = std::max(c.radius_sq, dx * dx + dz * dz);
  }
  return c;
}

}  // namespace kvq_game::world::car_model::view_bounds
