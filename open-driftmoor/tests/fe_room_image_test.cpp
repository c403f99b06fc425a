// The empty stage behind the menus on lavapipe: the plain test car loaded
// as the room's car, drawn through the room pass at two turntable times and
// read back at 320 x 240 against reference pictures.
// KVQ_UPDATE_REFERENCE=1 rewrites them; look at them before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "career_session_fixture.hpp"
#include "fe_fixture.hpp"
#include "fe_image.hpp"
#include "gpu_front.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_assets/car.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_room_image_test {
namespace {

namespace fs = std::filesystem;
namespace room = open_driftmoor::app::fe_room;
using open_driftmoor::app::state::AppState;

constexpr std::uint32_t kWidth = 320, kHeight = 240;
constexpr std::uint8_t kTolerance = 4;

struct Stage {
  kvq_testkit::TempDir dir;
  AppState app;
  std::string failure;

  Stage() {
    auto front = open_driftmoor::testing::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    app.front = std::move(*front);
    const auto plan = kvq_testkit::car::plain_car_plan();
    kvq_testkit::car::write_car_folder(dir.path(), plan);
    app.game_data_root = dir.path();
    app.prepared.car_name = plan.name;
    // A screen without a "room" property: the empty stage, faded in.
    kvq_game::layout::screen::Screen screen;
    screen.elements.push_back({"KVQ5.SCREEN", "root", {}});
    app.fe.fe_screen = std::move(screen);
    room::request_fe_room(app);
    for (int i = 0; i < 64 && app.room.fe_room_phase.phase != room::RoomPhase::shown; ++i)
      room::fe_room_kind(app, 16);
  }

  std::vector<std::uint8_t> frame(std::uint64_t clock_ms, std::optional<std::array<double, 4>> clear = {}) {
    app.frame.fe_clock_ms = clock_ms;
    app.scene_state.scene.draws.clear();
    room::draw_fe_room_scene(app);  // the room alone, without the menus' sprites
    if (clear) app.scene_state.scene.clear_colour = *clear;
    auto pixels = kvq_renderer::front::read_frame_pixels(*app.front, app.scene_state.scene, app.scene_state.camera,
                                                         kWidth, kHeight);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return {};
    }
    return std::move(*pixels);
  }
};

// Pixels whose colour differs from the top-left corner's (the clear colour).
std::size_t painted(const std::vector<std::uint8_t>& px) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4)
    n += px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2];
  return n;
}

std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    n += std::abs(a[i] - b[i]) > 8 || std::abs(a[i + 1] - b[i + 1]) > 8 || std::abs(a[i + 2] - b[i + 2]) > 8;
  return n;
}

