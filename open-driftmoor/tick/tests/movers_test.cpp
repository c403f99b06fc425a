/*
 * Drives the mover phase of a race tick and checks what it leaves in the race state. A test builds
 * a race, plants speeds, poses or remote states, runs the phase and compares. In one call the
 * phase records the cop and traffic poses, moves those cars, steps the race cars and lays received
 * remote states over them. The pose and wheel-angle lists live in the race, so a second call
 * starts from what the first one left. Expected distances rest on 64 ticks a second: 6.4 units per
 * second is 0.1 a tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvq_race/race/pose.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/movers.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace movers_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace sv = open_driftmoor::app::services;
namespace pose = kvq_game::race::pose;
using kvq_physics::Vec3;
using open_driftmoor::app::state::AppState;

// The float nearest to a full turn. Wheel angles are held in the half-open range from 0 up to this
// value, so the upper bound is checked with less-than.
constexpr float kTwoPi = 6.2831855f;

// Fills the caller's app and hands the same object back, so a test can take `.race` from the call
// in one expression. The returned reference lives only as long as that app.
AppState& race_with(AppState& app, std::size_t opponents, std::size_t cops, std::size_t traffic,
                    std::size_t smackables = 0) {
  ts::RaceShape shape;
  shape.opponents = opponents;
  shape.cops = cops;
  shape.traffic = traffic;
  shape.smackables = smackables;
  ts::build_race(app, shape);
  return app;
}

// Runs the phase with its default movers; the wheel-slot test calls the longer overload instead,
// to replace the traffic mover.
void move(AppState& app, sim::TickContext& ctx) { sim::police_traffic_movement(app, ctx); }

TEST(TrafficWheelAngle, GrowsAndWraps) {
  // 20.48 units per second turn a 0.32 wheel one radian a tick.
  EXPECT_FLOAT_EQ(sim::advance_wheel_angle(0.5f, 20.48f), 1.5f);
  // One radian on from 6.0 is 7.0, past a full turn, so one turn comes off and about 0.717 is
  // left. Backwards, 0.25 - 1 is -0.75 and one turn is added. The wrap costs float precision,
  // hence the tolerance.
  EXPECT_NEAR(sim::advance_wheel_angle(6.0f, 20.48f), 7.0f - kTwoPi, 1e-5f);
  EXPECT_NEAR(sim::advance_wheel_angle(0.25f, -20.48f), kTwoPi - 0.75f, 1e-5f);
  EXPECT_EQ(sim::advance_wheel_angle(0.0f, 0.0f), 0.0f);
  // A tiny step back from 0 lands on 0, not on 2 pi.
  const float tiny = sim::advance_wheel_angle(0.0f, -1e-9f);
  // In float, -1e-9 plus a full turn rounds to the full turn itself, which lies outside the
  // half-open range.
  EXPECT_GE(tiny, 0.0f);
  EXPECT_LT(tiny, kTwoPi);
  // A whole race at speed stays inside one turn.
  float a = 0.0f;
  // 38400 ticks are ten minutes. At 55 units per second the wheel turns about 2.69 radians a tick,
  // so the wrap is hit over and over and a drift out of range would show.
  for (int i = 0; i < 64 * 600; ++i) a = sim::advance_wheel_angle(a, 55.0f);
  EXPECT_GE(a, 0.0f);
  EXPECT_LT(a, kTwoPi);
}

TEST(TrafficWheelAngle, SlotPerCarAndInactiveReset) {
  AppState app;
  auto& race = race_with(app, 1, 0, 4).race;
  auto& cars = race.traffic->cars;
  for (auto& c : cars) c.active = 1;
  cars[1].active = 0;
  cars[0].speed = 20.48f;
  // Two angles for four cars: the phase has to grow the list itself, keeping the angle already in
  // slot 0.
  race.traffic_wheel_angles = {0.5f, 2.0f};
  sim::TickContext ctx;
  sim::MoverCalls still;
  // A traffic mover that does nothing keeps the planted speed and active flags as they are, so the
  // angles checked below depend on those inputs alone.
  still.traffic_move = [](kvq_game::traffic::TrafficState&, const kvq_game::race::RaceTrack&, float,
                          const kvq_physics::collision::CollisionGrid*, bool, std::uint8_t) {};
  sim::police_traffic_movement(app, ctx, still);
  ASSERT_EQ(race.traffic_wheel_angles.size(), 4u);
  EXPECT_FLOAT_EQ(race.traffic_wheel_angles[0], 1.5f);
  EXPECT_EQ(race.traffic_wheel_angles[1], 0.0f);  // left the active set: reset, slot kept
  EXPECT_EQ(race.traffic_wheel_angles[2], 0.0f);  // new slots start at 0
  // Two slots too many this time: the list must also shrink back to one per car.
  race.traffic_wheel_angles.resize(6, 1.0f);
  sim::police_traffic_movement(app, ctx, still);
  EXPECT_EQ(race.traffic_wheel_angles.size(), 4u);
}

TEST(MoverSnapshots, TakenBeforeTheMoveOrLeftWithoutMovers) {
  AppState app;
  auto& race = race_with(app, 1, 2, 2).race;
  auto& cop = race.police->cops[0];
  cop.active = 1;
  cop.position = race.track->slices[20].position + Vec3{0.0f, 0.5f, 0.0f};
  cop.velocity = {0.0f, 0.0f, 6.4f};
  auto& car = race.traffic->cars[1];
  car.active = 1;
  car.position = race.track->slices[30].position + Vec3{0.0f, 0.5f, 0.0f};
  car.velocity = {3.2f, 0.0f, 0.0f};
  // The expected poses are worked out before the move, because the phase changes the positions
  // they are built from.
  const auto cop_before = pose::mover_pose(cop.position, cop.orientation, cop.vehicle.body_lift);
  const auto car_before = pose::mover_pose(car.position, car.orientation, race.traffic->bodies[1].body_lift);
  const Vec3 cop_at = cop.position;
  const Vec3 car_at = car.position;
  sim::TickContext ctx;
  move(app, ctx);
  ASSERT_EQ(race.cop_poses.size(), 2u);
  ASSERT_EQ(race.traffic_poses.size(), 2u);
  EXPECT_EQ(race.cop_poses[0], cop_before);
  EXPECT_EQ(race.traffic_poses[1], car_before);
  EXPECT_FLOAT_EQ(cop.position.z, cop_at.z + 0.1f);  // moved after the snapshot
  // 3.2 units per second over a 64th of a second.
  EXPECT_FLOAT_EQ(car.position.x, car_at.x + 0.05f);
  // The next tick's snapshot is this tick's moved pose; the list is refilled in place.
  const auto* storage = race.cop_poses.data();
  // Taken between the two calls: it is both the result of the first move and the pose the second
  // call must record before moving again.
  const auto moved = pose::mover_pose(cop.position, cop.orientation, cop.vehicle.body_lift);
  move(app, ctx);
  EXPECT_EQ(race.cop_poses[0], moved);
  // The same address means the vector kept its buffer, so a tick with an unchanged cop count does
  // not reallocate.
  EXPECT_EQ(race.cop_poses.data(), storage);

  // Without police or traffic the lists stay as they were.
  race.police.reset();
  race.traffic.reset();
  // Copies, since the call below works on the lists themselves; comparing them with references
  // would prove nothing.
  const auto cops_kept = race.cop_poses;
  const auto traffic_kept = race.traffic_poses;
  move(app, ctx);
  EXPECT_EQ(race.cop_poses, cops_kept);
  EXPECT_EQ(race.traffic_poses, traffic_kept);
}

TEST(MoverBookkeeping, EveryRaceCarAdvancesOnce) {
  AppState app;
  auto& race = race_with(app, 3, 0, 0).race;
  race.player_car->vehicle.velocity = {0.0f, 0.0f, 6.4f};
  race.opponent_cars[2].vehicle.velocity = {6.4f, 0.0f, 0.0f};
  const Vec3 p = race.player_car->vehicle.position;
  const Vec3 o = race.opponent_cars[2].vehicle.position;
  const auto tick = race.player_car->vehicle.game_tick;
  sim::TickContext ctx;
  move(app, ctx);
  EXPECT_FLOAT_EQ(race.player_car->vehicle.position.z, p.z + 0.1f);
  EXPECT_FLOAT_EQ(race.opponent_cars[2].vehicle.position.x, o.x + 0.1f);
  EXPECT_EQ(race.player_car->vehicle.game_tick, tick + 1);
  // The opponents are held against the player's starting tick, which relies on the fixture giving
  // all race cars the same one. A car stepped twice would read tick + 2.
  for (const auto& c : race.opponent_cars) EXPECT_EQ(c.vehicle.game_tick, tick + 1);
}

TEST(RemoteCars, LagClassesRefusedStatesAndKeys) {
  AppState app;
  auto& race = race_with(app, 4, 0, 0).race;
  auto* net = ts::install<ts::FakeNetSession>(app.services.net_session);
  // The list is indexed by racer and holds seats: racer 0 is seat 1, racer 1 seat 2, racer 3 seat
  // 3, and racer 2 has none. The lag classes below are keyed by seat, so racer 1 is the one with
  // no_seat.
  net->remote_seats = {1, 2, std::nullopt, 3};
  net->lag_classes = {{1, sv::SeatLag::very_late}, {2, sv::SeatLag::no_seat}, {3, sv::SeatLag::fine}};
  auto state_at = [&](std::size_t i, Vec3 shift) {
    kvq_physics::placement::RemoteCarState s;
    const auto& b = race.opponent_cars[i].vehicle;
    s.tick = static_cast<std::uint32_t>(race.race_tick);
    // A remote state carries the orientation as the transpose of the vehicle's matrix, so the
    // vehicle's own has to be turned round here.
    s.orientation = kvq_physics::transposed(b.orientation);
    s.position = b.position + shift;
    return s;
  };
  net->car_states[0] = state_at(0, {0.0f, 0.0f, 1.0f});
  net->car_states[1] = state_at(1, {0.0f, 0.0f, 1.0f});
  auto refused = state_at(2, {});
  refused.position.x = std::numeric_limits<float>::quiet_NaN();
  net->car_states[2] = refused;
  sim::TickContext ctx;
  ctx.remote_car_keys = {0, 1, 2, 99};  // car 3 is local; 99 is no car

  // A copy of car 2 stepped once by hand gives the place where the phase must leave the real car
  // when its state is refused.
  auto twin = race.opponent_cars[2].vehicle;
  kvq_physics::vehicle::advance_car_tick(twin, race.opponent_cars[2].specs);
  const Vec3 kept1 = race.opponent_cars[1].vehicle.position;
  move(app, ctx);

  // Key 1 drops out for its lag class and 99 because there is no such car. Key 2 is still taken
  // from the session; its NaN position is turned down only after that.
  EXPECT_EQ(net->applied, (std::vector<std::uint64_t>{0, 2}));
  const auto& c0 = race.opponent_cars[0].vehicle;
  ASSERT_TRUE(c0.net_points.has_value());  // very late still takes the state
  EXPECT_EQ(c0.net_points->first, c0.position);
  EXPECT_EQ(c0.net_points->second, c0.orientation);
  // Class 3: left where the last state put it, its points not refreshed.
  EXPECT_FALSE(race.opponent_cars[1].vehicle.net_points.has_value());
  // The waiting state lies one unit further along z, so taking it by mistake would show here.
  EXPECT_FLOAT_EQ(race.opponent_cars[1].vehicle.position.z, kept1.z);
  // A refused state: the car as the bookkeeping left it, no points.
  EXPECT_FALSE(race.opponent_cars[2].vehicle.net_points.has_value());
  EXPECT_EQ(race.opponent_cars[2].vehicle.position, twin.position);
  EXPECT_FALSE(race.opponent_cars[3].vehicle.net_points.has_value());

  // An input-exchange race without positional mode takes no states.
  net->applied.clear();
  net->exchange_race = true;
  move(app, ctx);
  EXPECT_TRUE(net->applied.empty());
  // Positional mode lifts the block even though the race is still an exchange race.
  net->positional = true;
  move(app, ctx);
  EXPECT_EQ(net->applied, (std::vector<std::uint64_t>{0, 2}));
}

TEST(SmackableOrientations, AwakeOnly) {
  AppState app;
  auto& race = race_with(app, 1, 0, 0, 2).race;
  ASSERT_EQ(race.smackables.bodies.size(), 2u);
  // Both bodies get the same spin, so the resting flag alone decides which one turns. Body 1 is
  // expected to come from the fixture at rest.
  for (auto& s : race.smackables.bodies) s.body.angular_velocity = {0.0f, 0.5f, 0.0f};
  race.smackables.bodies[0].resting = false;
  const auto turned = race.smackables.bodies[0].body.orientation;
  const auto still = race.smackables.bodies[1].body.orientation;
  sim::smackable_orientations(app);
  EXPECT_NE(race.smackables.bodies[0].body.orientation, turned);
  EXPECT_EQ(race.smackables.bodies[1].body.orientation, still);
}

TEST(MoversInTheTick, FullFieldThroughTheRaceStep) {
  AppState app;
  ts::build_race(app, ts::full_field());
  const auto ticks_before = app.race.player_car->vehicle.game_tick;
  int active_seen = 0;
  // 2048 ticks are 32 seconds of racing. Active flags are summed over the whole run because a car
  // may be active only for part of it.
  for (int i = 0; i < 2048; ++i) {
    sim::step_race(app);
    for (const auto& c : app.race.traffic->cars) active_seen += c.active;
  }
  const auto& race = app.race;
  EXPECT_EQ(race.cop_poses.size(), 4u);
  EXPECT_EQ(race.traffic_poses.size(), 4u);
  ASSERT_EQ(race.traffic_wheel_angles.size(), 4u);
  for (const float a : race.traffic_wheel_angles) {
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, kTwoPi);
  }
  EXPECT_GT(active_seen, 0);  // the traffic spawned round the racers
  for (const auto& c : race.police->cops) EXPECT_EQ(c.needs_placing, 0);
  EXPECT_TRUE(race.slice_tracker.valid);
  // The even ticks' step sets the car's tick to the race's; the movers step
  // it once between, so it ends level with the race.
  EXPECT_GT(race.player_car->vehicle.game_tick, ticks_before);
  EXPECT_EQ(race.player_car->vehicle.game_tick, race.race_tick);
}

}  // namespace
}  // namespace movers_test
