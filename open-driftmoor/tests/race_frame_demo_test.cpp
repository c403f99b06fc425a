// The race frame on the demo tree's race, launched as the program launches
// it on a surfaceless front.
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "demo_race.hpp"
#include "gpu_front.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "race_fakes.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/service.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace race_frame_demo_test {
namespace {

namespace od = open_driftmoor;
namespace fs = std::filesystem;

struct DemoRace {
  kvq_testkit::TempDir dir;
  std::optional<od::app::state::AppState> app;
  od::app::race_stages::StagesLaunchServices services;
  od::app::race_start::launch::LoopContext loop;

  // `size` none: the launch's front draws nothing and the scene stays null.
  explicit DemoRace(std::pair<std::uint32_t, std::uint32_t> size)
      : DemoRace(kvq_renderer::front::new_headless_front(size.first, size.second)) {}
  explicit DemoRace(kvq_renderer::front::RendererFront front) {
    od::testing::launch_demo_race(app, dir.path(), std::move(front), loop, services);
  }
};

float distance(const std::array<float, 3>& a, const kvq_physics::Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

// The demo race's first frames look at the road from behind the car: the
// cull keeps the track's articles near the car, their draws are in the
// frame, and the sky's level colour is the clear colour.
TEST(DemoRaceFrame, RoadFromBehindTheCarUnderTheSkyColour) {
  DemoRace race({640, 480});
  ASSERT_TRUE(race.app);
  auto& app = *race.app;
  ASSERT_TRUE(app.race.player_car);
  ASSERT_TRUE(app.race.sky);
  for (int i = 0; i < 64; ++i) od::app::simulate::step_race(app);
  app.services.scene->render_frame(true);
  const auto& s = app.scene_state;

  EXPECT_EQ(s.resolved_view, od::app::camera::TailCam0);
  EXPECT_LT(distance(s.camera.eye, app.race.player_car->vehicle.position), 10.0f);
  std::size_t visible = 0;
  for (const auto& r : s.frame_visibility) visible += r.visible;
  EXPECT_GT(visible, 0u);
  EXPECT_GT(s.world_draw_range.second, s.world_draw_range.first);
  EXPECT_EQ(s.scene.clear_colour, (std::array<double, 4>{150.0f / 255.0f, 190.0f / 255.0f, 235.0f / 255.0f, 1.0}));
}

// The demo race hashes the same whatever frames are drawn between its ticks,
// at whatever size and rate.
TEST(DemoRaceFrame, FramesNeverMoveTheDemoRace) {
  const auto run = [](std::optional<std::pair<std::uint32_t, std::uint32_t>> size, std::uint32_t fps) {
    DemoRace race(size.value_or(std::pair{0u, 0u}));
    std::vector<std::uint64_t> hashes;
    if (!race.app) return hashes;
    auto& app = *race.app;
    double frame_clock = 0.0;
    for (int tick = 0; tick < 640; ++tick) {
      od::app::simulate::step_race(app);
      for (; size && frame_clock < (tick + 1) / 64.0; frame_clock += 1.0 / fps) {
        app.services.scene->set_frame_alpha(static_cast<float>(frame_clock * 64.0 - tick));
        app.services.scene->render_frame(true);
      }
      if (tick % 64 == 63) hashes.push_back(od::app::simulate::race_state_hash(app.race));
    }
    return hashes;
  };
  const auto bare = run(std::nullopt, 0);
  ASSERT_EQ(bare.size(), 10u);
  EXPECT_EQ(run(std::pair{640u, 480u}, 30), bare);
  EXPECT_EQ(run(std::pair{1920u, 1080u}, 144), bare);
}

// A playback frame of the demo race drawn through the GPU core: with the
// replay bar open its cells differ from the same frame without it.
TEST(DemoRaceFrame, PlaybackReplayBarThroughTheGpuCore) {
  auto gpu = od::testing::headless_gpu_front(640, 480);
  if (!gpu) GTEST_SKIP() << "no GPU core: " << gpu.error().full_message();
  DemoRace race(std::move(*gpu));
  ASSERT_TRUE(race.app);
  auto& app = *race.app;
  for (int i = 0; i < 700; ++i) od::app::simulate::step_race(app);
  auto* replay = od::testing::install<od::testing::RecordingReplay>(app.services.replay);
  replay->mode = 2;  // playing back
  const auto frame = [&](std::uint8_t fade) {
    app.replay_state.replay_buttons.fade = fade;
    app.services.scene->render_frame(true);
    auto pixels = od::app::loading::render_still_pixels(*app.front, app.scene_state.scene, app.scene_state.camera, 640, 480);
    if (!pixels) ADD_FAILURE() << pixels.error().full_message();
    return pixels.value_or(std::vector<std::uint8_t>{});
  };
  const auto with_bar = frame(3), without = frame(0);
  ASSERT_EQ(with_bar.size(), 640u * 480u * 4u);
  ASSERT_EQ(without.size(), with_bar.size());
  std::size_t differing = 0;
  for (std::uint32_t y = 450; y <= 468; ++y)
    for (std::uint32_t x = 157; x <= 157 + 51 * 6 + 21; ++x) {
      const std::size_t i = (std::size_t{y} * 640 + x) * 4;
      differing += with_bar[i] != without[i] || with_bar[i + 1] != without[i + 1] || with_bar[i + 2] != without[i + 2];
    }
  EXPECT_GT(differing, 500u);
}

}  // namespace
}  // namespace race_frame_demo_test
