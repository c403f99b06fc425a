/*
 * Tests the camera matrices mostly by sending known points through them and comparing the results
 * with values worked out by hand. transform_point does the multiplying, and basic supplies a
 * simple camera that several tests alter. The single and double precision forms are checked
 * against each other, as are the inverse, the product order and cameras with no usable direction.
 * The last test follows how a frame's view and motion records become the previous ones.
 */
#include "kvq_renderer/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace camera_tests {

namespace cam = kvq_renderer::camera;

// Matrices are stored by columns: row i of column k is at k * 4 + i. The result is not divided by
// its fourth component, so the tests that need a projected position do that themselves.
std::array<double, 4> transform_point(const cam::Mat4d& m, std::array<double, 4> p) {
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 4; ++k) r[i] += m[k * 4 + i] * p[k];
  }
  return r;
}

// Widens the matrix to double, so both precisions go through the same multiplication.
std::array<double, 4> transform_point(const cam::Mat4& m, std::array<double, 4> p) {
  cam::Mat4d d{};
  for (std::size_t i = 0; i < 16; ++i) d[i] = m[i];
  return transform_point(d, p);
}

// Looks from the origin down -z with a field of view of 90 degrees, near plane 1 and far plane
// 100. At distance 1 and aspect 1 the view reaches from -1 to 1, which puts the test points
// exactly on its edge.
cam::Camera basic() {
  return cam::Camera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};
}

TEST(CameraMatrices, DepthRangeAndMirror) {
  const auto c = basic();
  const auto plain = cam::view_projection(c, 1.0f, false);
  const auto mirror = cam::view_projection(c, 1.0f, true);
  const auto near = transform_point(plain, {0, 0, -1, 1});
  // Depth runs from 0 on the near plane to 1 on the far plane, and the fourth component is the
  // distance along the view, here 1.
  EXPECT_NEAR(near[2] / near[3], 0.0, 1e-6);
  EXPECT_NEAR(near[3], 1.0, 1e-6);
  const auto far = transform_point(plain, {0, 0, -100, 1});
  EXPECT_NEAR(far[2] / far[3], 1.0, 1e-6);
  const auto right = transform_point(plain, {1, 0, -1, 1});
  // The plain projection puts +x at -1, and the mirrored one puts it at +1.
  EXPECT_NEAR(right[0] / right[3], -1.0, 1e-6);
  const auto mirrored = transform_point(mirror, {1, 0, -1, 1});
  EXPECT_NEAR(mirrored[0] / mirrored[3], 1.0, 1e-6);
  // The f64 form gives the same points.
  const auto f64 = cam::camera_view_proj_f64(c, 1.0f, false, false);
  const auto r64 = transform_point(f64, {1, 0, -1, 1});
  EXPECT_NEAR(r64[0] / r64[3], -1.0, 1e-6);
  const auto m64 = transform_point(cam::camera_view_proj_f64(c, 1.0f, true, false), {1, 0, -1, 1});
  EXPECT_NEAR(m64[0] / m64[3], 1.0, 1e-6);
}

TEST(CameraMatrices, SinglePrecisionMatchesDouble) {
  const cam::Camera c{{12.5f, 3.0f, -40.0f}, {20.0f, 2.0f, -10.0f}, {0.1f, 1.0f, 0.0f}, 1.1f, 0.25f, 700.0f};
  for (const bool mirror : {false, true}) {
    const auto f32 = cam::view_projection(c, 16.0f / 9.0f, mirror);
    const auto f64 = cam::camera_view_proj_f64(c, 16.0f / 9.0f, mirror, false);
    for (std::size_t i = 0; i < 16; ++i) {
      // Entries larger than 1 are compared relative to their size, smaller ones by plain
      // difference.
      const double scale = std::max(1.0, std::fabs(f64[i]));
      EXPECT_NEAR(f32[i] / scale, f64[i] / scale, 1e-6) << i;
    }
  }
}

TEST(CameraMatrices, RotationOnlyIgnoresTheEye) {
  auto a = basic();
  a.target = {1, 0.5f, -2};
  auto b = a;
  // Eye and target move by the same offset, so the view direction is (1, 0.5, -2) for both cameras
  // and the matrices should agree.
  b.eye = {5000, -20, 300};
  b.target = {5001, -19.5f, 298};
  const auto ma = cam::camera_view_proj_f64(a, 1.5f, false, true);
  const auto mb = cam::camera_view_proj_f64(b, 1.5f, false, true);
  for (const auto& d : {std::array<double, 4>{0, 0, -1, 0}, {1, 2, 3, 0}, {-0.5, 0.25, 1, 0}}) {
    const auto pa = transform_point(ma, d);
    const auto pb = transform_point(mb, d);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(pa[i], pb[i], 1e-4) << i;
  }
}

