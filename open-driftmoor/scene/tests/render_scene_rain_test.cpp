/*
 * Checks how weather records become world-space vertices and how the weather phase turns them into
 * mesh uploads and draw items. The first two tests call the helper functions directly with small
 * hand-made inputs. The last one runs the whole phase on an application state, then reads the
 * queued commands and the byte arena instead of a rendered picture, so it needs no GPU.
 */
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_game/weather.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/render_scene/rain.hpp"
#include "open_driftmoor/app/state.hpp"

namespace render_scene_rain_test {
namespace {

namespace rain = open_driftmoor::app::render_scene::rain;
namespace rf = kvq_renderer::front;
using kvq_game::weather::LayerVertex;
using open_driftmoor::app::car_draw::LightVertex;

// Positions differ by index, so a vertex can be traced to its record: number 6 is (6, 12, 3). The
// last two values are the same in all records and reappear as vertex values 6 and 7.
std::vector<LayerVertex> records(std::size_t n) {
  std::vector<LayerVertex> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto f = static_cast<float>(i);
    out.push_back({f, 2.0f * f, 3.0f, 0.25f, 0.75f});
  }
  return out;
}

// The target is 10 units ahead along z and the up vector has length 5, so the unit axes expected
// below come out only if both are normalised.
kvq_renderer::camera::Camera camera() { return {{1, 2, 3}, {1, 2, 13}, {0, 5, 0}, 1.0f, 0.5f, 700.0f}; }

// The first three of a vertex's twelve floats are its position.
std::array<float, 3> at(const LightVertex& v) { return {v.values[0], v.values[1], v.values[2]}; }

TEST(RenderSceneRain, RecordsPlacedInTheWorldAndTheRestOnTheFirst) {
  const auto frame = rain::camera_frame(camera());
  EXPECT_EQ(frame.forward, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(frame.up, (std::array<float, 3>{0, 1, 0}));
  const auto eye = frame.eye;
  // An independent calculation of the expected place. The inputs are whole numbers on unit axes,
  // so the float sums are exact and can be compared with plain equality.
  const auto world = [&](const LayerVertex& r) {
    std::array<float, 3> p = eye;
    for (int i = 0; i < 3; ++i) p[i] += r.x * frame.right[i] + r.y * frame.up[i] + r.z * frame.forward[i];
    return p;
  };
  std::vector<LightVertex> out;
  const auto seven = records(7);
  rain::layer_vertices(seven, frame, out);
  ASSERT_EQ(out.size(), rain::kLayerVertices);
  EXPECT_EQ(at(out[6]), world(seven[6]));
  EXPECT_FLOAT_EQ(out[6].values[6], 0.25f);
  EXPECT_FLOAT_EQ(out[6].values[7], 0.75f);
  for (std::size_t i = 7; i < rain::kLayerVertices; ++i) ASSERT_EQ(at(out[i]), world(seven[0])) << i;
  // A filler vertex takes the first record's position but not its 0.25 here, which tells it apart
  // from a real one.
  EXPECT_EQ(out[1199].values[6], 0.0f);
  EXPECT_EQ(out[1199].values[11], 1.0f) << "white";

  // The same output vector is passed again, so the size check also shows that a call replaces the
  // old contents instead of appending.
  const auto many = records(1500);
  rain::layer_vertices(many, frame, out);
  ASSERT_EQ(out.size(), rain::kLayerVertices) << "only the first 1200 of 1500";
  EXPECT_EQ(at(out[1199]), world(many[1199]));

  // A camera without a direction has no axes.
  const auto flat = rain::camera_frame({{1, 2, 3}, {1, 2, 3}, {0, 1, 0}, 1.0f, 0.5f, 700.0f});
  // Zero axes rather than NaN, which would compare unequal and fail here.
  EXPECT_EQ(flat.forward, (std::array<float, 3>{}));
  EXPECT_EQ(flat.right, (std::array<float, 3>{}));
}

// The byte is 1 only with live particles and a sun near the zenith; a missing sky counts as such.
// With x at 0.01, a z of -0.01 still qualifies and -0.02 does not.
TEST(RenderSceneRain, ParticleByteFollowsTheLiveParticlesAndTheSun) {
  const auto sky_with_sun = [](float x, float z) {
    // The sky file's tail words hold floats as raw bits, so a numeric conversion would store the
    // wrong value.
    kvq_formats::sky::SkyBin s;
    s.tail_words = {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(z)};
    return std::optional<kvq_formats::sky::SkyBin>(s);
  };
  EXPECT_EQ(rain::particle_byte(false, std::nullopt), 10);
  EXPECT_EQ(rain::particle_byte(true, std::nullopt), 1);
  EXPECT_EQ(rain::particle_byte(true, sky_with_sun(0.01f, -0.01f)), 1);
  EXPECT_EQ(rain::particle_byte(true, sky_with_sun(0.01f, -0.02f)), 10);
  EXPECT_EQ(rain::particle_byte(true, sky_with_sun(0.5f, 0.0f)), 10);
  EXPECT_EQ(rain::particle_byte(false, sky_with_sun(0.0f, 0.0f)), 10);
}

// Snow into a full-size mesh, rain into one too small to take it.
struct Rig {
  open_driftmoor::app::state::AppState app;
  rf::MeshId snow_mesh = 0, rain_mesh = 0;
  Rig() {
    app.front = rf::new_headless_front(640, 480);
    app.front->headless = false;
    const std::vector<std::uint32_t> indices(1200);
    snow_mesh = rf::create_dynamic_mesh(*app.front, std::vector<std::uint8_t>(rain::kLayerBytes), indices);
    // One vertex is 12 floats, 48 bytes, so this mesh is a single vertex short of a full layer.
    rain_mesh = rf::create_dynamic_mesh(*app.front, std::vector<std::uint8_t>(rain::kLayerBytes - 48), indices);
    // Each slot gives presence, mesh and material, snow before rain; the draws are expected in
    // that order.
    app.race.visuals.weather_slots = {{{1, snow_mesh, 50}, {1, rain_mesh, 60}}};
    app.race.weather.emplace();
    app.race.weather->snow.vertices = records(7);
    app.race.weather->rain.vertices = records(1500);
    app.scene_state.camera = camera();
  }
  // The pointers lead into the front's command queue, so use them before anything adds to or
  // clears it.
  std::vector<const rf::MeshBytes*> uploads() const {
    std::vector<const rf::MeshBytes*> out;
    for (const auto& c : app.front->commands) {
      if (const auto* m = std::get_if<rf::MeshBytes>(&c)) out.push_back(m);
    }
    return out;
  }
};

TEST(RenderSceneRain, BothLayersDrawnOnlyAFullMeshWritten) {
  Rig rig;
  auto& app = rig.app;
  rain::weather_phase(app);
  const auto& draws = app.scene_state.scene.draws;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].mesh, rig.snow_mesh);
  EXPECT_EQ(draws[0].material, 50u);
  EXPECT_EQ(draws[1].mesh, rig.rain_mesh) << "drawn with its previous contents";
  EXPECT_EQ(draws[0].particle, 10);
  EXPECT_EQ(draws[0].light, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(draws[0].model, kvq_renderer::scene::DrawItem{}.model) << "identity";
  const auto up = rig.uploads();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0]->mesh, rig.snow_mesh);
  EXPECT_EQ(up[0]->length, rain::kLayerBytes);
  std::array<float, 12> last{};
  // The last vertex starts 1199 * 48 = 57552 bytes into the upload. Copying it out avoids reading
  // floats through a byte pointer.
  std::memcpy(last.data(), app.front->arena.data() + up[0]->offset + 1199 * 48, 48);
  std::vector<LightVertex> want;
  rain::layer_vertices(app.race.weather->snow.vertices, rain::camera_frame(camera()), want);
  EXPECT_EQ((std::array<float, 3>{last[0], last[1], last[2]}), at(want[0]))
      << "the unwritten vertices on the first record";
  EXPECT_EQ(last[6], 0.0f);

  // A layer without a texture slot, or without records, draws nothing.
  app.scene_state.scene.draws.clear();
  // Each layer is stopped by a different condition: snow by its missing slot, rain by its empty
  // records.
  app.race.visuals.weather_slots[0].present = 0;
  app.race.weather->rain.vertices.clear();
  rain::weather_phase(app);
  EXPECT_TRUE(app.scene_state.scene.draws.empty());
  // Live particles under an overhead sun: the particle byte 1.
  app.race.visuals.weather_slots[0].present = 1;
  app.effects.live_particles = 1;
  rain::weather_phase(app);
  // Rain still has no records, so the one draw is the snow. The rig sets no sky, which counts as
  // an overhead sun.
  ASSERT_EQ(app.scene_state.scene.draws.size(), 1u);
  EXPECT_EQ(app.scene_state.scene.draws[0].particle, 1);
}

}  // namespace
}  // namespace render_scene_rain_test
