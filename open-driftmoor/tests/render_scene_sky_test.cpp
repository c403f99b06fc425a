#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_base/panic.hpp"
#include "kvq_game/sky.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_world/world.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/render_scene/reflections.hpp"
#include "open_driftmoor/app/render_scene/sky.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_sky_test {
namespace {

namespace sky = open_driftmoor::app::render_scene::sky;
namespace refl = open_driftmoor::app::render_scene::reflections;
namespace fx = open_driftmoor::app::effects;
namespace svc = open_driftmoor::app::services;
namespace ts = open_driftmoor::testing;
namespace ks = kvq_game::sky;
using kvq_renderer::scene::DrawItem;

std::vector<std::uint32_t> meshes(const std::vector<DrawItem>& draws) {
  std::vector<std::uint32_t> out;
  for (const auto& d : draws) out.push_back(d.mesh);
  return out;
}

// Two layers (meshes 11 and 12, the second in pass 1) and the 32 horizon
// segments (meshes 200 + h, pass 1).
ks::SkyModel two_layer_sky() {
  // The model's layers and the entries of its draw list are separate: an entry holds a kind (0
  // layer, 1 horizon segment), an index, a mesh, a material and a pass. The horizon's meshes are
  // 200 plus the segment, so a drawn number tells its segment.
  ks::SkyModel s;
  s.layers.resize(2);
  s.layers[0].mesh = 11;
  s.layers[1].mesh = 12;
  s.draw_list.push_back({0, 0, 11, 101, 0});
  s.draw_list.push_back({0, 1, 12, 102, 1});
  for (std::uint64_t h = 0; h < 32; ++h) {
    s.draw_list.push_back({1, h, static_cast<std::uint32_t>(200 + h), 300, 1});
  }
  return s;
}

ks::SkyStrip strip_of(const ks::SkyModel& s, std::uint32_t pass, std::uint8_t draw, std::int32_t first,
                      std::int32_t last) {
  ks::SkyStrip strip;
  strip.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}};
  // The strip points at the model's list and does not own it, so the model must outlive the strip.
  strip.draw_list = &s.draw_list;
  strip.pass = pass;
  strip.draw = draw;
  strip.first = first;
  strip.last = last;
  return strip;
}

// Hands out strips that draw everything of their pass with segments 14 to
// 20, and remembers what it was asked.
class StripEffects : public svc::NullRaceEffects {
 public:
  std::vector<std::uint32_t> passes;
  std::vector<ks::SkyView> views;
  ks::SkyStrip sky_strip_for_heading(const ks::SkyModel& s, const ks::SkyView& view, std::uint32_t pass) override {
    passes.push_back(pass);
    views.push_back(view);
    return strip_of(s, pass, 1, 14, 20);
  }
};

// A race looking along +z from the origin, with the sun's two sprite layers
// (meshes 3 and 4) and the fake sky.
struct Rig {
  open_driftmoor::app::state::AppState app;
  // Looks at the object that app.services.effects owns, and is good only while that service is not
  // replaced.
  StripEffects* effects = nullptr;
  Rig() {
    ts::build_race(app);
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    app.front->headless = false;
    auto& flare = app.race.visuals.lens_flare;
    flare.textures["glow"] = {3, 30};
    flare.textures["ring"] = {4, 40};
    fx::EffectSpriteDef sun;
    sun.tag = fx::kSunTag;
    sun.layers[0] = {std::string("glow"), 0xFFFFFFFFu, 10.0f};
    sun.layers[1] = {std::string("ring"), 0x80FFFFFFu, 20.0f};
    app.effects.definitions.push_back(sun);
    place_sun(0.0f, 100.0f);
    app.scene_state.camera = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.5707964f, 0.5f, 5000.0f};
    // A glare needs a horizontal part in this direction; the x and z of -0.3 supply it.
    app.race.track_world->sun_dir = {-0.3f, -0.8f, -0.3f};  // the sky's sun, the way its light travels
    app.race.night_track = false;
    app.race.sky_model = two_layer_sky();
    auto fake = std::make_unique<StripEffects>();
    // Taken before the move below, which leaves fake empty.
    effects = fake.get();
    app.services.effects = std::move(fake);
  }
  // The sun `x` to the side at `depth` ahead of the eye.
  void place_sun(float x, float depth) { app.effects.sun = fx::SunValues{x, depth, 0.0f, 0.0f, 0.0f, 1.0f}; }
  void run() {
    // Draws or shafts left from the previous run would otherwise pass for this run's result, above
    // all where a test expects none.
    app.scene_state.scene.draws.clear();
    app.scene_state.scene.shafts.reset();
    sky::sky_strip_phase(app);
  }
};

