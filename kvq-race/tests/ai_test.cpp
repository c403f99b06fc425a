#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_race/ai.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/race_track.hpp"
#include "race/track_fixture.hpp"

namespace kvq_game::ai {
namespace {

namespace tk = kvq_testkit::race_track;
using kvq_physics::vehicle::Vehicle;
using race::testing::load_shape;

// A main road 0-99 along +x and a branch leaving it at main slice 40.
RaceTrack fork() {
  tk::TrackShape shape;
  shape.slices = tk::straight(100, {0, 0, 0}, {1, 0});
  auto branch = tk::straight(30, {160.0f, 0.0f, 8.0f}, {0, 1});
  shape.slices.insert(shape.slices.end(), branch.begin(), branch.end());
  shape.sections = {100, 30};
  RaceTrack t = load_shape(shape);
  t.branches[1].weights[0] = 0.4f;  // the branch
  t.branches[2].weights[0] = 0.6f;  // the main road on
  return t;
}

AiSetup setup(float lookahead = 20.0f) {
  AiSetup s;
  s.lookahead_by_speed.fill(lookahead);
  for (std::size_t i = 0; i < 40; ++i) s.speed_by_bend[i] = 100.0f - static_cast<float>(i);
  return s;
}

struct Car {
  kvq_physics::specs::CarSpecs specs =
      kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
  Vehicle v = kvq_physics::vehicle::init_vehicle({}, kvq_physics::kIdentity, specs.wheelbase, specs.mass, 0.8f, 0.35f);
  race_order::RaceProgress progress;

