/*
 * Checks when two successive cameras give a motion blur block, how strong it is, and where the
 * car's box falls on the screen. The tests feed frames through step, which stores the camera and
 * its time in a MotionHistory and then asks for the block, so each result depends on the frames
 * given before it. A first frame, a rewind, a cut, a sharp turn or a long gap yields no block. The
 * car box is tested apart from that history, from a fixed camera.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "open_driftmoor/app/camfx.hpp"

namespace camfx_test {
namespace {

namespace fx = open_driftmoor::app::camfx;
using kvq_renderer::camera::Camera;

// The target moves with the eye, so changing x or z slides the camera without turning it. dir_x
// shifts the target alone: 5.5 over a depth of 10 turns the view by atan(0.55), about 0.5 rad.
Camera looking(float x, float z, float dir_x = 0.0f) {
  return Camera{{x, 1.0f, z}, {x + dir_x, 1.0f, z - 10.0f}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
}

fx::MotionFrameInput frame(double t, const Camera& c, std::uint8_t level = 1) {
  fx::MotionFrameInput in;
  in.time = t;
  in.camera = c;
  in.blur_level = level;
  return in;
}

// The history has to take in this frame first, because the block gets its previous camera from it.
std::optional<kvq_renderer::scene::MotionBlur> step(fx::MotionHistory& h, const fx::MotionFrameInput& in) {
  fx::advance_history(h, in.camera, in.time);
  return fx::motion_blur_block(h, in);
}

TEST(MotionBlurFrame, ARewoundRaceClearsTheHistoryAndTwoFramesGiveABlock) {
  fx::MotionHistory h;
  EXPECT_FALSE(step(h, frame(10.0, looking(0, 0)))) << "one camera: nothing to blur";
  const auto block = step(h, frame(10.016, looking(0, -0.5f)));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->previous_camera, looking(0, 0));
  // 0.390625 of a 16 ms step is 6.25 ms. The tolerance absorbs the rounding in 10.016 - 10.0.
  EXPECT_NEAR(block->amount, 0.390625f, 1e-5f);
  EXPECT_EQ(block->car_ellipse, (std::array<float, 4>{})) << "no car box without a car";
  // The same race time again keeps the pair.
  EXPECT_TRUE(step(h, frame(10.016, looking(0, -0.5f))));
  // One second back: the history starts over, the next frame blurs again.
  EXPECT_FALSE(step(h, frame(9.016, looking(0, 3.0f))));
  EXPECT_FALSE(h.previous);
  EXPECT_TRUE(step(h, frame(9.032, looking(0, 2.5f))));
}

TEST(MotionBlurFrame, FarApartCamerasGiveNoBlock) {
  const struct {
    const char* what;
    double dt;
    Camera second;
    std::uint8_t level;
    bool block;
    float strength;
  } cases[] = {
      {"a short move, light", 0.016, looking(0, -0.5f), 1, true, 0.390625f},
      {"a short move at 4 ms, medium", 0.004, looking(0, -0.1f), 2, true, 1.0f},
      {"shake alone", 0.016, looking(0, -0.5f), 0, true, 0.0f},
      {"a cut of 50 units", 0.016, looking(50.0f, 0), 1, false, 0},
      {"a turn of half a radian", 0.016, looking(0, 0, 5.5f), 1, false, 0},
      {"a gap of 0.2 s", 0.2, looking(0, -0.5f), 1, false, 0},
  };
  // Strength 0 is not the same as no block: level 0 still returns one, while the cut, the turn and
  // the long gap return nothing.
  for (const auto& c : cases) {
    fx::MotionHistory h;
    (void)step(h, frame(5.0, looking(0, 0), c.level));
    const auto block = step(h, frame(5.0 + c.dt, c.second, c.level));
    ASSERT_EQ(block.has_value(), c.block) << c.what;
    if (block) {
      EXPECT_NEAR(block->amount, c.strength, 1e-5f) << c.what;
    }
  }
}

TEST(MotionBlurFrame, TheCarBoxOnTheScreen) {
  // With a 90 degree field of view, tan 45 is 1, so at depth d the half screen is d metres wide.
  const Camera cam{{0, 1, 0}, {0, 1, -10}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 0.5f, 700.0f};
  const fx::CarBox ahead{{0, 1, -10}, {}, {1.0f, 0.7f, 2.2f}};
  const auto box = fx::car_screen_box(ahead, cam, 1.0f, false);
  EXPECT_NEAR(box[0], 0.5f, 1e-5f);
  EXPECT_NEAR(box[1], 0.5f, 1e-5f);
  // Half width 1 m at 7.8 to 12.2 m: the near face spans 1 / 7.8 of the half screen, grown by a quarter.
  EXPECT_NEAR(box[2], 0.5f / 7.8f * 1.25f + 0.01f, 1e-4f);
  const fx::CarBox behind{{0, 1, 10}, {}, {1.0f, 0.7f, 2.2f}};
  EXPECT_EQ(fx::car_screen_box(behind, cam, 1.0f, false), (std::array<float, 4>{}));
  // Unclamped, this would be 0.5 x 0.01 / 600 x 1.25 + 0.01, barely above 0.01, so the lower limit
  // decides.
  const fx::CarBox far_small{{0, 1, -600}, {}, {0.01f, 0.01f, 0.01f}};
  EXPECT_EQ(fx::car_screen_box(far_small, cam, 1.0f, false)[2], 0.02f) << "never below 0.02";
}

}  // namespace
}  // namespace camfx_test
