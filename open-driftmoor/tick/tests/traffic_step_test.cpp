/*
 * Runs the per-tick traffic step against a small built race and checks what it prepares and what
 * it writes back. A recording function takes the place of the traffic update, so the checks see
 * the arguments handed over, not the movement of traffic cars. Each run clears the shared record,
 * performs one step and leaves the outcome in that record, the tick context and the race state.
 * The tests cover racers taken straight from the race, racers taken from a network car order, the
 * cases where the update is skipped, and the distances from traffic cars to racers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvq_race/lanes.hpp"
#include "kvq_input/bindings.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/police_step.hpp"
#include "open_driftmoor/app/simulate/traffic_step.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace traffic_step_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace lr = kvq_game::race::lane_records;
using kvq_physics::Vec3;
using open_driftmoor::app::state::AppState;

// Holds copies of the arguments of the latest update call. The lane records arrive as a span,
// which owns nothing, so they are copied to remain readable after the step returns.
struct Handed {
  int calls = 0;
  kvq_game::traffic::TrafficViewer viewer;
  std::vector<lr::LaneRecord> records;
  float lane_limit = 0.0f;
  bool grid = false;
};
// Global because record_update has no parameter through which a test could pass its own storage.
Handed g_handed;

// Saves its arguments, then changes the lane limit so the tests can follow that value back out of
// the step.
void record_update(kvq_game::traffic::TrafficState& state, const kvq_game::race::RaceTrack&, std::uint64_t,
                   const kvq_game::traffic::TrafficViewer& viewer, std::span<const lr::LaneRecord> records,
                   const kvq_physics::collision::CollisionGrid* grid, kvq_game::ai::DrawSource) {
  ++g_handed.calls;
  g_handed.viewer = viewer;
  g_handed.records.assign(records.begin(), records.end());
  g_handed.lane_limit = state.lane_limit;
  g_handed.grid = grid != nullptr;
  // Must come after the incoming limit is saved. 7.25 differs from the 3.5 set in the test, so the
  // two directions can't be confused.
  state.lane_limit = 7.25f;
}

// Clearing the record first makes calls count this step alone; a skipped update then reads as 0
// even after an earlier run.
void run(AppState& app, sim::TickContext& ctx) {
  g_handed = {};
  sim::traffic_step(app, ctx, sim::TrafficCalls{&record_update});
}

// Leaves the opponent count at the fixture's default, which the record counts below rely on.
// Building again also restores parts that a test has reset.
AppState& race_with(AppState& app, std::size_t cops, std::size_t traffic) {
  ts::RaceShape shape;
  shape.cops = cops;
  shape.traffic = traffic;
  ts::build_race(app, shape);
  return app;
}

TEST(TrafficDirectionSign, RollingBackAndAcross) {
  const Vec3 along{0.0f, 0.0f, 1.0f};
  const Vec3 against{0.0f, 0.0f, -1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(sim::direction_sign(-2.0f, along, {0.0f, 0.0f, 3.0f}), 1.0f);
  // With the same two vectors, going from -2 to -3 in the first argument turns the result from 1
  // to -1.
  EXPECT_EQ(sim::direction_sign(-3.0f, along, {0.0f, 0.0f, 3.0f}), -1.0f);
  EXPECT_EQ(sim::direction_sign(-2.0f, against, {0.0f, 0.0f, 3.0f}), -1.0f);
  // At zero or above the result is 1 even with opposed vectors, which gave -1 at -2.
  EXPECT_EQ(sim::direction_sign(0.0f, against, {0.0f, 0.0f, 3.0f}), 1.0f);
  EXPECT_EQ(sim::direction_sign(12.0f, against, {0.0f, 0.0f, 3.0f}), 1.0f);
  EXPECT_EQ(sim::direction_sign(-1.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), 1.0f);  // square across: +0
  // A NaN in the vector comes through to the result, while a NaN first argument gives plain 1.
  EXPECT_TRUE(std::isnan(sim::direction_sign(-1.0f, {nan, 0.0f, 0.0f}, along)));
  EXPECT_EQ(sim::direction_sign(nan, along, along), 1.0f);
}

TEST(TrafficStep, NoNetworkSeatsFallbackInputs) {
  AppState app;
  auto& race = race_with(app, 2, 2).race;
  auto& police = *race.police;
  auto& traffic = *race.traffic;
  // Only the second cop is active, so the checks can tell lists that skip inactive cops from lists
  // that keep a place for them.
  police.cops[1].active = 1;
  police.cops[1].chasing = 1;
  police.lane_limit_seen = 3.5f;
  race.player_half_width = 0.85f;
  app.input.held_actions = std::uint64_t{1} << kvq_input::bindings::action::C1_HORN;
  sim::TickContext ctx;
  run(app, ctx);

  ASSERT_EQ(g_handed.calls, 1);
  EXPECT_FALSE(ctx.no_traffic);
  EXPECT_TRUE(g_handed.grid);
  const auto& player = *race.player_car;
  EXPECT_EQ(g_handed.viewer.flag, 1);  // the held horn
  EXPECT_EQ(g_handed.viewer.slice, sim::player_slice(player));
  EXPECT_EQ(g_handed.viewer.position, player.vehicle.position);
  // The player, 7 opponents, then the one active cop.
  ASSERT_EQ(g_handed.records.size(), 9u);
  EXPECT_EQ(g_handed.records[0].flag_a, 1);
  EXPECT_FLOAT_EQ(g_handed.records[0].half_width, 0.85f);
  EXPECT_EQ(g_handed.records[1].flag_a, 0);
  EXPECT_EQ(g_handed.records[8], kvq_game::police::car_lane_mask(police.cops[1], *race.track));
  // The shared float goes in and comes back.
  EXPECT_EQ(g_handed.lane_limit, 3.5f);
  EXPECT_EQ(police.lane_limit_seen, 7.25f);

  // Unlike the lane records, this list counts the inactive cop too: 1 + 7 + 2 = 10, which puts
  // cops[1] at index 9.
  EXPECT_EQ(traffic.base_positions.size(), 10u);  // player, opponents, cops
  EXPECT_EQ(traffic.base_positions[9], police.cops[1].position);
  EXPECT_EQ(traffic.base_keys, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(traffic.racer_marks.empty());
  ASSERT_EQ(traffic.references.size(), 8u);
  EXPECT_EQ(traffic.references[0].key, 0u);
  EXPECT_EQ(traffic.references[3].key, 3u);
  // Key 0 is the player, so key n belongs to opponent_cars[n - 1]; key 3 is opponent_cars[2].
  EXPECT_EQ(traffic.references[3].position, race.opponent_cars[2].vehicle.position);
  ASSERT_EQ(traffic.cops.size(), 2u);
  EXPECT_EQ(traffic.cops[0].present, 0);
  EXPECT_EQ(traffic.cops[1].present, 1);
  EXPECT_EQ(traffic.cops[1].alert, 1);
  // Traffic keys continue after the ten base entries: car i gets 10 + i.
  EXPECT_EQ(traffic.car_offset, 10u);
  EXPECT_EQ(traffic.cars[0].order_key, 10u);
  EXPECT_EQ(traffic.cars[1].order_key, 11u);

  // A racer id table renames the ids it holds.
  race.racer_ids = {50, 51};
  app.input.held_actions = 0;
  run(app, ctx);
  EXPECT_EQ(g_handed.viewer.flag, 0);
  // The table has two entries, so keys 0 and 1 become 50 and 51, while key 2 lies past its end and
  // stays as it is.
  EXPECT_EQ(traffic.base_keys[0], 50u);
  EXPECT_EQ(traffic.base_keys[1], 51u);
  EXPECT_EQ(traffic.base_keys[2], 2u);
}

TEST(TrafficStep, RacerViewReplacesTheRacers) {
  AppState app;
  auto& race = race_with(app, 1, 1).race;
  race.police->cops[0].active = 1;
  sim::TickContext ctx;
  // The second value is an opponent index, and nullopt means the player. Opponent 2 becomes racer
  // 3, the player racer 0 and opponent 0 racer 1, so the view keeps the order 3, 0, 1 instead of
  // sorting by racer.
  ctx.car_order = {{0, 2}, {1, std::nullopt}, {2, 0}, {3, 99}};
  ctx.horn_flags = {1, 0, 1};
  app.input.held_actions = std::uint64_t{1} << kvq_input::bindings::action::C1_HORN;

  std::vector<lr::RacerViewEntry> view;
  sim::traffic_racer_view(app, ctx, 1, view);
  ASSERT_EQ(view.size(), 3u);  // racer 99 is no car of the race
  EXPECT_EQ(view[0].racer, 3u);
  EXPECT_EQ(view[0].position, race.opponent_cars[2].vehicle.position);
  EXPECT_EQ(view[0].horn, 1);
  EXPECT_EQ(view[1].racer, 0u);
  EXPECT_EQ(view[1].horn, 1);
  EXPECT_EQ(view[2].racer, 1u);
  EXPECT_FLOAT_EQ(view[2].half_length, race.opponent_cars[0].vehicle.half_extents.z);

  run(app, ctx);
  ASSERT_EQ(g_handed.records.size(), 4u);  // three view entries and the cop
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(g_handed.records[i].flag_a, 1) << i;
  auto& traffic = *race.traffic;
  // With a network order the base keys cover just the three viewed racers; the cop has a lane
  // record but no key here.
  EXPECT_EQ(traffic.base_keys, (std::vector<std::uint64_t>{3, 0, 1}));
  ASSERT_EQ(traffic.racer_marks.size(), 3u);
  EXPECT_EQ(traffic.racer_marks[0].flag, 1);
  EXPECT_EQ(traffic.racer_marks[0].position, view[0].position);
  ASSERT_EQ(traffic.references.size(), 3u);
  EXPECT_EQ(traffic.references[1].key, 0u);

  // Outside a network race the view is empty.
  ctx.car_order.clear();
  // The vector still holds three entries from the first call, so this also shows that old contents
  // are dropped.
  sim::traffic_racer_view(app, ctx, 1, view);
  EXPECT_TRUE(view.empty());
}

TEST(TrafficStep, WithoutTrafficOrPlayerNothingRuns) {
  AppState app;
  race_with(app, 1, 0);
  sim::TickContext ctx;
  run(app, ctx);
  EXPECT_EQ(g_handed.calls, 0);
  EXPECT_TRUE(ctx.no_traffic);
  race_with(app, 1, 2);
  app.race.player_car.reset();
  run(app, ctx);
  EXPECT_EQ(g_handed.calls, 0);
  EXPECT_TRUE(ctx.no_traffic);
  // Without a track world the traffic still runs, with no collision grid.
  race_with(app, 0, 2);
  // The context still has no_traffic set from the skipped runs, so the final check shows that a
  // step that runs clears it.
  app.race.track_world.reset();
  run(app, ctx);
  EXPECT_EQ(g_handed.calls, 1);
  EXPECT_FALSE(g_handed.grid);
  EXPECT_FALSE(ctx.no_traffic);
}

TEST(TrafficStep, NearestRacerDistances) {
  AppState app;
  ts::RaceShape shape;
  // Without opponents, the distances below can be worked out from the player's position alone.
  shape.opponents = 0;
  shape.traffic = 3;
  ts::build_race(app, shape);
  auto& cars = app.race.traffic->cars;
  const Vec3 at = app.race.player_car->vehicle.position;
  cars[0].active = cars[1].active = 1;
  cars[0].position = at + Vec3{-2.0f, 0.0f, 8.0f};
  cars[1].position = at + Vec3{3000.0f, 0.0f, 0.0f};
  cars[2].racer_distance = 9.0f;
  sim::TickContext ctx;
  run(app, ctx);
  // The offsets 2 and 8 give 8 + 2 / 4 = 8.5, an estimate slightly above the straight-line
  // distance of about 8.25.
  EXPECT_FLOAT_EQ(cars[0].racer_distance, 8.5f);
  // A car 3000 away reads 1000, the upper limit of the stored distance.
  EXPECT_EQ(cars[1].racer_distance, 1000.0f);
  // The third car was not made active, so its earlier value is left untouched.
  EXPECT_EQ(cars[2].racer_distance, 9.0f);
}

}  // namespace
}  // namespace traffic_step_test
