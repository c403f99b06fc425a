#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/csm/mode.hpp"
#include "kvq_world/world.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/frame_camera.hpp"
#include "open_driftmoor/app/render_scene/hud_size.hpp"
#include "open_driftmoor/app/render_scene/service.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/render_scene/world.hpp"
#include "open_driftmoor/app/render_scene/world_draws.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_test {
namespace {

namespace rs = open_driftmoor::app::render_scene;
namespace ts = open_driftmoor::testing;
using kvq_renderer::camera::Camera;
using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(RenderSceneHud, LogicalSizeAndAspect) {
  struct Case {
    std::optional<rs::ForcedHudSize> forced;
    Size surface;
    float scale;
    std::array<std::uint32_t, 2> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1.0f, {640, 480}},
      {std::nullopt, std::nullopt, 2.0f, {320, 240}},
      {std::nullopt, std::pair{2560u, 1440u}, 2.0f, {1280, 720}},
      {std::nullopt, std::pair{2560u, 1440u}, 0.75f, {2560, 1440}},
      {std::nullopt, std::pair{0u, 0u}, 1.0f, {1, 1}},
      {std::nullopt, std::pair{1001u, 601u}, 2.0f, {501, 301}},  // halves away from zero
      {rs::ForcedHudSize{1920, 1080, 1.5f}, std::pair{800u, 600u}, 1.0f, {1280, 720}},
  };
  for (const auto& c : cases) EXPECT_EQ(rs::hud_size::hud_screen_size(c.forced, c.surface, c.scale), c.want);
  EXPECT_EQ(rs::hud_size::aspect(std::nullopt), 1.3333334f);
  EXPECT_EQ(rs::hud_size::aspect(std::pair{1920u, 1080u}), 1920.0f / 1080.0f);
  EXPECT_EQ(rs::hud_size::aspect(std::pair{640u, 0u}), 640.0f);
}

