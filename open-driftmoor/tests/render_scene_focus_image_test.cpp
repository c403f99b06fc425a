#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_front.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/solid.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track_world.hpp"
#include "open_driftmoor/app/photo/mode.hpp"
#include "open_driftmoor/app/photo/still.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_focus_image_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace ts = open_driftmoor::testing;
namespace rf = kvq_renderer::front;
namespace pm = open_driftmoor::app::photo::mode;
namespace ps = open_driftmoor::app::photo::still;
namespace settings = kvq_game::enhanced::settings;
using K = kvq_platform::keys::KeyCode;
using kvq_renderer::solid::Vertex;

// The window; photo mode's 4x still is 640 x 480.
constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 120;
constexpr std::uint32_t kStillWidth = kWidth * 4;
constexpr std::uint32_t kStillHeight = kHeight * 4;

// Black and white vertical stripes `stripe` wide on the plane z, from x0 to x1
// and y0 to y1, drawn from both sides.
void add_stripes(std::vector<Vertex>& v, std::vector<std::uint32_t>& idx, float z, float x0, float x1, float y0,
                 float y1, float stripe) {
  int n = 0;
  for (float x = x0; x < x1; x += stripe, ++n) {
    const float c = n % 2 == 0 ? 1.0f : 0.0f;
    const std::array<float, 4> colour{c, z < 100 ? 0.0f : c, c, 1};
    const auto base = static_cast<std::uint32_t>(v.size());
    v.push_back({{x, y0, z}, {0, 0, -1}, {0, 0}, colour});
    v.push_back({{x + stripe, y0, z}, {0, 0, -1}, {1, 0}, colour});
    v.push_back({{x + stripe, y1, z}, {0, 0, -1}, {1, 1}, colour});
    v.push_back({{x, y1, z}, {0, 0, -1}, {0, 1}, colour});
    for (std::uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u, 0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
  }
}

// A paused race on the headless GPU core, the HDR scene on. The camera stands
// 6 m behind the car's point looking along +z: a striped wall through the
// car's point fills the lower half of the view (in focus when photo mode
// focuses on the car), a striped wall 150 m further fills the rest.
struct WallsRace {
  open_driftmoor::app::state::AppState app;
  std::string failure;

  WallsRace() {
    auto front = ts::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    ts::build_race(app, {.opponents = 0, .track_world = false});
    app.front = std::move(*front);
    auto& f = *app.front;
    app.enhancements.level[*settings::find_enhancement_row("E7")] = 1;
    rf::LevelBytes levels{};
    std::copy(app.enhancements.level.begin(), app.enhancements.level.end(), levels.begin());
    rf::set_enhancement_levels(f, levels);

    const auto& car = app.race.camera_target.reference;
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    // About 4 still pixels a stripe on each wall.
    add_stripes(v, idx, car.z + 144.0f, car.x - 200.0f, car.x + 200.0f, car.y - 150.0f, car.y + 150.0f, 1.5f);
    add_stripes(v, idx, car.z, car.x - 8.0f, car.x + 8.0f, car.y - 8.0f, car.y, 0.06f);
    std::vector<std::uint8_t> bytes(v.size() * sizeof(Vertex));
    std::memcpy(bytes.data(), v.data(), bytes.size());
    const auto mesh = rf::create_resource(f, rf::MeshResource{bytes, idx});
    rf::MaterialDesc scene_material;
    scene_material.scene_flag = 1;  // the scene's depth-tested list, not the sky's
    const auto material = rf::create_material(f, scene_material);
    kvq_game::world::TrackWorld world;
    kvq_testkit::track_world::add_prop(world, kvq_testkit::track_world::draw_item(mesh, material, 0));
    app.race.track_world = std::move(world);

    auto& cam = app.scene_state.camera;
    cam.eye = {car.x, car.y, car.z - 6.0f};
    cam.target = {car.x, car.y, car.z + 4.0f};
    cam.up = {0.0f, 1.0f, 0.0f};
    cam.fov = 1.0f;
    app.race.pause.paused = true;  // photo mode starts from the pause menu
    app.scene_state.phases.photo_camera = pm::photo_camera_phase;  // as the application's state has it
  }

  bool key(K k) { return pm::photo_mode_key(app, k, true, false) && pm::photo_mode_key(app, k, false, false); }

  // The frame, then photo mode's still of it as written to disk.
  kvq_platform::image::RgbaImage still() {
    rs::render_frame(app);
    kvq_testkit::TempDir dir;
    const std::uint32_t factor[] = {1, 2, 4};
    ps::capture_photo_still(app, factor[app.photo_controls.still_scale_index], dir.path());
    for (auto& t : app.window_loop.pending_writers) t.join();
    app.window_loop.pending_writers.clear();
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::ifstream in(e.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      if (auto image = kvq_platform::image::decode_png_rgba(bytes)) return std::move(*image);
    }
    ADD_FAILURE() << "no still written";
    return {};
  }
};

// The stripes' contrast over the rows y0..y1: the brightness of each column
// averaged over the rows (which evens out the blur's per-pixel noise), and
// the steps between neighbouring columns summed. Large for sharp stripes,
// small once they melt together.
double stripe_contrast(const kvq_platform::image::RgbaImage& image, std::uint32_t y0, std::uint32_t y1) {
  std::vector<double> column(image.width, 0.0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t i = (std::size_t{y} * image.width + x) * 4;
      column[x] += image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2];
    }
  }
  double sum = 0.0;
  for (std::uint32_t x = 1; x < image.width; ++x) sum += std::abs(column[x] - column[x - 1]);
  return sum / static_cast<double>(y1 - y0);
}