TEST(RenderSceneSky, TheSunLiesBetweenTheTwoStripPasses) {
  Rig rig;
  rig.run();
  const auto& draws = rig.app.scene_state.scene.draws;
  const std::vector<std::uint32_t> want{11, 3, 4, 12, 214, 215, 216, 217, 218, 219, 220};
  EXPECT_EQ(meshes(draws), want) << "pass 0, the sun sprite, pass 1 with the window's horizon";
  // One request per pass, in this order; the sun is put in between the two.
  EXPECT_EQ(rig.effects->passes, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(rig.effects->views.size(), 2u);
  EXPECT_EQ(rig.effects->views[0].forward, (std::array<float, 3>{0, 0, 1}));
  EXPECT_TRUE(rig.effects->views[0].flag);
  EXPECT_EQ(draws[0].material, 101u);
  EXPECT_EQ(draws[0].sky_item, 1);
  // Elements 12 to 14 of the matrix are its translation, here the strip's (4, 5, 6).
  EXPECT_FLOAT_EQ(draws[0].model[12], 4.0f) << "the strip's transform: at its eye";
  EXPECT_FLOAT_EQ(draws[0].model[14], 6.0f);
  ASSERT_TRUE(draws[0].layer_light.has_value());
  EXPECT_EQ(draws[0].layer_light->ambient, (std::array<float, 3>{1, 1, 1}));
  EXPECT_TRUE(rig.app.scene_state.extra_sky.empty()) << "the sun's scratch handed over";

  // Without the sun's sprite the layers still draw in their order.
  rig.place_sun(0.0f, 700.0f);
  rig.run();
  EXPECT_EQ(meshes(rig.app.scene_state.scene.draws),
            (std::vector<std::uint32_t>{11, 12, 214, 215, 216, 217, 218, 219, 220}));
  // Without a sky model nothing is drawn and no glare is recorded.
  rig.app.race.sky_model.reset();
  rig.run();
  EXPECT_TRUE(rig.app.scene_state.scene.draws.empty());
  EXPECT_FALSE(rig.app.scene_state.scene.shafts);
}

// An entry is drawn if its pass matches and, for a layer, the strip's draw flag is set, or, for a
// horizon segment, its index lies in the window. Both ends of the window count, so 14 to 20 gives
// seven segments.
TEST(RenderSceneSky, StripDrawsByFlagPassAndWindow) {
  const auto s = two_layer_sky();
  std::vector<DrawItem> out;
  refl::append_sky_strip_draws(s, strip_of(s, 1, 0, 14, 20), out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{214, 215, 216, 217, 218, 219, 220}))
      << "no layer without the flag";
  out.clear();
  refl::append_sky_strip_draws(s, strip_of(s, 0, 0, 14, 20), out);
  EXPECT_TRUE(out.empty()) << "the horizon is pass 1's";
  refl::append_sky_strip_draws(s, strip_of(s, 0, 1, 30, 33), out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{11}));
  out.clear();
  // The window 30 to 33 keeps 30 and 31, the last of the 32 segments; it is cut there and does not
  // wrap to 0.
  refl::append_sky_strip_draws(s, strip_of(s, 1, 1, 30, 33), out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{12, 230, 231})) << "a window past segment 31";
  // The layer's mesh is the layer's own, not the entry's.
  auto moved = s;
  moved.layers[1].mesh = 77;
  out.clear();
  refl::append_sky_strip_draws(moved, strip_of(moved, 1, 1, 40, 41), out);
  EXPECT_EQ(meshes(out), (std::vector<std::uint32_t>{77}));
  // An entry past the sky's layers is a broken sky.
  auto broken = s;
  // The second layer's entry still has index 1 while one layer is left.
  broken.layers.resize(1);
  EXPECT_THROW(refl::append_sky_strip_draws(broken, strip_of(broken, 1, 1, 0, 0), out), kvq_base::Panic);
}