  // Standing on slice k of a road along +x, facing along it.
  void at(const RaceTrack& t, std::uint64_t k) {
    progress.slice = k;
    v.position = t.slices[k].position;
    const Vec3 f = t.slices[k].forward;
    const Vec3 r = t.slices[k].right;
    v.orientation = {{{r.x, 0.0f, f.x}, {r.y, 1.0f, f.y}, {r.z, 0.0f, f.z}}};
  }
};

TEST(AiTakeBranch, JunctionDrawAroundTheModeZeroThreshold) {
  const RaceTrack t = fork();
  const std::uint64_t j = *t.slice_junction[40];
  ASSERT_EQ(t.junctions[j].members.size(), 3u);
  struct Case {
    std::uint16_t draw;
    std::uint64_t branch;
  };
  for (const Case c : {Case{36044, 2}, Case{36045, 1}}) {
    AiCarState ai = new_ai_car_state(setup());
    Car car;
    car.at(t, 30);
    tk::CountingRandom rng({c.draw});
    ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
    EXPECT_EQ(ai.node, j);
    EXPECT_EQ(ai.segment, c.branch) << c.draw;
    ASSERT_TRUE(ai.link);
    EXPECT_EQ(t.junctions[j].members[*ai.link].branch, c.branch);
    // Decided once: the next call at the same junction draws only the band value.
    const std::size_t before = rng.count();
    ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
    EXPECT_EQ(rng.count(), before + 1);
  }
}

TEST(AiTakeBranch, ModeTwoMayTakeNoneButTheJunctionCountsAsDecided) {
  RaceTrack t = fork();
  t.branches[1].weights[0] = 0.2f;
  t.branches[2].weights[0] = 0.2f;
  AiCarState ai = new_ai_car_state(setup());
  ai.mode = 7;  // above 2 acts as 2
  Car car;
  car.at(t, 30);
  tk::CountingRandom rng({60000});
  ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
  EXPECT_TRUE(ai.node);
  EXPECT_FALSE(ai.link);
  EXPECT_FALSE(ai.segment);
}

TEST(AiTakeBranch, LookAheadInsideTheBranchNeverDraws) {
  const RaceTrack t = fork();
  AiCarState ai = new_ai_car_state(setup(5.0f));
  Car car;
  car.at(t, 10);
  tk::CountingRandom rng;
  ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
  EXPECT_FALSE(ai.node);
  EXPECT_EQ(rng.count(), 2u);  // r1, and r2 for the new record's change to band 2
}

TEST(AiTakeBranch, SpeedIndexCapsAtEntry23) {
  const RaceTrack t = load_shape(tk::open_course(100));
  AiSetup s = setup(0.0f);
  s.lookahead_by_speed[23] = 60.0f;
  for (float speed : {50.0f, 1000.0f}) {
    AiCarState ai = new_ai_car_state(s);
    Car car;
    car.at(t, 50);
    car.v.velocity = {speed, 0.0f, 0.0f};
    tk::CountingRandom rng;
    ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
    // Index 10 reads 0 slices ahead; any speed past index 23 reads 60 and reaches the end junction.
    EXPECT_EQ(ai.node.has_value(), speed > 500.0f) << speed;
  }
}

TEST(AiTakeBranch, BandDrawsInANewRecord) {
  // A straight road: bend 0, band 2. A new record holds band 0.
  const RaceTrack t = load_shape(tk::open_course(100));
  struct Case {
    std::vector<std::uint16_t> script;
    float centre2;
    std::size_t draws;
    float variation;
  };
  // r1, r2, [r3]: C[2] = 1 is at least any p: the common pair, C[3] - D[3] + 2 D[3] r1.
  // C[2] = 0.25 below p = 0.5: a third draw, C[2] - D[2] + 2 D[2] r3.
  const Case cases[] = {{{32768, 100}, 1.0f, 2, 1.0f}, {{0, 32768, 16384}, 0.25f, 3, 0.25f - 0.1f + 0.2f * 0.25f}};
  for (const Case& c : cases) {
    AiSetup s = setup(5.0f);
    s.variation = AiSetup::Variation{1.0f, {1.0f, 1.0f, c.centre2, 1.0f}, {0.0f, 0.0f, 0.1f, 0.3f}};
    AiCarState ai = new_ai_car_state(s);
    Car car;
    car.at(t, 10);
    tk::CountingRandom rng(c.script);
    ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
    EXPECT_EQ(rng.count(), c.draws);
    EXPECT_EQ(ai.speed_band, 2u);
    EXPECT_FLOAT_EQ(ai.variation, c.variation);
    // The band holds: one draw a call, the variation stays.
    ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
    EXPECT_EQ(rng.count(), c.draws + 1);
    EXPECT_FLOAT_EQ(ai.variation, c.variation);
  }
}

TEST(AiTakeBranch, SharpestBendCapsTheBendIndex) {
  // A tight circle: large bends, scaled past the cap of 115 degrees: entry 38.
  const RaceTrack t = load_shape(tk::closed_loop(40));
  AiSetup s = setup(10.0f);
  s.bend_scale = 100.0f;
  AiCarState ai = new_ai_car_state(s);
  Car car;
  car.at(t, 5);
  tk::CountingRandom rng;
  const float v = ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
  // Road width 12 / 12 = 1, tarmac grip of surface 0 floored at 0.8.
  EXPECT_FLOAT_EQ(v, (100.0f - 38.0f) * 0.8f);
}

TEST(AiTakeBranch, KeptBendAnglesGiveAFreshDriversAnswer) {
  // A stadium: straights and half circles, so the sharpest bend ahead changes
  // from slice to slice. At each slice, in an order that jumps about and
  // comes back, a driver carrying the angles of earlier calls answers as a
  // fresh copy of itself that kept none.
  const tk::Circuit c = tk::stadium_circuit(30, 30);
  const RaceTrack t = load_shape({c.slices, {static_cast<std::uint32_t>(c.slices.size())}});
  AiSetup s = setup(12.0f);
  s.bend_scale = 2.0f;
  AiCarState warm = new_ai_car_state(s);
  Car car;
  const std::size_t n = t.slices.size();
  std::vector<float> seen;
  for (std::size_t step = 0; step < 3 * n; ++step) {
    const std::size_t k = step % 3 == 2 ? (step - 1) / 3 * 7 % n : step / 3 * 7 % n;
    car.at(t, k);
    AiCarState cold = warm;
    cold.bend_angles = {};
    tk::CountingRandom warm_rng({}, 77u + static_cast<std::uint32_t>(step));
    tk::CountingRandom cold_rng({}, 77u + static_cast<std::uint32_t>(step));
    const float w = ai_take_branch(warm, t, car.progress, car.v, car.specs, draw_source(warm_rng));
    const float f = ai_take_branch(cold, t, car.progress, car.v, car.specs, draw_source(cold_rng));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(w), std::bit_cast<std::uint32_t>(f)) << "slice " << k;
    ASSERT_EQ(warm.speed_band, cold.speed_band) << "slice " << k;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(warm.variation), std::bit_cast<std::uint32_t>(cold.variation));
    ASSERT_EQ(warm_rng.count(), cold_rng.count());
    seen.push_back(w);
  }
  // The walk saw more than one bend.
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 2);
}

