// The demo car drawn by the race frame on the headless GPU core: behind it
// (TailCam0) its pixels lie inside its projected box; from its bumper
// (detail class 4) it draws nothing.
#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "demo_race.hpp"
#include "gpu_front.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace race_car_image_test {
namespace {

namespace od = open_driftmoor;
namespace cam = od::app::camera;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 200;

struct GpuDemoRace {
  kvq_testkit::TempDir dir;
  std::optional<od::app::state::AppState> app;
  od::app::race_stages::StagesLaunchServices services;
  od::app::race_start::launch::LoopContext loop;
  std::string failure;
  std::optional<decltype(app->race.camera_context)> camera;

  GpuDemoRace() {
    auto front = od::testing::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    od::testing::launch_demo_race(app, dir.path(), std::move(*front), loop, services);
  }

  // Each frame starts from the camera state of the first, so that two
  // frames of one tick look from one place.
  std::vector<std::uint8_t> frame() {
    if (!camera) camera = app->race.camera_context;
    app->race.camera_context = *camera;
    od::app::render_scene::render_frame(*app);
    auto pixels = od::app::loading::render_still_pixels(*app->front, app->scene_state.scene,
                                                        app->scene_state.camera, kWidth, kHeight);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return {};
    }
    return std::move(*pixels);
  }

  // The same frame with the player's car model keeping no parts to draw
  // (the model itself stays: the frame's camera reads it).
  std::vector<std::uint8_t> frame_without_car() {
    auto& model = *app->race.player_model;
    auto draws = std::move(model.body_draws);
    auto wheels = std::move(model.wheels);
    model.body_draws.clear();
    model.wheels.clear();
    auto pixels = frame();
    model.body_draws = std::move(draws);
    model.wheels = std::move(wheels);
    return pixels;
  }
};

struct PixelBox {
  int x0 = std::numeric_limits<int>::max();
  int y0 = std::numeric_limits<int>::max();
  int x1 = std::numeric_limits<int>::min();
  int y1 = std::numeric_limits<int>::min();
  bool contains(int x, int y, int margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

// The car's body box (its level-5 box, from the ground up under its drawn
// pose) projected through the frame's camera, in pixels.
PixelBox projected_car_box(const od::app::state::AppState& app) {
  const auto& body = app.race.player_car->vehicle;
  const kvq_physics::Vec3 up = kvq_physics::column(body.orientation, 1);
  const kvq_physics::Vec3 base = body.position - up * body.body_lift;
  const auto m = kvq_renderer::camera::view_projection(app.scene_state.camera,
                                                       static_cast<float>(kWidth) / static_cast<float>(kHeight), false);
  PixelBox box;
  const kvq_physics::Vec3 h = body.half_extents;
  for (int i = 0; i < 8; ++i) {
    const kvq_physics::Vec3 local{(i & 1) ? h.x : -h.x, (i & 2) ? 2.0f * h.y : 0.0f, (i & 4) ? h.z : -h.z};
    const kvq_physics::Vec3 p = base + kvq_physics::mul(body.orientation, local);
    const float cx = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float cy = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float cw = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    const int x = static_cast<int>((cx / cw * 0.5f + 0.5f) * kWidth);
    const int y = static_cast<int>((0.5f - cy / cw * 0.5f) * kHeight);
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  return box;
}

bool differs(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t i) {
  return std::max({std::abs(a[i] - b[i]), std::abs(a[i + 1] - b[i + 1]), std::abs(a[i + 2] - b[i + 2])}) > 2;
}

TEST(RaceCarImage, TailCam0DrawsTheCarInsideItsProjectedBox) {
  GpuDemoRace race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  ASSERT_TRUE(race.app);
  auto& app = *race.app;
  for (int i = 0; i < 64; ++i) od::app::simulate::step_race(app);
  const auto with = race.frame();
  ASSERT_EQ(app.scene_state.resolved_view, cam::TailCam0);
  const auto without = race.frame_without_car();
  ASSERT_EQ(with.size(), std::size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(without.size(), with.size());

  const PixelBox box = projected_car_box(app);
  ASSERT_LT(box.x0, box.x1);
  ASSERT_LT(box.y0, box.y1);
  // Seen from behind, the box sits in the middle of the picture.
  EXPECT_LT(box.x0, static_cast<int>(kWidth / 2));
  EXPECT_GT(box.x1, static_cast<int>(kWidth / 2));
  std::size_t inside = 0, changed_inside = 0, changed_outside = 0;
  for (int y = 0; y < static_cast<int>(kHeight); ++y) {
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
      const bool d = differs(with, without, i);
      if (box.contains(x, y, 0)) {
        ++inside;
        changed_inside += d;
      } else if (!box.contains(x, y, 2)) {
        changed_outside += d;
      }
    }
  }
  // Its faces cover most of its box (the box's outline is a hexagon at most,
  // so not all of it); nothing changes outside it.
  EXPECT_GT(changed_inside * 2, inside) << changed_inside << " of " << inside;
  EXPECT_EQ(changed_outside, 0u);
}

TEST(RaceCarImage, BumperCamDrawsNoCar) {
  GpuDemoRace race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  ASSERT_TRUE(race.app);
  auto& app = *race.app;
  app.race.view_codes = {cam::BumperCam};
  app.race.view_index = 0;
  for (int i = 0; i < 64; ++i) od::app::simulate::step_race(app);
  const auto with = race.frame();
  ASSERT_EQ(app.scene_state.resolved_view, cam::BumperCam);
  const auto without = race.frame_without_car();
  ASSERT_EQ(with.size(), std::size_t{kWidth} * kHeight * 4);
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 3 < with.size(); i += 4) changed += differs(with, without, i);
  EXPECT_EQ(changed, 0u);
}

}  // namespace
}  // namespace race_car_image_test