TEST(FeRoomImage, TheEmptyStageCarTurnsOnItsTurntable) {
  Stage stage;
  if (!stage.failure.empty()) GTEST_SKIP() << "no GPU core: " << stage.failure;
  ASSERT_EQ(stage.app.room.fe_room_phase.phase, room::RoomPhase::shown);
  ASSERT_NE(stage.app.room.fe_room, nullptr);
  EXPECT_EQ(stage.app.room.fe_room->screen_id, "ID_NONE");
  const auto start = stage.frame(0);
  ASSERT_FALSE(stage.app.room.room_draws.empty());
  // A quarter of the stage's 30 s turn.
  const auto turned = stage.frame(7500);
  ASSERT_EQ(start.size(), std::size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(turned.size(), start.size());
  EXPECT_GT(painted(start), 500u);
  EXPECT_GT(painted(turned), 500u);
  // End-on, then side-on: the car covers another part of the picture.
  EXPECT_GT(differing(start, turned), 500u);
  const fs::path data = fs::path(__FILE__).parent_path() / "data";
  open_driftmoor::testing::expect_matches_reference(start, kWidth, kHeight, data / "fe_room_stage_0ms_320x240.png",
                                                    "the empty stage at 0 ms", kTolerance);
  open_driftmoor::testing::expect_matches_reference(turned, kWidth, kHeight, data / "fe_room_stage_7500ms_320x240.png",
                                                    "the empty stage at 7500 ms", kTolerance);
}

// The stage car over a grey ground: once common.fsh gives the shadow
// quad, the car's ground shadow darkens the ground round its foot and
// nothing else changes.
TEST(FeRoomImage, TheStageCarStandsOnItsGroundShadow) {
  Stage stage;
  if (!stage.failure.empty()) GTEST_SKIP() << "no GPU core: " << stage.failure;
  const std::array<double, 4> grey{0.5, 0.5, 0.5, 1.0};
  // A quarter turn: side-on, the shadow shows beside the car's length.
  const auto bare = stage.frame(7500, grey);
  ASSERT_FALSE(stage.app.room.shadow_quad.present) << "no common.fsh yet";
  const fs::path render = stage.dir.path() / "GameData" / "Render";
  fs::create_directories(render);
  {
    const auto bytes = kvq_testkit::fsh::write_shpi(kvq_testkit::demo::common_effect_images()).bytes;
    std::ofstream(render / "common.fsh", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  stage.frame(7500, grey);  // the quad is loaded on this frame, drawn from the next
  ASSERT_TRUE(stage.app.room.shadow_quad.present);
  const auto shaded = stage.frame(7500, grey);
  ASSERT_EQ(bare.size(), shaded.size());
  std::size_t darker = 0, brighter = 0;
  for (std::size_t i = 0; i + 3 < bare.size(); i += 4) {
    const int d = (shaded[i] + shaded[i + 1] + shaded[i + 2]) - (bare[i] + bare[i + 1] + bare[i + 2]);
    darker += d < -24;
    brighter += d > 12;
  }
  EXPECT_GT(darker, 200u) << "the shadow shows on the ground";
  EXPECT_EQ(brighter, 0u) << "a shadow only darkens";
  if (const char* dir = std::getenv("KVQ_TEST_ARTIFACTS")) {
    for (const auto& [name, px] : {std::pair{"fe_room_shadow_bare.png", &bare}, std::pair{"fe_room_shadow.png", &shaded}}) {
      const auto png = kvq_platform::image::encode_png_rgba(*px, kWidth, kHeight);
      if (png) std::ofstream(fs::path(dir) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
}

void write_common_fsh(const fs::path& root) {
  const fs::path render = root / "GameData" / "Render";
  fs::create_directories(render);
  const auto bytes = kvq_testkit::fsh::write_shpi(kvq_testkit::demo::common_effect_images()).bytes;
  std::ofstream(render / "common.fsh", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The dealer's showroom while its row slides to the next car of a career's
// dealer list: the room's car and the car it leaves stand side by side, each
// on its ground shadow. The three room models are left empty so that the
// cars stand over the grey clear colour alone.
TEST(FeRoomImage, TheDealersTwoCarsStandOnTheirShadowsWhileTheRowSlides) {
  kvq_testkit::TempDir dir;
  auto front = open_driftmoor::testing::headless_gpu_front(kWidth, kHeight);
  if (!front) GTEST_SKIP() << "no GPU core: " << front.error().full_message();
  AppState app;
  app.front = std::move(*front);
  app.game_data_root = dir.path();
  write_common_fsh(dir.path());
  const auto session = open_driftmoor::testing::dealer_career(2);
  app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
  const auto plan = kvq_testkit::car::plain_car_plan();
  const auto models = kvq_testkit::car::write_car_folder(dir.path() / "cars", plan);
  const auto car_model = [&](std::uint32_t rgb) {
    auto files = kvq_assets::car::load_car_files(models, plan.name).value();
    return kvq_game::world::car_model::load_room_car_model(*app.front, files, kvq_assets::GameDataRoot{dir.path()}, 2,
                                                           rgb, {})
        .value();
  };
  for (int i = 0; i < 3; ++i) app.room.room_models.emplace_back();
  room::CarView own;
  own.model = car_model(0x2040C0);
  app.room.car_views.push_back(std::move(own));
  kvq_game::layout::screen::Screen screen;
  kvq_formats::lc::LcElement root{"KVQ5.SCREEN", "root", {}};
  root.props.emplace("room", "ID_DEALER");
  screen.elements.push_back(std::move(root));
  app.fe.fe_screen = std::move(screen);
  room::request_fe_room(app);
  app.room.fe_room_phase.phase = room::RoomPhase::shown;

  const std::array<double, 4> grey{0.5, 0.5, 0.5, 1.0};
  const auto frame = [&] {
    room::prepare_fe_room(app);
    auto scene = kvq_renderer::scene::default_scene();
    scene.draws = app.room.room_draws;
    scene.sun_dir = {app.room.room_sun_dir[0], app.room.room_sun_dir[1], app.room.room_sun_dir[2]};
    scene.ambient = app.room.room_ambient_level;
    scene.clear_colour = grey;
    auto px = kvq_renderer::front::read_frame_pixels(*app.front, scene, app.room.fe_camera, kWidth, kHeight);
    if (!px) ADD_FAILURE() << px.error().full_message();
    return px ? std::move(*px) : std::vector<std::uint8_t>{};
  };
  app.frame.fe_clock_ms = 1000;
  (void)frame();  // the shadow quad is loaded on this frame
  ASSERT_TRUE(app.room.shadow_quad.present);
  // The next car: the row slides, the old car still in the room.
  room::CarView leaving;
  leaving.model = car_model(0xC04020);
  room::room_loads(app).outgoing = std::move(leaving);
  app.dealer_index = 1;
  app.frame.fe_clock_ms = 2000;
  (void)frame();  // the slide starts
  // 1.4 s into the 2 s slide each car stands half in the view.
  app.frame.fe_clock_ms = 3400;
  const auto both = frame();
  ASSERT_TRUE(app.room.dealer_slide.active);
  room::room_loads(app).outgoing.reset();
  const auto alone = frame();
  ASSERT_EQ(both.size(), std::size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(alone.size(), both.size());
  // The second car and its shadow: reddish body pixels and darker ground
  // that the room's car alone does not have.
  std::size_t red = 0, shade = 0;
  for (std::size_t i = 0; i + 3 < both.size(); i += 4) {
    const bool changed = std::abs(both[i] - alone[i]) > 8 || std::abs(both[i + 1] - alone[i + 1]) > 8 ||
                         std::abs(both[i + 2] - alone[i + 2]) > 8;
    if (!changed) continue;
    red += both[i] > both[i + 2] + 24;
    shade += both[i] < 120 && both[i + 1] < 120 && both[i + 2] < 120 && std::abs(both[i] - both[i + 2]) < 12;
  }
  EXPECT_GT(red, 300u) << "the outgoing car";
  EXPECT_GT(shade, 100u) << "its ground shadow";
  if (const char* out = std::getenv("KVQ_TEST_ARTIFACTS")) {
    for (const auto& [name, px] : {std::pair{"fe_dealer_two_cars.png", &both}, std::pair{"fe_dealer_one_car.png", &alone}}) {
      const auto png = kvq_platform::image::encode_png_rgba(*px, kWidth, kHeight);
      if (png) std::ofstream(fs::path(out) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
}

// The demo tree's showroom as its menus open it: the dealer screen's car
// view, the three stand models from FEData/Models and the demo career's two
// dealer cars. At rest the first car stands alone on its stand; when the
// selection steps to the second the row slides and, half-way, both cars
// stand in the room, each on its ground shadow.
TEST(FeRoomImage, TheDemoShowroomDrawsBothDealerCarsOnTheirShadows) {
  // The program's own window is 16:10: the wider view.
  constexpr std::uint32_t kWide = 320, kWideHeight = 200;
  kvq_testkit::TempDir dir;
  auto front = open_driftmoor::testing::headless_gpu_front(kWide, kWideHeight);
  if (!front) GTEST_SKIP() << "no GPU core: " << front.error().full_message();
  kvq_testkit::demo::write_demo_data(dir.path());
  kvq_testkit::demo::write_demo_profile(dir.path());
  AppState app;
  app.scene_state.aspect = static_cast<float>(kWide) / kWideHeight;
  app.game_data_root = dir.path();
  app.fe.services = std::make_unique<open_driftmoor::testing::RecordingFeServices>();
  ASSERT_TRUE(open_driftmoor::testing::load_demo_career(app, dir.path()));
  app.front = std::move(*front);
  open_driftmoor::app::fe_flow::open_fe_screen(app, "dealership", 0, true);
  room::request_fe_room(app);
  for (int i = 0; i < 64 && app.room.fe_room_phase.phase != room::RoomPhase::shown; ++i)
    room::fe_room_kind(app, 16);
  ASSERT_NE(app.room.fe_room, nullptr);
  ASSERT_EQ(app.room.fe_room->screen_id, "ID_DEALER");
  // The screen in place: while it comes in, its fade veils the room.
  for (int i = 0; i < 64 && !kvq_game::layout::transition::tick_screen(*app.fe.fe_screen, 16); ++i) {
  }

  const auto frame = [&](std::uint64_t clock_ms) {
    app.frame.fe_clock_ms = clock_ms;
    app.scene_state.scene.draws.clear();
    room::draw_fe_room_scene(app);
    auto px = kvq_renderer::front::read_frame_pixels(*app.front, app.scene_state.scene, app.scene_state.camera,
                                                     kWide, kWideHeight);
    if (!px) ADD_FAILURE() << px.error().full_message();
    return px ? std::move(*px) : std::vector<std::uint8_t>{};
  };
  (void)frame(1000);  // the models load on this frame, the shadow quad with them
  ASSERT_EQ(app.room.room_models.size(), 3u) << "the three stands from FEData/Models";
  for (const auto& m : app.room.room_models) EXPECT_FALSE(m.model.body_draws.empty()) << m.name;
  ASSERT_TRUE(app.room.shadow_quad.present);
  ASSERT_EQ(open_driftmoor::app::fe_lists::dealer_cars(app).size(), 2u);
  const auto first = frame(1100);
  ASSERT_EQ(app.room.car_views.size(), 1u);
  EXPECT_EQ(app.room.car_views[0].folder, kvq_testkit::demo::kDemoCar);
  // The next car: the one on show leaves for the next stand.
  app.dealer_index = 1;
  (void)frame(2000);
  ASSERT_EQ(app.room.car_views.size(), 1u);
  EXPECT_EQ(app.room.car_views[0].folder, kvq_testkit::demo::kDemoDealerCar);
  ASSERT_TRUE(room::room_loads(app).outgoing);
  // 1.6 s into the 2 s slide: the car leaving at the left, the one coming
  // at the right, each turned on its stand.
  const auto both = frame(3600);
  ASSERT_TRUE(app.room.dealer_slide.active);
  // Each car on its ground shadow: the shadow quad drawn twice, at the
  // ground of each (the plain pass only).
  std::vector<float> shadow_x;
  for (const auto& d : app.room.room_draws)
    if (d.mesh == app.room.shadow_quad.mesh) shadow_x.push_back(d.model[12]);
  ASSERT_EQ(shadow_x.size(), 2u) << "a shadow under each car";
  EXPECT_GT(std::abs(shadow_x[0] - shadow_x[1]), 5.0f) << "one stand apart";
  // Each car on its own stand all through the slide: the first (dealer2a)
  // under the car leaving, the last (dealer2c) under the car coming.
  const auto stand_at = [&](std::size_t model, float x) {
    const auto& draws = app.room.room_models[model].model.body_draws;
    return std::any_of(app.room.room_draws.begin(), app.room.room_draws.end(), [&](const auto& d) {
      return (d.flags & 0x200) == 0 && std::abs(d.model[12] - x) < 0.01f &&
             std::any_of(draws.begin(), draws.end(), [&](const auto& p) { return p.mesh == d.mesh; });
    });
  };
  const float leaving_x = std::min(shadow_x[0], shadow_x[1]), coming_x = std::max(shadow_x[0], shadow_x[1]);
  EXPECT_TRUE(stand_at(0, leaving_x)) << "the first stand under the car leaving";
  EXPECT_TRUE(stand_at(2, coming_x)) << "the last stand under the car coming";
  // The same frame without them: the shadows only darken the floor, round
  // each car's foot (left and right of the picture's middle).
  auto bare_scene = app.scene_state.scene;
  std::erase_if(bare_scene.draws, [&](const auto& d) { return d.mesh == app.room.shadow_quad.mesh; });
  const auto bare = kvq_renderer::front::read_frame_pixels(*app.front, bare_scene, app.scene_state.camera, kWide,
                                                           kWideHeight);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->size(), both.size());
  std::size_t darker_left = 0, darker_right = 0, brighter = 0;
  for (std::size_t i = 0; i + 3 < both.size(); i += 4) {
    const int d = (both[i] + both[i + 1] + both[i + 2]) - ((*bare)[i] + (*bare)[i + 1] + (*bare)[i + 2]);
    const bool left = (i / 4) % kWide < kWide / 2;
    (left ? darker_left : darker_right) += d < -24;
    brighter += d > 12;
  }
  EXPECT_GT(darker_left, 100u) << "the leaving car's shadow";
  EXPECT_GT(darker_right, 100u) << "the coming car's shadow";
  EXPECT_EQ(brighter, 0u) << "a shadow only darkens";
  const auto settled = frame(6000);
  ASSERT_FALSE(app.room.dealer_slide.active);
  ASSERT_EQ(first.size(), std::size_t{kWide} * kWideHeight * 4);
  ASSERT_EQ(both.size(), first.size());
  ASSERT_EQ(settled.size(), first.size());
  // Body colours: the first car's blue, the second's red.
  const auto count = [](const std::vector<std::uint8_t>& px, auto&& pick) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) n += pick(px[i], px[i + 1], px[i + 2]);
    return n;
  };
  const auto blue = [](int r, int g, int b) { return b > r + 30 && b > g + 10; };
  const auto red = [](int r, int g, int b) { return r > g + 40 && r > b + 40; };
  EXPECT_GT(count(first, blue), 500u) << "the first dealer car";
  EXPECT_GT(count(settled, red), 500u) << "the second dealer car";
  EXPECT_GT(count(both, blue), 200u) << "the car leaving, in the slide";
  EXPECT_GT(count(both, red), 200u) << "the car coming, in the slide";
  if (const char* out = std::getenv("KVQ_TEST_ARTIFACTS")) {
    for (const auto& [name, px] :
         {std::pair{"fe_demo_dealer_first.png", &first}, std::pair{"fe_demo_dealer_slide.png", &both},
          std::pair{"fe_demo_dealer_slide_bare.png", &*bare}, std::pair{"fe_demo_dealer_second.png", &settled}}) {
      const auto png = kvq_platform::image::encode_png_rgba(*px, kWide, kWideHeight);
      if (png) std::ofstream(fs::path(out) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
}

}  // namespace
}  // namespace fe_room_image_test