TEST(AiTakeBranch, BendScanSeesWhatTheBranchQuerySees) {
  // The fork, run both ways: the branch leaves the main road at a right
  // angle, so the bend index is 30 (a right angle over 3) when any slice the
  // branch query finds 2 to T steps ahead lies on it, else 0. Every slice,
  // short and long look-aheads, either choice at the junction.
  const RaceTrack forward = fork();
  const RaceTrack backward = race::reverse_race_track(forward);
  ASSERT_TRUE(backward.backwards);
  std::size_t bends = 0;
  std::size_t straights = 0;
  for (const RaceTrack* t : {&forward, &backward}) {
    for (std::uint64_t k = 0; k < t->slices.size(); ++k) {
      for (const float look : {3.0f, 12.0f, 45.0f}) {
        for (const std::uint16_t draw : {std::uint16_t{0}, std::uint16_t{65535}}) {
          AiCarState ai = new_ai_car_state(setup(look));
          Car car;
          car.at(*t, k);
          tk::CountingRandom rng({draw});
          const float v = ai_take_branch(ai, *t, car.progress, car.v, car.specs, draw_source(rng));
          const Vec3 here = t->slices[k].forward;
          bool seen = false;
          for (std::int32_t p = 2; p <= static_cast<std::int32_t>(look); ++p) {
            const std::uint64_t at =
                race::slice_ahead_on_branch(*t, k, p, ai.link.has_value(), ai.link.value_or(0));
            if (at < t->slices.size() && std::fabs(kvq_physics::dot(t->slices[at].forward, here)) < 0.5f) seen = true;
          }
          (seen ? bends : straights) += 1;
          EXPECT_FLOAT_EQ(v, (seen ? 70.0f : 100.0f) * 0.8f)
              << (t->backwards ? "backward" : "forward") << " slice " << k << " look " << look << " draw " << draw;
        }
      }
    }
  }
  EXPECT_GT(bends, 20u);
  EXPECT_GT(straights, 20u);
}

TEST(AiTakeBranch, RubberBandOnlySlowsACarAhead) {
  const RaceTrack t = load_shape(tk::open_course(100));
  for (float progress : {0.5f, 2.0f}) {
    AiCarState ai = new_ai_car_state(setup(5.0f));
    ai.rubber_band = 1;
    ai.mode = 2;
    ai.reference_progress = 1.0f;
    ai.reference_pace = 40.0f;
    Car car;
    car.at(t, 10);
    car.progress.progress = progress;
    tk::CountingRandom rng;
    const float v = ai_take_branch(ai, t, car.progress, car.v, car.specs, draw_source(rng));
    EXPECT_FLOAT_EQ(v, progress > 1.0f ? 100.0f * 0.8f * 0.95f : 100.0f * 0.8f) << progress;
  }
}

TEST(SpeedZones, LaterZoneWinsAndEmptyZonesNeverApply) {
  AiCarState ai = new_ai_car_state(setup());
  car_family_tuning(ai, "Coastal", false, "any");
  EXPECT_EQ(ai.track_index, 9u);
  EXPECT_EQ(ai.track_name, "coastal");
  EXPECT_EQ(speed_zone_factor(ai, 1000), 1.2f);
  EXPECT_EQ(speed_zone_factor(ai, 960), 1.1f);
  EXPECT_EQ(speed_zone_factor(ai, 970), 1.0f);
  AiTitleData data;
  data.zones[9][0] = {{100, 100, 5.0f}, {200, 100, 5.0f}};
  car_family_tuning(ai, "coastal", false, "any", data);
  EXPECT_EQ(speed_zone_factor(ai, 100), 1.0f);
  EXPECT_EQ(speed_zone_factor(ai, 150), 1.0f);
  car_family_tuning(ai, "nowhere", false, "any");
  EXPECT_EQ(ai.track_index, kNoTrack);
  EXPECT_EQ(speed_zone_factor(ai, 1000), 1.0f);
}

