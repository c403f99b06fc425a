/*
 * Runs the race's visual effects on a hand-filled `AppState` and checks what they leave behind:
 * draw items, queued mesh uploads and values in the state. Flare records become sprite
 * definitions, which placed instances and the sun turn into draws, while particles and streaks
 * come from a test effects object installed as a service. The windscreen drops remember earlier
 * ticks, so their tests call them in rising tick order and each expectation depends on the calls
 * before it. Every test builds its own state; the log sink and filter are shared by the process
 * and are put back after use.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_formats/crp/directory.hpp"
#include "kvq_game/weather.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/crp.hpp"
#include "open_driftmoor/app/car_draw/drops.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/effects_load.hpp"
#include "open_driftmoor/app/effects_pass.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"

namespace effects_test {
namespace {

namespace fx = open_driftmoor::app::effects;
namespace cd = open_driftmoor::app::car_draw;
namespace svc = open_driftmoor::app::services;
namespace settings = kvq_game::enhanced::settings;
using open_driftmoor::app::state::AppState;

// `id` has to be a row the settings know, since the lookup's result is dereferenced as it comes.
void set_level(AppState& app, std::string_view id, std::uint8_t level) {
  app.enhancements.level[*settings::find_enhancement_row(id)] = level;
}

// The two layers differ in texture, colour and size so that a swapped layer shows up in the draws.
// Colours read as A, R, G, B: 0xFF8040C0 has red 0x80. The texture names must match those
// `SpriteRace` registers.
fx::EffectSpriteDef definition(std::uint32_t tag, std::uint32_t on, std::uint32_t off) {
  fx::EffectSpriteDef d;
  d.tag = tag;
  d.on = on;
  d.off = off;
  d.layers[0] = {std::string("glow"), 0xFF8040C0u, 10.0f};
  d.layers[1] = {std::string("ring"), 0x80FFFFFFu, 20.0f};
  return d;
}

// A race with a track world, the sprite textures and a camera looking
// along +z from the origin.
struct SpriteRace {
  AppState app;
  SpriteRace() {
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    app.race.track_world.emplace();
    auto& flare = app.race.visuals.lens_flare;
    // The second number is the material a draw carries, so glow shows up as 30 and ring as 40.
    flare.textures["glow"] = {3, 30};
    flare.textures["ring"] = {4, 40};
    // The angle is a quarter turn, so the tangent of its half is 1 and the screen edges in the sun
    // test are easy to work out.
    app.scene_state.camera = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.5707964f, 0.5f, 5000.0f};
  }
};

TEST(EffectSprites, BlinkDepthBiasAndLayers) {
  EXPECT_TRUE(fx::blink_on(0, 0, 0, 12345)) << "on = off = 0: always lit";
  std::string shown;
  // The period is on + off = 8 ticks, and the phase equal to `on` is still lit, so on = 3 gives
  // four lit ticks.
  for (std::uint32_t t = 0; t < 16; ++t) shown += fx::blink_on(0, 3, 5, t) ? '1' : '0';
  EXPECT_EQ(shown, "1111000011110000") << "phases 0 to 3 of every 8 ticks";
  EXPECT_EQ(fx::blink_on(2, 3, 5, 0), true);
  // Phase 2 plus tick 2 is 4, the first dark phase; at tick 0 the sum is 2, still lit.
  EXPECT_EQ(fx::blink_on(2, 3, 5, 2), false) << "the definition's phase moves the clock";

  SpriteRace race;
  auto& app = race.app;
  app.effects.definitions.push_back(definition(7, 3, 5));
  app.effects.placed_instances.push_back({1, {0, 0, 10}, {0, 0, 1}, 7, 0, {}});
  app.effects.placed_instances.push_back({2, {0, 0, 10}, {0, 0, 1}, 99, 0, {}});  // no definition
  std::vector<kvq_renderer::scene::DrawItem> out;
  const cd::Vec3 fwd{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};
  // Tick 3 is the last lit one for on = 3; tick 4 below is the first dark one.
  app.race.race_tick = 3;
  fx::draw_track_effect_sprites(app, out, fwd, right, up, {}, 0);
  ASSERT_EQ(out.size(), 2u) << "one draw a named layer";
  EXPECT_EQ(out[0].material, 30u);
  EXPECT_EQ(out[1].material, 40u);
  EXPECT_FLOAT_EQ(out[0].model[0], 1.0f) << "size x 0.1";
  EXPECT_FLOAT_EQ(out[1].model[5], 2.0f);
  EXPECT_FLOAT_EQ(out[0].light[0], 0x80 / 255.0f);
  EXPECT_FLOAT_EQ(out[1].light[3], 0x80 / 255.0f);
  // The last argument, 100, equals the square of the 10 units between camera and instance.
  EXPECT_EQ(out[0].depth_bias, fx::sprite_depth_bias(-250000.0, 0.5f, 700.0f, 100.0f));
  EXPECT_FALSE(app.effects.instances_borrowed);
  // Emptied first, so anything found afterwards can only come from the dark tick.
  out.clear();
  app.race.race_tick = 4;
  fx::draw_track_effect_sprites(app, out, fwd, right, up, {}, 0);
  EXPECT_TRUE(out.empty()) << "off between its on phases";

  EXPECT_EQ(fx::sprite_depth_bias(-250000.0, 0.5f, 700.0f, 0.0f), INT32_MIN) << "saturated at a zero distance";
}

// The sun straight ahead at `depth`, or off to the side by `x` (offset).
void place_sun(AppState& app, float x, float depth) {
  // On and off are both 0, so the sun never blinks and visibility depends on its position alone.
  app.effects.definitions.push_back(definition(fx::kSunTag, 0, 0));
  app.effects.sun = fx::SunValues{x, depth, 0.0f, 0.0f, 0.0f, 1.0f};
}

TEST(SunSprite, DepthAndScreenEdges) {
  const std::array<float, 4> full{0, 0, 640, 480};
  {
    SpriteRace race;
    place_sun(race.app, 0.0f, 700.0f);
    std::vector<kvq_renderer::scene::DrawItem> out;
    fx::draw_sun_sprite(out, race.app, race.app.scene_state.camera, 1.3333334f, full);
    EXPECT_TRUE(out.empty()) << "at depth 700";
    // Only the depth changes. The limit is strict: 700 is already too far and 699.9 is drawn.
    race.app.effects.sun->b = 699.9f;
    fx::draw_sun_sprite(out, race.app, race.app.scene_state.camera, 1.3333334f, full);
    EXPECT_EQ(out.size(), 2u) << "at depth 699.9";
    const auto at = fx::sun_screen_position(race.app, race.app.scene_state.camera, 1.3333334f, full);
    ASSERT_TRUE(at);
    // A sun straight ahead lands in the middle of the viewport, 640 / 2 and 480 / 2.
    EXPECT_FLOAT_EQ(at->screen[0], 320.0f);
    EXPECT_FLOAT_EQ(at->screen[1], 240.0f);
  }
  // The screen's right edge (x = 640) is off it, its left edge (x = 0) on.
  const float aspect = 1.3333334f;
  const float t = std::tan(1.5707964f / 2.0f);
  // At depth 100 the half width is 100 x 1 x 4/3, about 133.3. A positive x lies towards the left
  // of the screen, so +edge maps to 0 and -edge to 640.
  const float edge = 100.0f * t * aspect;
  for (const auto& [x, seen, screen] : {std::tuple{-edge, false, 640.0f}, std::tuple{edge, true, 0.0f}}) {
    SpriteRace race;
    place_sun(race.app, x, 100.0f);
    // A position comes back even for a sun on the excluded edge; it is the draw that leaves it
    // out.
    const auto at = fx::sun_screen_position(race.app, race.app.scene_state.camera, aspect, full);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->screen[0], screen);
    std::vector<kvq_renderer::scene::DrawItem> out;
    fx::draw_sun_sprite(out, race.app, race.app.scene_state.camera, aspect, full);
    EXPECT_EQ(!out.empty(), seen) << screen;
    // A mirrored view sees the sun on the other side.
    race.app.scene_state.scene.mirror_view = 1;
    const auto mirrored = fx::sun_screen_position(race.app, race.app.scene_state.camera, aspect, full);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(mirrored->screen[0], 640.0f - screen);
  }
  {
    SpriteRace race;
    race.app.effects.definitions.push_back(definition(fx::kSunTag, 0, 0));
    // The two values have opposite signs, so the near-zero test has to look at their size and not
    // only at how far they lie above zero.
    race.app.effects.sun = fx::SunValues{0.01f, -0.01f, 1.0f, 0.0f, 0.0f, 100.0f};
    EXPECT_FALSE(fx::sun_screen_position(race.app, race.app.scene_state.camera, aspect, full))
        << "no sun with both horizontal values near zero";
  }
}

TEST(FlareSprites, FadeAndRotation) {
  SpriteRace race;
  auto def = definition(fx::kSunTag, 0, 0);
  // Opaque white in both layers leaves the fade as the only thing that changes alpha: 255 x 0.5 =
  // 127.5, cut to 127.
  def.layers[0].colour = 0xFFFFFFFFu;
  def.layers[1].colour = 0xFFFFFFFFu;
  fx::FlareSpriteParams p;
  // The parameters hold a pointer, so the flag set on `def` further down reaches the later calls
  // without touching `p`. `def` has to outlive them.
  p.definition = &def;
  p.screen = {100, 100};
  p.world = {0, 0, 1};
  std::vector<kvq_renderer::scene::DrawItem> out;
  const std::array<float, 4> full{0, 0, 640, 480};
  p.fade = 0.04f;
  fx::push_flare_sprites(race.app, out, race.app.scene_state.camera, 1.3333334f, full, p);
  EXPECT_TRUE(out.empty()) << "fade 0.04";
  p.fade = 0.5f;
  fx::push_flare_sprites(race.app, out, race.app.scene_state.camera, 1.3333334f, full, p);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& d : out) EXPECT_FLOAT_EQ(d.light[3], 127.0f / 255.0f) << "half the alpha";
  EXPECT_EQ(out[0].overlay, 1) << "drawn over the virtual screen";

  // With the rotation flag the mirrored view turns the sprite the other way.
  def.flags = fx::kRotates;
  out.clear();
  // The plain and the mirrored view go into the same list, two layers each, so items 0 and 2 are
  // the same layer seen both ways.
  fx::push_flare_sprites(race.app, out, race.app.scene_state.camera, 1.3333334f, full, p);
  race.app.scene_state.scene.mirror_view = 1;
  fx::push_flare_sprites(race.app, out, race.app.scene_state.camera, 1.3333334f, full, p);
  ASSERT_EQ(out.size(), 4u);
  // Without this check a value of zero would pass the next line, since 0 equals -0.
  EXPECT_NE(out[0].model[0], 0.0f);
  EXPECT_FLOAT_EQ(out[0].model[0], -out[2].model[0]);
}

// ---- the particle pass ----

// Trackside and car records the test hands the pass.
class ParticleEffects : public svc::NullRaceEffects {
 public:
  // The tests fill these lists, and the pass receives copies of them whenever it asks for
  // particles.
  std::vector<svc::EffectSprite> track_sprites;
  std::vector<svc::EffectSprite> car_sprites;
  std::vector<svc::EffectStreak> streaks;
  std::vector<svc::CarEffectSet> sets;
  std::vector<svc::ParticleEmitter> asked;
  bool has_car_effects() const override { return true; }
  std::span<const svc::CarEffectSet> car_effect_sets() const override { return sets; }
  void draw_track_particles(const svc::TrackEffects&, const svc::ParticleEmitter& e, const svc::ParticlePlace&,
                            std::vector<svc::EffectSprite>& sprites, std::vector<svc::EffectStreak>& out) override {
    asked.push_back(e);
    // One method serves trackside and car emitters, and the set number tells them apart. Streaks
    // are handed out with the trackside set only, so a car emitter adds none. Both branches
    // append, which keeps what earlier emitters put in the lists.
    if (e.set == svc::kTracksideSet) {
      sprites.insert(sprites.end(), track_sprites.begin(), track_sprites.end());
      out.insert(out.end(), streaks.begin(), streaks.end());
    } else {
      sprites.insert(sprites.end(), car_sprites.begin(), car_sprites.end());
    }
  }
};

struct ParticleRace {
  AppState app;
  // Not owned: the object moves into `app.services` at the end of the constructor, and this
  // pointer is good only while it stays installed there.
  ParticleEffects* effects = nullptr;
  ParticleRace() {
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    app.front->headless = false;  // a drawing front: uploads are queued
    auto& v = app.race.visuals;
    // Room for 80 streaks of one triangle each: 240 vertices of 48 bytes, which is twelve floats.
    const std::vector<std::uint8_t> bytes(240 * 48);
    const std::vector<std::uint32_t> indices(240);
    // The pool has three meshes, which limits how many streak batches can be drawn.
    for (int i = 0; i < 3; ++i) v.batch_pool.push_back(kvq_renderer::front::create_dynamic_mesh(*app.front, bytes, indices));
    // The streak's blend value picks the material: blend 0 gets 11 and blend 1 gets 12.
    v.batch_materials = {11, 12, 13};
    v.particle_textures[{"smoke", 0}] = {5, 50};
    v.particle_textures[{"spark", 1}] = {6, 60};
    app.race.track_effects.emplace();
    app.race.track_effects->particles.emitters.resize(1);
    app.race.player_car.emplace();
    app.scene_state.camera = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 0.5f, 5000.0f};
    auto e = std::make_unique<ParticleEffects>();
    effects = e.get();
    app.services.effects = std::move(e);
  }
  // `race` is true for the main view and false for the mirror. The list starts empty on each call,
  // but the mesh pool's position and the queued uploads live in `app` and carry over.
  std::vector<kvq_renderer::scene::DrawItem> pass(bool race = true) {
    std::vector<kvq_renderer::scene::DrawItem> out;
    fx::draw_effects_pass(app, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {}, race, out);
    return out;
  }
  // The vertices last uploaded into `mesh`.
  std::vector<std::array<float, 12>> uploaded(kvq_renderer::scene::MeshId mesh) const {
    std::vector<std::array<float, 12>> out;
    // Commands pile up over several passes, so the loop runs to the end and a later upload for the
    // same mesh replaces an earlier one.
    for (const auto& c : app.front->commands) {
      const auto* m = std::get_if<kvq_renderer::front::MeshBytes>(&c);
      if (m == nullptr || m->mesh != mesh) continue;
      out.resize(m->length / 48);
      std::memcpy(out.data(), app.front->arena.data() + m->offset, out.size() * 48);
    }
    return out;
  }
};

// A vertical streak one unit tall at distance `z`. The default depth values are equal for every
// streak, so a run breaks only where a test changes blend or depth.
svc::EffectStreak streak(float z, std::uint32_t blend = 0, float depth = -100.0f) {
  return {{0, 0, z}, {0, 1, z}, 0xFF102030u, blend, depth, 25.0f};
}

TEST(EffectsPass, StreakBatchesAndRunBoundaries) {
  ParticleRace race;
  // The distances run from 1 to 81, so the single streak of the second batch can be recognised by
  // z = 81.
  for (int i = 0; i < 81; ++i) race.effects->streaks.push_back(streak(static_cast<float>(i + 1)));
  auto out = race.pass();
  ASSERT_EQ(out.size(), 2u) << "81 streaks: batches of 80 and 1";
  EXPECT_EQ(out[0].material, 11u);
  const auto second = race.uploaded(out[1].mesh);
  // The whole buffer is uploaded even for one streak, which is why the unused vertices need a
  // harmless value.
  ASSERT_EQ(second.size(), 240u);
  EXPECT_FLOAT_EQ(second[0][1], 0.025f) << "the start raised";
  EXPECT_FLOAT_EQ(second[1][1], 1.0f);
  EXPECT_FLOAT_EQ(second[0][8], 0x10 / 255.0f);
  std::size_t collapsed = 0;
  // Floats 8 to 11 are the colour. One streak writes 3 of the 240 vertices; the other 237 sit on
  // one point with zero alpha, so they have no area and no colour.
  for (const auto& v : second) collapsed += v[0] == 0 && v[1] == 0 && v[2] == 81.0f && v[11] == 0.0f ? 1 : 0;
  EXPECT_EQ(collapsed, 237u) << "the triangles not written collapse on the first start";

  // A run ends where the blend or a depth value changes, even inside 80;
  // the pool's third mesh is the last.
  race.effects->streaks = {streak(1), streak(2), streak(3, 1), streak(4, 1, -50.0f), streak(5, 2)};
  // The runs are streaks 1 and 2, then 3, then 4 with its other depth, then 5 with blend 2. A main
  // view pass starts the pool again, so all three meshes are free.
  out = race.pass();
  ASSERT_EQ(out.size(), 3u) << "four runs, three meshes: the last run is dropped";
  EXPECT_EQ(out[1].material, 12u);
  // A batch takes its bias from its streaks' shared depth values, here -100 and 25.
  EXPECT_EQ(out[0].depth_bias, fx::sprite_depth_bias(-100.0, 0.5f, 700.0f, 25.0f));
}

TEST(EffectsPass, SpritesAndGreySprayPuffs) {
  struct Case {
    std::uint8_t e26;
    bool car;
    std::size_t draws;
  };
  // For a car sprite, level 3 adds two puffs, level 1 adds one and level 0 none. A trackside
  // sprite gets none even at level 3.
  for (const Case c : {Case{3, true, 3}, Case{1, true, 2}, Case{0, true, 1}, Case{3, false, 1}}) {
    ParticleRace race;
    auto& app = race.app;
    set_level(app, "E26", c.e26);
    app.race.sky.emplace();
    app.race.sky->keyframes.rows.resize(2);
    app.race.sky->keyframes.rows[1].time = 100;
    // The channel stores a float as its bits. Both rows get the same value, so the result does not
    // depend on the time between them.
    for (auto& row : app.race.sky->keyframes.rows) row.channels[5] = std::bit_cast<std::uint32_t>(0.5f);
    const svc::EffectSprite grey{"smoke", 0, -10.0f, 16.0f, {1, 0, 4}, 2.0f, 0x80595959u, 90.0f};
    (c.car ? race.effects->car_sprites : race.effects->track_sprites).push_back(grey);
    if (c.car) race.effects->sets.resize(1);
    if (c.car) race.effects->sets[0] = {{svc::CarEmitter{true, true, 3}}, true};
    const auto out = race.pass();
    ASSERT_EQ(out.size(), c.draws) << int{c.e26} << c.car;
    // The sprite itself comes last, after any puffs.
    const auto& sprite = out.back();
    EXPECT_EQ(sprite.material, 50u);
    EXPECT_NEAR(sprite.model[1], 2.0f, 1e-5f) << "turned a quarter";
    EXPECT_FLOAT_EQ(sprite.soft_fade, 0.5f);
    EXPECT_EQ(sprite.particle, c.car ? 2 : 0);
    if (c.draws > 1) {
      // A puff has 0.45 of the sprite's alpha and is 15% brighter: 0x59 / 255 = 0.349, times 1.15
      // = 0.4014.
      EXPECT_FLOAT_EQ(out[0].light[3], 0x80 / 255.0f * 0.45f);
      EXPECT_FLOAT_EQ(out[0].light[0], 0.4013726f);
    }
    // Puffs are not counted: the level 3 car case makes three draws but has one live particle.
    EXPECT_EQ(app.effects.live_particles, c.car ? 1 : 0);
  }
}

TEST(EffectsPass, MissingTexturesAndTheMirrorsStreaks) {
  ParticleRace race;
  race.effects->track_sprites.push_back({"none", 0, -10.0f, 16.0f, {0, 0, 4}, 1.0f, 0xFFFFFFFFu, 0.0f});
  race.effects->track_sprites.push_back({"spark", 1, -10.0f, 16.0f, {0, 0, 4}, 1.0f, 0xFFFFFFFFu, 0.0f});
  race.effects->streaks = {streak(1)};
  const auto main = race.pass(true);
  ASSERT_EQ(main.size(), 2u) << "a missing texture drops its sprite";
  // Streaks come before sprites, so item 0 is the streak and item 1 the spark sprite.
  EXPECT_EQ(main[1].material, 60u);
  // The mirror pass belongs to the same frame. Reusing the first mesh would replace vertices the
  // main view's draw still points at.
  const auto mirror = race.pass(false);
  ASSERT_EQ(mirror.size(), 2u);
  EXPECT_NE(mirror[0].mesh, main[0].mesh) << "the mirror's streaks go to further meshes";
  EXPECT_EQ(race.pass(true)[0].mesh, main[0].mesh) << "the next frame starts the pool again";
}

TEST(EffectsMode, ByLevelSpeedAndReplay) {
  fx::FxModeInputs race;
  race.race = true;
  race.player_speed_est = 14.9f;
  EXPECT_EQ(fx::special_fx_mode(race, true, 2), 2);
  // The limit of 15 belongs to the fast side. From there on the level decides: 2 gives 0 and 3
  // gives 1.
  race.player_speed_est = 15.0f;
  EXPECT_EQ(fx::special_fx_mode(race, true, 2), 0);
  EXPECT_EQ(fx::special_fx_mode(race, true, 3), 1);
  EXPECT_EQ(fx::special_fx_mode(race, true, 1), 0);
  // Same speed and level as above; only the flag differs, and the answer goes from 0 to 1.
  EXPECT_EQ(fx::special_fx_mode(race, false, 2), 1);
  EXPECT_EQ(fx::special_fx_mode(fx::FxModeInputs{}, true, 2), 2) << "no race";
  fx::FxModeInputs replay;
  replay.replay_playing = true;
  replay.camera_view = 12;
  replay.base_half_angle = 30.0f;
  // An angle narrower than the base (20 against 30) gives 1, a wider one gives 2.
  replay.trackside_angle = 20.0f;
  EXPECT_EQ(fx::special_fx_mode(replay, true, 2), 1);
  replay.trackside_angle = 40.0f;
  EXPECT_EQ(fx::special_fx_mode(replay, true, 2), 2);
  // Comparisons with NaN are false, so an angle that is not a number ends up with the wider ones.
  replay.trackside_angle = NAN;
  EXPECT_EQ(fx::special_fx_mode(replay, true, 2), 2);
  // The narrow angle is restored, so only the other camera view can explain the 2.
  replay.trackside_angle = 20.0f;
  replay.camera_view = 3;
  EXPECT_EQ(fx::special_fx_mode(replay, true, 2), 2);
}

// The race's trackside camera and the race camera's base angle, as the
// replay's trackside view reads them.
TEST(EffectsMode, TheTracksideCamerasOwnAngle) {
  AppState app;
  auto scene = std::make_unique<open_driftmoor::testing::RecordingScene>();
  // Set before the scene is handed over to the services, which own it from then on.
  scene->field_of_view().base_half_angle = 30.0f;
  app.services.scene = std::move(scene);
  EXPECT_FALSE(fx::fx_mode_inputs(app).trackside_angle) << "no trackside camera record";
  app.race.trackside_cameras.emplace();
  for (const auto& [zoom, mode] : {std::pair{20.0f, 1}, std::pair{40.0f, 2}}) {
    app.race.trackside_cameras->camera.zoom = zoom;
    auto in = fx::fx_mode_inputs(app);
    ASSERT_TRUE(in.trackside_angle);
    EXPECT_EQ(*in.trackside_angle, zoom);
    EXPECT_EQ(in.base_half_angle, 30.0f);
    // The state holds no running replay, so the replay fields are filled by hand; the two angles
    // stay as read from the state.
    in.replay_playing = true;
    in.camera_view = 12;
    EXPECT_EQ(fx::special_fx_mode(in, true, 2), mode) << zoom;
  }
}

// ---- what the race load fills ----

TEST(EffectsLoad, DefinitionsFromTheFlareTable) {
  kvq_formats::particle_dat::FlareRecord sun;
  sun.value_0 = fx::kSunTag;
  sun.name_a = "sun1";
  sun.value_28 = 0xFF112233u;
  sun.value_32 = 0x80445566u;
  // Sizes are stored as raw words holding a float's bits, so they need a bit cast and not a number
  // conversion.
  sun.value_52 = std::bit_cast<std::uint32_t>(12.5f);
  sun.value_56 = std::bit_cast<std::uint32_t>(NAN);
  sun.value_76 = fx::kRotates;
  sun.value_80 = 7;
  // Two little-endian 32-bit numbers: 3, and 5 + 1 x 256 = 261.
  sun.tail_84 = {3, 0, 0, 0, 5, 1, 0, 0};
  kvq_formats::particle_dat::FlareRecord plain;
  plain.value_0 = 1;
  const auto defs = fx::effect_definitions(std::vector{sun, plain});
  ASSERT_EQ(defs.size(), 2u);
  const auto& d = defs[0];
  EXPECT_EQ(d.tag, fx::kSunTag);
  EXPECT_EQ(d.layers[0].texture, std::optional<std::string>("sun1"));
  // No second name was set, so the layer has no texture, yet its colour is still read.
  EXPECT_FALSE(d.layers[1].texture);
  EXPECT_EQ(d.layers[0].colour, 0xFF112233u);
  EXPECT_EQ(d.layers[1].colour, 0x80445566u);
  EXPECT_EQ(d.layers[0].size, 12.5f);
  EXPECT_EQ(d.layers[1].size, 0.0f) << "a size that is not a number draws nothing";
  EXPECT_EQ(d.flags, fx::kRotates);
  EXPECT_EQ(d.phase, 7u);
  EXPECT_EQ(d.on, 3u);
  EXPECT_EQ(d.off, 261u);
  EXPECT_EQ(defs[1].tag, 1u);
  EXPECT_FALSE(defs[1].layers[0].texture);
}

TEST(EffectsLoad, SunTaggedFlaresAndTheFill) {
  EXPECT_FALSE(fx::sun_values(std::nullopt));
  kvq_formats::sky::SkyBin sky;
  sky.tail_words = {std::bit_cast<std::uint32_t>(0.5f), std::bit_cast<std::uint32_t>(-0.25f)};
  // The values checked below all differ, so a mix-up of fields would show: turns is the first
  // entry, falloff the third and height the fourth.
  sky.params_a = {0.125f, 0.0f, 0.75f, 2.0f};
  sky.tail_scale = 300.0f;
  const auto sun = fx::sun_values(sky);
  ASSERT_TRUE(sun);
  EXPECT_EQ(sun->a, 0.5f);
  EXPECT_EQ(sun->b, -0.25f);
  EXPECT_EQ(sun->height, 2.0f);
  EXPECT_EQ(sun->falloff, 0.75f);
  EXPECT_EQ(sun->turns, 0.125f);
  EXPECT_EQ(sun->distance, 300.0f);

  SpriteRace race;
  auto& app = race.app;
  auto& world = *app.race.track_world;
  kvq_game::world::lights::FlareEntry tagged;
  tagged.article = 4;
  tagged.position = {1, 2, 3};
  tagged.direction = {0, 0, 1};
  // The tag travels as the bits of a float and must be compared as bits. 0.0f has no bit set and
  // therefore counts as untagged.
  tagged.values = {std::bit_cast<float>(0x626C6E6Bu), 1.0f};
  kvq_game::world::lights::FlareEntry untagged = tagged;
  untagged.values = {0.0f, 1.0f};
  world.track_flares = {untagged, tagged};
  const auto instances = fx::tagged_instances(world);
  ASSERT_EQ(instances.size(), 1u) << "a flare without a tag carries no sprite";
  EXPECT_EQ(instances[0].id, 4u);
  EXPECT_EQ(instances[0].tag, 0x626C6E6Bu);
  EXPECT_EQ(instances[0].position, (cd::Vec3{1, 2, 3}));
  EXPECT_EQ(instances[0].axis, (cd::Vec3{0, 0, 1}));

  // The fill replaces what an earlier race left.
  app.effects.placed_instances.push_back({});
  app.effects.moved.push_back({});
  app.race.sky = sky;
  // Three blank records are enough to see the count; each becomes a definition.
  app.race.visuals.lens_flare.records.resize(3);
  fx::fill_race_effects(app);
  EXPECT_EQ(app.effects.definitions.size(), 3u);
  EXPECT_EQ(app.effects.tagged_instances, instances);
  EXPECT_EQ(app.effects.sun->distance, 300.0f);
  EXPECT_TRUE(app.effects.placed_instances.empty());
  EXPECT_TRUE(app.effects.moved.empty());
  // The second fill has neither world nor sky and has to empty the old values instead of keeping
  // them.
  app.race.track_world.reset();
  app.race.sky.reset();
  fx::fill_race_effects(app);
  EXPECT_TRUE(app.effects.tagged_instances.empty());
  EXPECT_FALSE(app.effects.sun);
}

// ---- windscreen drops ----

// A car file whose windscreen entry holds `points`.
std::vector<std::uint8_t> car_with_windscreen(const std::vector<std::array<float, 3>>& points) {
  kvq_testkit::crp::CrpLayout layout;
  layout.magic = std::string(kvq_testkit::crp::kCarMagic);
  layout.levels.push_back(kvq_testkit::crp::tag_entry("Wndo", kvq_testkit::crp::point_set({}, points)));
  return kvq_testkit::crp::write_crp(layout);
}

void give_player_car(AppState& app, const std::string& name, const std::vector<std::array<float, 3>>& points) {
  // This discards the earlier car, so calling the helper again works like a relaunch with another
  // car.
  app.prepared.car.emplace();
  auto& files = app.prepared.car->files;
  files.name = name;
  files.crp_bytes = car_with_windscreen(points);
  auto crp = kvq_formats::crp::parse_crp_header(files.crp_bytes);
  // Inside a helper, ASSERT leaves only the helper; the calling test goes on.
  ASSERT_TRUE(crp) << crp.error().message();
  files.crp = std::move(*crp);
}

class LogLines : public kvq_base::log::Sink {
 public:
  std::vector<std::string> lines;
  // A sink can be called from any thread that logs, so writing and counting take the same lock.
  std::mutex m;
  void write(std::string_view line) override {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  }
  std::size_t count(std::string_view text) {
    std::lock_guard lock(m);
    std::size_t n = 0;
    // Counts lines that contain the text, not how often it occurs within a line.
    for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

// In the car's own space: two lower corners at height 1.0, two upper ones at 1.3 and further back.
const std::vector<std::array<float, 3>> kGlass{{-0.6f, 1.0f, 0.5f}, {0.6f, 1.0f, 0.5f}, {-0.5f, 1.3f, 0.0f},
                                               {0.5f, 1.3f, 0.0f}};

struct DropRace {
  AppState app;
  cd::CarDrawContext context;
  cd::CarDrawRequest request;
  DropRace() {
    app.race.player_car.emplace();
    // Both levels have to be on for the drops to show; one test turns the second off to see them
    // go.
    set_level(app, "E40", 1);
    set_level(app, "E7", 1);
    app.race.sky.emplace();
    app.race.sky->keyframes.rows.resize(2);
    app.race.sky->keyframes.rows[1].time = 100;
    app.scene_state.camera_slice = 0;
    rain(0.8f);
    give_player_car(app, "first", kGlass);
    context.camera_view = 1;
    request.windscreen_drops = true;
    // The car stands at x = 10, so the corner at -0.6 appears at 9.4 in the world.
    request.pose.position = {10, 0, 0};
  }
  void rain(float level) {
    for (auto& row : app.race.sky->keyframes.rows) row.channels[5] = std::bit_cast<std::uint32_t>(level);
  }
  bool drawn_at(std::uint64_t tick) {
    // Cleared first, so a value afterwards means this very call placed the block.
    app.scene_state.scene.windscreen.reset();
    app.race.race_tick = tick;
    cd::draw_windscreen_drops(app, context, request);
    return app.scene_state.scene.windscreen.has_value();
  }
};

TEST(WindscreenDrops, OnlyInTheCockpitViewAndFourSecondsAfterTheRain) {
  DropRace race;
  // None of these calls draws, even though it is raining at 0.8.
  for (const std::uint16_t view : {0, 2, 5}) {
    race.context.camera_view = view;
    EXPECT_FALSE(race.drawn_at(10)) << view;
  }
  race.context.camera_view = 1;
  race.request.windscreen_drops = false;  // the mirror and the reflection faces
  EXPECT_FALSE(race.drawn_at(10));
  race.request.windscreen_drops = true;
  ASSERT_TRUE(race.drawn_at(64));
  const auto& w = *race.app.scene_state.scene.windscreen;
  EXPECT_FLOAT_EQ(w.corners[0][0], 9.4f) << "in the world";
  EXPECT_FLOAT_EQ(w.glass[1], 0.8f);
  // The clock runs at 64 ticks a second, so tick 64 is second 1.
  EXPECT_FLOAT_EQ(w.glass[0], 1.0f) << "seconds";
  race.rain(0.0f);
  // Rain was last seen at tick 64, and 320 - 64 = 256 ticks are exactly 4 s. One tick more ends
  // the drops.
  EXPECT_TRUE(race.drawn_at(64 * 5)) << "4 s after the rain";
  EXPECT_FALSE(race.drawn_at(64 * 5 + 1));
  set_level(race.app, "E7", 0);
  // With the rain back, only the missing level can keep the drops away.
  race.rain(0.8f);
  EXPECT_FALSE(race.drawn_at(64 * 6)) << "needs the HDR chain";
}

TEST(WindscreenDrops, CoverRisesUnderABridgeAndHoldsAfterIt) {
  DropRace race;
  std::vector<kvq_physics::collision::CollisionTriangle> roof(1);
  // One large triangle 8 units up. An eye at x = 0 is below it, one at x = 200 is well outside.
  roof[0].p0 = {-50, 8, -50};
  roof[0].p1 = {50, 8, -50};
  roof[0].p2 = {0, 8, 50};
  roof[0].material = 0x8000;
  race.app.race.track_world.emplace();
  race.app.race.track_world->collision_grid = kvq_physics::collision::build_collision_grid(std::move(roof), 20.0f);
  const auto cover_at = [&](std::uint64_t tick) {
    // The block must exist before its cover can be read; the rain from the fixture never stops
    // here, so it does.
    EXPECT_TRUE(race.drawn_at(tick));
    return race.app.scene_state.scene.windscreen->glass[2];
  };
  race.app.scene_state.camera.eye = {200, 1, 0};
  EXPECT_EQ(cover_at(640), 0.0f);
  race.app.scene_state.camera.eye = {0, 1, 0};  // under the bridge
  EXPECT_GT(cover_at(641), 0.0f);
  // 23 ticks are 359 ms, just over the 350 ms the rise takes.
  EXPECT_FLOAT_EQ(cover_at(641 + 23), 1.0f) << "within 350 ms";
  race.app.scene_state.camera.eye = {200, 1, 0};  // out from under it
  // 15 ticks are 234 ms, still inside the hold; 30 ticks are 469 ms, so the cover is already
  // falling.
  EXPECT_FLOAT_EQ(cover_at(641 + 23 + 15), 1.0f) << "held 250 ms";
  EXPECT_LT(cover_at(641 + 23 + 30), 1.0f);
  // 16 ticks use up the 250 ms hold, and 46 more are 719 ms, past the 700 ms fall.
  EXPECT_EQ(cover_at(641 + 23 + 16 + 46), 0.0f) << "gone 700 ms after the hold";
}

TEST(WindscreenDrops, CornersPerCarModelAndOneMissingNoticePerModel) {
  auto lines = std::make_shared<LogLines>();
  kvq_base::log::add_sink(lines);
  // Opens the drops' log target down to debug level, so that the sink sees their notices.
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("open_driftmoor::app::drops=debug"));
  DropRace race;
  ASSERT_TRUE(race.drawn_at(64));
  EXPECT_FLOAT_EQ(race.app.scene_state.scene.windscreen->corners[0][0], 9.4f);
  // A relaunch with another car takes that car's corners.
  auto wide = kGlass;
  // The wider corner moves from 9.4 to 10 - 0.9 = 9.1. Had the first car's corners been kept, the
  // old value would show.
  wide[0][0] = -0.9f;
  give_player_car(race.app, "second", wide);
  ASSERT_TRUE(race.drawn_at(65));
  EXPECT_FLOAT_EQ(race.app.scene_state.scene.windscreen->corners[0][0], 9.1f);
  // A car without corners: no block, one notice however many frames it rains.
  give_player_car(race.app, "third", {{0, 0, 0}});
  for (std::uint64_t t = 66; t < 70; ++t) EXPECT_FALSE(race.drawn_at(t));
  give_player_car(race.app, "fourth", {});
  EXPECT_FALSE(race.drawn_at(71));
  // One notice for the third car over its four ticks and one for the fourth.
  EXPECT_EQ(lines->count("no windscreen corners"), 2u);
  // The sink and filter outlive the test unless they are taken back here.
  kvq_base::log::remove_sink(lines);
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info"));
}

// Counts the corner orderings (the order kept as given); the drops' triangles
// as the race's effects make them.
class DropEffects : public svc::NullRaceEffects {
 public:
  int orders = 0;
  void windscreen_corner_order(std::array<std::array<float, 3>, 4>&) override { ++orders; }
  void car_drop_triangles(const kvq_game::weather::WindscreenDrops& drops, std::vector<svc::DropVertex>& out) override {
    svc::weather_drop_vertices(drops, out);
  }
};

TEST(WindscreenDrops, TheWeathersDropsOnTheCarsOwnGlass) {
  namespace kw = kvq_game::weather;
  DropRace race;
  auto& app = race.app;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  app.front->headless = false;
  // The mesh has 603 vertices, 201 triangles, more than the 150 drops need.
  const std::vector<std::uint8_t> bytes(603 * 48);
  const std::vector<std::uint32_t> indices(603);
  app.race.visuals.splt = {1, kvq_renderer::front::create_dynamic_mesh(*app.front, bytes, indices), 77};
  app.race.weather.emplace();
  auto& drops = app.race.weather->drops;
  drops = kw::new_windscreen_drops();
  // A fixed seed gives the same drops on each run.
  auto random = kvq_game::race::seed_game_random(7);
  kw::reset_windscreen_drops(drops, 1.0f, 0.0f, random);
  ASSERT_EQ(drops.live, 150u) << "the default glass at full rain";
  drops.colour[0] = 0x40102030u;  // A, R, G, B
  auto effects = std::make_unique<DropEffects>();
  // Taken before the move, so the count can still be read once the services own the object.
  auto* order = effects.get();
  app.services.effects = std::move(effects);
  race.drawn_at(64);
  // The second tick shows that ordering and fitting belong to the car and are not repeated per
  // frame.
  race.drawn_at(65);
  EXPECT_EQ(order->orders, 1) << "ordered once for the car";
  EXPECT_EQ(drops.refit, 0);
  std::array<kw::Vec3, 4> glass;
  for (std::size_t i = 0; i < 4; ++i) glass[i] = {kGlass[i][0], kGlass[i][1], kGlass[i][2]};
  // The frame is compared in the car's own space, because the pose is applied by the draw's model
  // matrix.
  EXPECT_EQ(drops.frame, kw::fit_windscreen_frame(glass)) << "fitted to the car's own windscreen";
  // One draw for each of the two ticks: `drawn_at` clears the windscreen block but not the draw
  // list.
  ASSERT_EQ(app.scene_state.scene.draws.size(), 2u);
  EXPECT_EQ(app.scene_state.scene.draws[0].material, 77u);
  EXPECT_FLOAT_EQ(app.scene_state.scene.draws[0].model[12], 10.0f) << "at the car's pose";
  const kvq_renderer::front::MeshBytes* upload = nullptr;
  for (const auto& c : app.front->commands) {
    // Keeps the last upload, which belongs to the second tick.
    if (const auto* m = std::get_if<kvq_renderer::front::MeshBytes>(&c)) upload = m;
  }
  ASSERT_NE(upload, nullptr);
  ASSERT_EQ(upload->length, 603u * 48u);
  const auto vertex = [&](std::size_t i) {
    std::array<float, 12> v{};
    std::memcpy(v.data(), app.front->arena.data() + upload->offset + i * 48, 48);
    return v;
  };
  const auto first = vertex(0);
  EXPECT_EQ(first[0], drops.position[0].x) << "a drop's first corner is its position";
  EXPECT_EQ(first[2], drops.position[0].z);
  EXPECT_FLOAT_EQ(first[8], 0x10 / 255.0f) << "bytes read as B, G, R, A";
  EXPECT_FLOAT_EQ(first[10], 0x30 / 255.0f);
  EXPECT_FLOAT_EQ(first[11], 0x40 / 255.0f);
  // 150 x 3 = 450 is the first unused vertex. The rest collapse onto the first drop's corner with
  // zero alpha.
  const auto rest = vertex(450);  // past 150 drops of three corners
  EXPECT_EQ(rest[0], first[0]);
  EXPECT_EQ(rest[11], 0.0f) << "the unused corners are clear";

  // No drop mesh, or no live drop: nothing drawn.
  app.scene_state.scene.draws.clear();
  // Rain and live drops are unchanged, so only the absent mesh can stop the draw.
  app.race.visuals.splt.present = 0;
  race.drawn_at(66);
  EXPECT_TRUE(app.scene_state.scene.draws.empty());
}

}  // namespace
}  // namespace effects_test