// Photo mode's keys: K enters, 6 twice picks the 4x still, 5 focuses on the
// car (the near wall), F switches the depth of field. With it on, the far
// wall's stripes melt together and the near wall's stay as sharp.
TEST(RenderSceneFocusImage, PhotoModesDepthOfFieldBlursTheFarWallAndKeepsTheFocusPlane) {
  WallsRace race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  ASSERT_TRUE(race.key(K::KeyK));
  ASSERT_TRUE(race.app.window_loop.photo.on);
  race.key(K::Digit6);
  race.key(K::Digit6);
  race.key(K::Digit5);
  EXPECT_NEAR(race.app.photo_controls.focus_distance, 6.0f, 1e-3f);
  const auto sharp = race.still();
  EXPECT_FALSE(race.app.scene_state.scene.focus);
  race.key(K::KeyF);
  const auto blurred = race.still();
  ASSERT_TRUE(race.app.scene_state.scene.focus);
  ASSERT_EQ(sharp.width, kStillWidth);
  ASSERT_EQ(sharp.height, kStillHeight);
  ASSERT_EQ(blurred.pixels.size(), sharp.pixels.size());

  // The far wall above the middle, the near one below it, each kept clear of
  // the seam by more than the blur's reach (0.04 of the height).
  const std::uint32_t gap = kStillHeight / 10;
  const auto far_sharp = stripe_contrast(sharp, gap, kStillHeight / 2 - gap);
  const auto far_blurred = stripe_contrast(blurred, gap, kStillHeight / 2 - gap);
  const auto near_sharp = stripe_contrast(sharp, kStillHeight / 2 + gap, kStillHeight - gap);
  const auto near_blurred = stripe_contrast(blurred, kStillHeight / 2 + gap, kStillHeight - gap);
  // Without depth of field both walls show stripes of more than 20 levels a step.
  ASSERT_GT(far_sharp, kStillWidth * 20.0) << "the far stripes show";
  ASSERT_GT(near_sharp, kStillWidth * 20.0) << "the near stripes show";
  EXPECT_LT(far_blurred * 3, far_sharp) << far_blurred << " of " << far_sharp;
  EXPECT_GT(near_blurred * 10, near_sharp * 9) << near_blurred << " of " << near_sharp;
}

}  // namespace
}  // namespace render_scene_focus_image_test