TEST(CarFamilyTuning, RoadScaleFactorsAndBendTable) {
  AiSetup s = setup();
  s.speed_factor = 2.0f;
  s.blend = 0.5f;
  AiCarState ai = new_ai_car_state(s);
  AiTitleData data;
  data.model_designations = {"m0", "m1", "m2", "M3"};
  car_family_tuning(ai, "CASTLE", false, "m3", data);
  EXPECT_EQ(ai.road_scale, 10.0f);
  EXPECT_EQ(ai.speed_factor, 2.0f * 0.8f);
  // Model 3 off the alps: group 4; castle's column 4 is 1.1. m = 61.
  EXPECT_FLOAT_EQ(ai.speed_by_bend[0], ((100.0f - 61.0f) * 0.5f + 61.0f) * 1.1f);
  EXPECT_FLOAT_EQ(ai.speed_by_bend[39], 61.0f * 1.1f);
  // Not found (or longer than 15): index 20, factor 1.0, group 4.
  car_family_tuning(ai, "forest", false, "a-very-long-model-name", data);
  EXPECT_EQ(ai.road_scale, 9.0f);
  EXPECT_EQ(ai.speed_factor, 2.0f);
  EXPECT_FLOAT_EQ(ai.speed_by_bend[39], 61.0f * 1.25f);
  car_family_tuning(ai, "monaco3", true, "x", data);
  EXPECT_FLOAT_EQ(ai.speed_by_bend[39], 61.0f * 1.6f);
  EXPECT_EQ(ai.backwards, 1u);
}

TEST(AiDrive, GearDrawOnlyFromTick449InNeutral) {
  const RaceTrack t = load_shape(tk::open_course(100));
  for (std::uint64_t tick : {448u, 449u}) {
    AiCarState ai = new_ai_car_state(setup(5.0f));
    Car car;
    car.at(t, 10);
    car.v.gear = 1;
    tk::CountingRandom rng;
    ai_drive(ai, t, {}, car.progress, car.v, car.specs, tick, {}, 1.0f, draw_source(rng));
    EXPECT_EQ(ai.random_draw.has_value(), tick == 449);
    // r1 and r2 of the speed band, then the gear draw.
    EXPECT_EQ(rng.count(), tick == 449 ? 3u : 2u);
  }
}

TEST(AiDrive, SpeedGapGivesThrottleOrBrake) {
  const RaceTrack t = load_shape(tk::open_course(100));
  for (float speed : {10.0f, 200.0f}) {
    AiCarState ai = new_ai_car_state(setup(5.0f));
    Car car;
    car.at(t, 10);
    car.v.gear = 3;
    car.v.v_local.z = speed;
    tk::CountingRandom rng;
    const AiControl c = ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
    EXPECT_EQ(ai.target_speed, 80.0f);
    if (speed < 80.0f) {
      EXPECT_EQ(c.brake(), 0u);
      EXPECT_GT(c.throttle(), 0u);
    } else {
      EXPECT_GT(c.brake(), 0u);
      EXPECT_EQ(c.throttle(), 0u);
    }
    EXPECT_EQ(c.word >> 48, 0u);
  }
}

TEST(AiDrive, AimIsTheMeanOfFourSamplesAndAvoidsACarInTheWay) {
  const RaceTrack t = load_shape(tk::open_course(100));
  AiCarState ai = new_ai_car_state(setup(5.0f));
  Car car;
  car.at(t, 10);
  car.v.position.z = 2.0f;  // two units left of the line (right is -z)
  tk::CountingRandom rng;
  ai_drive(ai, t, {}, car.progress, car.v, car.specs, 500, {}, 1.0f, draw_source(rng));
  // Standing still before tick 897: 4 slices ahead, samples 14-17, mean at x = 62, on the line.
  EXPECT_EQ(ai.lookahead_steps, 4);
  EXPECT_NEAR(ai.target_lateral, 0.0f, 1e-6f);
  EXPECT_GT(ai.steering_raw, 0.0f);  // toward the line, on the right

  AiCarState dodge = new_ai_car_state(setup(5.0f));
  const AvoidCar blocker{0, {50.0f, 0.0f, 2.0f}, 0.0f, 2.0f, 0};
  ai_drive(dodge, t, {}, car.progress, car.v, car.specs, 500, std::span(&blocker, 1), 1.0f, draw_source(rng));
  EXPECT_NE(dodge.target_lateral, 0.0f);
}

