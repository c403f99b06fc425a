// The demo car's steering fin posed by the race's car update: the detail
// morphs follow the front wheels' steering, and the lowest detail choice
// rests them straight ahead.
#include <gtest/gtest.h>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"

namespace car_detail_morphs_test {

using open_driftmoor::app::state::AppState;
namespace rs = open_driftmoor::app::race_start;

struct DemoRace {
  kvq_testkit::TempDir dir;
  AppState app;
  open_driftmoor::testing::RecordingFrontEnd* fe = nullptr;
  DemoRace() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    const kvq_assets::GameDataRoot root{dir.path()};
    app.prepared.track = *kvq_assets::track::load_track(root, kvq_testkit::demo::kDemoTrack);
    app.prepared.car.emplace();
    app.prepared.car->files =
        *kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), kvq_testkit::demo::kDemoCar);
    app.race.settings.track = kvq_testkit::demo::kDemoTrack;
    app.race.settings.car = kvq_testkit::demo::kDemoCar;
    app.race.settings.sim_name = kvq_testkit::demo::kDemoCar;
    rs::launch::LoopContext loop;
    rs::launch_services::LaunchServices services;
    EXPECT_TRUE(rs::launch::launch_race(app, kvq_renderer::front::new_headless_front(8, 8),
                                        std::make_shared<int>(1), loop, services));
    auto recording = std::make_unique<open_driftmoor::testing::RecordingFrontEnd>();
    fe = recording.get();
    app.services.front_end = std::move(recording);
    // The launch alone places no car: the player's body, racing, in top gear.
    if (!app.race.player_car) app.race.player_car.emplace();
    app.race.player_car->vehicle.gear = 3;
  }
  // The fin's first vertex across the car (x), as posed.
  float fin_x() const {
    const auto& sets = app.race.player_model->morph_sets[5];
    return sets.empty() || sets[0].vertices.empty() ? 0.0f : sets[0].vertices[0].position[0];
  }
  void steer(float s) {
    auto& body = app.race.player_car->vehicle;
    body.wheels[0].steer = body.wheels[1].steer = s;
  }
};

TEST(CarDetailMorphs, TheSteeringFinFollowsTheFrontWheelsAndRestsAtTheLowestDetail) {
  DemoRace r;
  ASSERT_TRUE(r.app.race.player_model);
  ASSERT_TRUE(r.app.front) << "the launch hands the front back";
  const auto& model = *r.app.race.player_model;
  ASSERT_EQ(model.morph_level_count[5], 10u) << "the demo car's fin has ten steering keys";
  ASSERT_FALSE(model.morph_sets[5].empty());
  const auto& keys = model.morph_sets[5][0].positions;
  ASSERT_EQ(keys.size(), 10u);

  // Detail 0: straight ahead (halfway between keys 4 and 5) whatever the wheels do.
  r.fe->options["Graphics.CarDetail"] = 0;
  r.steer(40.0f);
  open_driftmoor::app::car_draw::car_detail_level(r.app, 16);
  EXPECT_FLOAT_EQ(model.morph_positions[5], 4.5f);
  const float straight = 0.5f * (keys[4][0][0] + keys[5][0][0]);
  EXPECT_NEAR(r.fin_x(), straight, 1e-5f);

  // Full lock either way (the sum over 216 past the limit of 9/46 of a
  // turn): the first and the last key; a small turn lands between them.
  r.fe->options["Graphics.CarDetail"] = 4;
  struct Case {
    float steer;
    float position;
  };
  for (const Case c : {Case{-40.0f, 0.0f}, Case{40.0f, 9.0f}, Case{0.0f, 4.5f}, Case{108.0f * 0.1f, 6.8f}}) {
    r.steer(c.steer);
    open_driftmoor::app::car_draw::car_detail_level(r.app, 16);
    EXPECT_NEAR(model.morph_positions[5], c.position, 1e-4f) << c.steer;
  }
  r.steer(40.0f);
  open_driftmoor::app::car_draw::car_detail_level(r.app, 16);
  EXPECT_FLOAT_EQ(r.fin_x(), keys[9][0][0]);
  EXPECT_GT(std::abs(r.fin_x() - straight), 0.5f) << "full lock swings the fin's nose across";

  // A mirrored track turns the other way.
  r.app.race.settings.race.mirror = true;
  open_driftmoor::app::car_draw::car_detail_level(r.app, 16);
  EXPECT_FLOAT_EQ(model.morph_positions[5], 0.0f);
}

}  // namespace car_detail_morphs_test