TEST(CameraMatrices, InverseF64AffineGeneralAndSingular) {
  // An affine model (rotation, scale, translation) and a projection.
  const cam::Mat4d affine{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 0.5, 0, 3, -4, 5, 1};
  const cam::Mat4d general = cam::camera_view_proj_f64({{1, 2, 3}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.1f, 100.0f}, 1.5f,
                                                       false, false);
  // The affine matrix has a last row of 0 0 0 1 and the perspective one does not, so the inverse
  // is tried on both kinds.
  for (const auto& m : {affine, general}) {
    const auto inv = cam::inverse_mat4_f64(m);
    ASSERT_TRUE(inv.has_value());
    const auto id = cam::mul_mat4_f64(m, *inv);
    // In a flat 4 by 4 array the diagonal is at 0, 5, 10 and 15, the multiples of 5.
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(id[k], k % 5 == 0 ? 1.0 : 0.0, 1e-9) << k;
  }
  EXPECT_FALSE(cam::inverse_mat4_f64(cam::Mat4d{}).has_value());
  // Still affine, but y is scaled by zero, so no inverse exists.
  EXPECT_FALSE(cam::inverse_mat4_f64({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).has_value());
}

TEST(CameraMatrices, ProductAppliesTheRightFirst) {
  cam::Mat4d scale{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  cam::Mat4d move{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  // scale x move: move first, then scale.
  const auto p = transform_point(cam::mul_mat4_f64(scale, move), {1, 0, 0, 1});
  // Moving first gives 1 + 3 = 4, and scaling then gives 8. The other order below gives 1 * 2 + 3
  // = 5.
  EXPECT_DOUBLE_EQ(p[0], 8.0);
  const auto q = transform_point(cam::mul_mat4_f64(move, scale), {1, 0, 0, 1});
  EXPECT_DOUBLE_EQ(q[0], 5.0);
}

TEST(CameraMatrices, DegenerateCamerasStayFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto at_target = basic();
  // With the eye at the target, the view direction has zero length and cannot be normalised.
  at_target.target = at_target.eye;
  auto up_along = basic();
  // An up vector along the view gives a zero cross product, so no sideways axis follows from it.
  up_along.up = {0, 0, -3};
  auto nan_target = basic();
  nan_target.target = {nan, 0, 0};
  auto nan_eye = basic();
  nan_eye.eye = {nan, 1, 2};
  auto both = basic();
  both.target = both.eye;
  both.up = {0, 0, 1};  // along the fallback view
  for (const auto& c : {at_target, up_along, nan_target, nan_eye, both}) {
    for (const float v : cam::view_projection(c, 1.0f, false)) EXPECT_TRUE(std::isfinite(v));
    for (const double v : cam::camera_view_proj_f64(c, 1.0f, true, false)) EXPECT_TRUE(std::isfinite(v));
  }
  // The eye at the target looks down -z with y up.
  const auto v = cam::view_matrix(at_target);
  EXPECT_FLOAT_EQ(v[10], 1.0f);  // -f.z
}

TEST(CameraMatrices, EndTemporalFrameMovesTheViewOn) {
  cam::TemporalFrames frames;
  cam::end_temporal_frame(frames);  // nothing recorded: nothing moves
  EXPECT_FALSE(frames.previous);
  frames.current = cam::FrameView{basic(), 2.0f, 1};
  // Three records are enough to see below that the motion list moves over with the view and that
  // the current list is left empty.
  frames.current_motion.assign(3, cam::MotionRecord{});
  frames.previous_motion.reserve(8);
  cam::end_temporal_frame(frames);
  ASSERT_TRUE(frames.previous);
  EXPECT_EQ(frames.previous->aspect, 2.0f);
  EXPECT_EQ(frames.previous->mirror, 1);
  EXPECT_FALSE(frames.current);
  EXPECT_EQ(frames.previous_motion.size(), 3u);
  EXPECT_TRUE(frames.current_motion.empty());
  // A frame without a view leaves the last one in place.
  cam::end_temporal_frame(frames);
  EXPECT_TRUE(frames.previous);
}

}  // namespace camera_tests
