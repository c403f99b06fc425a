#pragma once

// The two small geometric tests behind the culling of cars, track pieces and
// lights: whether a sphere may be seen from a view, and the ground circle
// that holds a light cone.

#include <array>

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

// True when the sphere may be visible; the depth, side and top tests run in
// that order and stop at the first that culls.
bool sphere_in_frustum(const FrustumView& view, Vec3 centre, float radius) noexcept;

// A circle in the ground plane holding the cone, its radius squared so that
// callers compare squared distances.
GroundCircle light_cone_bounds(const LightCone& cone) noexcept;

}  // namespace kvq_game::world::car_model::view_bounds
