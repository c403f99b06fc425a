/*
 * Checks what is laid over the road scene: boxes for covered stretches, the street lamp block,
 * ground shadows and skid mark strips. Helpers build straight track slices, roofs, lamps and a
 * skid mark store by hand, so the expected numbers can be worked out from their positions. Shadows
 * and strips take their meshes from pools through cursors that last one frame. Resetting the
 * cursors starts the next frame, and an unchanged mesh version then shows that nothing was sent
 * again. Strips come either from the effects service's draw order or, with a track world and a
 * frustum, from the store's visible groups.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "kvq_physics/collision.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/car_draw/ground_shadow.hpp"
#include "open_driftmoor/app/car_draw/skid_marks.hpp"
#include "open_driftmoor/app/cover.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/street_lamps.hpp"

namespace scene_marks_test {
namespace {

namespace cd = open_driftmoor::app::car_draw;
namespace col = kvq_physics::collision;
namespace sl = open_driftmoor::app::street_lamps;
namespace svc = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;

// ---- covered runs ----

std::vector<kvq_game::race::TrackSlice> straight(std::size_t n, float spacing) {
  std::vector<kvq_game::race::TrackSlice> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& s = out[i];
    s.position = {0.0f, 0.0f, static_cast<float>(i) * spacing};
    s.up = {0, 1, 0};
    s.forward = {0, 0, 1};
    s.right = {1, 0, 0};
    // The two sides differ, so a width taken from the wrong one would show.
    s.edge_left = 5.0f;
    s.edge_right = 6.0f;
  }
  return out;
}

// A roof 10 above each named slice, small enough to cover that slice only.
col::CollisionGrid roofs(const std::vector<kvq_game::race::TrackSlice>& slices, std::initializer_list<std::size_t> over,
                         std::uint32_t word = 0x8000) {
  std::vector<col::CollisionTriangle> tris;
  for (const std::size_t i : over) {
    const float z = slices[i].position.z;
    col::CollisionTriangle t;
    // The triangle reaches from z - 2 to z + 3 and contains the slice's own point. With slices 10
    // apart, the neighbours lie well outside it.
    t.p0 = {-3, 10, z - 2};
    t.p1 = {3, 10, z - 2};
    t.p2 = {0, 10, z + 3};
    // The default word counts as cover, while 0x2001, used further down, does not.
    t.material = word;
    tris.push_back(t);
  }
  return col::build_collision_grid(std::move(tris), 20.0f);
}

TEST(CoveredRuns, GapsRunsAndLoneSlices) {
  struct Case {
    const char* name;
    std::size_t slices;
    float spacing;
    std::initializer_list<std::size_t> covered;
    std::vector<float> centres;  // z of every box, in order
  };
  // The gap is measured between the covered slices on either side. In the first case slices 3 and
  // 5 stand at z 30 and 50, 20 apart, so slice 4 is filled. In the third, 50 and 100 are 50 apart
  // and stay separate. The limit is exclusive: exactly 40 already splits a run.
  const Case cases[] = {
      {"a one-slice gap under 40 is filled", 10, 10.0f, {2, 3, 5, 6}, {20, 30, 40, 50, 60}},
      {"a two-slice gap under 40 is filled", 10, 10.0f, {2, 5}, {20, 30, 40, 50}},
      {"a gap of 40 or more stays open", 10, 25.0f, {2, 4}, {50, 100}},
      {"neighbours 40 apart start two runs", 5, 40.0f, {1, 2}, {40, 80}},
      {"two slices: nothing to fill", 2, 10.0f, {0}, {0}},
      {"no roof", 6, 10.0f, {}, {}},
  };
  for (const Case& c : cases) {
    const auto slices = straight(c.slices, c.spacing);
    const auto boxes = open_driftmoor::app::cover::covered_run_pass(roofs(slices, c.covered), slices);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(boxes.size(), c.centres.size()) << c.name;
    for (std::size_t k = 0; k < boxes.size(); ++k) EXPECT_EQ(boxes[k].centre[2], c.centres[k]) << c.name;
  }
  // A roof without the cover bits covers nothing.
  const auto slices = straight(5, 10.0f);
  EXPECT_TRUE(open_driftmoor::app::cover::covered_run_pass(roofs(slices, {1, 2}, 0x2001), slices).empty());
}

TEST(CoveredRuns, BoxMeasuresAndMouthFades) {
  const auto slices = straight(10, 10.0f);
  const auto boxes = open_driftmoor::app::cover::covered_run_pass(roofs(slices, {2, 3, 5, 6}), slices);
  ASSERT_EQ(boxes.size(), 5u);
  const auto& first = boxes[0];
  // Half the spacing of 10 between the slices.
  EXPECT_EQ(first.nominal_half_length, 5.0f);
  EXPECT_EQ(first.half_length, 10.0f) << "the length, twice the half length";
  EXPECT_EQ(first.half_width, 10.0f) << "the wider side plus 4";
  // The roof at 10 plus a margin of 0.5.
  EXPECT_NEAR(first.ceiling, 10.5f, 1e-5f);
  EXPECT_EQ(first.lateral, (std::array<float, 3>{1, 0, 0}));
  // The run spans 5 before the first slice to 5 past the last (45 long).
  EXPECT_FLOAT_EQ(first.weight_back, 0.0f);
  // A weight is the distance from that end of the box to the nearer mouth of the run, divided by 6
  // and not capped at 1. The first box covers z 15 to 25 and the run starts at 15, so its back end
  // gets 0 and its front end 10 / 6.
  EXPECT_FLOAT_EQ(first.weight_front, 10.0f / 6.0f);
  // The third box covers z 35 to 45 in a run from 15 to 65, so both of its ends are 20 from a
  // mouth.
  EXPECT_FLOAT_EQ(boxes[2].weight_back, 20.0f / 6.0f);
  EXPECT_FLOAT_EQ(boxes[2].weight_front, 20.0f / 6.0f);
  EXPECT_NEAR(boxes[2].ceiling, 10.5f, 1e-5f) << "the filled slice takes the mean roof";

  // A lone covered slice: length 1, no fade.
  const auto lone = open_driftmoor::app::cover::covered_run_pass(roofs(slices, {4}), slices);
  ASSERT_EQ(lone.size(), 1u);
  // The spacing of 10 to the open neighbours plays no part here.
  EXPECT_EQ(lone[0].nominal_half_length, 0.5f);
  EXPECT_EQ(lone[0].half_length, 1.0f);
  EXPECT_EQ(lone[0].weight_back, 0.0f);
  EXPECT_EQ(lone[0].weight_front, 0.0f);
}

TEST(CoveredRuns, MadeOnceAfterALaunchAndEmptyWithoutATrack) {
  AppState app;
  // This call stores an empty list, and the store outlives the track being added below.
  const auto none = open_driftmoor::app::cover::get_covered_runs(app);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  app.race.track.emplace();
  app.race.track->slices = straight(6, 10.0f);
  app.race.track_world.emplace();
  app.race.track_world->collision_grid = roofs(app.race.track->slices, {1, 2});
  EXPECT_EQ(open_driftmoor::app::cover::get_covered_runs(app), none) << "kept until the next launch";
  // Without this the empty list made before the track existed would go on being returned.
  open_driftmoor::app::cover::clear_cover_caches(app);
  const auto runs = open_driftmoor::app::cover::get_covered_runs(app);
  EXPECT_EQ(runs->size(), 2u);
  EXPECT_EQ(open_driftmoor::app::cover::get_covered_runs(app).get(), runs.get()) << "shared, not copied";
  EXPECT_TRUE(open_driftmoor::app::cover::street_lamps(app).empty()) << "the null effects place no lamps";
}

// ---- street lamps ----

svc::StreetLamp street_lamp(float z, std::uint8_t kind = 0, std::uint8_t tunnel = 0) {
  svc::StreetLamp l;
  l.position = {0, 5, z};
  // Red is 1, so the red channel of a filled slot reads directly as the lamp's strength.
  l.colour = {1, 0.5f, 0.25f};
  l.radius = 20.0f;
  l.kind = kind;
  l.tunnel = tunnel;
  return l;
}

sl::StreetLampInputs night(std::uint8_t level = 2) {
  sl::StreetLampInputs in;
  in.level = level;
  in.night = true;
  // The eye is at the lamps' height and at x 0, so a lamp's z is also its distance.
  in.cone.eye = {0, 5, 0};
  return in;
}

TEST(StreetLampBlock, ThirtyTwoAndThirtyThreeCandidates) {
  // The scratch list and the block are used again for the second fill, which must not keep
  // anything from the first.
  std::vector<sl::StreetLampCandidate> scratch;
  kvq_renderer::scene::LampBlock block;
  std::vector<svc::StreetLamp> lamps;
  // Lamps at 10 to 40 and one at 131.25 make 32 candidates, just as many as the block holds, so
  // the range stays at its full 150.
  for (int i = 0; i < 31; ++i) lamps.push_back(street_lamp(static_cast<float>(10 + i)));
  lamps.push_back(street_lamp(131.25f));
  sl::fill_street_lamp_block(block, lamps, night(), scratch);
  ASSERT_EQ(block.count, 32u);
  EXPECT_EQ(block.slots[0].colour, (std::array<float, 3>{1, 0.5f, 0.25f})) << "near lamps at full strength";
  // R = 150: the last one half way through its fade (112.5 to 150).
  EXPECT_NEAR(block.slots[31].colour[0], 0.5f, 1e-5f);
  EXPECT_EQ(block.gain, 1.0f);

  // A 33rd candidate pulls the range in to its own distance.
  lamps.push_back(street_lamp(132.0f));
  // This lamp is the 34th by distance. The range is set by the 33rd, at 132, so this one changes
  // nothing.
  lamps.push_back(street_lamp(149.0f));
  sl::fill_street_lamp_block(block, lamps, night(), scratch);
  ASSERT_EQ(block.count, 32u);
  EXPECT_EQ(block.slots[31].position[2], 131.25f);
  // The fade covers the last quarter of the range, now 99 to 132. At 131.25 t is about 0.023 and
  // the smooth curve gives about 0.0015, so the 32nd lamp is nearly dark already and doesn't pop
  // when another takes its place.
  const float t = 1.0f - (131.25f - 99.0f) / 33.0f;
  EXPECT_NEAR(block.slots[31].colour[0], (3 - 2 * t) * t * t, 1e-5f);
  EXPECT_LT(block.slots[31].colour[0], 0.01f);
}

TEST(StreetLampBlock, ShortRangeDayTrackAndSoftLevel) {
  std::vector<sl::StreetLampCandidate> scratch;
  kvq_renderer::scene::LampBlock block;
  // Kind 1 has a range of 60, kind 2 is left out, and the fourth lamp stands in a tunnel. The list
  // is unsorted by distance, while the slots come out nearest first: 30, 40, 51.
  const std::vector<svc::StreetLamp> lamps{street_lamp(51.0f, 1), street_lamp(61.0f, 1), street_lamp(20.0f, 2),
                                           street_lamp(30.0f, 0, 1), street_lamp(40.0f)};
  sl::fill_street_lamp_block(block, lamps, night(), scratch);
  ASSERT_EQ(block.count, 3u) << "kind 2 never, the short-range lamp beyond 60 neither";
  EXPECT_EQ(block.slots[0].position[2], 30.0f);
  EXPECT_EQ(block.slots[0].baked, 1) << "a tunnel lamp";
  EXPECT_EQ(block.slots[1].baked, 0);
  EXPECT_NEAR(block.slots[2].colour[0], 0.5f, 1e-5f) << "half way between 42 and 60";
  // The short-range kind is marked baked just as the tunnel lamp is, while the plain lamp at 40 is
  // not.
  EXPECT_EQ(block.slots[2].baked, 1);

  auto day = night();
  day.night = false;
  sl::fill_street_lamp_block(block, lamps, day, scratch);
  ASSERT_EQ(block.count, 1u) << "only the tunnel lamp on a day track";
  // By day the tunnel lamp is cut to 0.35 of its colour.
  EXPECT_NEAR(block.slots[0].colour[0], 0.35f, 1e-6f);
  day.all_lamps = true;
  sl::fill_street_lamp_block(block, lamps, day, scratch);
  ASSERT_EQ(block.count, 3u);
  // With all lamps asked for by day, the plain lamp at 40 is raised to 1.6 instead of being left
  // out.
  EXPECT_NEAR(block.slots[1].colour[0], 1.6f, 1e-5f);

  sl::fill_street_lamp_block(block, lamps, night(1), scratch);
  EXPECT_EQ(block.gain, 0.7f);
  // Level 1 lowers the gain and also shrinks the lamp's radius of 20 to three quarters.
  EXPECT_EQ(block.slots[0].radius, 15.0f);
  sl::fill_street_lamp_block(block, lamps, night(0), scratch);
  // Level 0 resets the whole block, including slots filled by the calls before.
  EXPECT_EQ(block, kvq_renderer::scene::default_lamp_block());
}

// ---- ground shadows ----

TEST(GroundShadow, ResolutionByDistance) {
  // The first argument is a squared distance, so 100 stands for 10 units and 400 for 20.
  EXPECT_EQ(cd::ground_shadow_resolution(100.0f, false), 5) << "10 units: 5 x 5";
  EXPECT_EQ(cd::ground_shadow_resolution(500.0f, false), 1) << "22.4 units: 1 x 1";
  EXPECT_EQ(cd::ground_shadow_resolution(0.0f, false), 6);
  EXPECT_EQ(cd::ground_shadow_resolution(400.0f, false), 2);
  EXPECT_EQ(cd::ground_shadow_resolution(1e30f, false), 1);
  // A distance that is not a number gets the finest grid, the same as distance 0, while a huge one
  // gets a single cell.
  EXPECT_EQ(cd::ground_shadow_resolution(NAN, false), 6);
  EXPECT_EQ(cd::ground_shadow_resolution(500.0f, true), 6) << "a network race";
}

// Flat ground at 0 for x up to 1, a kerb 2 lower beyond.
struct ShadowFixture {
  AppState app;
  cd::CarDrawContext context;
  cd::CarDrawLists lists;
  ShadowFixture() {
    std::vector<col::CollisionTriangle> tris;
    const auto quad = [&](float x0, float x1, float y) {
      col::CollisionTriangle a;
      a.material = 1;
      a.p0 = {x0, y, -20};
      a.p1 = {x1, y, -20};
      a.p2 = {x1, y, 20};
      // The second triangle shares the diagonal and keeps the winding of the first, so both halves
      // face the same way.
      col::CollisionTriangle b = a;
      b.p1 = {x1, y, 20};
      b.p2 = {x0, y, 20};
      tris.push_back(a);
      tris.push_back(b);
    };
    quad(-20, 1, 0);
    quad(1, 20, -2);
    app.race.track_world.emplace();
    app.race.track_world->collision_grid = col::build_collision_grid(std::move(tris), 20.0f);
    // The last two numbers, 0.5 and 700, are the near and far distances that enter the depth bias
    // checked below.
    app.scene_state.camera = {{0, 5, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
    context.shadow_material = 77;
  }
  cd::CarDrawRequest car(float z) {
    cd::CarDrawRequest r;
    r.pose.position = {0, 0.5f, z};
    // The footprint reaches x = 2, one unit past the kerb at x = 1, so the right edge of the
    // shadow hangs over the lower ground.
    r.half_extents = {2, 0.5f, 3};
    return r;
  }
};

TEST(GroundShadow, GridFollowsTheGroundButNotTheKerb) {
  ShadowFixture f;
  std::vector<cd::LightVertex> v;
  cd::ground_shadow_vertices(f.app, f.car(0), 5, v);
  // Five cells a side need six vertices a side, stored row by row: index 5 ends the first row and
  // index 7 is the second vertex of the second row.
  ASSERT_EQ(v.size(), 36u);
  EXPECT_EQ(v[0].values[0], -2.0f);
  EXPECT_EQ(v[0].values[2], -3.0f);
  EXPECT_EQ(v[5].values[0], 2.0f) << "the far corner of the first row, over the kerb";
  EXPECT_EQ(v[5].values[1], 0.0f) << "follows the centre's plane, not the kerb 2 below";
  EXPECT_EQ(v[35].values[6], 1.0f);
  EXPECT_EQ(v[35].values[7], 1.0f);
  // The texture coordinate grows by one fifth for each cell.
  EXPECT_EQ(v[7].values[6], 0.2f);
  cd::ground_shadow_vertices(f.app, f.car(0), 1, v);
  // One cell has four corners, and the list is replaced rather than added to.
  EXPECT_EQ(v.size(), 4u);
}

TEST(GroundShadow, TwoCarsTwoMeshesAndNoCoverBox) {
  ShadowFixture f;
  f.app.front = kvq_renderer::front::new_headless_front(640, 480);
  f.context.eye = {0, 5, -10};
  // Two cars at the same distance: the same grid, two pool meshes.
  cd::draw_car_ground_shadow(f.app, f.context, f.lists, f.car(0));
  // Both cars use the same resolution, so they draw on the same pool. If the cursor didn't
  // advance, the second car would overwrite the vertices the first one still has to be drawn with.
  cd::draw_car_ground_shadow(f.app, f.context, f.lists, f.car(0.001f));
  ASSERT_EQ(f.lists.draws.size(), 2u);
  EXPECT_NE(f.lists.draws[0].mesh, f.lists.draws[1].mesh);
  EXPECT_EQ(f.lists.draws[0].material, 77u);
  EXPECT_EQ(f.lists.draws[0].dim_amount, 0.0f) << "no cover box";
  // The squared distance from the eye to the car is 4.5 * 4.5 + 10 * 10 = 120.25. The formula then
  // gives about 83.2, so the bias is -83.
  EXPECT_EQ(f.lists.draws[0].depth_bias, -static_cast<std::int32_t>(std::nearbyint(0.5 * 700 / 699.5 * 20000 / 120.25)));
  // The next frame reuses the meshes and sends nothing that did not change.
  const auto mesh = f.lists.draws[0].mesh;
  const auto version = f.app.front->mesh_slots[mesh].version;
  f.lists.draws.clear();
  // Setting the cursors back lets the frame start at the first mesh again. Left as they were, the
  // car would get a further mesh and the version check would compare the wrong one.
  f.lists.shadow_pool_next = {};
  cd::draw_car_ground_shadow(f.app, f.context, f.lists, f.car(0));
  EXPECT_EQ(f.lists.draws[0].mesh, mesh);
  EXPECT_EQ(f.app.front->mesh_slots[mesh].version, version);
}

// ---- skid marks ----

svc::SkidSegmentView segment(const std::vector<std::array<float, 3>>& points,
                             const std::vector<std::array<std::uint8_t, 4>>& colours, std::uint32_t sort = 0) {
  return {sort, points, colours, 0};
}

TEST(SkidMarks, StripVerticesNearTestAndBias) {
  std::vector<std::array<float, 3>> many;
  std::vector<std::array<std::uint8_t, 4>> colours;
  for (int i = 0; i < 200; ++i) {
    many.push_back({static_cast<float>(i), 0, 0});
    colours.push_back({10, 20, 30, 255});
  }
  std::vector<cd::LightVertex> v;
  cd::skid_strip_vertices(segment(many, colours), v);
  // A strip has a fixed size of 192 vertices, so the last 8 of the 200 points are dropped.
  ASSERT_EQ(v.size(), 192u);
  EXPECT_EQ(v[191].values[0], 191.0f) << "the first 192 points";
  EXPECT_EQ(v[0].values[8], 30 / 255.0f) << "bytes read as B, G, R, A";
  EXPECT_EQ(v[0].values[10], 10 / 255.0f);
  EXPECT_EQ(v[3].values[6], 1.0f);
  EXPECT_EQ(v[3].values[7], 1.0f);
  const std::vector<std::array<float, 3>> one{{4, 5, 6}};
  cd::skid_strip_vertices(segment(one, {{1, 2, 3, 4}}), v);
  // Short strips are filled up to the same size by repeating a point, which adds triangles without
  // area.
  ASSERT_EQ(v.size(), 192u);
  EXPECT_EQ(v[191].values[2], 6.0f) << "one point on every vertex";

  // The first point is about 99.2 away, but the second at 101 is past the limit of 100, and that
  // rules out the whole segment. Exactly 100 still counts as near.
  const std::vector<std::array<float, 3>> reach{{99, 7, 0}, {0, 0, 101}};
  EXPECT_FALSE(cd::skid_segment_near(segment(reach, {}), {0, 0, 0}));
  const std::vector<std::array<float, 3>> inside{{99, 7, 0}, {0, 0, 100}};
  EXPECT_TRUE(cd::skid_segment_near(segment(inside, {}), {0, 0, 0}));
  // A segment without points is not near.
  EXPECT_FALSE(cd::skid_segment_near(segment({}, {}), {0, 0, 0}));

  // The bias is held between -10 and -1, so a strip very close to the eye isn't pulled too far
  // forward and a distant one still gets a step.
  EXPECT_EQ(cd::skid_depth_bias(0.5f, 700.0f, 1e-6f), -10);
  EXPECT_EQ(cd::skid_depth_bias(0.5f, 700.0f, 1e8f), -1);
}

// Segments the store would give, in its order.
class SegmentEffects : public svc::NullRaceEffects {
 public:
  std::vector<std::vector<std::array<float, 3>>> points;
  // Two colours, to go with the two points that the segments in these tests have.
  std::vector<std::array<std::uint8_t, 4>> colours{{255, 255, 255, 255}, {255, 255, 255, 255}};
  // The store is ignored. The segments come out in the order of the points list, and each one's
  // place there becomes its sort value.
  void skidmark_draw_order(const kvq_game::skidmarks::SkidmarkStore&, std::vector<svc::SkidSegmentView>& out) override {
    out.clear();
    for (std::size_t i = 0; i < points.size(); ++i) out.push_back({static_cast<std::uint32_t>(i), points[i], colours, 0});
  }
};

TEST(SkidMarks, TheMirrorTakesFurtherMeshesAndUnchangedStripsAreNotSent) {
  AppState app;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  app.race.visuals.skdp = {1, 0, 9};
  auto fx = std::make_unique<SegmentEffects>();
  // The middle segment lies 300 ahead, past the near limit of 100. The third keeps its sort value
  // 2 although it is the second strip drawn.
  fx->points = {{{0, 0, 5}, {1, 0, 6}}, {{0, 0, 300}, {0, 0, 301}}, {{2, 0, 5}, {3, 0, 6}}};
  app.services.effects = std::move(fx);
  cd::CarDrawView view;
  view.camera = {{0, 2, 0}, {0, 0, 10}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  cd::PoolCursors cursors;
  std::vector<cd::SortedDraw> main;
  cd::add_skidmark_strips(app, view, cursors, main);
  ASSERT_EQ(main.size(), 2u) << "the far segment is left out";
  EXPECT_EQ(cursors.skidmark, 2u);
  EXPECT_EQ(main[1].key, 2u);
  EXPECT_EQ(main[0].item.material, 9u);
  std::vector<cd::SortedDraw> mirror;
  // The mirror goes on with the same cursors and so takes meshes 2 and 3. With fresh cursors it
  // would write over strips that the main view draws in the same frame.
  cd::add_skidmark_strips(app, view, cursors, mirror);
  ASSERT_EQ(mirror.size(), 2u);
  EXPECT_NE(mirror[0].item.mesh, main[0].item.mesh);
  EXPECT_NE(mirror[0].item.mesh, main[1].item.mesh);
  EXPECT_EQ(cursors.skidmark, 4u);
  // The next frame: the same segments go to the same meshes, not sent again.
  const auto version = app.front->mesh_slots[main[0].item.mesh].version;
  cursors = {};
  main.clear();
  cd::add_skidmark_strips(app, view, cursors, main);
  EXPECT_EQ(app.front->mesh_slots[main[0].item.mesh].version, version);
}

// A wet road (E26) takes the rain level at the slice under the strip and
// marks the strip for its wet shading; without the data the strip is dry.
TEST(SkidMarks, WetnessIsTheRainUnderTheStrip) {
  struct Case {
    std::uint8_t e26;
    float rain;
    bool track;
    std::optional<float> wetness;
  };
  // A rain level of 1.5 is held at 1. No rain on a wet road still marks the strip as wet with
  // wetness 0, so the flag, not the value, separates it from a dry strip.
  const Case cases[] = {{0, 0.5f, true, std::nullopt}, {1, 0.5f, true, 0.5f}, {2, 1.5f, true, 1.0f},
                        {1, 0.0f, true, 0.0f},         {1, 0.5f, false, std::nullopt}};
  for (const Case& c : cases) {
    AppState app;
    app.front = kvq_renderer::front::new_headless_front(640, 480);
    app.race.visuals.skdp = {1, 0, 9};
    app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row("E26")] = c.e26;
    if (c.track) {
      app.race.track.emplace();
      app.race.track->slices.resize(4);
      // The strip at z 5 to 6 lies among these slices, which gives the rain lookup a place to
      // sample.
      for (std::size_t i = 0; i < 4; ++i) app.race.track->slices[i].position = {0.0f, 0.0f, static_cast<float>(i) * 10.0f};
    }
    app.race.sky.emplace();
    app.race.sky->keyframes.rows.resize(2);
    app.race.sky->keyframes.rows[1].time = 100;
    // The channel holds the bits of a float. Both keyframes get the same level, so the result
    // doesn't depend on the time of day.
    for (auto& row : app.race.sky->keyframes.rows) row.channels[5] = std::bit_cast<std::uint32_t>(c.rain);
    auto fx = std::make_unique<SegmentEffects>();
    fx->points = {{{0, 0, 5}, {1, 0, 6}}};
    app.services.effects = std::move(fx);
    cd::CarDrawView view;
    view.camera = {{0, 2, 0}, {0, 0, 10}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
    cd::PoolCursors cursors;
    std::vector<cd::SortedDraw> out;
    cd::add_skidmark_strips(app, view, cursors, out);
    ASSERT_EQ(out.size(), 1u);
    // A case without wetness expects the value 0 together with a clear flag.
    EXPECT_EQ(out[0].item.wetness, c.wetness.value_or(0.0f)) << int{c.e26} << " " << c.rain;
    EXPECT_EQ((out[0].item.flags & cd::kWetSkid) != 0, c.wetness.has_value()) << int{c.e26} << " " << c.rain;
  }
}

// ---- the skid marks' visible groups ----

namespace sk = kvq_game::skidmarks;

// Pools of rings filed by cell: rings[i] is {state, point count}.
struct PoolSpec {
  // The key is also the index of the cell that the pool belongs to.
  std::uint32_t key;
  std::vector<std::pair<std::uint8_t, std::size_t>> rings;
};
sk::SkidmarkStore store_of(const std::vector<std::array<float, 3>>& cells, const std::vector<PoolSpec>& pools) {
  sk::SkidmarkStore store;
  for (const auto& c : cells) {
    sk::SkidmarkCell cell;
    cell.x = c[0];
    cell.z = c[1];
    cell.radius = c[2];
    cell.items = {{0, c[0], c[1], c[2]}};
    store.cells.push_back(cell);
  }
  for (const auto& p : pools) {
    auto& pool = store.pools[p.key];
    for (std::size_t i = 0; i < p.rings.size(); ++i) {
      auto& ring = pool.rings[i];
      ring.state = p.rings[i].first;
      for (std::size_t k = 0; k < p.rings[i].second; ++k) {
        // A key past the end of the cells has no position to take, so its points start at the
        // origin.
        const float x = p.key < cells.size() ? cells[p.key][0] : 0.0f;
        const float z = p.key < cells.size() ? cells[p.key][1] : 0.0f;
        ring.positions.push_back({x, 0.0f, z + 0.5f * static_cast<float>(k)});
        // Positions and colours stay parallel, one colour for each point. Read from the low byte
        // up, this word gives 30, 20, 10, FF in hex.
        ring.colours.push_back(0xFF102030u);
      }
    }
  }
  return store;
}

cd::Frustum frustum_along_z() {
  cd::Frustum f;
  f.eye = {0, 2, 0};
  f.forward = {0, 0, 1};
  f.right = {-1, 0, 0};
  f.up = {0, 1, 0};
  // Slopes of 1 open the view 45 degrees to each side, so at distance 30 it is 30 wide either way
  // and the cell at x 4 is well inside.
  f.slope_x = 1;
  f.slope_y = 1;
  f.near = 0.5f;
  f.max_distance = 700;
  return f;
}

constexpr std::uint8_t kPlain = sk::kRingPlain;
constexpr std::uint8_t kWet = sk::kRingWet;
constexpr std::uint8_t kFree = sk::kRingFree;

// Cells ahead at 60 (key 0) and 20 (key 3), one behind (1), one ahead whose
// rings are free or too short (2); pool 7 has no cell.
sk::SkidmarkStore visible_groups_store() {
  // The pools are listed out of key order, so the ascending keys in the result have to come from
  // the function.
  return store_of({{0, 60, 3}, {0, -40, 3}, {4, 30, 3}, {0, 20, 3}},
                  {{3, {{kPlain, 3}}},
                   {1, {{kPlain, 5}}},
                   {0, {{kFree, 5}, {kPlain, 3}, {kPlain, 2}, {kWet, 4}}},
                   {2, {{kFree, 6}, {kPlain, 2}}},
                   {7, {{kPlain, 3}}}});
}

TEST(SkidMarks, VisibleGroupsAreTheSeenCellsRingsInUse) {
  const auto store = visible_groups_store();
  kvq_game::world::cull::PatchView view;
  view.frustum = frustum_along_z();
  view.wedge_slope = 1;
  cd::SkidGroupScratch scratch;
  // The list starts with an old entry, which the call must clear.
  std::vector<svc::SkidRingRef> out{{1, 2, 3}};
  cd::visible_skidmark_groups(store, view, scratch, out);
  ASSERT_EQ(out.size(), 3u) << "cells behind, pools of free or short rings and pools without a cell left out";
  EXPECT_EQ(out[0].key, 0u) << "keys ascending";
  // In pool 0, ring 0 is free and ring 2 has just two points, so rings 1 and 3 remain. Plain and
  // wet rings count alike.
  EXPECT_EQ(out[0].ring, 1u);
  EXPECT_EQ(out[1].ring, 3u) << "every ring in use of more than two points";
  EXPECT_EQ(out[2].key, 3u);
  EXPECT_EQ(out[0].sort_value, out[1].sort_value) << "the cell's key";
  EXPECT_GT(out[0].sort_value, out[2].sort_value) << "the farther cell's key is larger";
  // The value compares with a squared distance. The cell's near edge is 20 - 3 = 17 ahead, so 16
  // squared is a lower bound.
  EXPECT_GT(out[2].sort_value, 16u * 16u);

  // A wall across the sight line hides the cell behind it.
  const std::vector<kvq_game::world::cull::OccludingWall> walls{{-5, 40, 10, 0, 0}};
  view.walls = walls;
  cd::visible_skidmark_groups(store, view, scratch, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, 3u);
}

// With the track world and the view's frustum the strips are the visible
// groups' (the walls near the view taken from the world), sorted by their
// cell's distance; without a frustum they are the store's draw order.
TEST(SkidMarks, TheViewsGroupsWithATrackWorldElseTheDrawOrder) {
  AppState app;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  app.race.visuals.skdp = {1, 0, 9};
  app.race.contacts.skidmarks = visible_groups_store();
  // The effects offer one segment with sort value 0, so the key of a drawn strip tells which of
  // the two sources it came from.
  auto fx = std::make_unique<SegmentEffects>();
  fx->points = {{{0, 0, 5}, {1, 0, 6}}};
  app.services.effects = std::move(fx);
  app.race.track_world.emplace();
  kvq_game::world::records::OccluderSegment wall;
  wall.start_x = -5;
  wall.start_z = 40;
  wall.dx = 10;
  // The squared length and its inverse belong to dx = 10 and must be set to match it, since they
  // are plain fields filled in by hand here.
  wall.length_sq = 100;
  wall.inv_length_sq = 0.01f;
  app.race.track_world->occluders = {wall};
  cd::CarDrawView view;
  view.camera = {{0, 2, 0}, {0, 0, 10}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};
  view.cull_frustum = frustum_along_z();
  cd::PoolCursors cursors;
  std::vector<cd::SortedDraw> out;
  cd::add_skidmark_strips(app, view, cursors, out);
  ASSERT_EQ(out.size(), 1u) << "the cell behind the wall is hidden";
  const auto& stored = app.race.contacts.skidmarks.pools.at(3).rings[0];
  // The kept copy holds what was last put into the first skid mesh. It must equal the ring of the
  // cell at 20, the one group left in view.
  const auto& kept = app.car_draw.skid_kept[0];
  EXPECT_EQ(kept.points, stored.positions);
  EXPECT_EQ(kept.colours[0], (std::array<std::uint8_t, 4>{0x30, 0x20, 0x10, 0xFF})) << "bytes B, G, R, A";
  EXPECT_GT(out[0].key, 16u * 16u) << "the cell's distance key";

  // The track world stays in place. Removing the frustum alone is enough to switch back to the
  // draw order.
  view.cull_frustum.reset();
  cursors = {};
  out.clear();
  cd::add_skidmark_strips(app, view, cursors, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, 0u) << "the draw order's segment";
}

}  // namespace
}  // namespace scene_marks_test
