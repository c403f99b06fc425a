// The demo tree's stormy sky in a launched race: its layers and horizon
// built, the rain filled and a flash raised within a second of frames.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "race_fixture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/render_scene/rain.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"

namespace sky_weather_demo_test {
namespace {

namespace rs = open_driftmoor::app::race_start;
namespace rst = open_driftmoor::app::race_stages;
namespace sim = open_driftmoor::app::simulate;

// The demo race launched alone on a headless front.
void launch_demo_race(open_driftmoor::app::state::AppState& app, const std::filesystem::path& dir) {
  open_driftmoor::testing::prepare_demo_launch(app, dir);
  auto& s = app.race.settings;
  s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
  s.race.opponents = 0;
  rst::StagesLaunchServices services;
  rs::launch::LoopContext loop;
  auto r = rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(64, 64), nullptr, loop, services);
  ASSERT_TRUE(r) << r.error();
}

TEST(SkyWeatherDemo, RainFillsWithinASecondAndLightningRaisesAFlashEvent) {
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  ASSERT_NO_FATAL_FAILURE(launch_demo_race(app, dir.path()));
  auto& race = app.race;
  ASSERT_TRUE(race.sky_model);
  EXPECT_EQ(race.sky_model->layers.size(), 2u);
  std::size_t horizon = 0;
  for (const auto& d : race.sky_model->draw_list) horizon += d.kind == 1 ? 1 : 0;
  EXPECT_EQ(horizon, 32u);

  open_driftmoor::app::frame::FrameServices frames;
  const auto frame = [&] {
    sim::step_race(app);
    app.scene_state.camera.eye = {0.0f, 2.0f, 0.0f};
    app.scene_state.camera.target = {0.0f, 2.0f, 10.0f};
    app.scene_state.camera.up = {0, 1, 0};
    frames.update_sky_and_weather(app);
  };
  // One frame a tick: the rain is full within a second.
  for (int t = 0; t < 64; ++t) frame();
  ASSERT_TRUE(race.weather);
  EXPECT_EQ(race.weather->rain.target, 180u);
  EXPECT_EQ(race.weather->rain.live, 180u);
  // A tenth of the flashes carry the thunder's event; a flash comes every two seconds or so.
  for (int t = 0; t < 64 * 60 && race.sky_model->flash_event.pending == 0; ++t) frame();
  EXPECT_EQ(race.sky_model->flash_event.pending, 1u);
  EXPECT_EQ(race.sky_model->flash_event.strength, 126u) << "lightning 0.7 is the strongest tier";
}

// The day's storm under its low sun: a flash only pales the clouds it
// lights, for a cloud lit to white is a round glow, a second sun in the sky.
TEST(SkyWeatherDemo, TheDaysLightningNeverLightsACloudToWhite) {
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  ASSERT_NO_FATAL_FAILURE(launch_demo_race(app, dir.path()));
  auto& race = app.race;
  ASSERT_TRUE(race.sky_model);
  open_driftmoor::app::frame::FrameServices frames;
  std::size_t lit = 0;
  int brightest = 0;
  for (int t = 0; t < 64 * 10; ++t) {
    sim::step_race(app);
    frames.update_sky_and_weather(app);
    for (const auto& layer : race.sky_model->layers) {
      if (layer.flash == 0) continue;
      for (std::size_t i = 0; i < layer.working.size(); ++i) {
        if (i % 4 == 3 || layer.working[i] <= layer.day[i]) continue;
        ++lit;
        brightest = std::max<int>(brightest, layer.working[i]);
      }
    }
  }
  EXPECT_GT(lit, 0u) << "no flash lit a cloud in ten seconds";
  EXPECT_LT(brightest, 240) << "a flash lit a cloud to white";
}

// The scripted race loop draws through the scene service: its frames step
// the weather too, so the rain it draws is there.
TEST(SkyWeatherDemo, TheSceneServicesFramesFillTheRain) {
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  ASSERT_NO_FATAL_FAILURE(launch_demo_race(app, dir.path()));
  ASSERT_TRUE(app.services.scene);
  for (int t = 0; t < 64; ++t) {
    sim::step_race(app);
    app.services.scene->render_frame(false);
  }
  ASSERT_TRUE(app.race.weather);
  EXPECT_EQ(app.race.weather->rain.live, 180u);
  EXPECT_EQ(app.race.weather->rain.vertices.size(), 3u * 180u);
  // The draw puts the records back in the world with the axes of the view the
  // weather last took (its rotation's columns), so drops stay put as the view turns.
  const auto frame = open_driftmoor::app::render_scene::rain::camera_frame(app.scene_state.camera);
  const auto& r = app.race.weather->rain.view.rotation;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(frame.right[i], r[3 * i], 1e-5f) << i;
    EXPECT_NEAR(frame.up[i], r[3 * i + 1], 1e-5f) << i;
    EXPECT_NEAR(frame.forward[i], r[3 * i + 2], 1e-5f) << i;
  }
}

}  // namespace
}  // namespace sky_weather_demo_test
