/*
 * These tests drive the car lamp code from switches to draw records with small hand-made inputs
 * and worked expectations. Lamp switches, cover and damage first become lit flags and intensities
 * per slot; those slots, with a car model's lamps, then yield sprites, flares, halos and scene
 * lamps. The later tests start from finished lamp, halo and shadow lists and check which entries
 * reach the fixed-size scene blocks. Both fixtures hold an AppState that lives across calls, so
 * fades and wet-road lists can be read back from it after a draw or fill.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/lights.hpp"
#include "open_driftmoor/app/state.hpp"

namespace car_lights_test {
namespace {

namespace cl = open_driftmoor::app::car_lights;
namespace cd = open_driftmoor::app::car_draw;
namespace li = open_driftmoor::app::lights;
namespace cm = kvq_game::world::car_model;
using open_driftmoor::app::state::AppState;
using LightKind = cd::LightItem::Kind;

// Builds a lamp with an identity transform and unit axes, so expected positions can be read
// straight from the arguments. The slot picks the entry of CarLightState that drives the lamp, and
// a non-zero beam makes it a candidate for halos and scene lamps. The two colours differ in each
// channel, which lets a test tell which one a record used.
cm::parts::CarLight lamp(std::uint8_t slot, std::uint8_t kind, cd::Vec3 position, cd::Vec3 facing,
                         std::uint8_t beam = 0) {
  cm::parts::CarLight l;
  l.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  l.colour = 0xFF8040;
  l.colour_2 = 0x102030;
  l.position = position;
  l.axis_u = {1, 0, 0};
  l.axis_v = {0, 1, 0};
  l.facing = facing;
  l.light_type = kind;
  l.light_group = slot;
  l.large = beam;
  return l;
}

// Lights all slots at one level, which leaves kind, facing, beam and threshold to decide what is
// drawn.
cl::CarLightState all_lit(float intensity = 1.0f) {
  cl::CarLightState s;
  s.lit.fill(1);
  s.intensity.fill(intensity);
  return s;
}

// A race whose camera looks along +z from 10 units behind the origin, with
// the lamp sprite and both flare materials loaded.
struct LightsFixture {
  AppState app;
  cm::CarModel model;
  LightsFixture() {
    // The first value is the present flag, followed by the mesh and the material. The numbers
    // differ between the three visuals, so a record's mesh or material shows where it came from.
    app.race.visuals.carg = {1, 11, 21};
    app.race.visuals.spik = {1, 12, 22};
    app.race.visuals.glnt = {1, 13, 23};
    // The last two values are the near and far distances, 0.5 and 700. The expected depth bias in
    // SpriteAndFlareRecords is worked out from them.
    app.scene_state.camera = {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  }
  // Returns a new list on each call but draws with the same app, so what a draw leaves in the app
  // can be examined afterwards.
  std::vector<cd::LightItem> draw(const cl::CarLightState& slots, bool front_end = false) {
    std::vector<cd::LightItem> out;
    cl::draw_car_lights(app, model, {}, 0.0f, slots, front_end, out);
    return out;
  }
};

TEST(CarLightState, SlotTable) {
  struct Case {
    const char* name;
    cl::LampSwitches lamps;
    float tunnel;
    std::vector<std::size_t> lit;
    std::vector<std::pair<std::size_t, float>> levels;
  };
  cl::LampSwitches head;
  head.headlights = true;
  cl::LampSwitches brake;
  brake.brake_lamps = true;
  cl::LampSwitches signal;
  signal.turn_signal_a = true;
  signal.blink_on = true;
  cl::LampSwitches reverse;
  reverse.reverse_lamps = true;
  // Slots 12 and 13 are lit in each row, whatever the switches. Under cover the first pair takes
  // the cover level itself, 0.4, and slots 2 and 11 take 0.6 of it, 0.24. With headlights on, slot
  // 0 keeps 0.5 instead of dropping to 0.4.
  const Case cases[] = {
      {"headlights", head, 0.0f, {0, 1, 2, 3, 10, 11, 12, 13}, {{0, 0.5f}, {1, 0.5f}, {2, 0.6f}, {10, 0.6f}}},
      {"brake lamps", brake, 0.0f, {2, 3, 10, 11, 12, 13}, {{2, 1.0f}, {11, 1.0f}}},
      {"left signal on", signal, 0.0f, {4, 10, 12, 13}, {{10, 1.0f}}},
      {"reverse", reverse, 0.0f, {8, 12, 13}, {}},
      {"under cover without headlights", {}, 0.4f, {0, 1, 2, 3, 10, 11, 12, 13}, {{0, 0.4f}, {2, 0.24f}, {11, 0.24f}}},
      {"under cover with headlights keeps the first pass", head, 0.4f, {0, 1, 2, 3, 10, 11, 12, 13}, {{0, 0.5f}}},
  };
  for (const Case& c : cases) {
    cl::CarLightState s;
    cl::update_car_light_state(s, c.tunnel, 0.5f, c.lamps, nullptr);
    // Walks all slots and not just the expected ones, so a lamp that lights by mistake fails as
    // well.
    for (std::size_t slot = 0; slot < cl::kLampSlots; ++slot) {
      const bool want = std::find(c.lit.begin(), c.lit.end(), slot) != c.lit.end();
      EXPECT_EQ(s.lit[slot] != 0, want) << c.name << ", slot " << slot;
    }
    for (const auto& [slot, level] : c.levels) EXPECT_FLOAT_EQ(s.intensity[slot], level) << c.name << ", slot " << slot;
  }
}

TEST(CarLightState, DamagePutsLampsOut) {
  // One damage entry can cover several slots: entry 0 puts out slots 0 and 4, and entry 8 belongs
  // to slots 12 and 13. The comparison is strict, so 30.5 breaks a lamp and 30.0 does not.
  std::array<float, 10> damage{};
  damage[0] = 30.5f;  // the first headlight and the left signal
  damage[8] = 30.0f;  // not above 30: slots 12 and 13 stay lit
  cl::LampSwitches s;
  s.headlights = true;
  s.turn_signal_a = true;
  s.blink_on = true;
  cl::CarLightState out;
  cl::update_car_light_state(out, 0.0f, 1.0f, s, &damage);
  EXPECT_EQ(out.lit[0], 0);
  EXPECT_EQ(out.lit[1], 1);
  EXPECT_EQ(out.lit[4], 0);
  EXPECT_EQ(out.lit[12], 1);
  // Under cover a broken lamp does not switch itself on either.
  cl::update_car_light_state(out, 1.0f, 1.0f, {}, &damage);
  // This second call has all switches off and full cover. Slot 1 lights from the cover alone,
  // while the damage still holds slot 0 dark.
  EXPECT_EQ(out.lit[0], 0);
  EXPECT_EQ(out.lit[1], 1);
}

// Facing is measured against the view direction, which is +z here. A lamp facing {0, 0, 1}
// therefore counts as head-on and one facing {0, 0, -1} as turned away.
TEST(CarLights, FacingFactorAndTheStrictThreshold) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    cd::Vec3 facing;
    float intensity;
    std::size_t items;  // sprite and flare
  };
  // Completes a unit vector whose z is 0.95: the square root of 1 - 0.9025 is about 0.312. The
  // cosine to the view direction is then 0.95, the point where the factor of kind 4 reaches 0
  // while kind 0 is still drawn.
  const float side = std::sqrt(1.0f - 0.95f * 0.95f);
  const Case cases[] = {
      {"kind 4 at cos 0.95 has factor 0", 4, {side, 0, 0.95f}, 1.0f, 0},
      {"kind 4 head-on has factor 1", 4, {0, 0, 1}, 1.0f, 2},
      {"kind 5 head-on", 5, {0, 0, 1}, 1.0f, 2},
      {"kind 0 at cos 0.95 is drawn", 0, {side, 0, 0.95f}, 1.0f, 2},
      {"exactly 0.1 is not above 0.1", 0, {0, 0, 1}, 0.1f, 0},
      {"just above 0.1 is drawn", 0, {0, 0, 1}, 0.11f, 2},
      {"facing away", 0, {0, 0, -1}, 1.0f, 0},
      {"kind 10 gets no flare", 10, {0, 0, 1}, 1.0f, 1},
  };
  // A new fixture for each case keeps one case's app state out of the next.
  for (const Case& c : cases) {
    LightsFixture f;
    f.model.lights = {lamp(0, c.kind, {0, 0, 0}, c.facing)};
    const auto out = f.draw(all_lit(c.intensity));
    EXPECT_EQ(out.size(), c.items) << c.name;
  }
}

TEST(CarLights, SpriteAndFlareRecords) {
  LightsFixture f;
  // The lamp sits one unit above the view axis. The third matrix row expected below is still
  // exactly +z, so it is the camera's own direction and not the line from the camera to the lamp.
  f.model.lights = {lamp(3, 4, {0, 1, 0}, {0, 0, 1})};
  const auto out = f.draw(all_lit(0.5f));
  ASSERT_EQ(out.size(), 2u);
  const auto& sprite = out[0].draw;
  EXPECT_EQ(out[0].kind, LightKind::plain);
  EXPECT_EQ(sprite.mesh, 11u);
  EXPECT_EQ(sprite.material, 21u);
  // The rows: second axis, first axis (both flattened against the view,
  // times 2 l), the view direction, the lamp.
  const std::array<float, 16> model{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
  // At intensity 0.5 the scale 2 l is 1, which is why the two axis rows come out with unit length.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(sprite.model[i], model[i], 1e-5f) << i;
  // The sprite takes the first colour, 0xFF8040: red 255 of 255 gives 1.0 and green 0x80 gives 128
  // of 255.
  EXPECT_FLOAT_EQ(sprite.light[0], 1.0f);
  EXPECT_FLOAT_EQ(sprite.light[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(sprite.light[3], 127.0f / 255.0f) << "alpha: 0.5 x 255 truncated";
  // This is near x far / (far - near), about 0.50036 for 0.5 and 700.
  const double depth_k = 0.5 * 700.0 / 699.5;
  // The divisor 101 is the squared distance from camera to lamp, 10 x 10 + 1 x 1. The product is
  // about -49.54 and rounds to -50; truncation would give -49.
  EXPECT_EQ(sprite.depth_bias, static_cast<std::int32_t>(std::nearbyint(0.5 * -20000.0 * depth_k / 101.0)));
  // Kind 4 takes the second flare material and the flare colour.
  EXPECT_EQ(out[1].draw.material, 23u);
  // Blue tells the colours apart: 0x30 belongs to the second colour, while the first has 0x40.
  EXPECT_FLOAT_EQ(out[1].draw.light[2], 0x30 / 255.0f);
  EXPECT_EQ(out[1].draw.model, sprite.model);

  // The front end draws with near 0.15 and far 700, and no halos.
  f.app.race.night_track = true;
  // A beam lamp on a night track would get a halo in a race, so the count of two below shows that
  // the front-end flag holds it back.
  f.model.lights[0].large = 1;
  const auto fe = f.draw(all_lit(0.5f), true);
  ASSERT_EQ(fe.size(), 2u);
  // With near 0.15 the factor is about 0.15003, and the bias of about -14.85 rounds to -15.
  const double fe_k = 0.15 * 700.0 / (700.0 - 0.15);
  EXPECT_EQ(fe[0].draw.depth_bias, static_cast<std::int32_t>(std::nearbyint(0.5 * -20000.0 * fe_k / 101.0)));
}

TEST(CarLights, NothingLitOrNoSpriteMaterialDrawsNothing) {
  LightsFixture f;
  // Slots 0, 13 and 14 lie on both sides of the limit: 13 is the last slot that is drawn and 14 is
  // passed over.
  f.model.lights = {lamp(0, 0, {0, 0, 0}, {0, 0, 1}), lamp(13, 0, {1, 0, 0}, {0, 0, 1}),
                    lamp(14, 0, {2, 0, 0}, {0, 0, 1})};
  EXPECT_TRUE(f.draw({}).empty()) << "no lit slot";
  EXPECT_EQ(f.draw(all_lit()).size(), 4u) << "two lamps of slots below 14, sprite and flare each";
  f.app.race.visuals.carg.present = 0;
  // The list starts with three stale items, so an empty result proves that the draw clears its
  // output even when the sprite material is absent.
  std::vector<cd::LightItem> out(3);
  cl::draw_car_lights(f.app, f.model, {}, 0.0f, all_lit(), false, out);
  EXPECT_TRUE(out.empty());
}

TEST(CarLights, HalosOnLitTracksOnly) {
  LightsFixture f;
  // Both lamps are lit and face the same way; they differ in the beam flag, which decides about
  // the halo.
  f.model.lights = {lamp(0, 0, {0.5f, 0.6f, 2.0f}, {0, 0, 1}, 1), lamp(2, 0, {0, 0, 0}, {0, 0, 1}, 0)};
  const auto count_halos = [](const std::vector<cd::LightItem>& items) {
    return std::count_if(items.begin(), items.end(), [](const auto& i) { return i.kind == LightKind::halo; });
  };
  EXPECT_EQ(count_halos(f.draw(all_lit())), 0) << "a day track";
  f.app.race.night_track = true;
  const auto out = f.draw(all_lit());
  ASSERT_EQ(count_halos(out), 1) << "only the beam lamp";
  const auto& h = *std::find_if(out.begin(), out.end(), [](const auto& i) { return i.kind == LightKind::halo; });
  EXPECT_EQ(h.position, (cd::Vec3{0.5f, 0.6f, 2.0f}));
  // Near ring 0.3 around the lamp in its axes' plane, far ring 1.5 wide, 8 ahead.
  EXPECT_FLOAT_EQ(h.vertices[0].values[1], 0.9f);
  EXPECT_FLOAT_EQ(h.vertices[0].values[11], 16.0f / 255.0f);
  // The odd vertices form the far ring: 0.6 + 1.5 = 2.1 in height and 2 + 8 = 10 in depth. The
  // near ring's top is 0.6 + 0.3 = 0.9.
  EXPECT_FLOAT_EQ(h.vertices[1].values[1], 2.1f);
  EXPECT_FLOAT_EQ(h.vertices[1].values[2], 10.0f);
  EXPECT_FLOAT_EQ(h.vertices[1].values[11], 0.0f);
  // One step round the ring is 45 degrees, so x is 0.5 + 0.3 x 0.7071 = 0.712. Eight steps of two
  // vertices each make 16, and vertices 16 and 17 repeat the first pair.
  EXPECT_NEAR(h.vertices[2].values[0], 0.712f, 1e-5f) << "the diagonal";
  EXPECT_EQ(h.vertices[16].values, h.vertices[0].values) << "the strip closes";
  EXPECT_EQ(h.vertices[17].values, h.vertices[1].values);
}

TEST(CarLights, BeamLampsLightTheScene) {
  cm::CarModel model;
  // The third lamp is lit but has no beam, so two entries are expected from three lamps.
  model.lights = {lamp(0, 0, {0.5f, 0, 2}, {0, 0, 1}, 1), lamp(1, 0, {-0.5f, 0, 2}, {0, 0, 1}, 1),
                  lamp(2, 0, {0, 0, -2}, {0, 0, -1}, 0)};
  cl::CarLightState s = all_lit(0.8f);
  std::vector<cd::LampEntry> out;
  // The quaternion {0, 0, 0, 1} is the identity, so the car's position is simply added: 10 + 0.5 =
  // 10.5. The slot's 0.8 times the factor 0.5 gives the intensity 0.4.
  cl::emit_car_lamps(model, {10, 0, 0}, {0, 0, 0, 1}, s, 0.5f, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].position, (cd::Vec3{10.5f, 0, 2}));
  EXPECT_FLOAT_EQ(out[0].intensity, 0.4f);
  // Tilted 3 degrees down.
  EXPECT_NEAR(out[0].values[1], -0.05233596f, 1e-6f);
  // The direction stays a unit vector: the sine of 3 degrees is 0.0523 and the cosine 0.9986.
  EXPECT_NEAR(out[0].values[2], 0.9986295f, 1e-6f);
  s.lit[1] = 0;
  out.clear();
  cl::emit_car_lamps(model, {}, {0, 0, 0, 1}, s, 1.0f, out);
  EXPECT_EQ(out.size(), 1u);
}

// The wet-road lists start strictly above a rain level of 0.05.
TEST(CarLights, TheWetRoadListsStartAboveFiveHundredths) {
  for (const auto& [rain, records] : {std::pair{0.05f, std::size_t{0}}, std::pair{0.06f, std::size_t{1}}}) {
    LightsFixture f;
    auto& app = f.app;
    app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row("E26")] = 1;
    app.scene_state.camera_slice = 0;
    app.race.track.emplace();
    app.race.track->slices.resize(2);
    app.race.sky.emplace();
    app.race.sky->keyframes.rows.resize(2);
    app.race.sky->keyframes.rows[1].time = 100;
    // The channel stores a float as raw bits, hence the bit cast. Both keyframes get the same
    // rain, so the level does not depend on the time between them.
    for (auto& row : app.race.sky->keyframes.rows) row.channels[5] = std::bit_cast<std::uint32_t>(rain);
    f.model.lights = {lamp(0, 0, {0, 0, 0}, {0, 0, 1}, 1)};
    // The returned items are not needed here; the draw also fills the wet-road lists inside the
    // app, and those are checked.
    f.draw(all_lit());
    EXPECT_EQ(app.car_draw.wet_road.cars.size(), records) << rain;
    EXPECT_EQ(app.car_draw.wet_road.lamps.size(), records) << rain;
  }
}

TEST(CarLights, GroundQueries) {
  namespace col = kvq_physics::collision;
  std::vector<col::CollisionTriangle> tris(3);
  // The three corners span the area where x + z is at most 10, so (1, 1) lies inside and (9, 9)
  // outside. In this corner order the cross product of the edges points down, and the probe has to
  // turn the normal up.
  tris[0].p0 = {0, 0, 0};
  tris[0].p1 = {10, 0, 0};
  tris[0].p2 = {0, 0, 10};
  tris[0].material = 1;
  tris[1] = tris[0];
  tris[1].p0.y = tris[1].p1.y = tris[1].p2.y = 5.0f;  // a bridge above
  tris[2] = tris[0];
  tris[2].material = 0x8000;  // cover, no driving surface
  const auto grid = col::build_collision_grid(tris, 20.0f);
  EXPECT_EQ(cl::ground_height_at_triangle(grid, 1, 1, 1), 5.0f);
  EXPECT_FALSE(cl::ground_height_at_triangle(grid, 1, 1, 2)) << "not a driving surface";
  EXPECT_FALSE(cl::ground_height_at_triangle(grid, 9, 9, 0)) << "outside the projection";
  // Three triangles have indices 0 to 2. An index past them panics, whereas a point outside or a
  // wrong surface gives an empty result.
  EXPECT_THROW((void)cl::ground_height_at_triangle(grid, 1, 1, 3), kvq_base::Panic);
  const auto low = cl::ground_probe(grid, {1, 1, 1});
  ASSERT_TRUE(low);
  EXPECT_EQ(low->triangle, 0u);
  EXPECT_EQ(low->normal, (cd::Vec3{0, 1, 0})) << "turned up";
  // From height 4 the bridge one unit above wins over the road four units below; from height 1 the
  // road wins. The result therefore need not lie under the probe.
  const auto high = cl::ground_probe(grid, {1, 4, 1});
  ASSERT_TRUE(high);
  EXPECT_EQ(high->triangle, 1u);
  EXPECT_FALSE(cl::ground_probe(grid, {20, 0, 20}));
}

// ---- the car-lamp, contact and car-shadow blocks ----

cd::LampEntry entry(float z, float intensity = 1.0f) { return {{0, 0, z}, {0, 0, 1}, intensity}; }

// Supplies the view, context and lists that a block fill reads, with headlight spots on and the
// camera at the origin looking along +z.
struct BlocksFixture {
  AppState app;
  cd::CarDrawView view;
  cd::CarDrawContext context;
  cd::CarDrawLists lists;
  BlocksFixture() {
    context.headlight_spots_on = true;
    view.camera = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  }
  // Repeated calls keep the same app, so halo fades advance by the difference between the scene
  // times passed in.
  void fill(double ms) {
    context.scene_ms = ms;
    li::fill_car_light_blocks(app, view, context, lists);
  }
};

TEST(CarLampBlock, NineLampsAndTheHaloOfTheOneLeftOut) {
  BlocksFixture f;
  // The lamps go in farthest first, so nearest-first order in the block must come from the fill
  // itself.
  for (int i = 9; i >= 1; --i) f.lists.lamps.push_back(entry(static_cast<float>(i) * 5.0f));
  for (int i = 1; i <= 9; ++i) {
    cd::LampHalo h;
    // Each halo lies exactly on one lamp, and its fade id is the lamp's number, which makes the
    // fades below easy to look up.
    h.position = {0, 0, static_cast<float>(i) * 5.0f};
    h.fade_id = static_cast<std::uint32_t>(i);
    f.lists.halos.push_back(h);
  }
  f.fill(0.0);
  const auto& spots = f.app.scene_state.scene.spots;
  ASSERT_EQ(spots.count, 8);
  EXPECT_EQ(spots.shadow_pairs, 0);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(spots.spots[k].position[2], 5.0f * static_cast<float>(k + 1));
  auto& fades = f.app.car_draw.halo_fades;
  // On the first fill the levels start at their end values, 1 and 0, and do not fade in from a
  // default.
  EXPECT_EQ(fades.at(8).level, 1.0f) << "a lit lamp's halo fades out";
  EXPECT_EQ(fades.at(9).level, 0.0f) << "the ninth keeps its halo";
  // The ninth becomes one of the eight: its light takes over in 350 ms.
  f.lists.lamps.clear();
  // Lamp 1 is left out, so lamps 2 to 9 fill the eight places and lamp 9 gains its light.
  for (int i = 2; i <= 9; ++i) f.lists.lamps.push_back(entry(static_cast<float>(i) * 5.0f));
  f.fill(175.0);
  // 175 of 350 ms is half of the fade.
  EXPECT_NEAR(fades.at(9).level, 0.5f, 1e-6f);
  f.fill(350.0);
  EXPECT_EQ(fades.at(9).level, 1.0f);
}

TEST(CarLampBlock, ThePlayersTwoLampsComeFirstAndTheConeHasItsMargin) {
  BlocksFixture f;
  f.app.race.player_car.emplace();
  f.app.race.player_car->light_mark = 1;
  f.app.race.night_track = true;
  f.app.race.player_model.emplace();
  f.app.race.player_model->lights = {lamp(0, 0, {0.5f, 0, 0}, {0, 0, 1}, 1), lamp(1, 0, {-0.5f, 0, 0}, {0, 0, 1}, 1)};
  // The pose's base point lies a body lift under the drawn body, which
  // carries the lamps.
  f.view.player_pose.lamp_position = {0, 0, 300};
  f.view.player_pose.draw_position = {0, 0.65f, 300};
  for (int i = 1; i <= 8; ++i) f.lists.lamps.push_back(entry(static_cast<float>(i)));
  f.fill(0.0);
  const auto& spots = f.app.scene_state.scene.spots;
  ASSERT_EQ(spots.count, 8);
  EXPECT_EQ(spots.shadow_pairs, 2);
  EXPECT_EQ(spots.spots[0].position, (cd::Vec3{0.5f, 0.65f, 300}));
  EXPECT_EQ(spots.spots[1].position, (cd::Vec3{-0.5f, 0.65f, 300}));
  EXPECT_EQ(spots.spots[2].position[2], 1.0f);
  // The player's pair leaves six places for the other lamps, the nearest of which lie at 1 to 6.
  // The lamps at 7 and 8 drop out.
  EXPECT_EQ(spots.spots[7].position[2], 6.0f);

  // With a front the cone applies: 69 units behind passes, 71 does not.
  BlocksFixture g;
  g.app.front.emplace();
  g.app.front->surface_width = 640;
  g.app.front->surface_height = 480;
  // The last entry has no intensity and lies beyond the margin as well, so the lamp at -69 is the
  // one left.
  g.lists.lamps = {entry(-71.0f), entry(-69.0f), entry(-100.0f, 0.0f)};
  g.fill(0.0);
  ASSERT_EQ(g.app.scene_state.scene.spots.count, 1);
  EXPECT_EQ(g.app.scene_state.scene.spots.spots[0].position[2], -69.0f);
  // Without E15 the block is cleared.
  g.context.headlight_spots_on = false;
  g.fill(10.0);
  // The whole block is compared with a default one, so stale entries past the count would fail
  // too.
  EXPECT_EQ(g.app.scene_state.scene.spots, kvq_renderer::scene::SpotList{});
}

TEST(CarLampBlock, ContactAndCarShadowsKeepTheNearestSixteen) {
  BlocksFixture f;
  // Seventeen cars compete for sixteen places, added farthest first with the squared distance as
  // sort value. Half width and key carry the car's number, so they show who was kept.
  for (int i = 17; i >= 1; --i) {
    cd::ContactFrame frame;
    frame.ground_centre = {0, 0, static_cast<float>(i)};
    frame.half_width = static_cast<float>(i);
    frame.wheels[3] = {0.7f, -1.2f};
    f.lists.contact_shadows.push_back({static_cast<float>(i * i), frame});
    f.lists.sun_shadows.push_back({static_cast<float>(i * i), frame, static_cast<std::uint16_t>(i + 100)});
  }
  f.app.race.race_tick = 64;
  f.context.alpha = 0.5f;
  f.fill(0.0);
  const auto& contacts = f.app.scene_state.scene.contacts;
  ASSERT_EQ(contacts.count, 16);
  EXPECT_EQ(contacts.cars[0].half_width, 1.0f);
  EXPECT_EQ(contacts.cars[15].half_width, 16.0f);
  // Each wheel takes two floats in the flat patch list, so wheel 3 starts at index 6.
  EXPECT_EQ(contacts.cars[0].patches[6], 0.7f);
  EXPECT_EQ(contacts.cars[0].patches[7], -1.2f);
  const auto& sun = f.app.scene_state.scene.car_sun;
  ASSERT_EQ(sun.count, 16);
  EXPECT_EQ(sun.entries[0].key, 101);
  EXPECT_EQ(sun.entries[15].road_point[2], 16.0f);
  // The clock counts whole ticks plus the part of the current one: 64 + 0.5, divided by 64.
  EXPECT_DOUBLE_EQ(sun.clock, 64.5 / 64.0);
}

TEST(PlayerLampLevel, FadesAndTakesALateChangeAfterTheFade) {
  cd::LampFade fade;
  EXPECT_EQ(li::player_lamp_level(fade, 0, 0.0), 0.0f);
  // The fade starts at the time of this call and runs for 1000 ms, so 600 reads 0.5 and 850 reads
  // 0.75.
  EXPECT_EQ(li::player_lamp_level(fade, 1, 100.0), 0.0f);
  EXPECT_NEAR(li::player_lamp_level(fade, 1, 600.0), 0.5f, 1e-6f);
  // Switched off while the fade runs: noted, not restarted.
  EXPECT_NEAR(li::player_lamp_level(fade, 0, 850.0), 0.75f, 1e-6f);
  // This call finds the fade finished and returns full level once. The noted change starts its own
  // fade here, at 1100.5, which is why 1600.5 reads half.
  EXPECT_EQ(li::player_lamp_level(fade, 0, 1100.5), 1.0f);
  // The noted change then fades the lamps out, so they do not stay lit.
  EXPECT_NEAR(li::player_lamp_level(fade, 0, 1600.5), 0.5f, 1e-5f);
  EXPECT_EQ(li::player_lamp_level(fade, 0, 2200.0), 0.0f);
}

}  // namespace
}  // namespace car_lights_test
