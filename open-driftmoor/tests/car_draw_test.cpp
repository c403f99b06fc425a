/*
 * Pins the numbers behind drawing the cars: light fades, lamp culling, detail steps, contact
 * frames, pose blending, probe choice, sort keys and level choice, mostly by calling one function
 * with hand-made input. The last tests build a whole race with the fixture and run the context and
 * list builders over the app state. Some state lives across calls: the fade tables remember a
 * light's earlier value and time, and the app's scratch lists are used again by the next build.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>

#include "kvq_world/world/car_model/lod.hpp"
#include "open_driftmoor/app/car_draw/body.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace cd = open_driftmoor::app::car_draw;

// A light rises over 350 ms and falls over 700 ms, so 699 ms into a fall it still has 1 - 699 /
// 700 = 1 / 700 left. In the row where time goes back by 1 ms, a ramp from 0 could not have
// reached 1, so the full value shows that the fade took the target directly.
TEST(CarDrawFade, RisesFallsAndJumps) {
  struct Case {
    const char* name;
    bool first_on;
    bool then_on;
    double gap_ms;
    float expected;
  };
  const Case cases[] = {
      {"on from 0 after 350 ms is full", false, true, 350.0, 1.0f},
      {"on from 0 after 175 ms is half", false, true, 175.0, 0.5f},
      {"off from 1 after 699 ms is still lit", true, false, 699.0, 1.0f / 700.0f},
      {"off from 1 after 700 ms is dark", true, false, 700.0, 0.0f},
      {"a gap of 1001 ms jumps to on", false, true, 1001.0, 1.0f},
      {"a gap of 1001 ms jumps to off", true, false, 1001.0, 0.0f},
      {"time going back jumps", false, true, -1.0, 1.0f},
  };
  for (const Case& c : cases) {
    cd::FadeTable table;
    // The first call for a key has no earlier value to ramp from and returns the target at once.
    // The new table for each case keeps this true although the key is 7 throughout.
    EXPECT_EQ(cd::fade(table, 7, c.first_on, 1000.0), c.first_on ? 1.0f : 0.0f) << c.name;
    EXPECT_NEAR(cd::fade(table, 7, c.then_on, 1000.0 + c.gap_ms), c.expected, 1e-6f) << c.name;
  }
}

// The hold counts from the last time the light was on, here 0 ms: at 250 ms it is still full, and
// at 251 ms the fall has begun. A light that was not on before has nothing to hold and stays at 0.
TEST(CarDrawFade, HoldKeepsALightOnFor250Ms) {
  cd::HoldFadeTables tables;
  EXPECT_EQ(cd::fade_with_hold(tables, 3, true, 0.0), 1.0f);
  EXPECT_EQ(cd::fade_with_hold(tables, 3, false, 250.0), 1.0f);
  EXPECT_LT(cd::fade_with_hold(tables, 3, false, 251.0), 1.0f);
  cd::HoldFadeTables never_on;
  EXPECT_EQ(cd::fade_with_hold(never_on, 3, false, 10.0), 0.0f);
}

// The camera looks along +z with its far plane at 500. The kept range reaches about 70 units past
// both ends: -69 and 569 stay, -71 and 571 go. The last two rows lie within that depth and fail
// for other reasons, zero intensity and a position far to the side.
TEST(CarDrawViewCone, LampsBehindAndBesideTheCamera) {
  const kvq_renderer::camera::Camera camera{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 0.1f, 500.0f};
  const cd::ViewCone cone = cd::view_cone_from(camera, 640, 480);
  ASSERT_TRUE(cone.valid);
  struct Case {
    cd::Vec3 position;
    float intensity;
    bool kept;
  };
  const Case cases[] = {
      {{0, 0, -69}, 1.0f, true},   {{0, 0, -71}, 1.0f, false}, {{0, 0, 569}, 1.0f, true},
      {{0, 0, 571}, 1.0f, false},  {{0, 0, 10}, 0.0f, false},  {{5000, 0, 10}, 1.0f, false},
  };
  for (const Case& c : cases) {
    std::vector<cd::LampEntry> lamps{{c.position, {}, c.intensity}};
    cd::retain_in_view_cone(lamps, cone);
    EXPECT_EQ(lamps.size(), c.kept ? 1u : 0u) << c.position[0] << " " << c.position[2];
  }
  // Without a cone only the intensity counts, and the order is kept.
  std::vector<cd::LampEntry> lamps{{{0, 0, -500}, {}, 1.0f}, {{1, 0, 0}, {}, 0.0f}, {{2, 0, 0}, {}, 0.5f}};
  cd::retain_in_view_cone(lamps, cd::ViewCone{});
  ASSERT_EQ(lamps.size(), 2u);
  // The lamp at x = 2 moves up to index 1 because the dark one between the two lit ones was
  // removed.
  EXPECT_EQ(lamps[1].position[0], 2.0f);
  // A camera looking along its up vector has no cone.
  EXPECT_FALSE(cd::view_cone_from({{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, 1.0f, 0.1f, 5.0f}, 640, 480).valid);
}

// Pins the step list for chosen mixes of detail, count and class. Either two or three steps come
// back, and their last number falls from step to step.
TEST(CarDrawDetail, LiveTwinStepTable) {
  struct Case {
    std::uint8_t detail, count, cls;
    std::vector<cd::DetailStep> steps;
  };
  const Case cases[] = {
      {0, 0, 1, {{0, 1, 128}, {0, 1, 80}, {0, 1, 32}}},
      {0, 6, 1, {{0, 7, 80}, {0, 5, 32}}},
      {0, 9, 2, {{0, 7, 80}, {0, 4, 32}}},  // counts past 6 read as 6
      {3, 2, 1, {{0, 1, 128}, {0, 2, 80}, {0, 1, 32}}},
      {4, 6, 2, {{0, 3, 128}, {0, 4, 80}, {0, 4, 32}}},
      {9, 3, 0, {{0, 1, 128}, {0, 2, 80}, {0, 2, 32}}},  // detail past 4 reads as 4
  };
  for (const Case& c : cases) {
    const cd::DetailSteps s = cd::live_twin_steps(c.detail, c.count, c.cls);
    // The steps sit in storage that can be longer than the result, so the comparison stops at
    // s.count.
    EXPECT_EQ(std::vector<cd::DetailStep>(s.steps.begin(), s.steps.begin() + s.count), c.steps)
        << int(c.detail) << " " << int(c.count) << " " << int(c.cls);
  }
}

// A missing projection refuses the body even for class 1, and class 4 is refused even with a
// projection. Class 3 with the same projection does get steps, which shows that the second refusal
// came from the class.
TEST(CarDrawDetail, NoProjectionOrClassFourDrawsNoBody) {
  kvq_game::world::car_model::CarModel model;
  cd::CarDetailState state;
  cd::CarDrawContext context;
  EXPECT_FALSE(cd::car_detail_steps_for(context, model, state, 1, {}, {1, 1, 2}, {}));
  context.has_projection = true;
  EXPECT_FALSE(cd::car_detail_steps_for(context, model, state, 4, {}, {1, 1, 2}, {}));
  const auto cockpit = cd::car_detail_steps_for(context, model, state, 3, {}, {1, 1, 2}, {});
  ASSERT_TRUE(cockpit);
  EXPECT_GE(cockpit->count, 2);
}

// The slot of the wheel being written decides whether it gets a value; mirroring changes only
// where the value is read. Wheels 0 and 1 trade, as do 2 and 3, so wheel 2 takes 4 from wheel 3
// although wheel 3's own slot is 0, and wheel 3 stays 0.
TEST(CarDrawDetail, MirroredWheelValuesSwapSides) {
  kvq_game::world::car_model::CarModel model;
  model.level_slots[0] = {1, 1, 1, 0};
  model.level_slots[1] = {0, 0, 0, 1};  // beyond the step count: not read
  const std::array<float, 4> values{1, 2, 3, 4};
  cd::CarDetailState plain;
  cd::copy_mirrored_wheel_values(model, plain, values, false);
  EXPECT_EQ(plain.wheel_values, (std::array<float, 4>{1, 2, 3, 0}));
  cd::CarDetailState mirrored;
  cd::copy_mirrored_wheel_values(model, mirrored, values, true);
  EXPECT_EQ(mirrored.wheel_values, (std::array<float, 4>{2, 1, 4, 0}));
  cd::CarDetailState two_groups;
  // With two steps the second row of slots is read as well, and it supplies wheel 3.
  two_groups.steps = 2;
  cd::copy_mirrored_wheel_values(model, two_groups, values, false);
  EXPECT_EQ(two_groups.wheel_values, (std::array<float, 4>{1, 2, 3, 4}));
}

TEST(CarDrawDetail, ContactFrameWheelLayout) {
  kvq_physics::vehicle::Vehicle body;
  // Odd wheels sit at positive x, and wheels 0 and 1 at positive z, so wheel 3 is at 0.8, -1.2.
  for (int w = 0; w < 4; ++w) body.wheel_offsets[w] = {w % 2 ? 0.8f : -0.8f, 0.3f, w < 2 ? 1.3f : -1.2f};
  const cd::ContactFrame own = cd::contact_frame_for({0, 1, 0}, {0, 0, 0, 1}, {1, 0.5f, 2}, &body);
  EXPECT_EQ(own.wheels[3], (std::array<float, 2>{0.8f, -1.2f}));
  EXPECT_EQ(own.wheel_height, 0.3f);
  // The centre at height 1 is lowered by the half height of 0.5 along the body's up axis.
  EXPECT_EQ(own.ground_centre, (cd::Vec3{0, 0.5f, 0}));
  body.wheel_offsets[0].y = 0.6f;  // too high: the fallback layout
  const cd::ContactFrame fallback = cd::contact_frame_for({0, 1, 0}, {0, 0, 0, 1}, {1, 0.5f, 2}, &body);
  EXPECT_NEAR(fallback.wheels[0][0], -0.88f, 1e-6f);
  EXPECT_NEAR(fallback.wheels[0][1], 1.24f, 1e-6f);
  EXPECT_EQ(fallback.wheel_height, 0.3f);
  // A quarter turn about y carries x onto -z.
  const float s = std::sqrt(0.5f);
  const cd::ContactFrame turned = cd::contact_frame_for({0, 0, 0}, {0, s, 0, s}, {1, 0.5f, 2}, nullptr);
  EXPECT_NEAR(turned.axes[0][2], -1.0f, 1e-6f);
}

// A move of 4 units is blended, so half way gives 2, while a move of 5 counts as a jump and takes
// the new position whole. Without a previous pose the new one is also used as it is.
TEST(CarDrawDetail, BodyPoseBlendsUnlessItJumped) {
  const kvq_physics::Mat3 identity = kvq_physics::kIdentity;
  const cd::BodyPose previous{{0, 0, 0}, {0, 0, 0, 1}};
  const cd::BodyPose half = cd::interpolated_body_pose(previous, {4, 0, 0}, identity, 0.5f);
  EXPECT_EQ(half.position, (cd::Vec3{2, 0, 0}));
  const cd::BodyPose jumped = cd::interpolated_body_pose(previous, {5, 0, 0}, identity, 0.5f);
  EXPECT_EQ(jumped.position, (cd::Vec3{5, 0, 0}));
  const cd::BodyPose fresh = cd::interpolated_body_pose(std::nullopt, {1, 2, 3}, identity, 0.5f);
  EXPECT_EQ(fresh.position, (cd::Vec3{1, 2, 3}));
  // Half of a half turn about y from the identity, by the shorter arc.
  const kvq_physics::Mat3 half_turn{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  const cd::BodyPose quarter = cd::interpolated_body_pose(previous, {0, 0, 0}, half_turn, 0.5f);
  // From the identity a half turn is equally far either way round, so the sign of y is left open.
  // Half of it is a quarter turn, with y and w both sin 45 in size.
  EXPECT_NEAR(std::fabs(quarter.rotation[1]), std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(quarter.rotation[3], std::sqrt(0.5f), 1e-5f);
}

// A probe's reach is its radius plus 2.5, so radius 40 covers 30 units but not 50. The one at 400
// is refused in spite of its radius of 1000. Of the two at 30, index 2 comes first; the nearer one
// at 10 is switched off.
TEST(CarDrawBody, ChromeProbeChoice) {
  const std::vector<cd::ChromeProbe> probes{
      {{0, 0, 50}, 40.0f, {}, {}},    // 50 away, reach 42.5: refused
      {{0, 0, 400}, 1000.0f, {}, {}},  // 400 away: never
      {{0, 0, 30}, 40.0f, {}, {}},
      {{30, 0, 0}, 40.0f, {}, {}},  // as near: the first wins
      {{0, 0, 10}, 40.0f, {}, {}},  // nearest, but inactive
  };
  const std::vector<std::uint8_t> active{1, 1, 1, 1, 0};
  EXPECT_EQ(cd::nearest_chrome_probe(probes, active, {0, 0, 0}), std::optional<std::size_t>(2));
  // The first two probes are both refused, so there is no choice to return. The active list may be
  // longer than the probe list.
  EXPECT_EQ(cd::nearest_chrome_probe(std::span(probes).first(2), active, {0, 0, 0}), std::nullopt);
}

// Ties round to the even number: 2.5 goes down to 2 and 3.5 up to 4. Converting 1e12 or NaN
// straight to a 32-bit unsigned integer is undefined in C++, so the key has to handle both
// beforehand.
TEST(CarDrawBody, SortKeyRoundsAndSaturates) {
  EXPECT_EQ(cd::sorted_draw_key(2.5f), 2u);
  EXPECT_EQ(cd::sorted_draw_key(3.5f), 4u);
  EXPECT_EQ(cd::sorted_draw_key(1e12f), 4294967295u);
  EXPECT_EQ(cd::sorted_draw_key(std::nanf("")), 0u);
}

TEST(CarDrawLod, TooSmallIsNotDrawnAndFillingTheScreenTakesTheBase) {
  kvq_game::world::car_model::CarModel model;
  model.level_counts = {3, 3, 3, 3, 3, 3, 3};
  kvq_game::world::car_model::lod::CarLevelView view;
  // Only z reaches the screen (as y), so the second measure is 2 ez x height / 2.
  view.view_projection = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  // With ez = 1 and height 2 the second measure is 2 x 1 x 2 / 2 = 2. At height 2000 it becomes
  // 2000, which fills the screen.
  view.width = 2;
  view.height = 2;
  view.ratio_a = 2;
  view.ratio_b = 3;
  namespace lod = kvq_game::world::car_model::lod;
  // W = 1.5 x 2 = 3 exactly: not drawn; a little more is.
  EXPECT_FALSE(lod::live_twin_lod(model, view, {0, 0, 0}, {0, 0, 0, 1}, {1, 0, 1}, 0, 0));
  // Raising ratio_b from 3 to 4 is enough to lift W above the limit of 3.
  view.ratio_b = 4;
  EXPECT_TRUE(lod::live_twin_lod(model, view, {0, 0, 0}, {0, 0, 0, 1}, {1, 0, 1}, 0, 0));
  // Filling the screen: detail 1 gives the base level 4 - 1 = 3.
  view.height = 2000;
  EXPECT_EQ(lod::live_twin_lod(model, view, {0, 0, 0}, {0, 0, 0, 1}, {1, 0, 1}, 1, 0),
            std::optional<std::uint8_t>(3));
}

// The detail lists are sized to the field, one entry for each opponent and each traffic car, even
// though no pool can be used.
TEST(CarDrawLists, PoolCursorsAndSortedDrawsOverTheField) {
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::RaceShape shape;
  shape.opponents = 3;
  shape.traffic = 2;
  open_driftmoor::testing::build_race(app, shape);
  cd::CarDrawView view;
  const auto& p = app.race.player_car->vehicle.position;
  view.camera = {{p.x, p.y + 2.0f, p.z - 6.0f}, {p.x, p.y, p.z}, {0, 1, 0}, 1.0f, 0.1f, 5000.0f};
  cd::PoolCursors cursors;
  // Non-zero starting values make a cursor that was reset to 0 show up.
  cursors.halo = 5;
  cursors.shadow[3] = 2;
  cursors.skidmark = 9;
  std::vector<cd::SortedDraw> sorted;
  cd::build_car_draw_lists(app, view, cursors, sorted);
  // No pool was usable (no front): the cursors come back as they went in.
  EXPECT_EQ(cursors.halo, 5u);
  EXPECT_EQ(cursors.shadow[3], 2u);
  EXPECT_EQ(cursors.skidmark, 9u);
  EXPECT_EQ(app.car_draw.race_details.size(), 3u);
  EXPECT_EQ(app.car_draw.traffic_details.size(), 2u);
  // The scratch lists go back with their capacity.
  app.car_draw.scratch.draws.reserve(64);
  // The second build has to empty the draw list yet keep its storage; replacing it with a new
  // vector would lose the 64 reserved places.
  cd::build_car_draw_lists(app, view, cursors, sorted);
  EXPECT_GE(app.car_draw.scratch.draws.capacity(), 64u);
  EXPECT_TRUE(app.car_draw.scratch.draws.empty());
}

// Race cars, like the player's car and traffic, are drawn at their body's
// centre (the interpolated reference point raised again by the body lift):
// their contact frame's ground centre is then the body's base, not a lift
// below it.
TEST(CarDrawLists, RaceCarsAreDrawnAtTheirCentreAboveTheirBase) {
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::RaceShape shape;
  shape.opponents = 2;
  open_driftmoor::testing::build_race(app, shape);
  app.enhancements.level.fill(1);  // contact shadows on
  for (auto& car : app.race.opponent_cars) {
    // The half height equals the body lift, so the base lies exactly one lift below the centre. A
    // car drawn at its lowered reference point would put its ground centre 1.3 below the centre
    // instead of 0.65.
    car.vehicle.half_extents = {0.9f, 0.65f, 2.2f};
    car.vehicle.body_lift = 0.65f;
  }
  cd::CarDrawView view;
  const auto& p = app.race.player_car->vehicle.position;
  view.camera = {{p.x, p.y + 2.0f, p.z - 6.0f}, {p.x, p.y, p.z}, {0, 1, 0}, 1.0f, 0.1f, 5000.0f};
  cd::PoolCursors cursors;
  std::vector<cd::SortedDraw> sorted;
  cd::build_car_draw_lists(app, view, cursors, sorted);
  const auto& shadows = app.car_draw.scratch.contact_shadows;
  for (const auto& car : app.race.opponent_cars) {
    const auto& v = car.vehicle;
    // Column 1 of the orientation is the body's up axis, so the base stays right for a tilted car.
    const kvq_physics::Vec3 base = v.position - kvq_physics::column(v.orientation, 1) * v.body_lift;
    // The search goes by position, so the test does not depend on the order of the shadow entries.
    const bool found = std::any_of(shadows.begin(), shadows.end(), [&](const cd::ContactShadowEntry& e) {
      const auto& g = e.frame.ground_centre;
      return std::abs(g[0] - base.x) < 1e-3f && std::abs(g[1] - base.y) < 1e-3f && std::abs(g[2] - base.z) < 1e-3f;
    });
    EXPECT_TRUE(found) << "car at " << v.position.x << ", " << v.position.y << ", " << v.position.z;
  }
}

// The view has no camera set, so the context reports no projection, yet it still counts as the
// main view. Marking it offscreen ends that and turns off contact shadows and headlight spots,
// although every enhancement level was just set to 1.
TEST(CarDrawLists, DetailClassesByCameraView) {
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::RaceShape shape;
  shape.opponents = 1;
  open_driftmoor::testing::build_race(app, shape);
  app.car_draw.player_detail.steps = 0;
  cd::CarDrawView view;
  view.camera_view = 0;
  const auto ctx = cd::make_car_draw_context(app, view);
  EXPECT_FALSE(ctx.has_projection);
  EXPECT_TRUE(ctx.main_view);
  view.offscreen = 1;
  app.enhancements.level.fill(1);
  const auto off = cd::make_car_draw_context(app, view);
  EXPECT_FALSE(off.main_view);
  EXPECT_FALSE(off.contact_shadow_on);
  EXPECT_FALSE(off.headlight_spots_on);
}

}  // namespace