TEST(RenderSceneHud, PadKindSwitch) {
  struct Case {
    std::optional<std::string_view> env;
    std::optional<std::uint8_t> pads;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"PlayStation", 0, 1}, {"pLaYsTaTiOn", std::nullopt, 1}, {"PS", 2, 1},     {"xbox", 1, 0},
      {"Switch", 0, 2},      {"NINTENDO", std::nullopt, 2},    {"gamecube", 2, 2}, {"", 0, 0},
      {std::nullopt, std::nullopt, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(rs::hud_size::pad_kind(c.env, c.pads), c.want) << c.env.value_or("(unset)");
}

TEST(RenderSceneView, CamAtSwitch) {
  struct Case {
    const char* value;
    std::array<float, 3> eye;
    std::array<float, 3> target;
  };
  // From eye (1, 1, 1) looking at (1, 1, 5).
  const Case cases[] = {
      {"10,2,30", {10, 2, 30}, {10, 2, 34}},
      {"1,2,3,4,5,6", {1, 2, 3}, {4, 5, 6}},
      {"1,2", {1, 1, 1}, {1, 1, 5}},
      {"1,2,3,4", {1, 1, 1}, {1, 1, 5}},
      {"10,x,2,30", {10, 2, 30}, {10, 2, 34}},
      {" 10 , 2 ,30", {10, 2, 30}, {10, 2, 34}},
      {"", {1, 1, 1}, {1, 1, 5}},
  };
  for (const auto& c : cases) {
    Camera cam{{1, 1, 1}, {1, 1, 5}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
    rs::view::apply_cam_at(cam, std::string_view(c.value));
    EXPECT_EQ(cam.eye, c.eye) << c.value;
    EXPECT_EQ(cam.target, c.target) << c.value;
  }
  Camera cam{{1, 1, 1}, {1, 1, 5}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  rs::view::apply_cam_at(cam, std::nullopt);
  EXPECT_EQ(cam.eye, (std::array<float, 3>{1, 1, 1}));
}

TEST(RenderSceneView, ViewRecord) {
  const Camera cam{{0, 2, 0}, {0, 2, 10}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  const auto v = rs::view::view_record(cam, 1.3333334f, 600.0f, 2.0f, std::nullopt);
  EXPECT_EQ(v.far, 1200.0f);
  EXPECT_EQ(v.detail_scale, 2.0f);
  EXPECT_EQ(v.forward, (rs::Vec3{0, 0, 1}));
  EXPECT_EQ(v.right, (rs::Vec3{-1, 0, 0}));  // left-handed: forward x up
  EXPECT_EQ(v.up, (rs::Vec3{0, 1, 0}));
  EXPECT_FLOAT_EQ(v.tan_half_y, std::tan(0.5f));
  EXPECT_FLOAT_EQ(v.tan_half_x, std::tan(0.5f) * 1.3333334f);
  EXPECT_EQ(v.near, 0.5f);

  // A camera at its own target has no axes, and no division by zero.
  const Camera still{{3, 3, 3}, {3, 3, 3}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  const auto z = rs::view::view_record(still, 1.0f, 600.0f, 1.0f, std::nullopt);
  EXPECT_EQ(z.forward, (rs::Vec3{0, 0, 0}));
  EXPECT_EQ(z.right, (rs::Vec3{0, 0, 0}));
  EXPECT_EQ(z.up, (rs::Vec3{0, 0, 0}));

  // A shake's widening holds each half angle at 1.5 radians.
  const auto w = rs::view::view_record(cam, 1.0f, 600.0f, 1.0f, 3.0f);
  EXPECT_FLOAT_EQ(w.tan_half_y, std::tan(1.5f));
  EXPECT_FLOAT_EQ(w.tan_half_x, std::tan(1.5f));
}

TEST(RenderSceneCamera, AlphaAndFarPlane) {
  using namespace std::chrono_literals;
  struct Case {
    std::optional<float> forced;
    std::chrono::nanoseconds leftover;
    float want;
  };
  const Case cases[] = {
      {0.25f, 0ns, 0.25f},
      {100.0f, 0ns, 64.0f},
      {-1.0f, 0ns, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0ns, 0.0f},
      {std::nullopt, 20ms, 1.0f},
      {std::nullopt, 5ms, 0.32f},
      {std::nullopt, 0ns, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(rs::frame_camera::frame_alpha(c.forced, c.leftover), c.want);
  EXPECT_EQ(rs::frame_camera::far_plane(false, 3), 20000.0f);
  EXPECT_EQ(rs::frame_camera::far_plane(true, 0), 700.0f);
  EXPECT_EQ(rs::frame_camera::far_plane(true, 2), 1050.0f);
  EXPECT_EQ(rs::frame_camera::mirror_height(13), 15.0f);
  EXPECT_EQ(rs::frame_camera::mirror_height(0), 0.4f);
  EXPECT_EQ(rs::frame_camera::mirror_height(99), 0.0f);
}

// The race's sun is the track's sky's; a sky without one hands the renderer
// the track's data sun, which it takes as the shadow's source: the full frame
// for the bake's sun (gated by the bake light), the cars alone for the
// decals' sun (with E51).
TEST(RenderSceneSky, TheTracksDataSunAndBakeLightReachTheShadows) {
  namespace mode = kvq_renderer::gpu::csm::mode;
  using kvq_renderer::scene::kLightAbsent;
  kvq_game::world::TrackWorld world;
  world.bake_light = kvq_game::world::hd_twins::BakeLight{{0.0f, 1.0f, 0.0f}, 0.3f, 0.6f, 0.9f};
  world.data_sun = kvq_game::world::hd_twins::DataSun{{0.6f, -0.8f, 0.0f}, {}, {}};
  kvq_renderer::front::LevelBytes levels{};
  levels[mode::kE9Index] = 1;
  world.sun_dir = {0.0f, -1.0f, 0.0f};  // the sky gives no sun

  kvq_renderer::scene::SunSources bake_sun;
  rs::sky_light::hand_track_light(world, true, bake_sun);
  EXPECT_EQ(bake_sun.sun.tag, kLightAbsent);
  ASSERT_TRUE(bake_sun.bake);
  EXPECT_EQ(bake_sun.bake->gain, 0.6f);
  auto src = mode::pick_shadow_source(bake_sun, levels);
  EXPECT_EQ(src.mode, mode::ShadowMode::Sun);
  EXPECT_EQ(src.dir, (kvq_renderer::scene::Vec3{0.6f, -0.8f, 0.0f}));
  EXPECT_EQ(src.level, 1) << "the bake light's relative gate";
  EXPECT_EQ(src.reaches, 1);

  world.data_sun->cars_only = {15.0f, 8.0f};
  kvq_renderer::scene::SunSources decal_sun;
  rs::sky_light::hand_track_light(world, false, decal_sun);
  EXPECT_EQ(mode::pick_shadow_source(decal_sun, levels).kind, kLightAbsent) << "cars-only needs E51";
  levels[mode::kE51Index] = 1;
  src = mode::pick_shadow_source(decal_sun, levels);
  EXPECT_EQ(src.mode, mode::ShadowMode::CarsOnly);
  EXPECT_EQ(src.limits, (std::array<float, 2>{15.0f, 8.0f}));
  EXPECT_EQ(src.reaches, 0);

  kvq_renderer::scene::SunSources sky_sun;
  world.sun_dir = {-0.3f, -0.9f, -0.3f};
  rs::sky_light::hand_track_light(world, true, sky_sun);
  EXPECT_EQ(sky_sun.track_sun.tag, kLightAbsent);
  EXPECT_EQ(mode::pick_shadow_source(sky_sun, levels).dir, (kvq_renderer::scene::Vec3{-0.3f, -0.9f, -0.3f}));
}

// The frame is shaded towards the sun whose light the shadows cast: the
// sky's, else the data sun of a track that the sky leaves without one;
// both are kept as the way their light travels.
TEST(RenderSceneSky, TheFrameIsShadedTowardsTheRacesSun) {
  using V = kvq_renderer::scene::Vec3;
  using Sun = kvq_game::world::hd_twins::DataSun;
  struct Case {
    const char* what;
    kvq_game::world::Vec3 sky;
    std::optional<Sun> data;
    bool lit;
    V want;
  };
  const Sun data{{0.6f, -0.8f, 0.0f}, {}, {}};
  const Case cases[] = {
      {"the sky's sun", {-0.6f, -0.8f, 0.0f}, std::nullopt, false, {0.6f, 0.8f, 0.0f}},
      {"the sky's sun before the data sun", {0.0f, -0.8f, 0.6f}, data, false, {0.0f, 0.8f, -0.6f}},
      {"no horizontal part: the data sun", {0.0005f, -1.0f, 0.0004f}, data, false, {-0.6f, 0.8f, 0.0f}},
      {"the cars' data sun too", {0.0f, -1.0f, 0.0f}, Sun{{0.0f, -0.6f, 0.8f}, {}, {15.0f, 8.0f}}, false,
       {0.0f, 0.6f, -0.8f}},
      {"neither: straight overhead", {0.0f, -1.0f, 0.0f}, std::nullopt, false, {0.0f, 1.0f, 0.0f}},
      {"a lit track keeps the sky's", {0.0f, -1.0f, 0.0f}, data, true, {0.0f, 1.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    kvq_game::world::TrackWorld world;
    world.sun_dir = c.sky;
    world.data_sun = c.data;
    EXPECT_EQ(rs::sky_light::towards_race_sun(world, c.lit), c.want) << c.what;
  }

  // The race's frame takes it; the default scene's sun is not the race's.
  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  app.race.night_track = false;
  app.race.track_world->sun_dir = {0.0f, -1.0f, 0.0f};
  app.race.track_world->data_sun = data;
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.sun_dir, (V{-0.6f, 0.8f, 0.0f}));
  EXPECT_EQ(app.scene_state.scene.sun_sources.track_sun.dir, (V{0.6f, -0.8f, 0.0f})) << "the shadows' light";
  app.race.night_track = true;
  rs::render_frame(app);
  EXPECT_EQ(app.scene_state.scene.sun_dir, (V{0.0f, 1.0f, 0.0f}));
}

// Among covered boxes the sun is hidden only while one covers the eye fully
// and no box that fades at an end stands within 160 of it.
TEST(RenderSceneSky, TheSunsReachAmongCoveredBoxes) {
  using kvq_renderer::scene::CoverBox;
  // A run along z round `centre`, 20 long; its weight rises from `back` to
  // `front` over the nominal length.
  const auto run = [](float z, float back, float front) {
    CoverBox b;
    b.centre = {0.0f, 0.0f, z};
    b.forward = {0.0f, 0.0f, 1.0f};
    b.lateral = {1.0f, 0.0f, 0.0f};
    b.up = {0.0f, 1.0f, 0.0f};
    b.half_length = b.nominal_half_length = 10.0f;
    b.half_width = 5.0f;
    b.ceiling = 6.0f;
    b.weight_back = back;
    b.weight_front = front;
    return b;
  };
  const kvq_renderer::scene::Vec3 eye{0.0f, 1.0f, 0.0f};
  struct Case {
    const char* what;
    std::vector<CoverBox> boxes;
    bool clear;
  };
  const Case cases[] = {
      {"no box holds the eye", {run(50.0f, 1.0f, 1.0f)}, true},
      {"a canopy that never covers fully", {run(0.0f, 0.0f, 0.5f)}, true},
      {"deep in a long run", {run(0.0f, 1.0f, 1.0f)}, false},
      {"a run's mouth within 160", {run(0.0f, 1.0f, 1.0f), run(150.0f, 0.0f, 1.0f)}, true},
      {"the mouth 160 away", {run(0.0f, 1.0f, 1.0f), run(160.0f, 0.0f, 1.0f)}, false},
      {"the eye past the box's end", {run(20.0f, 1.0f, 1.0f)}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(rs::sky_light::sun_clear_of_boxes(c.boxes, eye), c.clear) << c.what;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(rs::sky_light::sun_clear_of_boxes(std::vector<CoverBox>{run(0.0f, nan, nan), run(0.0f, 1.0f, 1.0f)}, eye))
      << "a box of no weight is passed over";
}

TEST(RenderSceneSky, SwitchesAndLevel) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {{"0", 0u}, {"+3", 3u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
                        {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"12a", std::nullopt},
                        {std::nullopt, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(rs::sky_light::parse_sky_off(c.text), c.want) << c.text.value_or("(none)");
  EXPECT_EQ(rs::sky_light::sky_level("2", 1u), 2u);
  EXPECT_EQ(rs::sky_light::sky_level("-2", 1u), 1u);
  EXPECT_EQ(rs::sky_light::sky_level("2x", 1u), 1u);
  EXPECT_EQ(rs::sky_light::sky_level("", std::nullopt), 0u);
  EXPECT_EQ(rs::sky_light::sampler_time(7), 7);
  EXPECT_EQ(rs::sky_light::sampler_time(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::int32_t>::max());
}

// Two key frames at slices 0 and 100: the clear colour in channel 3 and the
// fog's colour and strength in channels 4 and 1.
kvq_formats::sky::SkyBin key_frames(std::uint32_t first, std::uint32_t second, float fog_strength) {
  kvq_formats::sky::SkyBin sky;
  sky.levels[0].present = true;
  sky.levels[0].keys_a = true;
  sky.keyframes.rows.resize(2);
  sky.keyframes.rows[0].time = 0;
  sky.keyframes.rows[1].time = 100;
  for (auto& row : sky.keyframes.rows) {
    row.channels[4] = 0x808080;
    row.channels[1] = std::bit_cast<std::uint32_t>(fog_strength);
  }
  sky.keyframes.rows[0].channels[3] = first;
  sky.keyframes.rows[1].channels[3] = second;
  return sky;
}

TEST(RenderSceneSky, ClearColourAndFogFromKeyFrames) {
  auto scene = kvq_renderer::scene::default_scene();
  rs::sky_light::sky_colours(scene, key_frames(0x336699, 0x336699, 0.3f), 0, 10, 200, 0);
  // The samplers' 16-bit blend may lose the last step of a channel.
  EXPECT_NEAR(scene.clear_colour[0], 0x33 / 255.0, 1.01 / 255.0);
  EXPECT_NEAR(scene.clear_colour[2], 0x99 / 255.0, 1.01 / 255.0);
  EXPECT_EQ(scene.clear_colour[3], 1.0);
  ASSERT_TRUE(scene.fog);
  const float full = scene.fog->density;
  EXPECT_NEAR(full, 0.027f, 1e-6f);
  // A longer draw distance thins the fog: level 3 halves it.
  rs::sky_light::sky_colours(scene, key_frames(0x336699, 0x336699, 0.3f), 0, 10, 200, 3);
  EXPECT_FLOAT_EQ(scene.fog->density, full / 2.0f);
  // A strength of 0.01 (cubed 0.000001) gives no fog.
  rs::sky_light::sky_colours(scene, key_frames(0x336699, 0x336699, 0.01f), 0, 10, 200, 0);
  EXPECT_FALSE(scene.fog);
  EXPECT_FALSE(scene.sky_fog);
}

// No race track: the period reaches the samplers as 0, which they take as a
// period of 1. Pinned: half way between the keys the blend is not an even
// half, since slice differences wrap by 1.
TEST(RenderSceneSky, PeriodZeroAsTheSamplersTakeIt) {
  auto scene = kvq_renderer::scene::default_scene();
  rs::sky_light::sky_colours(scene, key_frames(0x000000, 0xFFFFFF, 0.3f), 0, 50, 0, 0);
  EXPECT_EQ(std::lround(scene.clear_colour[0] * 255.0), 126);
  rs::sky_light::sky_colours(scene, key_frames(0x000000, 0xFFFFFF, 0.3f), 0, 50, 200, 0);
  EXPECT_EQ(std::lround(scene.clear_colour[0] * 255.0), 127);
}

TEST(RenderSceneWorld, PropPoses) {
  const rs::world::PropPose at{1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  rs::world::PropPose moved = at;
  moved[0] = 3;
  // Still: exactly the current pose whatever alpha is.
  const auto still = rs::world::blended_prop_transform(&at, at, 0.3f);
  EXPECT_EQ(still[12], 1.0f);
  EXPECT_EQ(still[0], 1.0f);
  EXPECT_EQ(still[15], 1.0f);
  EXPECT_EQ(rs::world::blended_prop_transform(&at, moved, 0.0f)[12], 1.0f);
  EXPECT_EQ(rs::world::blended_prop_transform(&at, moved, 1.0f)[12], 3.0f);
  EXPECT_EQ(rs::world::blended_prop_transform(&at, moved, 0.5f)[12], 2.0f);
  // A jump of 5 units is a respawn: no blend.
  rs::world::PropPose far = at;
  far[0] = 6;
  EXPECT_EQ(rs::world::blended_prop_transform(&at, far, 0.5f)[12], 6.0f);
  EXPECT_EQ(rs::world::blended_prop_transform(nullptr, moved, 0.5f)[12], 3.0f);
  // A quarter turn about y, half way: 45 degrees, by columns.
  rs::world::PropPose turned = at;
  turned[3] = 0, turned[5] = 1, turned[9] = -1, turned[11] = 0;
  const auto half = rs::world::blended_prop_transform(&at, turned, 0.5f);
  EXPECT_NEAR(half[0], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(half[2], -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(half[8], std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(rs::world::animation_seconds(0, 0.7f), 0.0f);
  EXPECT_EQ(rs::world::animation_seconds(64, 1.0f), 1.0f);
  EXPECT_EQ(rs::world::animation_seconds(64, 0.0f), 63.0f / 64.0f);
}

TEST(RenderSceneWorldDraws, KeyedOrder) {
  const auto keyed = [](std::vector<std::uint32_t> keys) {
    std::vector<kvq_game::world::cull::DrawRef> out;
    for (const auto k : keys) out.push_back({k, 0, nullptr});
    return out;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  rs::world_draws::sort_keyed(keyed({0x80000000u, 5, 0x7FFFFFFFu, 5, 1}), pairs);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want{
      {1, 4}, {5, 1}, {5, 3}, {0x7FFFFFFFu, 2}, {0x80000000u, 0}};
  EXPECT_EQ(pairs, want);
  // The long path keeps equal keys in list order too.
  std::vector<std::uint32_t> many;
  for (std::uint32_t i = 0; i < 40; ++i) many.push_back(i % 3);
  rs::world_draws::sort_keyed(keyed(many), pairs);
  for (std::size_t i = 1; i < pairs.size(); ++i) EXPECT_LT(pairs[i - 1], pairs[i]);
}

TEST(RenderSceneFrame, HeadlessPassAdvancesTheCameraAndLeavesTheRace) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  const auto random = app.random;
  const auto race_random = app.race.cosmetic_random;
  const auto hash = open_driftmoor::app::simulate::race_state_hash(app.race);
  rs::render_frame(app);
  const auto& s = app.scene_state;
  EXPECT_EQ(s.hud_screen_size, (std::array<std::uint32_t, 2>{640, 480}));
  EXPECT_EQ(s.aspect, 1.3333334f);
  EXPECT_TRUE(s.camera_slice.has_value());
  EXPECT_EQ(s.camera.far, 700.0f);
  EXPECT_GT(s.frame_counter, 0u);
  EXPECT_EQ(s.world_draw_range.second, s.scene.draws.size());
  EXPECT_EQ(app.random, random);
  EXPECT_EQ(app.race.cosmetic_random, race_random);
  EXPECT_EQ(open_driftmoor::app::simulate::race_state_hash(app.race), hash);
  EXPECT_FALSE(s.in_pass);
  // Lists keep their storage: a second frame draws the same into the same place.
  const auto* data = s.scene.draws.data();
  const auto count = s.scene.draws.size();
  rs::render_frame(app);
  EXPECT_EQ(s.scene.draws.size(), count);
  if (count > 0) {
    EXPECT_EQ(s.scene.draws.data(), data);
  }
}

// After a race the track stays loaded for the next one: with the car gone
// and the menus up the pass is the front end's room, not the race's; a
// track alone without menus is still drawn as a race scene.
TEST(RenderSceneFrame, TheTrackLeftLoadedAfterARaceDrawsTheFrontEnd) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  app.fe.started = true;
  int room = 0, hud = 0;
  static int* room_calls = nullptr;
  static int* hud_calls = nullptr;
  room_calls = &room;
  hud_calls = &hud;
  app.scene_state.phases.fe_room = [](open_driftmoor::app::state::AppState&) { ++*room_calls; };
  app.scene_state.phases.race_hud = [](open_driftmoor::app::state::AppState&) { ++*hud_calls; };
  rs::render_frame(app);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(hud, 1);
  app.race.player_car.reset();
  ASSERT_TRUE(app.race.track.has_value());
  rs::render_frame(app);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(hud, 1);
  app.fe.started = false;
  rs::render_frame(app);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(hud, 2);
}

// The picture is drawn from the shaken camera; the next frame starts from
// the race camera again.
TEST(RenderSceneFrame, PictureFromTheShakenCamera) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  rs::render_frame(app);
  const auto plain = app.scene_state.camera;
  app.scene_state.phases.camera_shake = [](open_driftmoor::app::state::AppState& a) {
    a.shake_view.active = true;
    a.shake_view.camera = a.scene_state.camera;
    a.shake_view.camera.eye[0] += 0.25f;
  };
  rs::render_frame(app);
  EXPECT_FLOAT_EQ(app.scene_state.camera.eye[0], plain.eye[0] + 0.25f);
  EXPECT_EQ(app.scene_state.view.eye[0], app.scene_state.camera.eye[0]);
  app.scene_state.phases.camera_shake = [](open_driftmoor::app::state::AppState& a) { a.shake_view.active = false; };
  rs::render_frame(app);
  EXPECT_FLOAT_EQ(app.scene_state.camera.eye[0], plain.eye[0]);
}

// The race hashes the same whatever frames are drawn between its ticks, at
// whatever size.
TEST(RenderSceneFrame, FramesNeverMoveTheRace) {
  const auto run = [](std::optional<std::pair<std::uint32_t, std::uint32_t>> size, std::uint32_t fps) {
    open_driftmoor::app::state::AppState app;
    ts::build_race(app, ts::full_field());
    ts::drive_field_by_ai(app);
    if (size) {
      app.front = kvq_renderer::front::new_headless_front(size->first, size->second);
      rs::install_race_scene(app);
    }
    std::vector<std::uint64_t> hashes;
    double frame_clock = 0.0;
    for (int tick = 0; tick < 640; ++tick) {
      open_driftmoor::app::simulate::step_race(app);
      for (; size && frame_clock < (tick + 1) / 64.0; frame_clock += 1.0 / fps) {
        app.services.scene->set_frame_alpha(static_cast<float>(frame_clock * 64.0 - tick));
        app.services.scene->render_frame(true);
      }
      if (tick % 64 == 63) hashes.push_back(open_driftmoor::app::simulate::race_state_hash(app.race));
    }
    return hashes;
  };
  const auto bare = run(std::nullopt, 0);
  EXPECT_EQ(run(std::pair{640u, 480u}, 30), bare);
  EXPECT_EQ(run(std::pair{1920u, 1080u}, 144), bare);
}

}  // namespace
}  // namespace render_scene_test
