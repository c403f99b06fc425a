#pragma once

// The two small geometric tests behind the culling of cars, track pieces and
// lights: whether a sphere may be seen from a view, and the ground circle
// that holds a light cone.

#include <array>
#include <cmath>

#include "kvq_base/geometry.hpp"

namespace kvq_game::world::car_model::view_bounds {

using Vec3 = kvq_base::geometry::Vec3;

struct FrustumView {
  Vec3 eye{};
  Vec3 forward{};  // unit axes of the view
  Vec3 right{};
  Vec3 up{};
  float slope_x = 0;  // tangents of the half angles of view
  float slope_y = 0;
  float near = 0;
  float max_distance = 0;  // not read here: the cull distance of the wedge and distance tests
  float far_scale = 1;     // the far distance is 700 x far_scale
};

struct LightCone {
  Vec3 position{};  // the apex
  Vec3 direction{};  // unit
  Vec3 axis_a{};     // the cone's cross axes
  Vec3 axis_b{};
  float spread = 0;
  float unused_0 = 0;
  float unused_1 = 0;
  float range = 0;
};

struct GroundCircle {
  float centre_x = 0;
  float centre_z = 0;
  float radius_sq = 0;
  friend bool operator==(const GroundCircle&, const GroundCircle&) = default;
};

// The sphere test of one view with its per-view factors worked out once, for
// loops over many spheres: the depth, side and top tests run in that order
// and stop at the first that culls.
class FrustumTest {
 public:
  explicit FrustumTest(const FrustumView& view) noexcept
      : view_(view),
        far_(700.0f * view.far_scale),
        kx_(1.0f / std::sqrt(view.slope_x * view.slope_x + 1.0f)),
        ky_(1.0f / std::sqrt(view.slope_y * view.slope_y + 1.0f)) {}

  // True when the sphere may be visible.
  bool sphere_in(Vec3 centre, float radius) const noexcept {
    const Vec3 v{centre[0] - view_.eye[0], centre[1] - view_.eye[1], centre[2] - view_.eye[2]};
    const float d = dot(v, view_.forward);
    if (view_.near - d > 0) {
      if (view_.near - d > radius) return false;
    } else if (d - far_ > radius) {
      return false;
    }
    if (outside_pair(dot(v, view_.right), d * view_.slope_x, kx_, radius)) return false;
    if (outside_pair(dot(v, view_.up), d * view_.slope_y, ky_, radius)) return false;
    return true;
  }

 private:
  static float dot(Vec3 a, Vec3 b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

  // Culled by the plane pair of one axis: the offset o along the axis against
  // the half width t at the sphere's depth; k is 1 / sqrt(slope^2 + 1).
  static bool outside_pair(float o, float t, float k, float radius) noexcept {
    if (o - t > 0) return (o - t) * k > radius;
    if (o + t < 0) return -(o + t) * k > radius;
    return false;
  }

  FrustumView view_;
  float far_;
  float kx_, ky_;
};

// The same for one sphere.
bool sphere_in_frustum(const FrustumView& view, Vec3 centre, float radius) noexcept;

// A circle in the ground plane holding the cone, its radius squared so that
// callers compare squared distances.
GroundCircle light_cone_bounds(const LightCone& cone) noexcept;

}  // namespace kvq_game::world::car_model::view_bounds
