/*
 * Checks what the police step works out in a tick before and around the police's state machine.
 * Most tests build a fixture race, change a few fields and call run, which passes record_update in
 * place of the real machine. That function copies its arguments into g_handed, so a test can look
 * at the inputs handed over as well as at the fields the step leaves in the race. The alert level
 * and the one-way check are plain functions and are tested from tables or small hand-made tracks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kvq_race/lanes.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/police_step.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace police_step_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace lr = kvq_game::race::lane_records;
using kvq_physics::Vec3;
using open_driftmoor::app::state::AppState;

// What the police's state machine was handed.
struct Handed {
  int calls = 0;
  std::uint64_t tick = 0;
  kvq_game::police::PoliceReference reference;
  std::vector<lr::LaneRecord> records;
  std::vector<std::uint64_t> keep_clear;
};
// Global because record_update is passed as a plain function and has no other place to leave its
// copies. The run helper clears it before each step, so its contents belong to the latest run
// only.
Handed g_handed;

// Changes nothing in the police state, so whatever the tests find there was set by police_step
// itself.
void record_update(kvq_game::police::PoliceState&, const kvq_game::race::RaceTrack&, std::uint64_t tick,
                   const kvq_game::police::PoliceReference& reference, std::span<const lr::LaneRecord> records,
                   std::optional<std::span<const std::uint64_t>> keep_clear, kvq_game::ai::DrawSource,
                   const kvq_physics::collision::CollisionGrid*) {
  ++g_handed.calls;
  g_handed.tick = tick;
  g_handed.reference = reference;
  // The records arrive as a span over the caller's memory, so they are copied to be readable after
  // the step has returned.
  g_handed.records.assign(records.begin(), records.end());
  // An absent list and an empty one both end up as an empty vector here.
  g_handed.keep_clear.clear();
  if (keep_clear) g_handed.keep_clear.assign(keep_clear->begin(), keep_clear->end());
}

// A call count of 0 after this means that the step returned before it reached the machine.
void run(AppState& app) {
  g_handed = {};
  sim::police_step(app, app.race.tick_context, sim::PoliceCalls{&record_update});
}

const kvq_game::race::TrackSlice& player_track_slice(const AppState& app) {
  return kvq_game::lanes::slice_clamped(*app.race.track, sim::player_slice(*app.race.player_car));
}

TEST(PoliceAlert, LevelsByTickSpeedAndSide) {
  struct Case {
    const char* what;
    sim::AlertInputs in;
    std::uint8_t level;
  };
  // Tick 518: 518 AND 6 = 6, a judged tick past 512.
  const auto at = [](std::uint64_t tick, std::uint8_t current, float speed, std::int32_t lane = 7) {
    // The base case is a racer on the route with a cop on the road. Each table row then changes
    // just the tick, current level, speed or lane, and the named variants below switch a single
    // flag or two.
    sim::AlertInputs in;
    in.tick = tick;
    in.current = current;
    in.on_route = true;
    in.speed = speed;
    in.lane = lane;
    in.cop_active = true;
    return in;
  };
  // The speed of 4.5 lies between the 4 that is not enough in the two-way rows and the 5 that is.
  auto one_way = at(518, 0, -4.5f);
  one_way.one_way = true;
  auto no_cop = at(518, 0, 30.0f);
  no_cop.cop_active = false;
  auto finished = at(518, 2, 30.0f);
  finished.finished = true;
  auto finished_early = at(102, 1, 0.0f);  // 102 AND 6 = 6
  finished_early.cop_active = false;
  finished_early.finished = true;
  // 510 AND 6 is 6 but 510 is below 512, and 520 AND 6 is 0, so in both rows the level stays as it
  // came in. In this table the level goes down only at the finish: a level 1 survives standing
  // still, and a level 2 is not lowered to 1 by mere speeding.
  const Case cases[] = {
      {"before 512, whatever the speed", at(14, 0, 90.0f), 0},
      {"before 512 on a judged tick", at(510, 0, 90.0f), 0},
      {"exactly 22 is no speeding", at(518, 0, 22.0f), 0},
      {"22.01 is", at(518, 0, 22.01f), 1},
      {"backwards fast", at(518, 0, -22.5f), 1},
      {"lane 6 forward at 5 on a two-way road", at(518, 0, 5.0f, 6), 2},
      {"lane 6 forward at 4 is not enough", at(518, 0, 4.0f, 6), 0},
      {"lane 7 backwards at 5", at(518, 0, -5.0f, 7), 2},
      {"lane 7 forward is the right side", at(518, 0, 5.0f, 7), 0},
      {"one way backwards", one_way, 2},
      {"no cop on the road", no_cop, 0},
      {"a level 1 stays at rest", at(518, 1, 0.0f), 1},
      {"a level 2 stays when speeding", at(518, 2, 30.0f), 2},
      {"an unjudged tick keeps its value", at(520, 0, 30.0f), 0},
      {"ticks 0-15 are judged", at(9, 0, 30.0f), 0},
      {"the finish clears it", finished, 0},
      {"the finish too waits for a cop on the road", finished_early, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::alert_level(c.in), c.level) << c.what;
}

TEST(PoliceStep, InputsOfTheTick) {
  AppState app;
  ts::RaceShape shape;
  shape.cops = 2;
  shape.traffic = 3;
  ts::build_race(app, shape);
  auto& race = app.race;
  auto& police = *race.police;
  auto& traffic = *race.traffic;
  traffic.cars[1].active = 1;
  traffic.cars[1].position = {5.0f, 1.0f, 6.0f};
  police.cops[0].active = 1;
  // Only racer 0 has an entry in the id table. The others keep their own numbers, which is why the
  // keys below read 7 down to 1 and then 100.
  race.racer_ids = {100};
  race.race_order.order = {7, 6, 5, 4, 3, 2, 1, 0};
  race.race_tick = 518;
  auto& body = race.player_car->vehicle;
  const auto& s = player_track_slice(app);
  // The velocity points along the slice's forward axis, so the forward speed is the full 30. That
  // is above the limit of 22 and gives the offence level 1 checked at the end.
  body.velocity = lr::unit_axis(s.forward) * 30.0f;
  run(app);

  ASSERT_EQ(g_handed.calls, 1);
  EXPECT_EQ(g_handed.tick, 518u);
  const std::uint64_t p = sim::player_slice(*race.player_car);
  // The only slice to keep clear is the player's own.
  EXPECT_EQ(g_handed.keep_clear, std::vector<std::uint64_t>{p});
  EXPECT_EQ(g_handed.reference.slice, p);
  EXPECT_NEAR(g_handed.reference.forward_speed, 30.0f, 1e-4f);
  EXPECT_FLOAT_EQ(g_handed.reference.half_width, body.half_extents.x);
  // The player, the seven opponents, the one active traffic car.
  ASSERT_EQ(g_handed.records.size(), 9u);
  EXPECT_EQ(g_handed.records[0].flag_a, 1);
  EXPECT_EQ(g_handed.records[0].lane, g_handed.reference.lane);
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(g_handed.records[i].flag_a, 0) << i;
  EXPECT_EQ(g_handed.records[8], kvq_game::traffic::traffic_lane_mask(traffic.cars[1], *race.track));
  ASSERT_EQ(police.base_positions.size(), 9u);
  EXPECT_EQ(police.base_positions[8], traffic.cars[1].position);
  EXPECT_EQ(police.base_keys, (std::vector<std::uint64_t>{7, 6, 5, 4, 3, 2, 1, 100}));
  // Eight racers take the places 0 to 7, so the cops are numbered on from 8.
  EXPECT_EQ(police.car_base, 8u);
  EXPECT_EQ(police.cops[0].order_key, 8u);
  EXPECT_EQ(police.cops[1].order_key, 9u);
  // Targets are the racers alone, with the player first. The traffic car appears among the records
  // and base positions but not here.
  ASSERT_EQ(police.targets.size(), 8u);
  EXPECT_EQ(police.targets[0].slice, p);
  EXPECT_EQ(police.targets[0].position, body.position);
  EXPECT_EQ(police.offence, 1);
  EXPECT_EQ(police.wanted, 1);

  // Without the player's progress (no route) the opponents come first.
  race.player_car->progress.reset();
  race.race_order.order.clear();
  run(app);
  // The player drops out of the targets but keeps a key. With the race order empty, the keys come
  // in racer number order, still mapped through the id table.
  ASSERT_EQ(police.targets.size(), 7u);
  EXPECT_EQ(police.targets[0].position, race.opponent_cars[0].vehicle.position);
  EXPECT_EQ(police.base_keys, (std::vector<std::uint64_t>{100, 1, 2, 3, 4, 5, 6, 7}));
}

// The race order also ranks the cops and traffic cars (numbers past the
// opponents); the police's racer ids keep only the racers, in that order.
TEST(PoliceStep, RacerIdsSkipCopsAndTrafficInTheRaceOrder) {
  // The racers are 0, 1 and 2. From {4, 2, 3, 0, 5, 1} the numbers 4, 3 and 5 fall out, leaving 2,
  // 0, 1, and racer 1 becomes 100. If the order lacks racers, as in the last case, all three must
  // still get a key.
  struct Case {
    const char* what;
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> keys;
  };
  // Two opponents, one cop (number 3), two traffic cars (4 and 5); racer 1
  // maps to 100 through the racer id table.
  for (const Case& c : {Case{"whole field", {4, 2, 3, 0, 5, 1}, {2, 0, 100}},
                        Case{"racers only", {2, 0, 1}, {2, 0, 100}},
                        Case{"not yet ordered", {}, {0, 100, 2}},
                        Case{"a racer missing", {4, 3, 0, 5}, {0, 100, 2}}}) {
    AppState app;
    ts::build_race(app, {.opponents = 2, .cops = 1, .traffic = 2});
    app.race.racer_ids = {0, 100};
    app.race.race_order.order = c.order;
    run(app);
    EXPECT_EQ(app.race.police->base_keys, c.keys) << c.what;
  }
}

TEST(PoliceStep, NearestRacerDistances) {
  AppState app;
  ts::RaceShape shape;
  shape.opponents = 1;
  shape.cops = 3;
  ts::build_race(app, shape);
  auto& cops = app.race.police->cops;
  const Vec3 at = app.race.player_car->vehicle.position;
  app.race.opponent_cars[0].vehicle.position = at + Vec3{400.0f, 0.0f, 0.0f};
  cops[0].active = cops[1].active = 1;
  cops[0].position = at + Vec3{3.0f, 7.0f, -4.0f};
  cops[1].position = at + Vec3{5000.0f, 0.0f, 5000.0f};  // no racer near
  cops[2].race_car_distance = 123.0f;                     // inactive: left alone
  run(app);
  // The 7 in height does not count, and the distance is an estimate rather than a root: the larger
  // offset 4 plus a quarter of the smaller 3 gives 4.75, where the exact value would be 5.
  EXPECT_FLOAT_EQ(cops[0].race_car_distance, 4.75f);
  // With both racers thousands of units away the distance is held at 1000.
  EXPECT_EQ(cops[1].race_car_distance, 1000.0f);
  EXPECT_EQ(cops[2].race_car_distance, 123.0f);
  // Two units from the opponent and about 400 from the player: the nearest of all racers counts,
  // not just the player.
  cops[1].position = app.race.opponent_cars[0].vehicle.position + Vec3{0.0f, 0.0f, 2.0f};
  run(app);
  EXPECT_FLOAT_EQ(cops[1].race_car_distance, 2.0f);
}

TEST(PoliceStep, RecordOfThePlayerWithAndWithoutGround) {
  AppState app;
  ts::RaceShape shape;
  shape.cops = 1;
  ts::build_race(app, shape);
  auto& race = app.race;
  auto& body = race.player_car->vehicle;
  body.velocity = {1.0f, 0.0f, 2.0f};
  // A reference, so it shows the record as each later run leaves it, also after the record is
  // replaced further down.
  const auto& rec = race.slice_tracker;
  EXPECT_FALSE(rec.valid);
  run(app);
  const auto& nearest = race.track->slices[kvq_game::race::nearest_track_slice(*race.track, body.position,
                                                                               sim::player_slice(*race.player_car))];
  ASSERT_TRUE(rec.valid);
  ASSERT_TRUE(rec.tracker.patch.has_value());
  const auto& t = *rec.tracker.patch;
  // The ground point is a weighted mean of the patch corners, with p0 counted twice: (2 p0 + p1 +
  // p2) / 4.
  EXPECT_EQ(rec.ground_point, (t.p0 * 2.0f + t.p1 + t.p2) * 0.25f);
  EXPECT_EQ(rec.ref_lateral, nearest.right);
  EXPECT_EQ(rec.ref_up, nearest.up);
  EXPECT_EQ(rec.ref_forward, nearest.forward);
  EXPECT_EQ(rec.slice_centre, nearest.position);
  EXPECT_FLOAT_EQ(rec.lateral, kvq_physics::dot(body.position - nearest.position, nearest.right));
  EXPECT_FLOAT_EQ(rec.along_speed, kvq_physics::dot(body.velocity, nearest.forward));
  // The next tick's place comes from the record.
  const float lateral = rec.lateral;
  run(app);
  EXPECT_FLOAT_EQ(g_handed.reference.lateral, lateral);

  // Off the ground: reference vectors only when the record has none yet.
  body.position = body.position + Vec3{1e4f, 0.0f, 0.0f};
  // The body is far off the track and the record is blank, so the step fills in the reference
  // vectors but leaves the patch empty and the ground point at zero.
  race.slice_tracker = {};
  run(app);
  EXPECT_FALSE(rec.tracker.patch.has_value());
  EXPECT_EQ(rec.ground_point, Vec3{});
  EXPECT_NE(rec.ref_forward, Vec3{});
  // A vector that is already set stays as it is, even at length 2. The lateral value is a dot
  // product with it, so it comes out as twice the offset in z.
  race.slice_tracker.ref_lateral = {0.0f, 0.0f, 2.0f};
  run(app);
  EXPECT_EQ(rec.ref_lateral, (Vec3{0.0f, 0.0f, 2.0f}));
  EXPECT_FLOAT_EQ(rec.lateral, 2.0f * (body.position.z - rec.slice_centre.z));
}

// Without police, or without a track world, the step ends before the machine is called. The race
// is built anew after each removal so that only one part is absent at a time.
TEST(PoliceStep, GatesAndTheRealMachine) {
  AppState app;
  ts::RaceShape shape;
  shape.cops = 2;
  ts::build_race(app, shape);
  app.race.police.reset();
  run(app);
  EXPECT_EQ(g_handed.calls, 0);
  ts::build_race(app, shape);
  app.race.track_world.reset();
  run(app);
  EXPECT_EQ(g_handed.calls, 0);
  // With the police's own machine the cops are placed on their first turn.
  ts::build_race(app, shape);
  // Leaving out the third argument runs the real state machine.
  sim::police_step(app, app.race.tick_context);
  for (const auto& c : app.race.police->cops) EXPECT_EQ(c.needs_placing, 0);
}

// A track with fewer than two slices is never one-way, since the second slice decides. No lanes on
// the left makes it one-way when driven forwards, and driving the track backwards turns that
// answer round.
TEST(OneWayRoad, SecondSliceLanesAgainstTheDirection) {
  kvq_game::race::RaceTrack t;
  EXPECT_FALSE(sim::one_way_road(t));
  t.slices.resize(2);
  t.slices[1].lanes_left = 0;
  t.slices[1].lanes_right = 2;
  EXPECT_TRUE(sim::one_way_road(t));
  t.backwards = true;
  EXPECT_FALSE(sim::one_way_road(t));
  t.slices.resize(1);
  EXPECT_FALSE(sim::one_way_road(t));
}

}  // namespace
}  // namespace police_step_test
