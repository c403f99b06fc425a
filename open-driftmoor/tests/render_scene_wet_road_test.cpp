/*
 * Checks the wet-road part of the render scene, from small pure functions up to the whole
 * per-frame phase. The first tests feed hand-made sky keyframes, view cones and car records to
 * single functions and compare exact numbers. The later ones build a full race state, plant lamps,
 * edges or a stale cache in it, run shadows_wet_road_phase once and read back the scene's rain
 * block. Two things outlive a frame's work there: the cache, tied to a track name, and the lamp
 * list, which the phase empties on every path tested here.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/wet_road.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_wet_road_test {
namespace {

namespace wr = open_driftmoor::app::render_scene::wet_road;
namespace cd = open_driftmoor::app::car_draw;
namespace ts = open_driftmoor::testing;
using kvq_formats::sky::SkyBin;

SkyBin wet_rows(std::vector<std::pair<std::int32_t, float>> rows) {
  SkyBin sky;
  for (const auto& [slice, wet] : rows) {
    kvq_formats::sky::SkyKeyframe k;
    k.time = slice;
    // Channel 5 holds an integer, so the wetness goes in as the float's raw bits; a plain
    // conversion would turn 0.6 into 0.
    k.channels[5] = std::bit_cast<std::uint32_t>(wet);
    sky.keyframes.rows.push_back(k);
  }
  return sky;
}

// Slice i lies at z = 4i on a straight line, so a slice number can be read off an expected
// position.
kvq_game::race::RaceTrack straight(std::size_t slices) {
  kvq_game::race::RaceTrack t;
  t.slices.resize(slices);
  for (std::size_t i = 0; i < slices; ++i) t.slices[i].position = {0.0f, 0.0f, 4.0f * static_cast<float>(i)};
  return t;
}

TEST(RenderSceneWetRoad, EdgesWhereTheWetnessChanges) {
  const auto track = straight(100);
  std::vector<kvq_renderer::scene::RainEdge> edges;
  // The edge sits on the slice midway between the two keyframes: (40 + 48) / 2 = 44, and 44 * 4 =
  // 176.
  wr::build_wet_edges(wet_rows({{40, 0.0f}, {48, 0.6f}}), track, edges);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].position, (kvq_base::geometry::Vec3{0, 0, 176}));
  EXPECT_EQ(edges[0].direction, (kvq_base::geometry::Vec3{0, 0, 1}));
  EXPECT_EQ(edges[0].wet_before, 0.0f);
  EXPECT_EQ(edges[0].wet_after, 0.6f);
  EXPECT_EQ(edges[0].half_width, 8.0f);
  // The vector still holds the edge from the first call, so an empty result also proves that the
  // builder clears its output.
  wr::build_wet_edges(wet_rows({{40, 0.0f}, {53, 0.6f}}), track, edges);
  EXPECT_TRUE(edges.empty()) << "13 slices apart";
  wr::build_wet_edges(wet_rows({{40, 0.25f}, {48, 0.2f}}), track, edges);
  EXPECT_TRUE(edges.empty()) << "a change of 0.05 or less";
  // The middle is slice 99, the last of 100, which leaves no next slice to take a direction from.
  wr::build_wet_edges(wet_rows({{98, 0.0f}, {101, 0.6f}}), track, edges);
  EXPECT_TRUE(edges.empty()) << "no slice after the middle one";
}

TEST(RenderSceneWetRoad, DryAndWetTracks) {
  // An even 0.05 still counts as dry, and so does a sky without keyframes.
  EXPECT_FALSE(wr::track_has_wet_stretches(wet_rows({{0, 0.05f}, {100, 0.05f}}), 100));
  EXPECT_TRUE(wr::track_has_wet_stretches(wet_rows({{0, 0.0f}, {50, 0.6f}}), 100));
  EXPECT_FALSE(wr::track_has_wet_stretches(SkyBin{}, 100));
}

TEST(RenderSceneWetRoad, StreakLampsNearTheEye) {
  // Without a valid cone only distance decides, with the limit between 99 and 101 units.
  cd::ViewCone invalid;
  EXPECT_TRUE(wr::rain_lamp_passes(invalid, {0, 0, 99}));
  EXPECT_FALSE(wr::rain_lamp_passes(invalid, {0, 0, 101})) << "101 units, whatever the cone";
  cd::ViewCone cone;
  cone.valid = true;
  cone.forward = {0, 0, 1};
  cone.right = {1, 0, 0};
  cone.up = {0, 1, 0};
  cone.hslope = 1.0f;
  cone.vslope = 0.75f;
  cone.far = 700.0f;
  // The cone looks along +z, so these lamps are behind the eye; one is kept up to about 30 units
  // back.
  EXPECT_TRUE(wr::rain_lamp_passes(cone, {0, 0, -29}));
  EXPECT_FALSE(wr::rain_lamp_passes(cone, {0, 0, -31}));
}

TEST(RenderSceneWetRoad, ACarBodyHidesALamp) {
  cd::WetCarRecord car;
  car.position = {0, 0, 10};
  const cd::Vec3 eye{0, 0.3f, 0};
  EXPECT_EQ(wr::car_occlusion(car, eye, {0, 0.3f, 20}), 0.0f) << "straight through the body";
  // The sight line to this lamp is 3 units to the side when it passes the car at z = 10. A result
  // of 1 means unhidden, 0 fully hidden.
  EXPECT_EQ(wr::car_occlusion(car, eye, {6, 0.3f, 20}), 1.0f) << "beside it";
  EXPECT_EQ(wr::car_occlusion(car, {0, 0, 10}, {0, 0, 30}), 1.0f) << "from inside the car";
}

TEST(RenderSceneWetRoad, RaceClockWraps) {
  EXPECT_EQ(wr::rain_clock(0), 0.0f);
  // 64 ticks make one second: 63999 / 64 = 999.984375, and tick 64000 starts again from 0.
  EXPECT_NEAR(wr::rain_clock(63999), 999.984375f, 1e-3f);
  EXPECT_EQ(wr::rain_clock(64000), 0.0f);
}

struct WetRig {
  open_driftmoor::app::state::AppState app;
  WetRig() {
    ts::build_race(app);
    app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row("E26")] = 1;
    app.race.settings.track = "wet";
    // Equal wetness at both ends of a very long span makes the whole track wet.
    app.race.sky = wet_rows({{0, 0.8f}, {1000000, 0.8f}});
    app.scene_state.camera = {{0, 1, 0}, {0, 1, 10}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  }
};

TEST(RenderSceneWetRoad, TheNearestTwelveLampsAndEightEdges) {
  WetRig rig;
  auto& app = rig.app;
  ASSERT_TRUE(app.race.track && app.race.track_world);
  auto& cache = app.scene_state.wet_road;
  // A matching name and a wet state mark the cache as current, so the phase keeps the edges
  // planted below instead of rebuilding them.
  cache.track_name = "wet";
  cache.wet_state = 1;
  cache.edges.clear();
  // Filled from far to near, as are the lamps, so taking the first entries without ordering by
  // distance would fail.
  for (int i = 10; i-- > 0;) {
    kvq_renderer::scene::RainEdge e;
    e.position = {0, 0, 5.0f * static_cast<float>(i)};
    cache.edges.push_back(e);
  }
  for (int i = 20; i-- > 0;) {
    cd::WetLampLight l;
    l.car = std::numeric_limits<std::uint64_t>::max();
    l.position = {0, 0, 2.0f * static_cast<float>(i + 1)};
    l.colour = {1, 1, 1};
    app.car_draw.wet_road.lamps.push_back(l);
  }
  wr::shadows_wet_road_phase(app);
  const auto& rain = app.scene_state.scene.rain;
  ASSERT_TRUE(rain.has_value());
  EXPECT_EQ(rain->lamp_count, 12u);
  EXPECT_EQ(rain->lamps[0].position[2], 2.0f);
  EXPECT_EQ(rain->lamps[11].position[2], 24.0f);
  EXPECT_EQ(rain->edge_count, 8u);
  EXPECT_EQ(rain->edges[0].position[2], 0.0f);
  EXPECT_EQ(rain->edges[7].position[2], 35.0f);
  EXPECT_TRUE(app.car_draw.wet_road.lamps.empty()) << "the lists are taken each frame";
  EXPECT_FALSE(app.car_draw.wet_road.borrowed);
}

TEST(RenderSceneWetRoad, OffLeavesTheBlockAndTheCache) {
  WetRig rig;
  auto& app = rig.app;
  app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row("E26")] = 0;
  app.scene_state.wet_road.track_name = "other";
  // The lamp list must be emptied even with the effect off, or lamps would pile up from frame to
  // frame.
  app.car_draw.wet_road.lamps.emplace_back();
  wr::shadows_wet_road_phase(app);
  EXPECT_FALSE(app.scene_state.scene.rain.has_value());
  EXPECT_EQ(app.scene_state.wet_road.track_name, "other");
  EXPECT_TRUE(app.car_draw.wet_road.lamps.empty());
}

TEST(RenderSceneWetRoad, ATrackChangeRebuildsTheCache) {
  WetRig rig;
  auto& app = rig.app;
  app.scene_state.wet_road.track_name = "dry";
  app.scene_state.wet_road.wet_state = 0;
  // A leftover of the old track; it must go in the rebuild, or the new track would take over its
  // wetness.
  app.scene_state.wet_road.mesh_wetness[5] = 0.25f;
  wr::shadows_wet_road_phase(app);
  EXPECT_EQ(app.scene_state.wet_road.track_name, "wet");
  EXPECT_EQ(app.scene_state.wet_road.wet_state, 1);
  EXPECT_FALSE(app.scene_state.wet_road.mesh_wetness.contains(5));
  EXPECT_TRUE(app.scene_state.scene.rain.has_value());
}

}  // namespace
}  // namespace render_scene_wet_road_test
