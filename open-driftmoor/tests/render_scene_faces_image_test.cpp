// The car paint's environment faces on the headless GPU core: with a race
// car beside the player, the cube's faces with the cars over them differ
// from the same faces without.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_race.hpp"
#include "gpu_core_support.hpp"
#include "gpu_front.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"

namespace render_scene_faces_image_test {
namespace {

namespace od = open_driftmoor;
namespace refl = od::app::render_scene::reflections;
namespace settings = kvq_game::enhanced::settings;

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

struct FacesRace {
  kvq_testkit::TempDir dir;
  std::optional<od::app::state::AppState> app;
  od::app::race_stages::StagesLaunchServices services;
  od::app::race_start::launch::LoopContext loop;
  std::string failure;

  FacesRace() {
    auto front = od::testing::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    od::testing::launch_demo_race(app, dir.path(), std::move(*front), loop, services, 1);
  }

  void set_level(std::string_view id, std::uint8_t level) {
    app->enhancements.level[*settings::find_enhancement_row(id)] = level;
  }

  // A frame, then its faces run on the core; the core as it is left.
  const kvq_renderer::gpu::Core* frame_with_faces() {
    auto& a = *app;
    od::app::render_scene::render_frame(a);
    refl::prepare_scene_frame(a);
    auto pixels = od::app::loading::render_still_pixels(*a.front, a.scene_state.scene, a.scene_state.camera, kWidth,
                                                        kHeight);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return nullptr;
    }
    return dynamic_cast<const kvq_renderer::gpu::Core*>(a.front->core.get());
  }
};

TEST(RenderSceneFacesImage, FacesAfterACarsPassDifferFromFacesWithout) {
  FacesRace race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  ASSERT_TRUE(race.app);
  auto& app = *race.app;
  ASSERT_EQ(app.race.opponent_cars.size(), 1u);
  race.set_level("E8", 1);
  race.set_level("E49", 1);
  for (int i = 0; i < 8; ++i) od::app::simulate::step_race(app);
  const auto* core = race.frame_with_faces();
  ASSERT_NE(core, nullptr);
  const auto& p = app.scene_state.main_car_view.player_pose.draw_position;
  ASSERT_TRUE(refl::car_near(app, {p[0], p[1] + 0.3f, p[2]})) << "the opponent stands on the grid beside the player";
  ASSERT_TRUE(core->refl_faces);
  ASSERT_EQ(core->refl_faces->faces.desc().layers, 12u) << "a pair: the faces, then the faces with the cars";
  EXPECT_EQ(app.scene_state.env_cube.valid_faces, 63);

  std::vector<std::vector<std::uint8_t>> without, with;
  for (std::uint32_t f = 0; f < 6; ++f) {
    without.push_back(gpu_core_support::read_face_layer(*core, f));
    with.push_back(gpu_core_support::read_face_layer(*core, f + 6));
    ASSERT_FALSE(without.back().empty());
  }
  std::uint32_t changed = 0;
  for (std::uint32_t f = 0; f < 6; ++f) changed += with[f] != without[f] ? 1u : 0u;
  EXPECT_GE(changed, 1u) << "the opponent shows in a face";
  EXPECT_LT(changed, 6u) << "the cars are drawn over the faces, not in place of them";
  // Straight up there is sky only, with or without the cars.
  EXPECT_EQ(with[4], without[4]);
  // The faces without the cars hold the world, not only the clear colour.
  std::uint32_t drawn = 0;
  const auto& down = without[5];
  for (std::size_t i = 3; i < down.size(); i += 4) drawn += down[i] == 255 ? 1u : 0u;
  EXPECT_GT(drawn * 2, down.size() / 4) << "the road under the car";

  // Without the nearby objects the cube takes the single command: six layers.
  race.set_level("E49", 0);
  core = race.frame_with_faces();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(core->refl_faces);
  EXPECT_EQ(core->refl_faces->faces.desc().layers, 6u);
}

}  // namespace
}  // namespace render_scene_faces_image_test
