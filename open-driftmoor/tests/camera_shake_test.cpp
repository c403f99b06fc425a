#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "open_driftmoor/app/camera/shake.hpp"
#include "open_driftmoor/app/camera/shake_carry.hpp"

namespace camera_shake_test {
namespace {

namespace sh = open_driftmoor::app::camera::shake;
using kvq_renderer::camera::Camera;

Camera camera() {
  Camera c;
  c.eye = {0.0f, 2.0f, -5.0f};
  c.target = {0.0f, 1.0f, 5.0f};
  c.up = {0.0f, 1.0f, 0.0f};
  c.fov = 1.0f;
  c.near = 0.5f;
  c.far = 700.0f;
  return c;
}

kvq_physics::vehicle::Vehicle car(float speed, float rough) {
  kvq_physics::vehicle::Vehicle v;
  v.velocity = {0.0f, 0.0f, speed};
  for (auto& w : v.wheels) {
    w.contact = true;
    w.rough_target = rough;
  }
  return v;
}

sh::ShakeInput input(const kvq_physics::vehicle::Vehicle& v, std::uint8_t level, std::uint32_t view, double dt) {
  sh::ShakeInput in;
  in.car = &v;
  in.race_ticks = 500;
  in.time = 500.0 / 64.0;
  in.dt = dt;
  in.level = level;
  in.view = view;
  return in;
}

TEST(CameraShake, NoiseIsBoundedRepeatableAndContinuous) {
  for (std::uint32_t channel = 1; channel <= 5; ++channel) {
    float previous = sh::shake_noise(0.0, 24.0, channel);
    for (int i = 1; i < 2000; ++i) {
      const double t = i * 0.001;
      const float v = sh::shake_noise(t, 24.0, channel);
      ASSERT_GE(v, -1.0f);
      ASSERT_LE(v, 1.0f);
      EXPECT_EQ(v, sh::shake_noise(t, 24.0, channel));
      EXPECT_LT(std::fabs(v - previous), 0.2f) << t;
      previous = v;
    }
  }
  // Channels differ; a huge or negative time converts without fault.
  EXPECT_NE(sh::shake_noise(1.3, 21.0, 1), sh::shake_noise(1.3, 21.0, 2));
  EXPECT_LE(std::fabs(sh::shake_noise(-1e30, 26.0, 5)), 1.0f);
  EXPECT_LE(std::fabs(sh::shake_noise(1e30, 26.0, 5)), 1.0f);
}

TEST(CameraShake, AmplitudeCases) {
  // At rest on a smooth road: nothing at all.
  {
    sh::ShakeState st;
    sh::ShakeView view;
    const auto v = car(0.0f, 0.0f);
    sh::shake_step(st, view, input(v, 1, 0, 1.0 / 60.0), camera());
    EXPECT_FALSE(view.active);
    EXPECT_EQ(st.active, 0u);
  }
  // 30 u/s on a fully rough road: the level settles at 0.8 (no bumps), so
  // medium's amplitude is 1.8 x 0.8, half of it in an outside view.
  struct Case {
    std::uint32_t view;
    bool shakes;
  };
  for (const Case c : {Case{0, true}, Case{2, true}, Case{13, true}, Case{8, false}, Case{12, false}, Case{14, false}}) {
    sh::ShakeState st;
    sh::ShakeView view;
    const auto v = car(30.0f, 0.1f);
    for (int i = 0; i < 200; ++i) sh::shake_step(st, view, input(v, 2, c.view, 0.01), camera());
    EXPECT_EQ(view.active, c.shakes) << c.view;
    if (c.shakes) {
      EXPECT_NEAR(st.level, 0.8f, 1e-3f) << c.view;
    }
  }
  // E29 off: no shake.
  sh::ShakeState st;
  sh::ShakeView view;
  const auto v = car(30.0f, 0.1f);
  sh::shake_step(st, view, input(v, 0, 0, 0.01), camera());
  EXPECT_FALSE(view.active);
}

TEST(CameraShake, KickDecayAndRepeatedInstant) {
  sh::ShakeState st;
  sh::raise_kick(st, 1.0f);
  EXPECT_EQ(st.kick, 0.0f);
  sh::raise_kick(st, 26.5f);
  EXPECT_FLOAT_EQ(st.kick, 1.0f);
  sh::ShakeView view;
  const auto v = car(0.0f, 0.0f);
  for (int i = 0; i < 30; ++i) sh::shake_step(st, view, input(v, 1, 0, 0.01), camera());
  EXPECT_NEAR(st.kick, 0.3679f, 1e-3f);
  ASSERT_TRUE(view.active);
  // The same instant again reuses the offsets.
  const auto before = view;
  sh::shake_step(st, view, input(v, 1, 0, 0.0), camera());
  EXPECT_EQ(view, before);
}

TEST(CameraShake, ApplyShakeMovesAndRotates) {
  const Camera c = camera();
  const auto still = sh::apply_shake({0, 0, 0, 0, 0}, c);
  EXPECT_NEAR(still.camera.target[2], c.target[2], 1e-4f);
  EXPECT_FLOAT_EQ(still.widen_angle, 0.004f);
  const auto v = sh::apply_shake({0.01f, -0.02f, 0.03f, 0.1f, 0.2f}, c);
  EXPECT_FLOAT_EQ(v.widen_angle, 0.02f + 0.6f * 0.03f + 0.004f);
  EXPECT_NE(v.shaken_eye, c.eye);
  EXPECT_EQ(v.eye, c.eye);
  EXPECT_EQ(v.camera.fov, c.fov);
  EXPECT_EQ(v.camera.near, c.near);
  // The eye at the target: offsets still move the eye, no rotation axis.
  Camera degenerate = c;
  degenerate.target = degenerate.eye;
  const auto d = sh::apply_shake({0.01f, 0.01f, 0.01f, 0.1f, 0.2f}, degenerate);
  EXPECT_TRUE(std::isfinite(d.camera.target[0]));
  EXPECT_EQ(d.camera.up, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST(CameraShake, BumperViewsCarryTheCarWithTheShakenCamera) {
  const Camera c = camera();
  const auto v = sh::apply_shake({0.01f, -0.02f, 0.03f, 0.1f, 0.2f}, c);
  // The unshaken eye lands on the shaken one; a point ahead keeps its
  // distance and turns with the camera.
  const auto at_eye = sh::carry_point(v, v.eye);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(at_eye[i], v.shaken_eye[i], 1e-5f);
  const auto ahead = sh::carry_point(v, c.target);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ahead[i], v.camera.target[i], 1e-3f);
  // The rotation goes first: a car facing the view turns as the view does.
  const sh::Quat q = sh::carry_rotation(v, {});
  EXPECT_NEAR(q.x, v.rotation.x, 1e-6f);
  EXPECT_NEAR(q.w, v.rotation.w, 1e-6f);
  // Bumper views only, and only while shaking.
  EXPECT_TRUE(sh::carries_car(v, 0));
  EXPECT_TRUE(sh::carries_car(v, 1));
  EXPECT_FALSE(sh::carries_car(v, 2));
  sh::ShakeView still = v;
  still.active = false;
  EXPECT_FALSE(sh::carries_car(still, 0));
}

}  // namespace
}  // namespace camera_shake_test
