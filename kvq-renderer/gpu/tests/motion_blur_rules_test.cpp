/*
 * Checks when motion blur treats the camera as still, the matrix that carries a screen point back
 * to the previous frame, and the uniforms built for each level. Cameras from one helper differ
 * just in position, so the expected motion is known. The matrix is compared with projecting the
 * same world points through both cameras directly.
 */
#include "kvq_renderer/camfx/motion_blur.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace motion_blur_rules_tests {

namespace mb = kvq_renderer::camfx::motion_blur;
namespace cam = kvq_renderer::camera;

cam::Camera at(float x, float z) {
  return cam::Camera{{x, 1.0f, z}, {x, 1.0f, z - 10.0f}, {0, 1, 0}, std::numbers::pi_v<float> / 3, 0.1f, 500.0f};
}

std::array<double, 4> apply(const cam::Mat4d& m, std::array<double, 4> p) {
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 4; ++k) r[i] += m[k * 4 + i] * p[k];
  }
  return r;
}

TEST(MotionBlurRules, UnmovedOnlyWhenTheCameraStays) {
  // At 15000 a float steps by about 0.001, so 1 cm survives in the input and must not be lost when
  // the cameras are compared.
  const struct {
    const char* what;
    cam::Camera now;
    cam::Camera before;
    bool unmoved;
  } cases[] = {
      {"still", at(3, 4), at(3, 4), true},
      {"still far out", at(20000, -15000), at(20000, -15000), true},
      {"1 cm far out", at(20000, -15000), at(20000, -15000.01f), false},
      {"sideways", at(3, 4), at(3.2f, 4), false},
  };
  for (const auto& c : cases) {
    for (const bool mirror : {false, true}) {
      EXPECT_EQ(mb::camera_unmoved(c.now, c.before, 16.0f / 9.0f, mirror), c.unmoved) << c.what << " " << mirror;
    }
  }
  // A camera whose view cannot be inverted leaves nothing to reproject.
  auto flat = at(0, 0);
  // A zero field of view has a tangent of 0, so the projection has no finite scale. The answer is
  // unmoved although the two positions differ.
  flat.fov = 0.0f;
  EXPECT_TRUE(mb::camera_unmoved(flat, at(1, 1), 1.0f, false));
}

TEST(MotionBlurRules, ReprojectionTakesAPointToItsPreviousScreenPlace) {
  const auto now = at(100.0f, 50.0f);
  const auto before = at(100.3f, 50.8f);
  const float aspect = 16.0f / 9.0f;
  const auto d = mb::reprojection_matrix(now, before, aspect, false);
  const auto vp_now = cam::camera_view_proj_f64(now, aspect, false, false);
  const auto vp_before = cam::camera_view_proj_f64(before, aspect, false, false);
  cam::Mat4d r;
  // The entries are copied into a double matrix because apply takes no other kind.
  for (std::size_t i = 0; i < 16; ++i) r[i] = d[i];
  for (const std::array<double, 4> p : {std::array<double, 4>{98, 0, 30, 1}, {104, 3, 10, 1}}) {
    const auto c = apply(vp_now, p);
    const auto prev = apply(vp_before, p);
    // The input is a point already divided by w, so w is 1 here. The result needs its own division
    // before it can be compared.
    const auto got = apply(r, {c[0] / c[3], c[1] / c[3], c[2] / c[3], 1.0});
    EXPECT_NEAR(got[0] / got[3], prev[0] / prev[3], 1e-4);
    EXPECT_NEAR(got[1] / got[3], prev[1] / prev[3], 1e-4);
  }
}

TEST(MotionBlurRules, UniformsByLevel) {
  kvq_renderer::scene::MotionBlur input;
  input.previous_camera = at(0.5f, 0);
  input.car_ellipse = {0.5f, 0.7f, 0.2f, 0.1f};
  input.amount = 0.6f;
  const struct {
    std::uint8_t level;
    float cap;
  } cases[] = {{0, 0.0f}, {1, 0.015f}, {2, 0.03f}, {3, 0.03f}};
  // The level changes just the cap, and level 3 gets the same as level 2. At level 0 the amount of
  // 0.6 is still passed on while the cap is 0.
  for (const auto& c : cases) {
    const auto u = mb::motion_blur_uniforms(at(0, 0), input, c.level, 1.5f, false, 640, 360);
    EXPECT_EQ(u.p[1], c.cap);
    EXPECT_EQ(u.p[0], 0.6f);
    // This is far / (near - far), about -1.0002 for a near of 0.1 and a far of 500.
    EXPECT_EQ(u.p[2], 500.0f / (0.1f - 500.0f));
    EXPECT_EQ(u.p[3], 0.1f);
    EXPECT_EQ(u.keep, input.car_ellipse);
    EXPECT_EQ(u.q, (std::array<float, 4>{1.5f, 640.0f, 360.0f, 0.0f}));
  }
}

}  // namespace motion_blur_rules_tests
