/*
 * Renders the rear mirror on a real GPU core and checks the middle pixel, once with a red wall
 * behind the car and once with nothing there. The fixture's constructor builds the race, the wall
 * and the mirror camera; mirror_still then draws the mirror, stretches its texture over a still
 * and reads that still back as bytes. The test compares colours taken from those bytes, and skips
 * itself where no GPU front can be made.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_front.hpp"
#include "kvq_renderer/solid.hpp"
#include "kvq_testkit/track_world.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/mirror.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_mirror_image_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace ts = open_driftmoor::testing;
namespace rf = kvq_renderer::front;
using kvq_renderer::solid::Vertex;

constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 120;

// A race on a track holding one wall 10 units behind the car, red when
// asked, and a mirror camera looking back at it.
struct BehindTheCar {
  open_driftmoor::app::state::AppState app;
  std::string failure;

  // If no front can be made, this returns before the race is built and app.front stays empty.
  // failure therefore has to be looked at before mirror_still, which dereferences the front.
  explicit BehindTheCar(bool red_wall) {
    auto front = ts::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    ts::RaceShape shape;
    shape.player = false;
    shape.opponents = 0;
    ts::build_race(app, shape);
    app.front = std::move(*front);
    auto& f = *app.front;
    kvq_game::world::TrackWorld world;
    if (red_wall) {
      const std::array<float, 4> red{1, 0, 0, 1};
      // The wall spans x -4 to 4 and y -1 to 5, so the mirror's middle ray, level at y = 1.5,
      // meets it well inside its edges.
      const std::vector<Vertex> wall{{{-4, -1, -10}, {0, 0, 1}, {0, 0}, red},
                                     {{4, -1, -10}, {0, 0, 1}, {1, 0}, red},
                                     {{4, 5, -10}, {0, 0, 1}, {1, 1}, red},
                                     {{-4, 5, -10}, {0, 0, 1}, {0, 1}, red}};
      std::vector<std::uint8_t> bytes(wall.size() * sizeof(Vertex));
      std::memcpy(bytes.data(), wall.data(), bytes.size());
      // Both triangles are listed twice with opposite winding, so the wall shows even if culling,
      // or the mirror's flip, drops one side.
      const std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
      const auto mesh = rf::create_resource(f, rf::MeshResource{bytes, indices});
      kvq_testkit::track_world::add_prop(world, kvq_testkit::track_world::draw_item(mesh, rf::create_material(f, {})));
    }
    app.race.track_world = std::move(world);
    auto& s = app.scene_state;
    // Blue stands well above red here, and the run without a wall recognises the bare background
    // by that.
    s.scene.clear_colour = {0.1, 0.1, 0.6, 1.0};
    auto& m = s.mirror_camera;
    m.present = true;
    m.eye = {0, 1.5f, 0};
    m.target = {0, 1.5f, -10};
    m.up = {0, 1, 0};
  }

  // The mirror's picture over the whole still.
  std::vector<std::uint8_t> mirror_still() {
    rs::mirror::draw_mirror(app);
    const auto& picture = app.scene_state.mirror_picture;
    // The empty return fails the caller's size check, which stops the test before centre indexes
    // the bytes.
    if (!picture.rendered || !picture.texture) {
      ADD_FAILURE() << "no mirror picture";
      return {};
    }
    auto scene = kvq_renderer::scene::default_scene();
    kvq_renderer::sprite::Sprite sprite;
    sprite.texture = *picture.texture;
    sprite.pos = {0.0f, 0.0f};
    sprite.size = {static_cast<float>(kWidth) / kHeight, 1.0f};
    sprite.uv = {0.0f, 0.0f, 1.0f, 1.0f};
    sprite.anchor = {0.5f, 0.5f};
    scene.sprites.push_back(sprite);
    const kvq_renderer::camera::Camera camera{{0, 1, 0}, {0, 1, 10}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
    auto pixels = open_driftmoor::app::loading::render_still_pixels(*app.front, scene, camera, kWidth, kHeight);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return {};
    }
    return std::move(*pixels);
  }
};

std::array<int, 3> centre(const std::vector<std::uint8_t>& p) {
  // Four bytes a pixel, row after row: (60 * 160 + 80) * 4 = 38720 in a still of 76800 bytes.
  const std::size_t i = (std::size_t{kHeight / 2} * kWidth + kWidth / 2) * 4;
  return {p[i], p[i + 1], p[i + 2]};
}

TEST(RenderSceneMirrorImage, TheMirrorShowsTheBoxBehindTheCar) {
  BehindTheCar with(true);
  if (!with.failure.empty()) GTEST_SKIP() << "no GPU core: " << with.failure;
  const auto red = with.mirror_still();
  ASSERT_EQ(red.size(), std::size_t{kWidth} * kHeight * 4);
  const auto c = centre(red);
  // centre widens the bytes to int, so adding 80 cannot wrap round.
  EXPECT_GT(c[0], c[1] + 80) << "red behind the car";
  EXPECT_GT(c[0], c[2] + 80);

  BehindTheCar without(false);
  const auto empty = without.mirror_still();
  ASSERT_EQ(empty.size(), red.size());
  const auto e = centre(empty);
  EXPECT_GT(e[2], e[0]) << "the sky's colour where nothing stands";
}

}  // namespace
}  // namespace render_scene_mirror_image_test