TEST(AiDrive, NoticesAndTheStuckCount) {
  const RaceTrack t = load_shape(tk::open_course(100));
  AiCarState ai = new_ai_car_state(setup(5.0f));
  Car car;
  car.at(t, 10);
  tk::CountingRandom rng;
  for (std::uint32_t i = 1; i < kStuckTicks; ++i) {
    ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
    ASSERT_FALSE(ai.notice) << i;
  }
  ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
  EXPECT_EQ(ai.notice, kNoticeStuck);
  EXPECT_EQ(ai.notice_flag, 1u);
  EXPECT_EQ(ai.stuck_ticks, 0u);

  // Facing backwards: "wrong way" wins and the count runs on.
  ai.stuck_ticks = kStuckTicks;
  car.v.orientation = {{{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}};
  ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
  EXPECT_EQ(ai.notice, kNoticeWrongWay);
  EXPECT_EQ(ai.stuck_ticks, kStuckTicks + 1);

  car.v.engine_alive = 0;
  car.v.reset_countdown = 10;
  ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
  EXPECT_EQ(ai.notice, kNoticeDeadCar);
  car.v.reset_countdown = 64;
  ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
  EXPECT_FALSE(ai.notice);
  EXPECT_EQ(ai.notice_flag, 0u);
}

TEST(AiDrive, RaceStatesStopAndRecover) {
  const RaceTrack t = load_shape(tk::open_course(100));
  Car car;
  car.at(t, 10);
  tk::CountingRandom rng;
  AiCarState ai = new_ai_car_state(setup(5.0f));
  car.v.race_state = kvq_physics::vehicle::CarRaceStatus::Finished;  // 2: stop
  AiControl c = ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
  EXPECT_EQ(c.brake(), 255u);
  EXPECT_EQ(c.throttle(), 0u);
  car.v.race_state = kvq_physics::vehicle::CarRaceStatus::Out;  // anything else: recovery
  c = ai_drive(ai, t, {}, car.progress, car.v, car.specs, 1000, {}, 1.0f, draw_source(rng));
  EXPECT_EQ(c.brake(), 40u);
  EXPECT_EQ(c.throttle(), 0u);
  // A straight road: no bend side, the left reach of 4 scaled to 10.
  EXPECT_EQ(ai.recovery_offset, -10.0f);
}

TEST(SteeringFromRaw, HalvesAwayFromZeroWithinTheLock) {
  const struct {
    float raw;
    std::int32_t steer;
  } cases[] = {{0.5f / 256.0f, 1}, {-0.5f / 256.0f, -1}, {0.4f / 256.0f, 0}, {1.0f, 126}, {-1.0f, -126},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(steering_from_raw(c.raw), c.steer) << c.raw;
}

TEST(ChaseProgressTarget, LeadBrakesThenHeadingPastTheRange) {
  const RaceTrack t = load_shape(tk::open_course(100));
  const double car_fraction = race::slice_lap_fraction_precise(t, 50);
  // The track gap: 6 units a slice; 4 units would be 2/3 of a slice, so use
  // the lap fraction directly: a lead of v units is v / 600 of this course.
  TargetSample behind{100, t.slices[50].position, {0, 0, 0}};
  auto r = chase_progress_target(t, behind, 100, 50, std::nullopt, {}, car_fraction + 4.0 / 600.0);
  EXPECT_EQ(r.kind, ChaseCorrection::Kind::Brake);
  EXPECT_EQ(r.brake, 102u);
  // Both moving at 2 along the road, 20 units of lead: the byte saturates.
  TargetSample moving{100, t.slices[50].position, {2, 0, 0}};
  r = chase_progress_target(t, moving, 100, 50, std::nullopt, {2, 0, 0}, car_fraction + 20.0 / 600.0);
  EXPECT_EQ(r.kind, ChaseCorrection::Kind::Brake);
  EXPECT_EQ(r.brake, 255u);
  // Slower than 1 along the road, speeds within 1, lead above 5: heading, not brake.
  r = chase_progress_target(t, behind, 100, 50, std::nullopt, {0.5f, 0, 0}, car_fraction + 20.0 / 600.0);
  EXPECT_EQ(r.kind, ChaseCorrection::Kind::Heading);
  // Far behind (more than 250 units): a heading toward a slice ahead of the target.
  r = chase_progress_target(t, behind, 100, 50, std::nullopt, {}, car_fraction - 300.0 / 600.0);
  EXPECT_EQ(r.kind, ChaseCorrection::Kind::Heading);
  EXPECT_EQ(r.heading, t.slices[99].forward);
  // The target ahead within range: nothing.
  EXPECT_EQ(chase_progress_target(t, behind, 100, 50, std::nullopt, {}, car_fraction - 10.0 / 600.0).kind,
            ChaseCorrection::Kind::None);
  // No target.
  EXPECT_EQ(chase_progress_target(t, {}, 100, 50, std::nullopt, {}, 0.0).kind, ChaseCorrection::Kind::None);
}

}  // namespace
}  // namespace kvq_game::ai
