/*
 * Checks the steps that make a race ready to start, from carried damage, start poses and skill
 * test gates to body bounds, grid slots and scene markers, and ends with the step that finishes
 * the launch. Most tests call one free function on hand-built input and compare exact results.
 * Several also count log lines, so the lifetime of each log capture and the calls made within it
 * are part of the check. The last test runs the finishing step twice on one state, so that values
 * left by the first run must be replaced by the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/race_stages/track_grid.hpp"
#include "open_driftmoor/app/race_start/damage.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_start_placement_test {

namespace dmg = open_driftmoor::app::race_start::damage;
namespace pl = open_driftmoor::app::race_start::placement;
namespace tg = open_driftmoor::app::race_stages::track_grid;
using kvq_physics::Vec3;

// Carried value and state start out equal, so a part that the unfolding skips is recognised by a
// state still at its rest value. Each listed zone sets one entry of the mask.
kvq_physics::specs::InstalledPart part(std::uint16_t kind, float factor, float rest, std::initializer_list<int> zones) {
  kvq_physics::specs::InstalledPart p;
  p.kind = kind;
  p.scale = factor;
  p.carried = rest;
  p.state = rest;
  for (int z : zones) p.mask[static_cast<std::size_t>(z)] = true;
  return p;
}

TEST(CarriedDamage, ZonesUnfoldOntoTheParts) {
  kvq_physics::specs::CarSpecs specs;
  specs.parts = {part(3, 0.5f, 100.0f, {0, 1}), part(3, 0.5f, 100.0f, {0}), part(11, 0.5f, 100.0f, {0}),
                 part(2, 0.5f, 100.0f, {})};
  dmg::DamageValues d{};
  d[0] = 10.0f;
  d[1] = 30.0f;
  kvq_testkit::LogCapture log;
  // The mean of a part's masked zones, times its scale, is taken off 100. The first part loses 20
  // x 0.5 = 10, and the second, with zone 0 only, loses 10 x 0.5 = 5.
  dmg::unfold_damage_onto_parts(specs, d);
  EXPECT_EQ(specs.parts[0].state, 90.0f);  // (10 + 30) / 2 x 0.5
  EXPECT_EQ(specs.parts[1].state, 95.0f);
  EXPECT_EQ(specs.parts[2].state, 100.0f);  // kind outside 1..10
  EXPECT_EQ(specs.parts[3].state, 100.0f);  // no zone
  EXPECT_EQ(log.count("0x493CF0(car, 1): the carried zones unfolded from the parts"), 1u);
  // A capture of its own, so the line logged above is not counted. With all zones at zero the
  // unfolding logs nothing.
  kvq_testkit::LogCapture quiet;
  dmg::unfold_damage_onto_parts(specs, dmg::DamageValues{});
  EXPECT_EQ(quiet.count("0x493CF0"), 0u);
}

TEST(CarriedDamage, SourcesRecordingAndNonFiniteValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const dmg::DamageValues career{1.0f, nan, std::numeric_limits<float>::infinity(), 4.0f};
  dmg::DamageValues header{};
  kvq_physics::vehicle::Vehicle body;
  {
    kvq_testkit::LogCapture log;
    // The fields are the playback flag, the recorded header and the career damage. NaN and
    // infinity become 0 before the header is written, so the recording never holds a non-finite
    // value from the car; 1 and 4 pass unchanged.
    dmg::carry_body_damage(body, {false, &header, &career});
    EXPECT_EQ(body.damage, (dmg::DamageValues{1.0f, 0.0f, 0.0f, 4.0f}));
    EXPECT_EQ(header, body.damage);  // recorded for a playback
    EXPECT_EQ(log.count("body damage carried into the race"), 1u);
  }
  // A playback restores the recording's damage, whatever the car carries now.
  kvq_physics::vehicle::Vehicle replayed;
  const dmg::DamageValues repaired{};
  {
    kvq_testkit::LogCapture log;
    // The car's own damage is all zero here and the header's is not, so the result shows which of
    // the two was used.
    dmg::carry_body_damage(replayed, {true, &header, &repaired});
    EXPECT_EQ(replayed.damage, body.damage);
    EXPECT_EQ(log.count("body damage carried"), 0u);
  }
  // A quick race: zero damage recorded, nothing logged; zeros are logged when carried.
  dmg::DamageValues fresh{9.0f};
  kvq_physics::vehicle::Vehicle quick;
  kvq_testkit::LogCapture log;
  // The header starts with a 9 in its first zone, so this also shows that a race without carried
  // damage overwrites it instead of leaving it alone.
  dmg::carry_body_damage(quick, {false, &fresh, nullptr});
  EXPECT_EQ(fresh, dmg::DamageValues{});
  EXPECT_EQ(log.count("body damage carried"), 0u);
  // A null header is accepted: the damage is carried and nothing is recorded. The capture still
  // covers the previous call, so a count of 1 belongs to this one alone.
  dmg::carry_body_damage(quick, {false, nullptr, &repaired});
  EXPECT_EQ(log.count("body damage carried"), 1u);
}

TEST(StartDamageTotals, PlayerAndFirstSevenOpponents) {
  open_driftmoor::app::state::AppState app;
  app.race.opponent_cars.resize(9);
  // The sum is cut to a whole number after each zone, not once at the end. For opponent 6 that is
  // 1.7 to 1, then 1 + 7.7 = 8.7 to 8, where adding first would give 9.4 and so 9. Opponent i goes
  // to place i + 1, because place 0 is the player's.
  for (std::size_t i = 0; i < 9; ++i) app.race.opponent_cars[i].vehicle.damage = {1.7f, 1.7f + static_cast<float>(i)};
  dmg::set_start_damage_totals(app.race);
  EXPECT_EQ(app.race.end.damage_limits[0], 0);  // no player body
  EXPECT_EQ(app.race.end.damage_limits[1], 2);  // 1, then 1 + 1.7 truncated
  EXPECT_EQ(app.race.end.damage_limits[7], 8);
}

TEST(StartPose, QuaternionBranchesAndTheStraightUpGate) {
  // The scalar part comes last, so no rotation is (0, 0, 0, 1).
  const auto q = pl::quaternion_from_frame(kvq_physics::kIdentity);
  EXPECT_EQ(q, (pl::Quat{0.0f, 0.0f, 0.0f, 1.0f}));
  // Facing straight up: side and up vanish; the first branch gives (0.5, 0, 0, -0.5).
  const auto up_frame = pl::frame_from_direction({0.0f, 3.0f, 0.0f});
  EXPECT_EQ(up_frame[0][0], 0.0f);
  EXPECT_EQ(up_frame[1][2], 1.0f);
  // The raw result has length sqrt(0.5), about 0.7071, so scaling to unit length turns each 0.5
  // into 0.7071, again sqrt(0.5).
  const auto qu = pl::quaternion_from_frame(up_frame);
  EXPECT_FLOAT_EQ(qu[0], std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(qu[3], -std::sqrt(0.5f));
  EXPECT_EQ(qu[1], 0.0f);
  // Half a turn about up: m8 = -1 and m4 - m0 = 2 takes the second branch.
  const kvq_physics::Mat3 turned{{{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}};
  const auto qt = pl::quaternion_from_frame(turned);
  // Only the size is checked, since a quaternion and its negative are the same rotation.
  EXPECT_FLOAT_EQ(std::abs(qt[1]), 1.0f);
  // A quarter turn about up: the gate facing +x.
  const auto qx = pl::quaternion_from_frame(pl::frame_from_direction({1.0f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(qx[1] * qx[1] + qx[3] * qx[3], 1.0f);
  // Dividing by an infinite length would give NaN, so a vector that cannot be scaled comes back as
  // zero.
  EXPECT_EQ(pl::unit_or_zero({std::numeric_limits<float>::infinity(), 0.0f, 0.0f}), Vec3{});
}

TEST(SkillTestStart, GateShownArrowsHiddenRunStateReset) {
  pl::SkillTest test;
  // The first kind-2 checkpoint, the one with object 6, is the gate to show; the kind-1 entry
  // before it and the later object 7 are passed over. Of the arrows 6 and 8, only 8 is then
  // hidden.
  test.checkpoints = {{1, {1, 0, 0}, {0, 0, 1}, 5}, {2, {2, 0, 0}, {1, 0, 0}, 6}, {2, {3, 0, 0}, {1, 0, 0}, 7}};
  test.arrows = {6, 8};
  // State, counter and object are set to leftovers of an earlier run, so that the reset to 0, 1
  // and empty can be seen.
  test.state = 1;
  test.gate_counter = 9;
  test.object = 4;
  std::unordered_set<std::uint64_t> hidden;
  const auto gate = pl::start_skill_test(test, hidden);
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->object, 6u);
  EXPECT_EQ(hidden, (std::unordered_set<std::uint64_t>{8}));
  EXPECT_EQ(test.gate_counter, 1u);
  EXPECT_EQ(test.state, 0);
  EXPECT_FALSE(test.object);
  // Without a kind-2 checkpoint every arrow stays hidden.
  test.checkpoints.resize(1);
  // Emptied so that both entries counted below must come from this call.
  hidden.clear();
  EXPECT_FALSE(pl::start_skill_test(test, hidden));
  EXPECT_EQ(hidden.size(), 2u);
}

TEST(BodyBounds, TinyCarScaledAndLifted) {
  const pl::BodyBounds b{{-1.0f, 0.0f, -2.2f}, {1.0f, 1.2f, 2.2f}, {{1.0f, 1.0f, 1.0f}}};
  struct Case {
    bool tiny;
    Vec3 half;
  } cases[] = {{true, {0.4f, 0.24f, 0.88f}}, {false, {1.0f, 0.6f, 2.2f}}};
  for (const auto& c : cases) {
    kvq_physics::vehicle::Vehicle v;
    v.position = {0.0f, 10.0f, 0.0f};
    v.body_lift = 0.1f;
    // Half extents are half the box, times 0.4 for a tiny car: 1.2 / 2 = 0.6, or 0.24. The
    // position rises by that half height less the lift, to 10.5 or 10.14, and body points become
    // relative to the centre: 1 - 0.6 = 0.4, or 0.4 - 0.24 = 0.16. The base is 9.9 in both cases,
    // so scaling does not move the car off its ground height.
    pl::fit_body_bounds(v, b, c.tiny);
    EXPECT_FLOAT_EQ(v.half_extents.x, c.half.x);
    EXPECT_FLOAT_EQ(v.half_extents.y, c.half.y);
    EXPECT_FLOAT_EQ(v.half_extents.z, c.half.z);
    EXPECT_FLOAT_EQ(v.position.y, 10.0f + c.half.y - 0.1f);
    EXPECT_FLOAT_EQ(v.body_points[0].y, (c.tiny ? 0.4f : 1.0f) - c.half.y);
    EXPECT_FLOAT_EQ(pl::body_base(v).y, 10.0f - 0.1f);
  }
  EXPECT_EQ(pl::start_light_switches(true), 3);
  EXPECT_EQ(pl::start_light_switches(false), 0);
}

TEST(PlayerGridSlot, SettingFeTxtAndTheBackSlot) {
  struct Case {
    // Slots count from 0 but the text counts from 1, so "+2" is slot 1. Whatever gives no usable
    // place falls to the last slot, the grid size less 1: 3 in a grid of 4, 1 in a grid of 2.
    tg::SlotInputs in;
    std::uint32_t slot;
  } cases[] = {
      {{0u, false, std::nullopt, 4}, 0},        // pole
      {{std::nullopt, false, std::nullopt, 4}, 3},
      {{std::nullopt, true, "+2", 4}, 1},
      {{std::nullopt, true, "0", 4}, 3},         // no position: the back slot, not 0 - 1
      {{std::nullopt, true, "x", 4}, 3},
      {{std::nullopt, true, std::nullopt, 4}, 3},
      {{9u, false, std::nullopt, 4}, 3},         // outside the grid
      {{std::nullopt, true, "4294967295", 2}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(tg::player_grid_slot(c.in), c.slot) << c.in.startingpos.value_or("-");
}

TEST(StartScene, BackwardFallsBackAndTriggersNeedAParameter) {
  kvq_assets::track::TrackAssets track;
  // Four elements of which two are markers: the bare trigger has no row to read, and the camera is
  // no trigger although its row starts with 1.
  kvq_formats::scn::ScnElement grid, finish, bare, camera;
  grid.kind = kvq_formats::scn::Trigger{};
  grid.rows = {{2.0f}};
  grid.position = {1, 2, 3};
  finish.kind = kvq_formats::scn::Trigger{};
  // 1.7 counts as kind 1 by dropping the fraction; rounding would make it 2, the same as the grid
  // marker.
  finish.rows = {{1.7f, 5.0f}};
  finish.position = {4, 5, 6};
  bare.kind = kvq_formats::scn::Trigger{};
  camera.kind = kvq_formats::scn::Camera{};
  camera.rows = {{1.0f}};
  track.start_scene_forward = kvq_assets::track::ScnFile{grid, bare, camera, finish};
  EXPECT_EQ(tg::start_scene(track, true), &*track.start_scene_forward);
  const auto markers = tg::start_markers(tg::start_scene(track, true));
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(tg::first_finish_trigger(markers), (Vec3{4, 5, 6}));
  // A backward scene that exists is used even when empty; only its absence leads to the forward
  // one.
  track.start_scene_backward = kvq_assets::track::ScnFile{};
  EXPECT_EQ(tg::start_scene(track, true), &*track.start_scene_backward);
  EXPECT_EQ(tg::start_scene(kvq_assets::track::TrackAssets{}, false), nullptr);
}

}  // namespace race_start_placement_test

#include "kvq_formats/ini.hpp"
#include "open_driftmoor/app/race_start/end.hpp"

namespace race_start_end_test {

using open_driftmoor::app::state::AppState;

TEST(EndOfLaunch, DamageSwitchOnEveryBodyMirroredDriverCameraTinyModel) {
  AppState app;
  app.race.player_car.emplace();
  app.race.opponent_cars.resize(2);
  app.race.police.emplace();
  app.race.police->cops.resize(1);
  app.race.smackables.bodies.resize(1);
  app.race.player_model.emplace();
  // This setting is what gives the model scale of 0.4 checked below.
  app.race.settings.cheat_bits = 2;
  app.race.settings.race.damage = false;
  app.race.settings.race.mirror = true;
  app.prepared.car.emplace();
  app.prepared.car->files.tpg = kvq_formats::ini::parse_ini("[header]\ndrivercampos=1,2,3\ndrivercamrot=4,5,6\n");
  open_driftmoor::app::race_start::end::finish_launch(app);
  EXPECT_FALSE(app.race.player_car->vehicle.damage_enabled);
  for (const auto& c : app.race.opponent_cars) EXPECT_FALSE(c.vehicle.damage_enabled);
  EXPECT_FALSE(app.race.police->cops[0].vehicle.damage_enabled);
  EXPECT_FALSE(app.race.smackables.bodies[0].body.damage_enabled);
  ASSERT_TRUE(app.race.driver_camera);
  // Mirroring flips the sign of the first number of both the position and the rotation and leaves
  // the other two as they were.
  EXPECT_EQ((*app.race.driver_camera)[0], (std::array<float, 3>{-1.0f, 2.0f, 3.0f}));
  EXPECT_EQ((*app.race.driver_camera)[1], (std::array<float, 3>{-4.0f, 5.0f, 6.0f}));
  EXPECT_EQ(app.race.view1_flags, 1u);  // the view key may land on the driver's eye
  EXPECT_EQ(app.race.player_model->model_scale, 0.4f);
  // A car without drivercampos has no driver camera.
  app.prepared.car->files.tpg = kvq_formats::ini::parse_ini("[header]\n");
  // Run on the same state, so the camera and the view flag set by the first run have to be
  // cleared, not just left unset.
  open_driftmoor::app::race_start::end::finish_launch(app);
  EXPECT_FALSE(app.race.driver_camera);
  EXPECT_EQ(app.race.view1_flags, 0u);
}

}  // namespace race_start_end_test