TEST(RenderSceneSky, GlareFadesOutsideTheScreen) {
  struct Case {
    float x, y, depth;
    std::optional<float> strength;
  };
  // x is taken over 640 and y over 480. Up to the edge the strength is 1, 0.3 outside it is 0.5,
  // and 0.6 outside the glare is gone. The depth has to lie above 0 and below 700.
  const Case cases[] = {
      {320, 240, 10, 1.0f},    {640, 240, 10, 1.0f},    // on the edge (u = 1): full
      {832, 240, 10, 0.5f},                             // u = 1.3: k = 0.5
      {1024, 240, 10, std::nullopt},                    // u = 1.6: gone
      {320, -144, 10, 0.5f},                            // v = -0.3
      {320, 240, 0, std::nullopt}, {320, 240, -5, std::nullopt},  // behind
      {320, 240, 700, std::nullopt}, {320, 240, 699, 1.0f},
  };
  for (const auto& c : cases) {
    const auto g = sky::glare_at(c.x, c.y, c.depth);
    // An assertion, not an expectation: it ends the test on a mismatch, so the values below are
    // read only when both sides have one.
    ASSERT_EQ(g.has_value(), c.strength.has_value()) << c.x << " " << c.y << " " << c.depth;
    if (!g) continue;
    EXPECT_NEAR(g->strength, *c.strength, 1e-6f) << c.x << " " << c.y;
    EXPECT_FLOAT_EQ(g->sun_screen[0], c.x / 640.0f);
    EXPECT_NEAR(g->tint[0], 1.0f, 1e-6f);
    EXPECT_NEAR(g->tint[1], 0.902f, 1e-6f);
    EXPECT_NEAR(g->tint[2], 0.734f, 1e-6f);
  }
}

TEST(RenderSceneSky, GlareOnlyForADaySunWithAHorizontalPart) {
  Rig rig;
  rig.run();
  ASSERT_TRUE(rig.app.scene_state.scene.shafts);
  EXPECT_FLOAT_EQ(rig.app.scene_state.scene.shafts->strength, 1.0f);
  // The sun is placed straight ahead of the eye, hence the middle of the screen on both axes.
  EXPECT_FLOAT_EQ(rig.app.scene_state.scene.shafts->sun_screen[0], 0.5f);
  EXPECT_FLOAT_EQ(rig.app.scene_state.scene.shafts->sun_screen[1], 0.5f);

  rig.app.race.night_track = true;
  rig.run();
  EXPECT_FALSE(rig.app.scene_state.scene.shafts) << "a lit track";
  // Back to day, so that the next case can fail for its own reason alone.
  rig.app.race.night_track = false;
  // The horizontal part is about 0.0006 long, too little to count.
  rig.app.race.track_world->sun_dir = {0.0005f, -1.0f, 0.0004f};
  rig.run();
  EXPECT_FALSE(rig.app.scene_state.scene.shafts) << "the sun straight overhead";
  // A data sun shades the frame from the side, but the sky has no sun to glare.
  rig.app.race.track_world->data_sun = kvq_game::world::hd_twins::DataSun{{0.6f, -0.8f, 0.0f}, {}, {}};
  // A sideways frame sun is set to show that the glare goes by the sky's own direction, which is
  // still overhead here.
  rig.app.scene_state.scene.sun_dir = {-0.6f, 0.8f, 0.0f};
  rig.run();
  EXPECT_FALSE(rig.app.scene_state.scene.shafts) << "a data sun";
  rig.app.race.track_world->sun_dir = {-0.3f, -0.8f, -0.3f};
  // The phase has to cope with a race whose track world is gone, though its sky model is still
  // there.
  rig.app.race.track_world.reset();
  rig.run();
  EXPECT_FALSE(rig.app.scene_state.scene.shafts) << "no track world";
}

}  // namespace
}  // namespace render_scene_sky_test
