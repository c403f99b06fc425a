/*
 * Queues HUD sprites, draws them through a GPU core and checks chosen pixels of the image that
 * comes back. A GpuHud is made first; when its failure text is set the test is skipped, because
 * the art and the drawing both need a working core. Sprites then collect in a geo::Sprites list,
 * g.draw turns the list into RGBA bytes, and g.at picks single pixels out of them. Where no sprite
 * lands the clear colour remains, and is_clear recognises it.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hud_gpu.hpp"
#include "hud_fixture.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_testkit/image_compare.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/hud/race/boxes.hpp"
#include "open_driftmoor/hud/race/dashboard.hpp"

namespace render_scene_hud_image_test {
namespace {

namespace geo = open_driftmoor::hud::geometry;
namespace hr = open_driftmoor::hud::race;
namespace th = open_driftmoor::testing::hud;
namespace ic = kvq_testkit::image_compare;

using th::GpuHud;

// The clear colour (0, 0.5, 0) as the still gives it back.
bool is_clear(std::array<int, 3> c) { return c[0] < 8 && c[1] > 100 && c[1] < 200 && c[2] < 8; }

hr::DashInputs demo_inputs() {
  hr::DashInputs in;
  // Index 0 picks one set of placement keys, and the first two values of an element's key become
  // its position. The dial's pixels sampled in the dashboard test depend on this choice.
  for (std::size_t i = 0; i < in.layout.size(); ++i) in.layout[i] = {geo::kPlacementKeys[0][i][0], geo::kPlacementKeys[0][i][1]};
  in.race_ticks = 2000;
  in.box_state = in.dash_state = geo::kTrayShown;
  in.progress = true;
  in.speed_value = 120.0f;
  in.engine_speed = 4000.0f;
  in.texts.clock_label = "TIME";
  return in;
}

TEST(HudImage, DemoDashboardAt640And1280) {
  for (const auto& [w, h] : {std::pair{640u, 480u}, std::pair{1280u, 720u}}) {
    SCOPED_TRACE(w);
    GpuHud g(w, h);
    if (!g.failure.empty()) GTEST_SKIP() << "no GPU core: " << g.failure;
    geo::Sprites sprites;
    hr::build_dashboard(*g.art, 1.0f, demo_inputs(), sprites);
    const auto p = g.draw(sprites);
    ASSERT_EQ(p.size(), std::size_t{w} * h * 4);
    // The speedometer dial (element 5 at (392, 352), 128 square) is anchored
    // to the bottom-right: its ring 58 units right of its centre is light.
    const std::uint32_t cx = 392 + 64 + (w - 640), cy = 352 + 64 + (h - 480);
    // At 640x480 the centre is (456, 416) and the ring sample (514, 416); at 1280x720 both move by
    // (640, 240), to (1096, 656) and (1154, 656).
    const auto ring = g.at(p, cx + 58, cy);
    EXPECT_GT(ring[0], 150) << ring[0] << " " << ring[1] << " " << ring[2];
    EXPECT_FALSE(is_clear(g.at(p, cx, cy + 20)));
    // The top-left corner shows the clear colour.
    EXPECT_TRUE(is_clear(g.at(p, 2, 2)));
  }
}

TEST(HudImage, OpenQuestionBox) {
  GpuHud g(640, 480);
  if (!g.failure.empty()) GTEST_SKIP() << "no GPU core: " << g.failure;
  geo::Sprites sprites;
  hr::draw_question_box(*g.art, sprites, 1.0f, {"QUESTION", "", std::nullopt, std::nullopt},
                        {"LINE", "", "YES", "NO", 0, false});
  const auto p = g.draw(sprites);
  ASSERT_FALSE(p.empty());
  // The selected row's amber face and the other's dark red; the box's
  // translucent background between them and the frame's edge.
  const auto yes = g.at(p, 260, 247), no = g.at(p, 260, 273);
  EXPECT_GT(yes[0], 200);
  EXPECT_GT(yes[1], 120);
  EXPECT_GT(no[0], 120);
  EXPECT_LT(no[1], 60);
  // Both samples are on row 200: x = 100 is inside the box and x = 30 outside it, so together they
  // bracket its left edge.
  EXPECT_FALSE(is_clear(g.at(p, 100, 200)));
  EXPECT_TRUE(is_clear(g.at(p, 30, 200)));
}

TEST(HudImage, LetterboxBars) {
  GpuHud g(320, 240);
  if (!g.failure.empty()) GTEST_SKIP() << "no GPU core: " << g.failure;
  geo::Sprites sprites;
  const float bar = open_driftmoor::app::hud_pass::letterbox_height(240);
  const auto o = geo::frame_origin();
  // Sprite positions count from the frame origin, so subtracting it puts a sprite at a given pixel
  // of the target.
  const float x = static_cast<float>(-o[0]);
  geo::push_flat(sprites, *g.art, {x, static_cast<float>(-o[1]), 320, bar}, {0, 0, 0, 1});
  geo::push_flat(sprites, *g.art, {x, static_cast<float>(240 - o[1]) - bar, 320, bar}, {0, 0, 0, 1});
  const auto p = g.draw(sprites);
  ASSERT_EQ(p.size(), 320u * 240u * 4u);
  // Expected: black bars of 38 rows, the clear colour between them.
  const auto middle = g.at(p, 160, 120);
  // The expected green is copied from this rendered pixel, so the exact encoding of 0.5 does not
  // matter. Checking it first stops a wrong middle colour from becoming its own reference.
  ASSERT_TRUE(is_clear(middle));
  std::vector<std::uint8_t> expected(p.size());
  for (std::uint32_t y = 0; y < 240; ++y)
    for (std::uint32_t xx = 0; xx < 320; ++xx) {
      const bool in_bar = y < 38 || y >= 240 - 38;
      std::uint8_t* e = &expected[(std::size_t{y} * 320 + xx) * 4];
      e[0] = 0;
      e[1] = in_bar ? 0 : static_cast<std::uint8_t>(middle[1]);
      e[2] = 0;
      e[3] = 255;
    }
  const auto outcome = ic::compare_images("hud_letterbox", {320, 240, p}, {320, 240, expected}, 2);
  EXPECT_TRUE(outcome.same) << outcome.message;
}

}  // namespace
}  // namespace render_scene_hud_image_test
