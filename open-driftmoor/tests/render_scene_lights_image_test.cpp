/*
 * Renders small night scenes on a headless GPU and compares the brightness of world points between
 * stills that differ in one effect: headlights, a blinking sprite, a ground shadow, a skid strip
 * or a lamp's streak on a wet road. NightStrip builds the shared world and leaves its failure text
 * set when there is no GPU, which a test must check before it renders. The frame pass fills
 * app.scene_state.scene, extra draws are added after it, and the scene is then read back as RGBA
 * pixels. luma finds a world point in those pixels through the same fixed camera.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_front.hpp"
#include "kvq_renderer/solid.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/track_world.hpp"
#include "open_driftmoor/app/car_draw/body.hpp"
#include "open_driftmoor/app/car_draw/ground_shadow.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/car_draw/skid_marks.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/lights.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/race_stages/visuals.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/wet_road.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_lights_image_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace cd = open_driftmoor::app::car_draw;
namespace ts = open_driftmoor::testing;
namespace rf = kvq_renderer::front;
namespace vis = open_driftmoor::app::race_stages::visuals;
namespace settings = kvq_game::enhanced::settings;
using kvq_renderer::solid::Vertex;

constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 120;
// The stills and on_screen share this camera. If a still were taken through another one, the world
// points would be looked up at the wrong pixels.
const kvq_renderer::camera::Camera kBehindTheCar{{0, 3, -5}, {0, 0, 60}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
const cd::Vec3 kCar{0, 0.6f, 5};

// Vertices go to the renderer as raw bytes in the memory layout of Vertex. A dynamic mesh is for
// geometry that is rewritten later, as the halo pool's is; the other kind keeps what it is given
// here.
rf::MeshId mesh_of(rf::RendererFront& f, const std::vector<Vertex>& v, const std::vector<std::uint32_t>& indices,
                   bool dynamic) {
  std::vector<std::uint8_t> bytes(v.size() * sizeof(Vertex));
  std::memcpy(bytes.data(), v.data(), bytes.size());
  return dynamic ? rf::create_dynamic_mesh(f, bytes, indices) : rf::create_resource(f, rf::MeshResource{bytes, indices});
}

// A night strip: a flat road 10 wide along +z under a dark sky, and a car
// at z = 5 facing along the road with two headlight beams. The road's own
// light is low unless asked otherwise.
struct NightStrip {
  open_driftmoor::app::state::AppState app;
  std::string failure;

  // On failure the constructor returns before anything is built, so app.front stays empty and the
  // rendering helpers, which dereference it, must not be called. A higher road_light gives a test
  // room to measure darkening instead of brightening.
  explicit NightStrip(float road_light = 0.08f) {
    auto front = ts::headless_gpu_front(kWidth, kHeight);
    if (!front) {
      failure = front.error().full_message();
      return;
    }
    ts::RaceShape shape;
    shape.player = false;
    shape.opponents = 0;
    // The stock race is built first, because the track world, sky, visuals and player model set
    // further down replace parts of it.
    ts::build_race(app, shape);
    app.front = std::move(*front);
    auto& f = *app.front;
    const std::array<float, 4> white{1, 1, 1, 1};
    const std::array<float, 4> night{road_light, road_light, road_light, 1};
    const std::vector<Vertex> strip{{{-5, 0, 0}, {0, 1, 0}, {0, 0}, night},
                                    {{5, 0, 0}, {0, 1, 0}, {1, 0}, night},
                                    {{5, 0, 400}, {0, 1, 0}, {1, 1}, night},
                                    {{-5, 0, 400}, {0, 1, 0}, {0, 1}, night}};
    // The four triangles are the same two listed in both windings, so the road shows whichever
    // side the renderer culls.
    const auto road = mesh_of(f, strip, {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3}, false);
    kvq_game::world::TrackWorld world;
    // A track surface: a scene material, the item marked as the track's, so
    // that the scene's lights reach it.
    rf::MaterialDesc surface;
    surface.scene_flag = 1;
    auto road_item = kvq_testkit::track_world::draw_item(road, rf::create_material(f, surface));
    road_item.flags = 0x01;
    kvq_testkit::track_world::add_prop(world, road_item);
    // The road's collision: the lamps' and the car's ground.
    std::vector<kvq_physics::collision::CollisionTriangle> ground(2);
    // These two triangles cover the same rectangle as the drawn strip, at the same height. If one
    // is moved without the other, lights and shadows that look for the ground would no longer meet
    // the visible road.
    ground[0].material = ground[1].material = 1;
    ground[0].p0 = {-5, 0, 0};
    ground[0].p1 = {5, 0, 0};
    ground[0].p2 = {5, 0, 400};
    ground[1].p0 = {-5, 0, 0};
    ground[1].p1 = {5, 0, 400};
    ground[1].p2 = {-5, 0, 400};
    world.collision_grid = kvq_physics::collision::build_collision_grid(std::move(ground), 20.0f);
    app.race.track_world = std::move(world);

    kvq_formats::sky::SkyBin sky;
    sky.levels[0].present = true;
    sky.levels[0].keys_a = true;
    sky.keyframes.rows.resize(2);
    sky.keyframes.rows[1].time = 100;
    // Both keyframes hold the same sky colour, so blending between them at any time gives that
    // colour again. Stills taken at different ticks can then be compared without the sky changing
    // between them.
    for (auto& row : sky.keyframes.rows) row.channels[3] = 0x080A16;
    app.race.sky = std::move(sky);

    // The lamp sprite and the halo pool, as the launch leaves them.
    rf::MaterialDesc glow;
    glow.blended = 1;
    glow.alt_group = 1;
    glow.blend_mode = 1;
    const std::vector<Vertex> quad{{{-0.5f, -0.5f, 0}, {0, 1, 0}, {0, 1}, white},
                                   {{0.5f, -0.5f, 0}, {0, 1, 0}, {1, 1}, white},
                                   {{0.5f, 0.5f, 0}, {0, 1, 0}, {1, 0}, white},
                                   {{-0.5f, 0.5f, 0}, {0, 1, 0}, {0, 0}, white}};
    app.race.visuals.carg = {1, mesh_of(f, quad, {0, 1, 2, 0, 2, 3}, false), rf::create_material(f, glow)};
    rf::MaterialDesc faint;
    faint.blended = 1;
    faint.alt_group = 1;
    std::vector<std::uint32_t> strip_indices;
    for (std::uint32_t k = 0; k < 8; ++k) {
      // Each step joins two pairs of vertices into a quad: k = 0 gives 0, 1, 2 and 1, 3, 2. Eight
      // quads need nine pairs, and k = 7 reaches index 17, which is why the placeholder has 18
      // vertices.
      strip_indices.insert(strip_indices.end(), {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 1, 2 * k + 3, 2 * k + 2});
    }
    // Until a halo is written into it, a pool mesh is collapsed to one point with zero alpha, so
    // it adds nothing to the picture.
    const std::vector<Vertex> placeholder(18, Vertex{{0, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0, 0, 0}});
    for (int i = 0; i < 4; ++i) app.car_draw.halo_pool.meshes.push_back(mesh_of(f, placeholder, strip_indices, true));
    app.car_draw.halo_pool.ready = true;
    app.car_draw.halo_pool.material = rf::create_material(f, faint);

    kvq_game::world::car_model::CarModel model;
    // Two lamps mirrored about the car's middle, one for each light group. Their z of 2.2 equals
    // the half length given to the car, so they sit on its front face; with the car at z = 5 that
    // is z = 7.2 in the world.
    for (const float side : {0.6f, -0.6f}) {
      kvq_game::world::car_model::parts::CarLight l;
      l.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      l.colour = 0xFFF2D8;
      l.position = {side, 0.0f, 2.2f};
      l.axis_u = {0.25f, 0, 0};
      l.axis_v = {0, 0.15f, 0};
      l.facing = {0, 0, 1};
      l.light_group = side > 0 ? 0 : 1;
      l.large = 1;
      model.lights.push_back(l);
    }
    app.race.player_model = std::move(model);
  }

  void set_level(std::string_view id, std::uint8_t level) {
    // The row lookup is dereferenced unchecked, so id must name an existing enhancement row. This
    // changes the app's levels but not the renderer's copy, which is set separately.
    app.enhancements.level[*settings::find_enhancement_row(id)] = level;
  }

  // The road from the frame pass, then the car's lamps drawn into it.
  std::vector<std::uint8_t> frame(bool night, bool lamps_light_the_road) {
    app.race.night_track = night;
    set_level("E15", lamps_light_the_road ? 2 : 0);
    rf::LevelBytes levels{};
    std::copy(app.enhancements.level.begin(), app.enhancements.level.end(), levels.begin());
    // The renderer keeps levels of its own, so the app's are copied over after the change to E15
    // and before the frame is built. Otherwise the two would disagree about whether the lamps
    // light the scene.
    rf::set_enhancement_levels(*app.front, levels);
    // With no player car the frame pass yields the bare road. The car is put back afterwards and
    // its lamps are drawn by hand, at a pose this helper controls.
    app.race.player_car.reset();
    app.scene_state.camera = kBehindTheCar;
    rs::render_frame(app);

    app.race.player_car.emplace();
    app.race.player_car->light_mark = 1;
    cd::CarDrawView view;
    view.camera = kBehindTheCar;
    view.camera_view = 1;
    // The reference point lies under the drawn body; the lamps sit on the
    // body, where their halos are.
    view.player_pose = {{kCar[0], 0.0f, kCar[2]}, {0, 0, 0, 1}, kCar};
    view.viewport = {static_cast<float>(kWidth), static_cast<float>(kHeight), static_cast<float>(kWidth)};
    const auto context = cd::make_car_draw_context(app, view);
    cd::CarDrawLists lists;
    cd::CarDrawRequest car;
    car.kind = cd::CarKind::player;
    car.is_player = true;
    car.pose = {kCar, {0, 0, 0, 1}};
    car.centre = kCar;
    car.half_extents = {0.9f, 0.6f, 2.2f};
    car.headlights = true;
    car.detail_class = 3;
    car.body_hidden = true;
    std::vector<cd::SortedDraw> sorted;
    cd::draw_car(app, context, lists, sorted, car);
    // This follows draw_car, which is handed the same lists, and it follows render_frame, because
    // a frame starts its scene blocks afresh and would drop spots written earlier.
    open_driftmoor::app::lights::fill_car_light_blocks(app, view, context, lists);
    auto& scene = app.scene_state.scene;
    // The sorted draws join the scene behind the frame's own, so the halos blend over a road that
    // is already there.
    for (const auto& d : sorted) scene.draws.push_back(d.item);
    auto pixels = open_driftmoor::app::loading::render_still_pixels(*app.front, scene, app.scene_state.camera,
                                                                    kWidth, kHeight);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return {};
    }
    return std::move(*pixels);
  }
};

// Where a world point lands on the still.
std::array<std::uint32_t, 2> on_screen(const cd::Vec3& p) {
  const auto m = kvq_renderer::camera::view_projection(kBehindTheCar, static_cast<float>(kWidth) / kHeight, false);
  std::array<float, 4> c{};
  // The matrix is stored by columns, so row r of the product takes elements r, 4 + r, 8 + r and 12
  // + r. Dividing by the fourth component gives -1 to 1, and y is flipped because image rows run
  // downwards. A point with x = 0 lands in column 80 of 160. The point must lie in front of the
  // camera; one beside the view is clamped to the nearest edge pixel.
  for (std::size_t r = 0; r < 4; ++r) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  const float x = (c[0] / c[3] * 0.5f + 0.5f) * kWidth;
  const float y = (0.5f - c[1] / c[3] * 0.5f) * kHeight;
  return {static_cast<std::uint32_t>(std::clamp(x, 0.0f, kWidth - 1.0f)),
          static_cast<std::uint32_t>(std::clamp(y, 0.0f, kHeight - 1.0f))};
}

// The sum of red, green and blue, from 0 to 765, so a margin of 30 is about 10 steps per channel.
// The still must be a full kWidth by kHeight RGBA image.
int luma(const std::vector<std::uint8_t>& p, const cd::Vec3& world) {
  const auto [x, y] = on_screen(world);
  const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
  return p[i] + p[i + 1] + p[i + 2];
}

TEST(RenderSceneLightsImage, HeadlightPoolAndHalosOnANightRoad) {
  NightStrip race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  const auto dark = race.frame(false, false);
  ASSERT_EQ(dark.size(), std::size_t{kWidth} * kHeight * 4);
  // The scene is rebuilt by every call to frame, so its counts are read straight after the still
  // they belong to.
  EXPECT_EQ(race.app.scene_state.scene.spots.count, 0);

  // The lamps light the road ahead of the car: the headlight pool.
  const auto pool_only = race.frame(false, true);
  ASSERT_EQ(pool_only.size(), dark.size());
  EXPECT_EQ(race.app.scene_state.scene.spots.count, 2);
  EXPECT_EQ(race.app.scene_state.scene.spots.shadow_pairs, 2);
  const cd::Vec3 pool{0, 0, 18};
  const cd::Vec3 behind{3.0f, 0, 3.0f};
  EXPECT_GT(luma(pool_only, pool), luma(dark, pool) + 30) << "the pool on the road";
  EXPECT_LT(std::abs(luma(pool_only, behind) - luma(dark, behind)), 30) << "behind the lamps the road stays as it was";

  // On a lit track the beams' faint cones show in front of the lamps while
  // the lamps do not light the scene.
  const cd::Vec3 cone{0.6f, 1.5f, 5 + 2.2f + 4.0f};  // on the cone, half way along
  // Same height and depth as the cone point, but 2.9 further to the side. The two are compared
  // within one still, so a change in overall brightness cannot pass for a halo.
  const cd::Vec3 beside_cone{3.5f, 1.5f, cone[2]};
  const auto halos = race.frame(true, false);
  EXPECT_GT(luma(halos, cone), luma(halos, beside_cone) + 3) << "a halo in front of the lamp";
  // The pool must also show on a night track, so it is measured against the same dark still.
  const auto night = race.frame(true, true);
  EXPECT_GT(luma(night, pool), luma(dark, pool) + 30);
}

// The frame pass alone at `tick` (no car), as a still.
std::vector<std::uint8_t> road_still(NightStrip& race, std::uint64_t tick) {
  // Unlike NightStrip::frame, this leaves the renderer's enhancement levels alone. A test that
  // changes a level has to pass it on before calling this.
  auto& app = race.app;
  app.race.race_tick = tick;
  app.race.player_car.reset();
  app.scene_state.camera = kBehindTheCar;
  rs::render_frame(app);
  auto pixels = open_driftmoor::app::loading::render_still_pixels(*app.front, app.scene_state.scene,
                                                                  app.scene_state.camera, kWidth, kHeight);
  if (!pixels) {
    ADD_FAILURE() << pixels.error().full_message();
    return {};
  }
  return std::move(*pixels);
}

// The frame pass alone at `tick`, with `extra` drawn over it, as a still.
std::vector<std::uint8_t> still_with(NightStrip& race, std::uint64_t tick, std::span<const cd::DrawItem> extra) {
  auto& app = race.app;
  app.race.race_tick = tick;
  app.race.player_car.reset();
  app.scene_state.camera = kBehindTheCar;
  rs::render_frame(app);
  auto& scene = app.scene_state.scene;
  // The extra draws go in after render_frame, which builds the scene anew. They last for this
  // still alone, so the next call starts from the plain road again.
  scene.draws.insert(scene.draws.end(), extra.begin(), extra.end());
  auto pixels = open_driftmoor::app::loading::render_still_pixels(*app.front, scene, app.scene_state.camera, kWidth,
                                                                  kHeight);
  if (!pixels) {
    ADD_FAILURE() << pixels.error().full_message();
    return {};
  }
  return std::move(*pixels);
}

TEST(RenderSceneLightsImage, ATrackSpriteBlinksOnAndOffBetweenTwoTicks) {
  NightStrip race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  auto& app = race.app;
  namespace fx = open_driftmoor::app::effects;
  // A beacon above the road: on for 3 ticks, off for 5, drawn with the lamp
  // sprite's glow.
  app.race.visuals.lens_flare.textures["becn"] = {app.race.visuals.carg.mesh, app.race.visuals.carg.material};
  fx::EffectSpriteDef beacon;
  beacon.tag = 7;
  beacon.on = 3;
  beacon.off = 5;
  beacon.layers[0] = {"becn", 0xFFFFFFFFu, 20.0f};
  app.effects.definitions = {beacon};
  fx::EffectInstance placed;
  placed.id = 1;
  // The tag ties the placed instance to its definition, and the layer's name ties the definition
  // to the texture entry stored above. All three have to agree for the sprite to be drawn.
  placed.tag = 7;
  placed.position = {0, 4, 30};
  app.effects.placed_instances = {placed};
  // The ticks are searched for through blink_on, so the test does not depend on where in the cycle
  // tick 0 falls. The first loop stops at a lit tick and the second at the next dark one; both end
  // because the beacon has on and off phases.
  std::uint32_t on_tick = 0, off_tick = 0;
  while (!fx::blink_on(0, 3, 5, on_tick)) ++on_tick;
  off_tick = on_tick;
  while (fx::blink_on(0, 3, 5, off_tick)) ++off_tick;

  const auto sprites_at = [&](std::uint64_t tick) {
    app.race.race_tick = tick;
    std::vector<cd::DrawItem> out;
    fx::draw_track_effect_sprites(app, out, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {}, 0);
    return out;
  };
  const auto lit = sprites_at(on_tick);
  ASSERT_EQ(lit.size(), 1u);
  // At the dark tick the sprite is left out of the list altogether, so the matching still is
  // rendered with no extra draws.
  EXPECT_TRUE(sprites_at(off_tick).empty());
  const auto on = still_with(race, on_tick, lit);
  const auto off = still_with(race, off_tick, {});
  ASSERT_EQ(on.size(), off.size());
  EXPECT_GT(luma(on, placed.position), luma(off, placed.position) + 60) << "the beacon shows at its on tick";
  const cd::Vec3 aside{4.5f, 4, 30};
  EXPECT_LT(std::abs(luma(on, aside) - luma(off, aside)), 10) << "away from it the sky is as it was";
}

TEST(RenderSceneLightsImage, ACarsGroundShadowDarkensTheRoadUnderIt) {
  // A bright road is needed here: the shadow has to take more than 100 off the summed channels,
  // and the default light would not leave that much to lose.
  NightStrip race(0.9f);
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  auto& app = race.app;
  auto& f = *app.front;
  // The race's shadow image as the launch makes its slot (a scene material,
  // which RaceVisuals checks): a dark blob.
  const std::vector<std::vector<std::uint8_t>> blob{[] {
    std::vector<std::uint8_t> texels(8 * 8 * 4, 0);
    // Starting at 3 and stepping by 4 touches just the alpha bytes. The texels stay black at alpha
    // 200 of 255, so the blob darkens the road without hiding it completely.
    for (std::size_t i = 3; i < texels.size(); i += 4) texels[i] = 200;
    return texels;
  }()};
  const auto texture = rf::upload_image_levels(f, 8, 8, blob);
  namespace vis = open_driftmoor::app::race_stages::visuals;
  app.race.visuals.shad = {1, 0, vis::effect_material(f, texture, 0, true, true)};

  cd::CarDrawView view;
  view.camera = kBehindTheCar;
  view.camera_view = 1;
  view.viewport = {static_cast<float>(kWidth), static_cast<float>(kHeight), static_cast<float>(kWidth)};
  const auto context = cd::make_car_draw_context(app, view);
  ASSERT_TRUE(context.car_shadows);
  cd::CarDrawLists lists;
  cd::CarDrawRequest car;
  car.pose = {kCar, {0, 0, 0, 1}};
  car.centre = kCar;
  // Half a height of 0.6 below a centre at y = 0.6 puts the body's underside on the road at y = 0.
  // Half a width of 0.9 leaves the sample at x = 3 well clear of the car.
  car.half_extents = {0.9f, 0.6f, 2.2f};
  cd::draw_car_ground_shadow(app, context, lists, car);
  ASSERT_EQ(lists.draws.size(), 1u);

  const auto plain = still_with(race, 1, {});
  const auto shadowed = still_with(race, 1, lists.draws);
  ASSERT_EQ(shadowed.size(), plain.size());
  const cd::Vec3 under{0, 0, 5};
  const cd::Vec3 beside{3.0f, 0, 5};
  EXPECT_GT(luma(plain, under), 150) << "the road is lit";
  EXPECT_LT(luma(shadowed, under), luma(plain, under) - 100) << "the shadow darkens the road under the car";
  EXPECT_LT(std::abs(luma(shadowed, beside) - luma(plain, beside)), 10) << "beside the car the road is as it was";
}

TEST(RenderSceneLightsImage, ASkidStripOnTheRoad) {
  NightStrip race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  auto& app = race.app;
  // A strip 0.6 wide from z = 10 to z = 19.5 along the road's middle, at the
  // wheels' contact height (a little below the road's surface), filed in the
  // store's one cell, which the view sees.
  auto& store = app.race.contacts.skidmarks;
  kvq_game::skidmarks::SkidmarkCell cell;
  // The circle around z = 15 with radius 8 spans z = 7 to 23 and so holds the whole strip. The
  // single item repeats the same circle for ring 0.
  cell.z = 15.0f;
  cell.radius = 8.0f;
  cell.items = {{0, 0.0f, 15.0f, 8.0f}};
  store.cells = {cell};
  auto& ring = store.pools[0].rings[0];
  ring.state = kvq_game::skidmarks::kRingPlain;
  // Each step adds a left and a right vertex with one colour apiece, so positions and colours stay
  // the same length, 192 each. The last step gives z = 10 + 95 * 0.1 = 19.5.
  for (int k = 0; k < 96; ++k) {
    const float z = 10.0f + static_cast<float>(k) * 0.1f;
    ring.positions.push_back({-0.3f, -0.014f, z});
    ring.positions.push_back({0.3f, -0.014f, z});
    ring.colours.push_back(0xFFFFFFFFu);
    ring.colours.push_back(0xFFFFFFFFu);
  }
  // Taken while the strip is already in the store but its mark image is not loaded. The image is
  // then the one thing that differs between the two stills.
  const auto plain = road_still(race, 1);
  // The mark material as the launch makes it, from a flat grey image.
  kvq_assets::texture::DecodedTexture image;
  image.name = "SKDP";
  image.width = image.height = 8;
  // All four channels are 0xC0, a grey much lighter than the dark road, which is why the test
  // expects the strip to brighten it.
  image.levels = {std::vector<std::uint8_t>(8 * 8 * 4, 0xC0)};
  image.has_alpha = true;
  const std::vector<kvq_assets::texture::DecodedTexture> images{image};
  auto& v = app.race.visuals;
  // The image is looked up by name, so the string has to match image.name. The texture, mesh and
  // material lists passed here are the ones in which the race's visuals keep what they own.
  v.skdp = vis::load_effect_image(&images, *app.front, vis::unit_quad(), "SKDP", false,
                                  {v.owned_textures, v.owned_meshes, v.owned_materials}, true);
  ASSERT_EQ(v.skdp.present, 1u);
  // The frame pass lays the store's strips with the cars' draws.
  const auto marked = road_still(race, 1);
  ASSERT_EQ(marked.size(), plain.size());
  const cd::Vec3 on_strip{0, 0, 15};
  const cd::Vec3 beside{3.0f, 0, 15};
  EXPECT_GT(luma(marked, on_strip), luma(plain, on_strip) + 30) << "the strip shows on the road";
  EXPECT_LT(std::abs(luma(marked, beside) - luma(plain, beside)), 10) << "beside it the road is as it was";
}

// A wet road under a dark sky: a street lamp ahead leaves its streak on the
// road where it is mirrored towards the eye, and none beside it.
TEST(RenderSceneLightsImage, AWetRoadIsBrighterUnderALampStreakThanBesideIt) {
  NightStrip race;
  if (!race.failure.empty()) GTEST_SKIP() << "no GPU core: " << race.failure;
  auto& app = race.app;
  // The channel is a 32-bit integer that carries the bits of a float. Both rows get 0.8, so the
  // wetness is the same at any time and can be compared exactly further down.
  for (auto& row : app.race.sky->keyframes.rows) row.channels[5] = std::bit_cast<std::uint32_t>(0.8f);
  // The bit is added with an or, because the flag that marks the item as the track's must stay set
  // for the scene's lights to reach it.
  app.race.track_world->prop_items[0].flags |= 0x04;  // the road is wet road
  app.scene_state.phases.shadows_wet_road = rs::wet_road::shadows_wet_road_phase;  // as the start installs it
  race.set_level("E26", 1);
  rf::LevelBytes levels{};
  std::copy(app.enhancements.level.begin(), app.enhancements.level.end(), levels.begin());
  rf::set_enhancement_levels(*app.front, levels);

  // The list is present but empty, so the rain block is filled with no lamps. This still is the
  // wet road before any streak.
  app.scene_state.street_lamps.emplace();
  const auto unlit = road_still(race, 1);
  ASSERT_TRUE(app.scene_state.scene.rain.has_value());
  EXPECT_EQ(app.scene_state.scene.rain->lamp_count, 0u);
  // 6 up and 45 ahead of the eye (0, 3, -5): its mirror image meets the road at z = 10.
  open_driftmoor::app::services::StreetLamp lamp;
  // The eye is 3 above the road and the lamp 6, so the mirror point divides the 45 between them 3
  // to 6: 45 * 3 / 9 = 15 from the eye, or z = -5 + 15 = 10.
  lamp.position = {0, 6, 40};
  lamp.colour = {1, 1, 1};
  app.scene_state.street_lamps = std::vector{lamp};
  const auto lit = road_still(race, 1);
  ASSERT_EQ(lit.size(), unlit.size());
  const auto& rain = app.scene_state.scene.rain;
  ASSERT_TRUE(rain.has_value());
  ASSERT_EQ(rain->lamp_count, 1u);
  // A lamp of colour 1 arrives in the rain block as 0.9 per channel.
  EXPECT_EQ(rain->lamps[0].colour, (std::array<float, 3>{0.9f, 0.9f, 0.9f}));
  bool wet = false;
  for (const auto& d : app.scene_state.scene.draws) wet = wet || ((d.flags & 0x04) != 0 && d.wetness == 0.8f);
  EXPECT_TRUE(wet) << "the road's draw carries the track's wetness";

  const cd::Vec3 under{0, 0, 10};
  const cd::Vec3 beside{3.5f, 0, 10};
  // Subtracting the unlit still at the same pixel removes the road's own brightness and the sky's
  // reflection, which leaves what the lamp added.
  const int gain_under = luma(lit, under) - luma(unlit, under);
  const int gain_beside = luma(lit, beside) - luma(unlit, beside);
  EXPECT_GT(gain_under, 15) << "the streak under the lamp";
  EXPECT_LT(std::abs(gain_beside), 6) << "beside the streak the road is as it was";
  EXPECT_GT(luma(lit, under), luma(lit, beside) + 10);
}

}  // namespace
}  // namespace render_scene_lights_image_test
