/*
 * Checks how glass_state turns four world corners, a camera and an aspect ratio into a projective
 * map from device position to the unit square of the glass, a reciprocal depth plane, side
 * lengths, bounds and gravity in glass axes. The helpers project each corner with the camera
 * matrix, then feed the result through the returned map and plane. Further tests cover corner
 * order, the limits at which a glass counts as unusable, and the copy from the scene's record.
 */
#include "kvq_renderer/drops/glass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace drops_glass_tests {

namespace glass = kvq_renderer::drops::glass;
namespace cam = kvq_renderer::camera;

// With a 90-degree field of view a point at depth 1 lands at device y equal to its own y and
// device x equal to x / aspect, so x 0.5 at aspect 1.5 gives 0.333.
cam::Camera forward() { return cam::Camera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 0.1f, 100.0f}; }

glass::WindscreenInput upright_glass(float height = 0.6f) {
  glass::WindscreenInput in;
  in.corners = {{{-0.5f, 0.0f, -1.0f}, {0.5f, 0.0f, -1.0f}, {0.5f, height, -1.0f}, {-0.5f, height, -1.0f}}};
  return in;
}

// Device position and clip w of a world point.
std::array<float, 3> device(const cam::Camera& c, float aspect, const glass::Vec3& p) {
  const auto m = cam::view_projection(c, aspect, false);
  float clip[4];
  // The matrix is stored by columns, so row i is read at i, 4 + i, 8 + i and 12 + i. The last is
  // added unscaled because a point has w 1.
  for (std::size_t i = 0; i < 4; ++i) clip[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
  return {clip[0] / clip[3], clip[1] / clip[3], clip[3]};
}

std::array<float, 2> on_glass(const glass::GlassState& g, float nx, float ny) {
  // This map is stored by columns too. The division by w is what lets it follow perspective on a
  // tilted glass.
  const auto& h = g.to_glass;
  const float u = h[0] * nx + h[3] * ny + h[6];
  const float v = h[1] * nx + h[4] * ny + h[7];
  const float w = h[2] * nx + h[5] * ny + h[8];
  return {u / w, v / w};
}

// Every corner maps to its unit-square corner (by screen side) and lies on
// the reciprocal depth plane.
void expect_maps_corners(const glass::GlassState& g, const glass::WindscreenInput& in, const cam::Camera& c) {
  for (const auto& p : in.corners) {
    const auto d = device(c, 1.5f, p);
    const auto uv = on_glass(g, d[0], d[1]);
    const float mid_x = (g.bounds_min[0] + g.bounds_max[0]) / 2;
    const float mid_y = (g.bounds_min[1] + g.bounds_max[1]) / 2;
    // The side of the middle on which a corner falls decides whether 0 or 1 is expected, so the
    // check does not depend on the order of the corners.
    EXPECT_NEAR(uv[0], d[0] > mid_x ? 1.0f : 0.0f, 1e-4f);
    EXPECT_NEAR(uv[1], d[1] > mid_y ? 1.0f : 0.0f, 1e-4f);
    // On a flat surface 1 / w is linear in device x and y, while w itself is not, so three
    // coefficients are enough.
    const auto& q = g.inv_depth;
    EXPECT_NEAR(q[0] * d[0] + q[1] * d[1] + q[2], 1.0f / d[2], 1e-4f);
  }
}

TEST(GlassState, UprightGlassFacingTheCamera) {
  const auto in = upright_glass();
  const auto g = glass::glass_state(in, forward(), 1.5f);
  ASSERT_EQ(g.valid, 1u);
  EXPECT_FLOAT_EQ(g.width, 1.0f);
  EXPECT_FLOAT_EQ(g.height, 0.6f);
  EXPECT_NEAR(g.gravity[0], 0.0f, 1e-6f);
  EXPECT_NEAR(g.gravity[1], -1.0f, 1e-6f);
  EXPECT_NEAR(g.bounds_max[0] - g.bounds_min[0], 1.0f / 1.5f, 1e-5f);
  EXPECT_NEAR(g.bounds_max[1], 0.6f, 1e-5f);
  expect_maps_corners(g, in, forward());
}

TEST(GlassState, LeaningBackHalvesGravityAndKeepsTheMap) {
  // The y axis 60 degrees from vertical; an eye away from the origin.
  const float h = 0.6f;
  // The slope keeps its length: 0.3 up and 0.52 back give sqrt(0.09 + 0.27) = 0.6. The share of
  // gravity left along the glass is cos 60 degrees = 0.5.
  const float up = h * 0.5f;
  const float back = h * std::sqrt(3.0f) / 2;
  auto c = forward();
  c.eye = {3.0f, 1.0f, 5.0f};
  c.target = {3.0f, 1.0f, 4.0f};
  glass::WindscreenInput in;
  in.corners = {{{2.5f, 0.9f, 4.0f}, {3.5f, 0.9f, 4.0f}, {3.5f, 0.9f + up, 4.0f - back}, {2.5f, 0.9f + up, 4.0f - back}}};
  const auto g = glass::glass_state(in, c, 1.5f);
  ASSERT_EQ(g.valid, 1u);
  EXPECT_NEAR(g.gravity[0], 0.0f, 1e-6f);
  EXPECT_NEAR(g.gravity[1], -0.5f, 1e-5f);
  EXPECT_NEAR(g.height, h, 1e-5f);
  glass::WindscreenInput rel = in;
  // Taking the eye off each corner gives the same view from the origin, for example (2.5, 0.9,
  // 4.0) becomes (-0.5, -0.1, -1.0). The state built at the far eye must therefore match corners
  // projected by the plain forward camera.
  for (auto& p : rel.corners) p = {p[0] - 3.0f, p[1] - 1.0f, p[2] - 5.0f};
  expect_maps_corners(g, rel, forward());
}

TEST(GlassState, CornerOrderDoesNotMatter) {
  auto in = upright_glass();
  in.corners[2][0] = 0.55f;  // no shared device x or y
  in.corners[3][1] = 0.62f;
  const auto first = glass::glass_state(in, forward(), 1.5f);
  ASSERT_EQ(first.valid, 1u);
  // next_permutation visits all 24 orders only when it starts from the sorted one.
  std::array<int, 4> perm{0, 1, 2, 3};
  int orders = 0;
  do {
    glass::WindscreenInput p = in;
    for (std::size_t i = 0; i < 4; ++i) p.corners[i] = in.corners[static_cast<std::size_t>(perm[i])];
    const auto g = glass::glass_state(p, forward(), 1.5f);
    EXPECT_EQ(g.valid, 1u);
    // Compared exactly, not within a tolerance: the arithmetic must run on the corners in one
    // settled order whatever order they came in.
    EXPECT_EQ(g.to_glass, first.to_glass);
    EXPECT_EQ(g.inv_depth, first.inv_depth);
    EXPECT_EQ(std::tie(g.width, g.height, g.gravity, g.bounds_min, g.bounds_max),
              std::tie(first.width, first.height, first.gravity, first.bounds_min, first.bounds_max));
    ++orders;
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_EQ(orders, 24);
}

TEST(GlassState, UnusableGlassIsInvalid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    glass::WindscreenInput in;
    cam::Camera camera;
    std::uint32_t valid;
  };
  auto behind = forward();
  behind.target = {0, 0, 1};
  auto near_corner = upright_glass();
  // Depth is -z for this camera, so the corner has w 0.04, and 0.06 in the next case. The 0.05
  // limit is below the near distance of 0.1, so a corner nearer than the near plane can still be
  // valid.
  near_corner.corners[0][2] = -0.04f;
  auto past_near = upright_glass();
  past_near.corners[0][2] = -0.06f;
  glass::WindscreenInput edge_on;
  // A level glass at eye height projects to the single line y = 0, which leaves no area to map.
  edge_on.corners = {{{-0.5f, 0.0f, -1.0f}, {0.5f, 0.0f, -1.0f}, {0.5f, 0.0f, -2.0f}, {-0.5f, 0.0f, -2.0f}}};
  auto nan_corner = upright_glass();
  nan_corner.corners[1][0] = nan;
  auto inf_corner = upright_glass();
  inf_corner.corners[2][2] = -inf;
  const Case cases[] = {
      {"camera behind the glass", upright_glass(), behind, 0},
      {"corner within 0.05 in w", near_corner, forward(), 0},
      {"corner just past 0.05 in w", past_near, forward(), 1},
      {"edge-on", edge_on, forward(), 0},
      {"0.04 m high", upright_glass(0.04f), forward(), 0},
      {"0.05 m high", upright_glass(0.05f), forward(), 1},
      {"NaN corner", nan_corner, forward(), 0},
      {"infinite corner", inf_corner, forward(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(glass::glass_state(c.in, c.camera, 1.5f).valid, c.valid) << c.what;
}

}  // namespace drops_glass_tests

namespace drops_glass_tests {

// The scene's record as the race fills it: clock, rain, cover, speed, up.
TEST(GlassState, TheScenesWindscreenRecordMapsToTheGlassInput) {
  kvq_renderer::scene::Windscreen w;
  w.corners = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
  // Slots 0 to 3 are clock, rain, cover and speed, and 4 to 6 the up vector. The four scalars
  // differ, so a swapped slot fails; the 9 in the last slot must not turn up in any field checked
  // below.
  w.glass = {256.25f, 0.75f, 0.5f, 31.0f, 0.0f, 1.0f, 0.0f, 9.0f};
  const auto in = glass::windscreen_input(w);
  EXPECT_EQ(in.corners[2], (glass::Vec3{7, 8, 9}));
  EXPECT_EQ(in.clock, 256.25);
  EXPECT_EQ(in.rain, 0.75f);
  EXPECT_EQ(in.cover, 0.5f);
  EXPECT_EQ(in.speed, 31.0f);
  EXPECT_EQ(in.up, (glass::Vec3{0, 1, 0}));
}

}  // namespace drops_glass_tests
