/*
 * Checks the traffic passes one at a time on small generated tracks: set-up and placement, the
 * update that spawns, retires and steers cars and offers them script triggers, then driving, crash
 * resets and movement. Most tests build a fleet, put cars on the road by hand, script the first
 * random draws and call a single pass, so the expected values follow from a few inputs. The number
 * and order of draws are part of what is checked, because one draw more or less shifts every later
 * decision. Update tests also pick their ticks with care, since a car gets only some of them as
 * turns.
 */
#include "kvq_race/traffic.hpp"

#include <gtest/gtest.h>

#include "traffic_harness.hpp"

namespace kvq_game::traffic::testing {
namespace {

using kvq_physics::column;
using kvq_testkit::race_track::CountingRandom;

// A zero vector comes back as zero instead of being divided by its length, and a NaN length takes
// the same way out because the comparison is false.
Vec3 unit(Vec3 v) {
  const float n = std::sqrt(kvq_physics::dot(v, v));
  return n > 0.0f ? v * (1.0f / n) : Vec3{};
}

RaceTrack loop_track() { return police::testing::track_of(kvq_testkit::police::police_loop()); }
RaceTrack straight_track() { return police::testing::track_of(kvq_testkit::police::police_straight(60)); }

// Tests that leave the fleet's references empty rely on this viewer as the one point that cars
// spawn around.
TrafficViewer viewer_at(const RaceTrack& track, std::uint64_t slice, float speed = 0.0f) {
  TrafficViewer v;
  v.slice = slice;
  v.position = track.slices[slice].position;
  v.speed = speed;
  return v;
}

// Car i put on the road at the slice, driving with the route in lane 7.
void put_on_road(TrafficState& f, const RaceTrack& track, std::size_t i, std::uint64_t slice, float lateral = 2.0f) {
  // Fills by hand what earlier passes would have left, because the tests call single passes. The
  // fields must agree with each other: position with slice and offset, velocity with speed and
  // heading. With the first-update flag cleared, no draw is spent on a starting delay.
  TrafficCarState& c = f.cars[i];
  c.needs_first_update = 0;
  c.active = 1;
  c.slice = slice;
  c.lateral_offset = lateral;
  c.target_offset = lateral;
  const race::TrackSlice& s = track.slices[slice];
  c.position = s.position + unit(s.right) * lateral;
  const Vec3 fw = unit(s.forward);
  const Vec3 r = unit(s.right);
  // The columns are right, up and forward, so column 2 is the heading that the driving tests read
  // back. Up is plain vertical, which suits level road.
  c.orientation = {{{r.x, 0.0f, fw.x}, {r.y, 1.0f, fw.y}, {r.z, 0.0f, fw.z}}};
  c.speed = 10.0f;
  c.target_speed = 10.0f;
  c.velocity = fw * 10.0f;
  c.lap_fraction = race::slice_lap_fraction(track, slice);
  c.slice_frame = {s.right, s.up, s.forward};
}

TEST(TrafficSetUp, RecordsAndDefaults) {
  const RaceTrack track = loop_track();
  const std::vector<TrafficCarSetup> setups{{2, {1.0f, 0.5f, 2.0f}, 9}};
  TrafficState f = new_traffic_state(setups, track, 1.0f, false);
  ASSERT_EQ(f.cars.size(), 1u);
  EXPECT_FLOAT_EQ(f.cars[0].bulk, 1152.0f);
  EXPECT_EQ(f.cars[0].variant, 9);
  EXPECT_EQ(f.cars[0].delay, 1);
  EXPECT_EQ(f.cars[0].script.last_trigger_tick, scripts::kLongAgo);
  EXPECT_EQ(f.scripts, kvq_formats::career::default_scripts_table());
  EXPECT_EQ(f.one_way_start, 0);
  EXPECT_FLOAT_EQ(f.drive_tuning.road.max_yaw_rate, 51.19921875f);

  // The row used can differ from the row stored: -7 becomes 0 and 12 becomes 2.
  f.script_rows = {-7, 12};
  EXPECT_EQ(script_row_of(f, 0), 0u);
  EXPECT_EQ(script_row_of(f, 1), 2u);
  EXPECT_EQ(script_row_of(f, 2), 0u);  // no entry

  // A model past the point lists gets an empty point list.
  build_traffic_cars(f, {}, police::testing::cop_specs(), std::vector<std::vector<Vec3>>{{{1.0f, 0.0f, 0.0f}}});
  ASSERT_EQ(f.bodies.size(), 1u);
  EXPECT_TRUE(f.bodies[0].body_points.empty());
  EXPECT_TRUE(f.bodies[0].is_traffic);
  EXPECT_FLOAT_EQ(f.bodies[0].body_lift, 0.5f);
  // The default specification is kept even though the list of car specifications was empty.
  EXPECT_TRUE(f.default_specs.has_value());
}

TEST(TrafficSetUp, TunnelWindowsByTrackName) {
  // Matching ignores case but needs more than the start of a name: "can" finds nothing.
  EXPECT_EQ(tunnel_windows_for("Canyon").size(), 2u);
  EXPECT_EQ(tunnel_windows_for("INDUSTRIAL").front(), (std::pair<std::uint64_t, std::uint64_t>{1654, 1829}));
  EXPECT_TRUE(tunnel_windows_for("can").empty());
  EXPECT_TRUE(tunnel_windows_for("coast").empty());
  // The viewer inside a window holds every spawn back.
  const RaceTrack track = loop_track();
  // The car is ready to spawn, with its first update done and no delay left, so only the window
  // can hold it back.
  TrafficState f = make_fleet(1, track);
  f.cars[0].needs_first_update = 0;
  f.cars[0].delay = 0;
  // Both ends belong to the window: a viewer on slice 110 is still inside, one on 111 is out.
  f.tunnel_windows = {{90, 110}};
  CountingRandom random;
  traffic_update(f, track, 0, viewer_at(track, 110), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(f.cars[0].active, 0);
  // A spawn held back takes no draws, so the sequence is untouched for the other users of the
  // generator.
  EXPECT_EQ(random.count(), 0u);
  traffic_update(f, track, 1, viewer_at(track, 111), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(f.cars[0].active, 1);
}

TEST(TrafficSetUp, StartPlacement) {
  auto course = kvq_testkit::police::police_loop();
  const RaceTrack track = police::testing::track_of(course);
  const auto grid = kvq_physics::collision::build_collision_grid(course.triangles, 20.0f);
  TrafficState f = make_fleet(3, track);
  TrafficPlacement p;
  // The lane in the formula below is the entry less one. Car 0 has entry 1, so 3 x (4 - 0) - 2 =
  // 10 slices ahead, at 20. Car 1 has entry 2, so 3 x (4 - 1) - 2 = 7 ahead, at 17. Car 2 has no
  // entry and counts as -1, so 3 x (4 + 1) - 2 = 13 ahead, at 23.
  p.lanes = {1, 2};
  p.start_slice = 10;
  p.count = 4;
  place_traffic_cars(f, track, &grid, p, 0);
  // 3 x (count - lane) - 2 slices ahead; odd lanes left of the centre, even right.
  for (auto [car, slice, side] : {std::tuple<std::size_t, std::uint64_t, float>{0, 20, 1.0f}, {1, 17, -1.0f},
                                  {2, 23, -1.0f}}) {  // no lane entry: l = -1, odd
    const race::TrackSlice& s = track.slices[slice];
    const float across = kvq_physics::dot(f.cars[car].position - s.position, unit(s.right));
    EXPECT_NEAR(across, side * 2.0f, 0.05f) << car;
    EXPECT_NEAR(kvq_physics::dot(f.cars[car].position - s.position, unit(s.forward)), 0.0f, 0.05f) << car;
  }
}

TEST(TrafficSetUp, EmptyFleetDoesNothing) {
  const RaceTrack track = loop_track();
  TrafficState f = new_traffic_state({}, track, 1.0f, false);
  CountingRandom random;
  // Forty ticks cover both the opening ticks, when every car is due, and the staggered schedule
  // that starts at tick 16.
  for (std::uint64_t t = 0; t < 40; ++t) {
    traffic_update(f, track, t, viewer_at(track, 0), {}, nullptr, ai::draw_source(random));
    traffic_drive(f, track, t, viewer_at(track, 0), nullptr, {});
    traffic_crash_countdown(f, track, nullptr, {});
    traffic_move(f, track, 1.0f / 64.0f, nullptr, true, 0);
  }
  EXPECT_EQ(random.count(), 0u);
  EXPECT_TRUE(f.cars.empty());
}

TEST(TrafficUpdate, TurnSchedule) {
  const RaceTrack track = loop_track();
  TrafficState f = make_fleet(2, track);
  // The distance to the race cars sets the period: 100 units gives every fourth value of q, 240
  // every eighth.
  f.cars[0].racer_distance = 100.0f;
  f.cars[1].racer_distance = 240.0f;
  for (std::uint64_t i = 0; i < 2; ++i) {
    // Up to tick 15 the schedule does not apply and a turn counts as a single step.
    EXPECT_TRUE(traffic_turn(f, i, 15).due);
    EXPECT_EQ(traffic_turn(f, i, 15).step, 1u);
  }
  std::vector<std::uint64_t> near;
  std::vector<std::uint64_t> far;
  for (std::uint64_t t = 16; t < 48; ++t) {
    if (traffic_turn(f, 0, t).due) near.push_back(t);
    if (traffic_turn(f, 1, t).due) far.push_back(t);
  }
  // q = tick / 2 + car: car 0 at q mod 4 = 3, car 1 at q mod 8 = 7.
  EXPECT_EQ(near, (std::vector<std::uint64_t>{22, 23, 30, 31, 38, 39, 46, 47}));
  // Halving the tick makes each turn last two ticks. For car 1, tick 28 gives 14 + 1 = 15 and tick
  // 29 the same, both 7 mod 8; the next match is 22 + 1 = 23, at ticks 44 and 45.
  EXPECT_EQ(far, (std::vector<std::uint64_t>{28, 29, 44, 45}));
  EXPECT_EQ(traffic_turn(f, 0, 22).step, 4u);
  EXPECT_EQ(traffic_turn(f, 1, 28).step, 8u);
}

TEST(TrafficUpdate, FirstUpdateDelaysByFleetSize) {
  const RaceTrack track = loop_track();
  // The longest delay grows with the fleet but stops growing: 12 and 20 cars both reach 1200.
  for (auto [count, most] : {std::pair<std::size_t, std::int32_t>{1, 50}, {12, 1200}, {20, 1200}}) {
    TrafficState f = make_fleet(count, track);
    // The largest 16-bit draw for every car brings out the upper end of the range.
    CountingRandom random(std::vector<std::uint16_t>(count, 0xFFFF));
    traffic_update(f, track, 0, viewer_at(track, 0), {}, nullptr, ai::draw_source(random));
    EXPECT_EQ(f.cars[0].delay, most) << count;
    EXPECT_EQ(f.cars[0].needs_first_update, 0);
    // One draw per car and no more, as a car still waiting does nothing else.
    EXPECT_EQ(random.count(), count);
  }
}

TEST(TrafficUpdate, SixthCarWaitsWhileFiveDrive) {
  const RaceTrack track = loop_track();
  TrafficState f = make_fleet(6, track);
  // Slices 10, 14, 18, 22 and 26, all near the viewer, so none of the five retires and frees a
  // place.
  for (std::size_t i = 0; i < 5; ++i) put_on_road(f, track, i, 10 + i * 4);
  f.cars[5].needs_first_update = 0;
  f.cars[5].delay = 0;
  CountingRandom random;
  // Tick 100: q = 50 + car; car 5 has q mod 8 = 7 only with a far distance.
  f.cars[5].racer_distance = 1000.0f;
  traffic_update(f, track, 100, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(f.cars[5].active, 0);
  // A delay of 1 leaves the car waiting to try again at a later turn.
  EXPECT_EQ(f.cars[5].delay, 1);
}

TEST(TrafficUpdate, SpawnDrawOrder) {
  const RaceTrack track = loop_track();
  // In these cases r1 sets the sideways shift, r2 the speed factor, r4 whether the car appears
  // ahead or behind, r5 its direction, r6 the distance and r7 the lane. The third case splits r4
  // from r5: it appears ahead yet drives against the route.
  struct Case {
    std::uint16_t r1, r2, r4, r5, r6, r7;
    float shift, factor, dir;
    std::int64_t ahead;
  };
  // The distances fit 60 + (r6 x 6 >> 16): 0 gives 60, 0x8000 gives 63 and 0xFFFF gives 65,
  // negative when behind.
  const Case cases[] = {
      {0x0000, 0x0001, 0x8000, 0x8000, 0x0000, 0x0000, -1.0f, 0.9f, 1.0f, 60},
      {0x0003, 0x0003, 0x7FFF, 0x7FFF, 0xFFFF, 0xFFFF, 1.0f, 0.7f, -1.0f, -65},
      {0x0002, 0x0002, 0x8000, 0x7FFF, 0x8000, 0x8000, 0.0f, 0.8f, -1.0f, 63},
  };
  for (const Case& c : cases) {
    TrafficState f = make_fleet(1, track);
    f.script_rows = {2};
    f.cars[0].needs_first_update = 0;
    f.cars[0].delay = 0;
    // unused, r1 .. r7 (r3 picks among one reference), then the normal update's draws
    CountingRandom random({0x1234, c.r1, c.r2, 0x4000, c.r4, c.r5, c.r6, c.r7});
    traffic_update(f, track, 0, viewer_at(track, 100), {}, nullptr, ai::draw_source(random));
    const TrafficCarState& car = f.cars[0];
    ASSERT_EQ(car.active, 1);
    EXPECT_FLOAT_EQ(car.speed_factor, c.factor);
    EXPECT_EQ(car.direction, c.dir);
    // The gap is taken round the lap, so a spawn across the start line still measures as 60 to 65
    // slices.
    EXPECT_EQ(lanes::wrapped_order_gap(track, car.slice, 100), c.ahead);
    const race::TrackSlice& s = track.slices[car.slice];
    // With the route, r7 = 0 gives 0.75 of a lane width to the right. Against it, r7 = 0xFFFF
    // gives lane index 1, so 0.5 - 2 = -1.5 widths, which is to the left.
    const float lane = c.dir > 0.0f ? (1.0f + ((c.r7 * 2u) >> 16) - 0.25f) * s.lane_width_right
                                    : (0.5f - (1.0f + ((c.r7 * 2u) >> 16))) * s.lane_width_left;
    EXPECT_NEAR(car.lateral_offset, lane + c.shift, 1e-3f);
    // Speed is signed along the route, so an oncoming car starts with a negative one.
    EXPECT_NEAR(car.speed, c.dir * cruise_speed(f, c.dir, 0.0f, c.factor), 1e-6f);
    // Eight draws belong to the spawn; any beyond them come from the normal update that follows in
    // the same call.
    EXPECT_GE(random.count(), 8u);
  }
}

TEST(TrafficUpdate, CruiseSpeedBands) {
  const RaceTrack track = loop_track();
  const TrafficState f = make_fleet(1, track);
  // The same 11.55 appears for a car with the route at 80 and for an oncoming one at 13.3332. At
  // 13.3333 the oncoming car gets another value, so the last two lines pin down where that band
  // begins.
  EXPECT_FLOAT_EQ(cruise_speed(f, 1.0f, 80.0f, 0.7f), 11.55f);
  EXPECT_FLOAT_EQ(cruise_speed(f, -1.0f, 80.0f, 1.0f), 8.9f);
  EXPECT_FLOAT_EQ(cruise_speed(f, -1.0f, 13.3333f, 1.0f), 13.3333f);
  EXPECT_FLOAT_EQ(cruise_speed(f, -1.0f, 13.3332f, 0.7f), 11.55f);
}

TEST(TrafficUpdate, FallbackSliceAndEmptyRoute) {
  RaceTrack track = straight_track();
  const std::uint64_t last = track.slices.size() - 1;
  for (bool empty_route : {false, true}) {
    RaceTrack t = track;
    // Without a route there is no place to spawn, so the car must stay inactive and wait again.
    if (empty_route) t.route.clear();
    TrafficState f = make_fleet(1, t, true);
    f.cars[0].needs_first_update = 0;
    f.cars[0].delay = 0;
    // A reference standing at the clamped end, direction drawn +1.
    CountingRandom random({0, 0, 0, 0, 0x8000, 0x8000, 0, 0});
    traffic_update(f, t, 0, viewer_at(t, last), {}, nullptr, ai::draw_source(random));
    if (empty_route) {
      EXPECT_EQ(f.cars[0].active, 0);
      EXPECT_EQ(f.cars[0].delay, 1);
    } else {
      EXPECT_EQ(f.cars[0].active, 1);
      // The drawn place, 60 ahead of the last slice, lies beyond the open road, and the car goes
      // to the third place of the route instead.
      EXPECT_EQ(f.cars[0].slice, t.route[2]);
    }
  }
}

TEST(TrafficUpdate, RetiresAtTheEndsOfAnOpenRoad) {
  const RaceTrack track = straight_track();
  const std::uint64_t h = track.route_length;
  // The limits are tight on both sides: places 0 to 5 and the last six before the end retire a
  // car, while 6 and h - 7 are the outermost that keep it.
  for (auto [place, retires] : {std::pair<std::uint64_t, bool>{5, true}, {6, false}, {h - 7, false}, {h - 6, true}}) {
    TrafficState f = make_fleet(1, track, true);
    put_on_road(f, track, 0, track.route[place]);
    CountingRandom random;
    // The viewer stands on the car's own slice, so distance cannot be what retires it.
    traffic_update(f, track, 0, viewer_at(track, track.route[place]), {}, nullptr, ai::draw_source(random));
    EXPECT_EQ(f.cars[0].active, retires ? 0 : 1) << place;
  }
}

TEST(TrafficUpdate, RetiresFarFromEveryReference) {
  const RaceTrack track = police::testing::track_of(kvq_testkit::police::police_straight(200));
  // The fleet is not marked as open road; otherwise the car on slice 0 would retire for being at
  // the end, whatever the references.
  TrafficState f = make_fleet(1, track);
  put_on_road(f, track, 0, 0);
  f.references = {{150, 0, track.slices[150].position, 0.0f, 1.0f}, {2, 1, track.slices[2].position, 0.0f, 1.0f}};
  CountingRandom random;
  traffic_update(f, track, 0, viewer_at(track, 150), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(f.cars[0].active, 1);
  // The index names the nearer reference, the one on slice 2 and not the one on slice 150.
  EXPECT_EQ(f.cars[0].reference, 1u);
  // Only the reference 150 slices away is left, which is too far, and the stored index goes back
  // to 0.
  f.references.pop_back();
  traffic_update(f, track, 1, viewer_at(track, 150), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(f.cars[0].active, 0);
  EXPECT_EQ(f.cars[0].reference, 0u);
}

TEST(TrafficBehaviour, CopsThatCount) {
  const RaceTrack track = loop_track();
  struct Case {
    float speed;
    std::uint8_t alert;
    std::uint64_t slice;
    bool stops;
  };
  // With the alert flag set, a cop at speed 1 counts and one at 2 does not. With it clear, 3
  // counts while 1 and 2 do not. Slices are 6 units long, so slice 12 is 12 units from the car on
  // slice 10.
  const Case cases[] = {
      {2.0f, 1, 12, false}, {2.0f, 0, 12, false}, {1.0f, 1, 12, true},  {1.0f, 0, 12, false},
      {3.0f, 0, 12, true},  {3.0f, 0, 23, false},  // 13 slices: 78 units, not near
  };
  for (const Case& c : cases) {
    TrafficState f = make_fleet(1, track);
    put_on_road(f, track, 0, 10);
    f.cops = {{c.slice, c.speed, 1, c.alert}};
    // The first draw picks the reaction to a cop that counts: 0x1000 stops the car here, while
    // 0x8000 makes it pull over and 0xCCCD makes it ignore the cop in the tests below.
    CountingRandom random({0x1000});
    traffic_update(f, track, 0, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
    EXPECT_EQ(f.cars[0].cop_mode, c.stops ? 0 : 2) << c.speed << " " << int{c.alert} << " " << c.slice;
    if (c.stops) {
      EXPECT_EQ(f.cars[0].target_speed, 0.0f);
    }
  }
}

TEST(TrafficBehaviour, PullOverCreepsToItsOwnRoadEdge) {
  const RaceTrack track = loop_track();
  for (float dir : {1.0f, -1.0f}) {
    TrafficState f = make_fleet(1, track);
    put_on_road(f, track, 0, 10, dir > 0.0f ? 2.0f : -2.0f);
    f.cars[0].direction = dir;
    f.cops = {{11, 5.0f, 1, 0}};
    CountingRandom random({0x8000});
    traffic_update(f, track, 0, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
    const TrafficCarState& c = f.cars[0];
    EXPECT_EQ(c.cop_mode, 1);
    // The edge lies 8 units from the centre line, on the right for a car with the route and on the
    // left for an oncoming one.
    EXPECT_FLOAT_EQ(c.pull_over_offset, dir * 8.0f);
    EXPECT_FLOAT_EQ(c.target_offset, dir * 8.0f);
    // The car creeps at a quarter of its cruise speed, with the sign of its direction.
    EXPECT_FLOAT_EQ(c.target_speed, dir * cruise_speed(f, dir, 0.0f, 1.0f) * 0.25f);
    // Within a unit of the edge it stands.
    f.cars[0].lateral_offset = dir * 7.2f;
    traffic_update(f, track, 1, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
    EXPECT_EQ(f.cars[0].target_speed, 0.0f);
    // The cop gone, it drives on.
    f.cops.clear();
    traffic_update(f, track, 2, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
    EXPECT_EQ(f.cars[0].cop_mode, 2);
  }
}

TEST(TrafficBehaviour, TwoWayRoadKeepsCarsOnTheirSide) {
  const RaceTrack track = loop_track();
  for (std::uint8_t one_way : {0, 1}) {
    TrafficState f = make_fleet(1, track);
    // With 0 the road is two-way and the car is steered back to lane 7; with 1 it may stay in lane
    // 6.
    f.one_way_start = one_way;
    put_on_road(f, track, 0, 10, -2.0f);  // lane 6, left of the centre line
    CountingRandom random;
    traffic_update(f, track, 0, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
    const std::int32_t lane = lanes::lane_of_offset(track.slices[10], f.cars[0].target_offset);
    EXPECT_EQ(lane, one_way != 0 ? 6 : 7) << int{one_way};
  }
}

TEST(TrafficBehaviour, IgnoringACopTakesOneDraw) {
  const RaceTrack track = loop_track();
  TrafficState f = make_fleet(1, track);
  put_on_road(f, track, 0, 10);
  f.cops = {{11, 5.0f, 1, 0}};
  // As a share of 65536 this is just over 0.8, high enough for the car to ignore the cop.
  CountingRandom random({0xCCCD});
  traffic_update(f, track, 0, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(f.cars[0].ignores_cop, 1);
  EXPECT_EQ(f.cars[0].cop_mode, 2);
  // The flag remembers the choice, so a cop that stays near is not rolled for again on each
  // update.
  const auto draws = random.count();
  traffic_update(f, track, 1, viewer_at(track, 10), {}, nullptr, ai::draw_source(random));
  // No cop draw the second time; only the normal update's (at most two extra ones).
  EXPECT_LE(random.count() - draws, 2u);
  EXPECT_EQ(f.cars[0].ignores_cop, 1);
}

// A car past the first 800 units of the lap with one race car alongside.
struct TriggerFixture {
  // The track comes first because members are initialised in declaration order and the fleet is
  // built from it.
  RaceTrack track = loop_track();
  TrafficState fleet = make_fleet(1, track);
  std::vector<lanes::LaneOccupant> occupants;
  CountingRandom random;

  // At 6 units a slice, the default slice 150 is 900 units into the lap, past the 800 below which
  // nothing is offered.
  explicit TriggerFixture(std::uint64_t slice = 150) {
    put_on_road(fleet, track, 0, slice);
    // Starting from the car's own lane mask puts the occupant in the same lane; a test then only
    // has to move its slice to bring it close.
    lanes::LaneOccupant o = traffic_lane_mask(fleet.cars[0], track);
    o.slice = slice + 60;  // far by road: no occupant triggers
    o.flag_a = 1;
    o.racer = 1;
    occupants.push_back(o);
  }
  void update(std::uint64_t tick) {
    traffic_update(fleet, track, tick, viewer_at(track, 150), occupants, nullptr, ai::draw_source(random));
  }
};

TEST(TrafficBehaviour, HitTriggerAt14Not15Ticks) {
  for (auto [since, offered] : {std::pair<std::uint64_t, bool>{14, true}, {15, false}}) {
    TriggerFixture fx;
    // The hit is placed relative to tick 102: tick 88 is 14 ticks old and still counts, tick 87
    // does not.
    fx.fleet.cars[0].last_hit_tick = 102 - since;
    fx.update(102);  // a turn of car 0 (tick / 2 mod 4 = 3)
    EXPECT_EQ(fx.fleet.cars[0].script.last_trigger_tick == 102, offered) << since;
    // A hit offers state 0. It stays pending after the update, since running the script is left to
    // a separate step.
    EXPECT_EQ(fx.fleet.cars[0].script.pending_state == 0, offered) << since;
  }
  // Within the first 800 units of the lap nothing is offered.
  TriggerFixture early(20);
  // Slice 20 is only 120 units into the lap, so even a hit on this very tick is passed over.
  early.fleet.cars[0].last_hit_tick = 102;
  early.update(102);
  EXPECT_EQ(early.fleet.cars[0].script.last_trigger_tick, scripts::kLongAgo);
}

TEST(TrafficBehaviour, OccupantTriggerKinds) {
  TriggerFixture fx;
  fx.occupants[0].slice = 151;       // 6 units ahead, same lane
  fx.occupants[0].speed = -40.0f;    // slower by more than 40
  // The difference is 10 - (-40) = 50, which clears the limit of 40.
  fx.fleet.cars[0].speed = 10.0f;
  fx.fleet.racer_marks = {{0, {}, 1}};
  fx.update(102);
  // kinds 1, 3 (the mark is behind the car on lap 0), 6: the lowest pending wins
  EXPECT_EQ(fx.fleet.cars[0].script.pending_state, 1);
  // The target is the index of the race car that caused the trigger.
  EXPECT_EQ(fx.fleet.cars[0].script.trigger_target, 0);
}

TEST(TrafficBehaviour, LongQuietResetsTheCursors) {
  for (auto [gap, reset] : {std::pair<std::int64_t, bool>{1280, false}, {1281, true}}) {
    TriggerFixture fx;
    auto& s = fx.fleet.cars[0].script;
    s.cursors.fill(2);
    // The age is counted from the last trigger: tick 726 is 1280 old and keeps the cursors, tick
    // 725 is 1281 old and resets them. Tick 2006 is a turn of car 0, as 1003 mod 4 = 3.
    s.last_trigger_tick = 2006 - gap;
    fx.fleet.cars[0].last_hit_tick = 2006;
    fx.update(2006);
    // Cursor 3 is read because the hit offers state 0, so only the reset can change this one.
    EXPECT_EQ(s.cursors[3], reset ? -1 : 2) << gap;
  }
}

TEST(TrafficBehaviour, ReorderByKey) {
  const RaceTrack track = loop_track();
  TrafficState f = make_fleet(1, track);
  const std::vector<float> keys{3.0f, 1.0f, 2.0f};
  // The last argument is the number of race cars ahead of the traffic in the keys; here entry 0 is
  // a race car and entries 1 and 2 are traffic.
  reorder_traffic_by_key(f, keys, 77, 1);
  EXPECT_EQ(f.pass_order, (std::vector<std::uint64_t>{1, 2, 0}));
  // Entry 0 swaps first with 1 and then with 2 as the order goes 0 1 2, 1 0 2, 1 2 0. Each swap
  // overwrites the partner, so entry 0 keeps the later one.
  EXPECT_EQ(f.pass_partner[0], 2u);
  EXPECT_EQ(f.pass_partner[1], 0u);
  EXPECT_EQ(f.pass_partner[2], 0u);
  for (const auto& t : f.pass_tick) EXPECT_EQ(t, 77u);
  EXPECT_EQ(f.key_offset, 1u);
  // A new count rebuilds the order and forgets the partners.
  const std::vector<float> more{1.0f, 2.0f, 3.0f, 4.0f};
  reorder_traffic_by_key(f, more, 78, 1);
  EXPECT_EQ(f.pass_order, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  for (const auto& p : f.pass_partner) EXPECT_FALSE(p.has_value());
  // NaN keys never swap.
  const std::vector<float> nan{std::nanf(""), 1.0f, std::nanf(""), 0.5f};
  // Only neighbours are compared, and any comparison with NaN is false. The NaN in slot 2
  // therefore stops 0.5 from moving ahead of 1.0.
  reorder_traffic_by_key(f, nan, 79, 1);
  EXPECT_EQ(f.pass_order, (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(TrafficBehaviour, PassPartnerGivesKindFourOrFive) {
  // The passing race car's mark behind the car gives 4, ahead of it 5.
  for (auto [mark, kind] : {std::pair<std::uint64_t, int>{90, 4}, {210, 5}}) {
    TriggerFixture fx;
    fx.occupants[0].slice = mark;
    fx.fleet.racer_marks = {{0, {}, 0}};
    // Entry 0 is the race car and entry 1, at key offset 1, is traffic car 0; each names the other
    // as its partner.
    fx.fleet.pass_partner = {1, 0};
    // At tick 102 the swap is 14 ticks old, the last age that still counts.
    fx.fleet.pass_tick = {88, 88};
    fx.fleet.key_offset = 1;
    fx.update(102);
    EXPECT_EQ(fx.fleet.cars[0].script.pending_state, kind) << mark;
    // 15 ticks after the swap it is too late.
    TriggerFixture late;
    late.occupants[0].slice = mark;
    late.fleet.pass_partner = {1, 0};
    late.fleet.pass_tick = {87, 87};
    late.fleet.key_offset = 1;
    late.update(102);
    EXPECT_EQ(late.fleet.cars[0].script.pending_state, scripts::kNoState);
  }
}

TEST(TrafficBehaviour, OncomingCarHonks) {
  const RaceTrack track = loop_track();
  struct Case {
    float speed;
    std::uint16_t roll;
    bool honks;
  };
  // The roll must be below about 0.005 of the range: 0x147 is 327, or 0.00499 of 65536, and 0x148
  // is 328, or 0.00500 and just over. The third car has the best roll but is too slow to honk.
  for (const Case& c : {Case{-10.0f, 0x147, true}, Case{-10.0f, 0x148, false}, Case{-0.2f, 0x000, false}}) {
    TrafficState f = make_fleet(1, track);
    put_on_road(f, track, 0, 11, -2.0f);  // slice 11: the extra draws come first
    f.cars[0].direction = -1.0f;
    f.cars[0].speed = c.speed;
    // slice 11 ahead by 2 is 13, odd: no extra draws; the honk roll is the first draw
    CountingRandom random({c.roll});
    traffic_update(f, track, 0, viewer_at(track, 12), {}, nullptr, ai::draw_source(random));
    EXPECT_EQ(f.cars[0].honk_request.has_value(), c.honks) << c.speed << " " << c.roll;
    // The roll is spent whether or not the car honks, even by the slow one.
    EXPECT_EQ(random.count(), 1u);
  }
  // Driving with the route: no draw, no honk.
  TrafficState f = make_fleet(1, track);
  put_on_road(f, track, 0, 11);
  CountingRandom random;
  traffic_update(f, track, 0, viewer_at(track, 12), {}, nullptr, ai::draw_source(random));
  EXPECT_EQ(random.count(), 0u);
}

TEST(TrafficDriving, NearDrivesEveryTickFarEveryOther) {
  const RaceTrack track = loop_track();
  TrafficState f = make_fleet(2, track);
  put_on_road(f, track, 0, 10);
  put_on_road(f, track, 1, 40);
  std::array<int, 2> turns{};
  for (std::uint64_t t = 100; t < 108; ++t) {
    f.cars[0].racer_distance = 159.0f;
    // The limit is 160 units: 159 still drives every tick, 160 already every other.
    f.cars[1].racer_distance = 160.0f;
    const auto v0 = f.cars[0].velocity;
    const auto v1 = f.cars[1].velocity;
    traffic_drive(f, track, t, viewer_at(track, 10), nullptr, {});
    // A changed velocity stands for a turn taken, and the comparison adds 1 or 0.
    turns[0] += f.cars[0].velocity != v0;
    turns[1] += f.cars[1].velocity != v1;
  }
  EXPECT_EQ(turns[0], 8);
  EXPECT_EQ(turns[1], 4);
}

TEST(TrafficDriving, ScriptBitTwoOpensTheThrottle) {
  const RaceTrack track = loop_track();
  std::array<float, 2> gained{};
  for (int k = 0; k < 2; ++k) {
    TrafficState f = make_fleet(1, track);
    put_on_road(f, track, 0, 10);
    // A target above the present speed of 10 makes the car accelerate in both runs, so the gains
    // can be compared.
    f.cars[0].target_speed = 16.5f;
    if (k == 1) {
      f.cars[0].script.running_state = 2;
      f.cars[0].script.actions = (1u << 2) | 1u;
    }
    const Vec3 v0 = f.cars[0].velocity;
    traffic_drive(f, track, 100, viewer_at(track, 10), nullptr, {});
    // Projecting on the heading leaves out sideways changes and keeps the forward gain.
    gained[static_cast<std::size_t>(k)] = kvq_physics::dot(f.cars[0].velocity - v0, column(f.cars[0].orientation, 2));
  }
  EXPECT_GT(gained[0], 0.0f);
  EXPECT_NEAR(gained[1], gained[0] * 1.5f, std::fabs(gained[0]) * 0.01f);
}

TEST(TrafficDriving, CoastingSkipsTheSanityCheck) {
  const RaceTrack track = loop_track();
  for (float target : {0.0f, 10.0f}) {
    TrafficState f = make_fleet(1, track);
    put_on_road(f, track, 0, 10);
    f.cars[0].target_speed = target;
    // Far above what traffic drives at, this speed trips the check with a target of 10 and brings
    // a reset. With a target of 0 the car only loses 6 percent: 116 x 0.94 = 109.04.
    f.cars[0].velocity = {116.0f, 0.0f, 0.0f};
    traffic_drive(f, track, 0, viewer_at(track, 10), nullptr, {});
    EXPECT_EQ(f.cars[0].resets, target == 0.0f ? 0 : 1);
    if (target == 0.0f) {
      EXPECT_FLOAT_EQ(f.cars[0].velocity.x, 116.0f * 0.94f);
    }
  }
}

TEST(TrafficDriving, CrashCountdown) {
  const RaceTrack track = loop_track();
  // On its side: reset 192 ticks later; off the surface: 22 ticks later.
  for (auto [side, ticks] : {std::pair<bool, int>{true, 192}, {false, 22}}) {
    TrafficState f = make_fleet(1, track);
    put_on_road(f, track, 0, 10);
    int k = 0;
    // The cap of 400 ends the loop if no reset ever comes, and the comparison below then fails.
    for (; k < 400 && f.cars[0].resets == 0; ++k) {
      // The bad posture is written again before each pass, so nothing the pass changes can end the
      // countdown early.
      TrafficCarState& c = f.cars[0];
      if (side) {
        // The up column is (1, 0, 0), level with the ground, and the tilt cosine of 0 has to be
        // set to agree with it.
        c.orientation = {{{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        c.cos_tilt = 0.0f;
      } else {
        c.off_surface = 1;
        c.alive = 0;  // an upright car with a running engine rights itself
      }
      traffic_crash_countdown(f, track, nullptr, {});
    }
    EXPECT_EQ(k, ticks + 1) << side;  // one tick arms it
  }
}

TEST(TrafficDriving, ResetSkipsBlockedAndTakenSlices) {
  const RaceTrack track = loop_track();
  TrafficState f = make_fleet(3, track);
  put_on_road(f, track, 0, 10);
  put_on_road(f, track, 1, 11);
  put_on_road(f, track, 2, 20);
  // The search starts at the car's own slice: 10 is blocked, 11 is taken by car 1, 12 is blocked,
  // so 13 is the first free one. Car 2 on slice 20 plays no part.
  const std::vector<std::uint64_t> blocked{10, 12};
  reset_traffic_to_slice(f, 0, track, nullptr, blocked, 0);
  EXPECT_EQ(f.cars[0].slice, 13u);
  EXPECT_EQ(f.cars[0].resets, 1);
  EXPECT_EQ(f.cars[0].velocity, Vec3{});
}

TEST(TrafficDriving, ReorthonormalisesAfter256ThenEvery32) {
  auto course = kvq_testkit::police::police_loop();
  const RaceTrack track = police::testing::track_of(course);
  const auto grid = kvq_physics::collision::build_collision_grid(course.triangles, 20.0f);
  TrafficState f = make_fleet(1, track);
  put_on_road(f, track, 0, 10);
  std::vector<int> at;
  for (int k = 1; k <= 256 + 64; ++k) {
    // The count is passed as a byte, so 256 arrives as 0, 288 as 32 and 320 as 64.
    traffic_move(f, track, 1.0f / 64.0f, &grid, true, static_cast<std::uint8_t>(k));
    // The body frame is present only after a move that rebuilt it; the moves between leave it
    // empty.
    if (f.cars[0].body_frame) at.push_back(k);
  }
  EXPECT_EQ(at, (std::vector<int>{256, 288, 320}));
}

TEST(TrafficDriving, GroundNeedsTheDefaultSpecification) {
  auto course = kvq_testkit::police::police_loop();
  const RaceTrack track = police::testing::track_of(course);
  const auto grid = kvq_physics::collision::build_collision_grid(course.triangles, 20.0f);
  TrafficState f = make_fleet(1, track);
  put_on_road(f, track, 0, 10);
  // Everything else the ground pass needs is in place, so the missing specification alone must
  // make it leave the whole record as it was.
  f.default_specs.reset();
  const TrafficCarState before = f.cars[0];
  traffic_ground(f, &grid, 0);
  EXPECT_EQ(f.cars[0], before);
}

}  // namespace
}  // namespace kvq_game::traffic::testing
