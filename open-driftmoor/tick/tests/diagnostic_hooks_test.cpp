/*
 * Checks the diagnostic hooks in two halves: the parsers, which turn text into teleport items or a
 * ram, and the apply functions, which change a race in place. The apply tests build a race with
 * the shared fixture, call a hook and compare the player's car, its progress or the smackable
 * bodies with values worked out from the track slices or given by hand. A teleport item or ram
 * acts only while its own tick equals race_tick, so those tests set race_tick before the call.
 */
#include "open_driftmoor/app/simulate/diagnostic_hooks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_race/race/slices.hpp"
#include "kvq_physics/maths.hpp"
#include "race_fixture.hpp"

namespace diagnostic_hooks_test {

using namespace open_driftmoor::app::simulate::diagnostic_hooks;
using open_driftmoor::app::state::AppState;
using kvq_physics::Vec3;
namespace ts = open_driftmoor::testing;

// The angle of the axis with second index 2, measured from +z towards +x: an x part of 0 and a z
// part of 1 give 0, and 1 and 0 give a quarter turn. The ram test relies on this when it rebuilds
// a direction as sin(h), 0, cos(h).
float heading_of(const kvq_physics::Mat3& m) { return kvq_physics::maths::atan2(m[0][2], m[2][2]); }

TEST(DiagnosticHooks, TeleportItemsParse) {
  EXPECT_EQ(parse_teleport_items("640:20,1280:-5"), (std::vector<TeleportItem>{{640, 20}, {1280, -5}}));
  // A bad item is dropped alone and the good ones keep their order. A leading plus is accepted on
  // both numbers, but a negative tick, an empty number, "+-1" or a third field loses the item.
  // 2147483648 is one above the 32-bit maximum and is dropped, while -2147483648 just fits.
  EXPECT_EQ(parse_teleport_items("+7:+3,x:1,5:-,-1:2,9:2147483648,3:-2147483648,4:+-1,6:,:2,8:1:2,2:1"),
            (std::vector<TeleportItem>{{7, 3}, {3, std::numeric_limits<std::int32_t>::min()}, {2, 1}}));
  EXPECT_TRUE(parse_teleport_items("").empty());
}

TEST(DiagnosticHooks, SmackRamParses) {
  EXPECT_EQ(parse_smack_ram("2@100@45.5"), (SmackRam{2, 100, 45.5f}));
  EXPECT_EQ(parse_smack_ram("0@+5@-90"), (SmackRam{0, 5, -90.0f}));
  // Unlike the teleport list, one bad field rejects the whole text: too few or too many fields, a
  // letter, a negative tick or an empty angle.
  for (const char* bad : {"", "1@2", "1@2@3@4", "a@2@3", "1@-2@3", "1@2@", "1@2@x"})
    EXPECT_FALSE(parse_smack_ram(bad)) << bad;
}

struct TeleportFixture : ::testing::Test {
  AppState app;
  void SetUp() override {
    ts::build_race(app);
    // Matches the tick of the "640:" items below, so those act and items such as "639:7" or
    // "1280:-5" do not.
    app.race.race_tick = 640;
  }
  kvq_physics::vehicle::Vehicle& car() { return app.race.player_car->vehicle; }
  const kvq_game::race::TrackSlice& slice(std::uint64_t i) { return app.race.track->slices[i]; }
};

TEST_F(TeleportFixture, MovesTheCarKeepingItsOffsetAndHeight) {
  const std::uint64_t s = app.race.player_car->progress->slice;
  const Vec3 d = car().position - slice(s).position;
  // Only the part of the offset along the slice's right vector is expected to carry over. How far
  // the car stood along the road from its slice is not kept.
  const float c = kvq_physics::dot(d, slice(s).right);
  const auto frame = car().orientation;
  apply_teleport(app.race, parse_teleport_items("639:7,640:20,1280:-5"), false);
  const auto t = kvq_game::race::slice_ahead(*app.race.track, s, 20);
  // If the target were the start slice, the position checks below could pass without a real move.
  ASSERT_NE(t, s);
  const Vec3 want = slice(t).position + slice(t).right * c;
  EXPECT_FLOAT_EQ(car().position.x, want.x);
  EXPECT_FLOAT_EQ(car().position.z, want.z);
  EXPECT_FLOAT_EQ(car().position.y, want.y + d.y);
  EXPECT_EQ(car().orientation, frame);  // no turn without the switch
  // Another tick: no item of it.
  const Vec3 after = car().position;
  app.race.race_tick = 641;
  apply_teleport(app.race, parse_teleport_items("640:20,1280:-5"), false);
  EXPECT_EQ(car().position.x, after.x);
}

TEST_F(TeleportFixture, TwoItemsOfOneTickBothAct) {
  AppState other;
  // A second, equal race takes the two items in separate calls. Equal positions then show that one
  // call applies both items, the second from where the first left the car.
  ts::build_race(other);
  other.race.race_tick = 640;
  apply_teleport(app.race, parse_teleport_items("640:20,640:3"), false);
  apply_teleport(other.race, parse_teleport_items("640:20"), false);
  apply_teleport(other.race, parse_teleport_items("640:3"), false);
  EXPECT_EQ(car().position.x, other.race.player_car->vehicle.position.x);
  EXPECT_EQ(car().position.z, other.race.player_car->vehicle.position.z);
  const std::uint64_t s = app.race.player_car->progress->slice;
  EXPECT_NE(car().position.x, slice(s).position.x);
}

TEST_F(TeleportFixture, TheTurnFollowsTheRoad) {
  const std::uint64_t s = app.race.player_car->progress->slice;
  car().velocity = {0.0f, 0.5f, 20.0f};
  const float h0 = heading_of(car().orientation);
  const float speed0 = std::sqrt(kvq_physics::dot(car().velocity, car().velocity));
  // Far enough for the road to have turned.
  std::int32_t n = 1;
  const auto road_heading = [&](std::uint64_t i) {
    return kvq_physics::maths::atan2(slice(i).forward.x, slice(i).forward.z);
  };
  // Finds the smallest step at which the road's heading differs by at least 0.2 rad, giving up at
  // 200. On a straight stretch the turn would be close to zero and the heading check would prove
  // little.
  while (n < 200 && std::fabs(road_heading(kvq_game::race::slice_ahead(*app.race.track, s, n)) - road_heading(s)) < 0.2f)
    ++n;
  ASSERT_LT(n, 200) << "the fixture's road never turns";
  const auto t = kvq_game::race::slice_ahead(*app.race.track, s, n);
  apply_teleport(app.race, {{640, n}}, true);
  const float a = road_heading(t) - road_heading(s);
  // The remainder folds the difference into -pi to pi, so two headings that differ by a full turn
  // compare as equal.
  EXPECT_NEAR(std::remainder(heading_of(car().orientation) - h0 - a, 6.2831853f), 0.0f, 1e-4f);
  // The velocity turns with the car, so its length stays the same and its vertical part is
  // untouched.
  EXPECT_NEAR(std::sqrt(kvq_physics::dot(car().velocity, car().velocity)), speed0, 1e-3f);
  EXPECT_FLOAT_EQ(car().velocity.y, 0.5f);
}

TEST(DiagnosticHooks, SpeedhackRaisesButNeverSlows) {
  struct Case {
    Vec3 v;
    Vec3 want;
  };
  // The target of 50 is compared with the level speed. (30, 40) is already 50 and stays, 60 is not
  // cut down, and a purely vertical velocity has no level direction to scale. (-3, 4) has length
  // 5, so it is multiplied by 10 to (-30, 40).
  for (const Case c : {Case{{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 50.0f}}, Case{{30.0f, 0.0f, 40.0f}, {30.0f, 0.0f, 40.0f}},
                       Case{{0.0f, 0.0f, 60.0f}, {0.0f, 0.0f, 60.0f}}, Case{{0.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}},
                       Case{{-3.0f, 0.0f, 4.0f}, {-30.0f, 0.0f, 40.0f}}}) {
    AppState app;
    ts::RaceShape shape;
    shape.opponents = 0;
    ts::build_race(app, shape);
    app.race.player_car->vehicle.velocity = c.v;
    apply_speedhack(app.race, 50.0f);
    const Vec3 v = app.race.player_car->vehicle.velocity;
    EXPECT_NEAR(v.x, c.want.x, 1e-4f);
    EXPECT_NEAR(v.y, c.want.y, 1e-4f);
    EXPECT_NEAR(v.z, c.want.z, 1e-4f);
  }
}

TEST(DiagnosticHooks, RacePlaceFlagsTheFinishOnce) {
  AppState app;
  ts::build_race(app);
  auto& p = *app.race.player_car->progress;
  app.race.race_tick = 300;
  apply_race_place(app.race);
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.slice_changed_tick, 300u);
  app.race.race_tick = 400;
  // The race is already flagged as finished, so the later call must leave the recorded tick at
  // 300.
  apply_race_place(app.race);
  EXPECT_EQ(p.slice_changed_tick, 300u);
}

