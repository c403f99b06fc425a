// On lavapipe: KVQ_FE_IDLE_VERIFY renders every front-end frame, and over a
// scripted two-second pointer path every skipped frame is found identical
// to the one shown (a difference would stop the program).

#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "gpu_front.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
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

}  // namespace
}  // namespace fe_idle_verify_gpu_test
