/*
 * Draws a small synthetic race on the GPU core and judges the picture by a few pixels instead of a
 * stored image. StripRace sets up the front, the road mesh and the sky rows, and its frame method
 * runs the frame pass and reads the result back. The tests then compare sky with road, and a foggy
 * frame with a clear one. Without a GPU core the tests are skipped.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_front.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/solid.hpp"
#include "kvq_testkit/image_compare.hpp"
#include "kvq_testkit/track_world.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_image_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace ts = open_driftmoor::testing;
namespace rf = kvq_renderer::front;
using kvq_renderer::solid::Vertex;

constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 120;

// A race on a synthetic track strip (a flat road 10 wide and 400 long along
// +z) drawn on the surfaceless GPU core; the key frames give a blue-grey
// sky and, when asked, a red fog.
struct StripRace {
  open_driftmoor::app::state::AppState app;
  // Empty when the set-up succeeded. A constructor cannot return an error, so a test must look
  // here before calling frame, which dereferences app.front.
  std::string failure;

  explicit StripRace(float fog_strength) {
    auto front = open_driftmoor::testing::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    // The track's data without a car: the pass keeps the camera it is given.
    ts::RaceShape shape;
    shape.player = false;
    shape.opponents = 0;
    ts::build_race(app, shape);
    app.front = std::move(*front);
    // Taken after the move, so the mesh and material are created on the same front that later
    // draws them.
    auto& f = *app.front;

    const std::array<float, 4> white{1, 1, 1, 1};
    const std::vector<Vertex> strip{{{-5, 0, 0}, {0, 1, 0}, {0, 0}, white},
                                    {{5, 0, 0}, {0, 1, 0}, {1, 0}, white},
                                    {{5, 0, 400}, {0, 1, 0}, {1, 1}, white},
                                    {{-5, 0, 400}, {0, 1, 0}, {0, 1}, white}};
    // Two triangles listed in both windings, so the road shows whichever side is culled: 0, 2, 1
    // and 0, 1, 2 cover the same half.
    const std::vector<std::uint32_t> indices{0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
    // The mesh resource takes raw bytes, so the vertices are copied out in their memory layout.
    std::vector<std::uint8_t> bytes(strip.size() * sizeof(Vertex));
    std::memcpy(bytes.data(), strip.data(), bytes.size());
    const auto mesh = rf::create_resource(f, rf::MeshResource{bytes, indices});
    const auto material = rf::create_material(f, rf::MaterialDesc{});
    kvq_game::world::TrackWorld world;
    kvq_testkit::track_world::add_prop(world, kvq_testkit::track_world::draw_item(mesh, material));
    // Set after build_race, so this world with its single prop replaces whatever world was there.
    app.race.track_world = std::move(world);

    kvq_formats::sky::SkyBin sky;
    sky.levels[0].present = true;
    sky.levels[0].keys_a = true;
    sky.keyframes.rows.resize(2);
    sky.keyframes.rows[1].time = 100;
    // Both rows get the same values, so sky and fog do not depend on the race time between the two
    // keys.
    for (auto& row : sky.keyframes.rows) {
      row.channels[3] = 0x336699;
      row.channels[4] = 0xFF0000;
      // The channel holds the float's bit pattern, not a converted number: 0.5f is stored as
      // 0x3F000000. A plain cast would turn it into 0.
      row.channels[1] = std::bit_cast<std::uint32_t>(fog_strength);
    }
    app.race.sky = std::move(sky);
  }

  // The camera must be in place before render_frame, which prepares the scene that the second call
  // draws and reads back. A failed read fails the test and gives an empty vector, so callers check
  // the size before picking pixels.
  std::vector<std::uint8_t> frame(const kvq_renderer::camera::Camera& camera) {
    app.scene_state.camera = camera;
    rs::render_frame(app);
    auto pixels = open_driftmoor::app::loading::render_still_pixels(*app.front, app.scene_state.scene,
                                                                    app.scene_state.camera, kWidth, kHeight);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return {};
    }
    return std::move(*pixels);
  }
};

std::array<int, 3> pixel(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) {
  // Four bytes a pixel, row by row from the top: x = 80, y = 2 starts at byte (2 * 160 + 80) * 4 =
  // 1600. The fourth byte is left out of the result.
  const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
  return {p[i], p[i + 1], p[i + 2]};
}

// The eye is 3 above the road and 5 before its near end, at z = 0.
const kvq_renderer::camera::Camera kAlongTheRoad{{0, 3, -5}, {0, 0, 60}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};

TEST(RenderSceneImage, SkyColourAndRoadFromTheFramePass) {
  StripRace race(0.0f);
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  const auto p = race.frame(kAlongTheRoad);
  ASSERT_EQ(p.size(), std::size_t{kWidth} * kHeight * 4);
  // A strength of zero leaves the scene with no fog at all, not with an invisible one.
  EXPECT_FALSE(race.app.scene_state.scene.fog.has_value());
  // The top row is sky: the key frames' clear colour.
  const auto sky = pixel(p, kWidth / 2, 2);
  EXPECT_NEAR(sky[0], 0x33, 3);
  EXPECT_NEAR(sky[1], 0x66, 3);
  EXPECT_NEAR(sky[2], 0x99, 3);
  // The bottom middle is the road, not the sky.
  const auto road = pixel(p, kWidth / 2, kHeight - 4);
  // The three channel differences are summed, so the road may differ from the sky in brightness or
  // in hue.
  EXPECT_GT(std::abs(road[0] - sky[0]) + std::abs(road[1] - sky[1]) + std::abs(road[2] - sky[2]), 30);
}

TEST(RenderSceneImage, FogPullsTheFarRoadToTheFogColour) {
  StripRace clear(0.0f);
  if (!clear.failure.empty()) GTEST_SKIP() << "no GPU core: " << clear.failure;
  const auto without = clear.frame(kAlongTheRoad);
  StripRace foggy(0.5f);
  const auto with = foggy.frame(kAlongTheRoad);
  ASSERT_TRUE(foggy.app.scene_state.scene.fog.has_value());
  ASSERT_EQ(with.size(), without.size());
  // Near the horizon the road lies far away: there the fog shows most.
  const auto red_share = [](std::array<int, 3> c) { return c[0] - (c[1] + c[2]) / 2; };
  std::uint32_t y = kHeight / 2 + 4;
  const auto far_without = pixel(without, kWidth / 2, y);
  const auto far_with = pixel(with, kWidth / 2, y);
  EXPECT_GT(red_share(far_with), red_share(far_without) + 20);
  const auto near_without = pixel(without, kWidth / 2, kHeight - 2);
  const auto near_with = pixel(with, kWidth / 2, kHeight - 2);
  // Compares what the fog added at each spot, so that lighting differences between near and far
  // road cancel out. Row 118 is close to the camera, row 64 far off.
  EXPECT_LT(red_share(near_with) - red_share(near_without), red_share(far_with) - red_share(far_without));
}

}  // namespace
}  // namespace render_scene_image_test
