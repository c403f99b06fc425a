#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/photo.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/focus.hpp"
#include "open_driftmoor/app/render_scene/frame_camera.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_focus_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace ts = open_driftmoor::testing;
namespace settings = kvq_game::enhanced::settings;
using kvq_renderer::scene::Focus;
using open_driftmoor::app::state::AppState;

void set_level(AppState& app, std::string_view id, std::uint8_t level) {
  app.enhancements.level[*settings::find_enhancement_row(id)] = level;
}

TEST(RenderSceneFocus, PhotoBlockNeedsTheHdrSceneAndTheDepthOfFieldFlag) {
  open_driftmoor::app::photo::PhotoControls p;
  p.focus_distance = 12.0f;
  p.aperture = 4.0f;
  EXPECT_EQ(rs::focus::photo_focus(true, p), std::nullopt);
  p.f_flag = true;
  EXPECT_EQ(rs::focus::photo_focus(false, p), std::nullopt);
  EXPECT_EQ(rs::focus::photo_focus(true, p), (Focus{12.0f, 4.0f}));
}

// A camera too near the car restarts the smoothing; from 2.5 on the focus
// starts at the distance and then follows it at 1 - e^(-6 dt) a frame.
TEST(RenderSceneFocus, ReplayFocusSmoothsTheDistance) {
  std::optional<float> smoothed;
  EXPECT_EQ(rs::focus::replay_focus(smoothed, 1.0f, 0.016f), std::nullopt);
  EXPECT_FALSE(smoothed);
  EXPECT_EQ(rs::focus::replay_focus(smoothed, 10.0f, 0.016f), (Focus{10.0f, 3.5f}));
  const auto next = rs::focus::replay_focus(smoothed, 20.0f, 0.05f);
  ASSERT_TRUE(next);
  EXPECT_NEAR(next->distance, 10.0f + 10.0f * (1.0f - std::exp(-0.3f)), 1e-4f);
  // A long frame counts as 0.1 s; a NaN one as none.
  std::optional<float> a = 10.0f, b = 10.0f, c = 10.0f;
  EXPECT_EQ(rs::focus::replay_focus(a, 20.0f, 0.5f), rs::focus::replay_focus(b, 20.0f, 0.1f));
  EXPECT_EQ(rs::focus::replay_focus(c, 20.0f, std::numeric_limits<float>::quiet_NaN()), (Focus{10.0f, 3.5f}));
  // Clamped to 700; a NaN distance gives none and restarts.
  std::optional<float> far;
  EXPECT_EQ(rs::focus::replay_focus(far, 5000.0f, 0.0f), (Focus{700.0f, 3.5f}));
  EXPECT_EQ(rs::focus::replay_focus(far, std::numeric_limits<float>::quiet_NaN(), 0.0f), std::nullopt);
  EXPECT_FALSE(far);
}

// The frame clears its blocks at the start; the focus written after the
// camera build is the one the frame hands on, every frame.
TEST(RenderSceneFocus, PhotoFocusSurvivesTheFramesReset) {
  AppState app;
  ts::build_race(app, {.opponents = 0, .track_world = false});
  app.window_loop.photo.on = true;
  auto& p = app.photo_controls;
  p.f_flag = true;
  p.focus_distance = 7.5f;
  p.aperture = 2.8f;
  set_level(app, "E7", 1);
  for (int frame = 0; frame < 2; ++frame) {
    rs::render_frame(app);
    EXPECT_EQ(app.scene_state.scene.focus, (Focus{7.5f, 2.8f})) << frame;
  }
  p.f_flag = false;
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.focus, std::nullopt);
  p.f_flag = true;
  set_level(app, "E7", 0);
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.focus, std::nullopt);
  // Leaving photo mode takes the block away.
  set_level(app, "E7", 1);
  app.window_loop.photo.on = false;
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.focus, std::nullopt);
}

// In a playing replay with E31 on the focus is the distance from the frame's
// camera to the followed car; without playback or E31 there is none.
TEST(RenderSceneFocus, ReplayFramesFocusOnTheFollowedCar) {
  AppState app;
  ts::build_race(app, {.opponents = 0, .track_world = false});
  set_level(app, "E31", 1);
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.focus, std::nullopt) << "no replay";
  app.race.recorder.emplace();
  app.race.recorder->state = kvq_game::replay::StreamState::Playing;
  app.window_loop.frame_seconds = 0.0f;
  rs::render_frame(app);
  const auto& s = app.scene_state;
  const auto followed = rs::frame_camera::followed_pose(app, s.alpha);
  const float d = std::hypot(followed.position.x - s.camera.eye[0], followed.position.y - s.camera.eye[1],
                             followed.position.z - s.camera.eye[2]);
  ASSERT_GE(d, 2.5f) << "the fixture's chase camera sits behind the car";
  ASSERT_TRUE(s.scene.focus);
  EXPECT_NEAR(s.scene.focus->distance, d, 1e-3f);
  EXPECT_EQ(s.scene.focus->second, 3.5f);
  EXPECT_TRUE(s.replay_focus);
  set_level(app, "E31", 0);
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.focus, std::nullopt);
  EXPECT_FALSE(app.scene_state.replay_focus);
}

}  // namespace
}  // namespace render_scene_focus_test