TEST(DiagnosticHooks, SmackRamPlacesThePropAheadAndDrivesTheCar) {
  AppState app;
  ts::RaceShape shape;
  shape.smackables = 3;
  ts::build_race(app, shape);
  app.race.race_tick = 100;
  auto& car = app.race.player_car->vehicle;
  car.velocity = {0.0f, -0.25f, 0.0f};
  // A copy, not a reference, so it still holds the old positions after the rams.
  const auto before = app.race.smackables.bodies;
  // Three smackables have indices 0 to 2, so 3 must leave both the props and the car alone.
  apply_smack_ram(app.race, {3, 100, 0.0f});  // index equal to the count
  EXPECT_EQ(app.race.smackables.bodies[0].body.position.x, before[0].body.position.x);
  EXPECT_EQ(car.velocity.z, 0.0f);
  apply_smack_ram(app.race, {1, 99, 0.0f});  // another tick
  EXPECT_EQ(app.race.smackables.bodies[1].body.position.x, before[1].body.position.x);

  // The ram puts the prop 6 units ahead along the car's heading, turned 90 degrees (1.5707963 rad)
  // from it, and drives the car at 12 in that direction. The car's vertical speed stays at -0.25.
  apply_smack_ram(app.race, {1, 100, 90.0f});
  const float h = heading_of(car.orientation);
  const Vec3 dir{kvq_physics::maths::sin(h), 0.0f, kvq_physics::maths::cos(h)};
  const auto& prop = app.race.smackables.bodies[1].body;
  EXPECT_NEAR(prop.position.x, car.position.x + 6.0f * dir.x, 1e-3f);
  EXPECT_NEAR(prop.position.z, car.position.z + 6.0f * dir.z, 1e-3f);
  EXPECT_NEAR(std::remainder(heading_of(prop.orientation) - h - 1.5707963f, 6.2831853f), 0.0f, 1e-4f);
  EXPECT_NEAR(car.velocity.x, 12.0f * dir.x, 1e-4f);
  EXPECT_NEAR(car.velocity.z, 12.0f * dir.z, 1e-4f);
  EXPECT_EQ(car.velocity.y, -0.25f);
}

}  // namespace diagnostic_hooks_test
