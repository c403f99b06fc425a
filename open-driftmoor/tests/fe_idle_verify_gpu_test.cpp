// On lavapipe: KVQ_FE_IDLE_VERIFY renders every front-end frame, and over a
// scripted two-second pointer path every skipped frame is found identical
// to the one shown (a difference would stop the program). The window's
// frame, with a room behind the menus, is drawn from the room's camera.

#include <gtest/gtest.h>

#include "career_session_fixture.hpp"
#include "fe_fixture.hpp"
#include "gpu_front.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/state.hpp"
#include "window_loop_fakes.hpp"

namespace fe_idle_verify_gpu_test {
namespace {

using kvq_game::enhanced::EnvSwitches;
using open_driftmoor::app::state::AppState;

TEST(FeIdleVerifyGpu, SkippedFramesMatchTheShownOne) {
  open_driftmoor::testing::FeTree tree;
  namespace lt = kvq_testkit::layout_text;
  lt::TemplateText t;
  t.id = "KVQ5.GOTOBUTTON";
  t.parts = {"box"};
  t.states = {{"normal", {"box"}}, {"hover", {"hot"}}};
  t.control = {{"description", "button"}};
  t.part_defs = {{"box", "rect", {{"pos.value", "0,0"}, {"size.value", "80,40"}, {"color.value", "0xFF3060A0"}}},
                 {"hot", "rect", {{"pos.value", "0,0"}, {"size.value", "80,40"}, {"color.value", "0xFFA0C0F0"}}}};
  tree.tree.write_control("gotobutton.ctr", lt::control_template_text(t));
  tree.screen("main", "ID_MAINSCREEN",
              {{"KVQ5.GOTOBUTTON", {{"name", "ID_A"}, {"pos", "100,100"}, {"callback", "A"}}},
               {"KVQ5.GOTOBUTTON", {{"name", "ID_B"}, {"pos", "250,100"}, {"callback", "B"}}}});
  AppState app;
  open_driftmoor::testing::fe_app(app, tree);
  auto front = open_driftmoor::testing::headless_gpu_front(160, 120);
  if (!front) GTEST_SKIP() << front.error().full_message();
  app.front = std::move(*front);
  open_driftmoor::app::fe_flow::open_fe_screen(app, "main", 0, true);
  app.fe.started = true;
  open_driftmoor::testing::FakePacerPlatform platform;
  const auto switches = EnvSwitches::from_map({{"KVQ_FE_IDLE_VERIFY", "1"}});
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info,open_driftmoor::app::frame=debug"));
  kvq_testkit::LogCapture log;
  int skipped = 0, drawn = 0;
  // 120 frames of 1/60 s: the pointer rests, crosses both boxes, rests again.
  for (int i = 0; i < 120; ++i) {
    if (i >= 30 && i < 90 && i % 3 == 0)
      app.window_loop.pointer = {true, 40.0f + static_cast<float>(i - 30) * 5.0f, 120.0f};
    app.window_loop.frame_seconds = 1.0f / 60.0f;
    app.last_frame = platform.now();
    open_driftmoor::app::frame::app_frame(app, nullptr, {switches, platform});
    (app.frame.last_skipped ? skipped : drawn) += 1;
  }
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info"));
  EXPECT_GT(skipped, 60);
  EXPECT_GE(drawn, 3);  // the first frame, and each button lit and left
  EXPECT_EQ(log.count("front-end idle frame verified identical"), static_cast<std::size_t>(skipped));
}

// The demo tree's garage through the application frame: the window's frame
// shows the room and its car, not the menus alone over black.
TEST(FeIdleVerifyGpu, TheWindowFrameShowsTheMenusRoom) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  kvq_testkit::demo::write_demo_profile(dir.path());
  AppState app;
  app.game_data_root = dir.path();
  app.fe.services = std::make_unique<open_driftmoor::testing::RecordingFeServices>();
  auto front = open_driftmoor::testing::headless_gpu_front(160, 100);
  if (!front) GTEST_SKIP() << front.error().full_message();
  app.front = std::move(*front);
  ASSERT_TRUE(open_driftmoor::testing::load_demo_career(app, dir.path()));
  // The program's frame pass: the room ends it, drawing the menus over itself.
  app.scene_state.phases.fe_room = open_driftmoor::app::fe_room::draw_fe_room;
  open_driftmoor::app::fe_flow::open_fe_screen(app, "garage", 0, true);
  app.fe.started = true;
  open_driftmoor::testing::FakePacerPlatform platform;
  const auto switches = EnvSwitches::from_map({});
  // Two seconds: the room fades in, the screen settles.
  for (int i = 0; i < 120; ++i) {
    app.window_loop.frame_seconds = 1.0f / 60.0f;
    app.last_frame = platform.now();
    open_driftmoor::app::frame::app_frame(app, nullptr, {switches, platform});
  }
  ASSERT_NE(app.room.fe_room, nullptr);
  EXPECT_EQ(app.room.fe_room->screen_id, "ID_GARAGE");
  EXPECT_EQ(app.room.fe_room_phase.phase, open_driftmoor::app::fe_room::RoomPhase::shown);
  ASSERT_EQ(app.room.room_models.size(), 1u);
  ASSERT_EQ(app.room.car_views.size(), 1u);
  // The window's camera is the room's; the frame drawn from it.
  const auto camera = open_driftmoor::app::idle::frame_camera(app);
  EXPECT_EQ(camera, app.room.fe_camera);
  const auto drawn = kvq_renderer::front::read_frame_pixels(*app.front, app.scene_state.scene, camera, 160, 100);
  ASSERT_TRUE(drawn) << drawn.error().full_message();
  const auto& px = *drawn;
  ASSERT_EQ(px.size(), std::size_t{160} * 100 * 4);
  // The lower right quarter, clear of the menu column: the garage's floor
  // and the car on it, lit.
  std::size_t lit = 0;
  for (std::uint32_t y = 60; y < 100; ++y)
    for (std::uint32_t x = 90; x < 150; ++x) {
      const auto* p = &px[(std::size_t{y} * 160 + x) * 4];
      lit += p[0] + p[1] + p[2] > 60;
    }
  EXPECT_GT(lit, 1200u) << "the room behind the menus";
}

}  // namespace
}  // namespace fe_idle_verify_gpu_test
