/*
 * Checks sphere_in_frustum and light_cone_bounds on numbers small enough to work out by hand. The
 * sphere cases lie on either side of the near, far, side and top limits of one fixed view.
 */
#include "kvq_world/world/car_model/view_bounds.hpp"

#include <gtest/gtest.h>

namespace world_car_model_view_bounds_test {

namespace {

using namespace kvq_game::world::car_model::view_bounds;

FrustumView looking_down_z() {
  FrustumView v;
  v.eye = {0, 0, 0};
  v.forward = {0, 0, 1};
  v.right = {1, 0, 0};
  v.up = {0, 1, 0};
  v.slope_x = 1;
  // Slope 1 puts the side planes at 45 degrees, hence the sqrt 2 below. For 0.75 the factor is 1 /
  // sqrt(0.75 x 0.75 + 1) = 0.8.
  v.slope_y = 0.75f;
  v.near = 5;
  v.far_scale = 1;
  return v;
}

TEST(SphereInFrustum, DepthSideAndTopTests) {
  const FrustumView v = looking_down_z();
  struct Case {
    Vec3 c;
    float r;
    bool visible;
  };
  // The last case passes since (40 - 37.5) x 0.8 = 2, well under 10.
  for (const Case& k : {Case{{0, 0, 3}, 1, false},     // 5 - 3 = 2 > 1
                        Case{{0, 0, 3}, 2.5f, true},   // near the eye but large enough
                        Case{{0, 0, 705}, 10, true},   // 705 - 700 = 5
                        Case{{0, 0, 711}, 10, false},  // 11 > 10
                        Case{{0, 0, 50}, 0, true},     // on the axis
                        Case{{80, 0, 50}, 10, false},  // (80 - 50) / sqrt 2 > 10
                        Case{{-60, 0, 50}, 8, true},   // (60 - 50) / sqrt 2 < 8
                        Case{{0, 60, 50}, 10, false},  // (60 - 37.5) x 0.8 > 10
                        Case{{0, -40, 50}, 10, true}}) {
    EXPECT_EQ(sphere_in_frustum(v, k.c, k.r), k.visible) << k.c[0] << " " << k.c[1] << " " << k.c[2];
  }
}

TEST(LightConeBounds, CircleAroundTheCone) {
  LightCone c;
  c.position = {10, 3, 20};
  c.direction = {1, 0, 0};
  c.axis_a = {0, 0, 1};
  c.axis_b = {0, 1, 0};
  c.range = 8;
  // The tip is at x 10 + 8 = 18, so the centre is 14 and the squared radius 4 x 4 = 16.
  c.spread = 0;
  // Spread 0: the segment from the position to the tip.
  EXPECT_EQ(light_cone_bounds(c), (GroundCircle{14, 20, 16}));
  c.spread = 0.5f;
  // Far cross-section 4 wide along z; y does not count.
  const GroundCircle g = light_cone_bounds(c);
  EXPECT_EQ(g.centre_x, 14.0f);
  EXPECT_EQ(g.centre_z, 20.0f);
  // The far corner (18, 24) is 4 along x and 4 along z from the centre (14, 20), which gives 32.
  EXPECT_EQ(g.radius_sq, 16.0f + 16.0f);
}

}  // namespace

}  // namespace world_car_model_view_bounds_test
