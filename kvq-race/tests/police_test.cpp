/*
 * Checks the police from single rules up to whole ticks: when cops think, where they spawn, how
 * they chase, choose lanes, drive and recover. PoliceOnLoop supplies a loop track with two cops.
 * Its deploy_at puts a cop on the road without waiting for a spawn, and think runs one police tick
 * with the schedule bypassed. Random draws are scripted and counted, because an extra or missing
 * draw changes what later code receives. Slices are 6 units apart on these tracks, which links the
 * slice numbers in the tests to distances in units.
 */
#include "kvq_race/police.hpp"

#include <gtest/gtest.h>

#include "police_harness.hpp"

namespace kvq_game::police::testing {
namespace {

using kvq_testkit::race_track::CountingRandom;

// After the first 16 ticks a near cop thinks on two ticks out of 8 and a far one on two out of 16.
// The step makes up for the gaps, being the average number of ticks per think: 8 / 2 = 4 and 16 /
// 2 = 8. The border of 240 units belongs to the far side.
TEST(PoliceThink, ScheduleNearAndFar) {
  const std::vector<float> near{0.0f};
  const std::vector<float> far{240.0f};
  for (std::uint64_t t = 0; t < 16; ++t) {
    const ThinkStep s = cop_think_schedule(far, t, 3, 0);
    EXPECT_TRUE(s.thinks);
    EXPECT_EQ(s.step, 1u);
  }
  std::vector<std::uint64_t> near_ticks;
  std::vector<std::uint64_t> far_ticks;
  for (std::uint64_t t = 16; t < 42; ++t) {
    if (cop_think_schedule(near, t, 3, 0).thinks) near_ticks.push_back(t);
    if (cop_think_schedule(far, t, 3, 0).thinks) far_ticks.push_back(t);
  }
  EXPECT_EQ(near_ticks, (std::vector<std::uint64_t>{16, 17, 24, 25, 32, 33, 40, 41}));
  EXPECT_EQ(far_ticks, (std::vector<std::uint64_t>{24, 25, 40, 41}));
  EXPECT_EQ(cop_think_schedule(near, 16, 3, 0).step, 4u);
  EXPECT_EQ(cop_think_schedule(far, 24, 3, 0).step, 8u);
  EXPECT_EQ(cop_think_schedule(std::vector<float>{239.9f}, 16, 3, 0).step, 4u);
}

TEST(PoliceSetUp, BuildersKeepRecordsAndDefaults) {
  const CopState c = build_cop_car(7, kCopSize, cop_specs(), 2);
  EXPECT_EQ(c.needs_placing, 1);
  EXPECT_EQ(c.active, 0);
  EXPECT_EQ(c.approach, 255);
  EXPECT_EQ(c.model, 7u);
  ASSERT_EQ(c.vehicle.body_points.size(), 4u);
  // The body point lies at the cop's size of 0.6 below the centre, plus a margin of 0.001.
  EXPECT_FLOAT_EQ(c.vehicle.body_points[0].y, -(0.6f + 0.001f));
  EXPECT_TRUE(c.vehicle.ai_driven);
  EXPECT_EQ(c.vehicle.gravity_scale, 1.0f);

  // Sorted stably by slice; a slice past the track stays in the list.
  const kvq_testkit::police::CopPlan specs[] = {{1, 50, true}, {3, 20, false}, {1, 5000, true}, {5, 20, false},
                                                {2, -4, true}};
  const PoliceState p = build_police_state(kvq_testkit::police::cop_records(specs), {}, 1, 0);
  ASSERT_EQ(p.spawn_points.size(), 5u);
  std::vector<std::uint32_t> types;
  for (const auto& r : p.spawn_points) types.push_back(record_type(r));
  // By slice the records come out as -4, 20, 20, 50 and 5000. Types 3 and 5 share slice 20 and
  // keep their order from the input, which matters because spawn points are addressed by index.
  EXPECT_EQ(types, (std::vector<std::uint32_t>{2, 3, 5, 1, 1}));
  EXPECT_EQ(record_slice(p.spawn_points[4]), 5000);
  // A record can be used again once more than 2560 ticks have passed. Starting at -2560 makes a
  // fresh one ready from tick 1.
  EXPECT_EQ(p.spawn_last_used, (std::vector<std::int64_t>(5, -2560)));
  EXPECT_EQ(p.tuning[27], 1.0f);
}

// A police on the loop with a collision grid, its cops built but not placed.
class PoliceOnLoop : public ::testing::Test {
 protected:
  explicit PoliceOnLoop(std::vector<CopRecord> records = kvq_testkit::police::spaced_cop_records(12, 10, 10))
      : run(make_run(kvq_testkit::police::police_loop(), true, std::move(records), 2, true)) {}

  PoliceState& p() { return run.police; }
  const RaceTrack& track() const { return run.track; }

  // Cop i deployed at slice s from a moving record, as a patrolling cop.
  CopState& deploy_at(std::size_t i, std::int32_t slice) {
    // spawn_points and spawn_last_used are matched by index, so both must grow together. Neither
    // holds cops, so references to cops returned earlier stay valid.
    p().spawn_points.push_back(kvq_testkit::police::spaced_cop_records(1, slice, 1)[0]);
    p().spawn_last_used.push_back(kSpawnStart);
    // Otherwise the next think would carry out the first placement and move the cop away.
    p().cops[i].needs_placing = 0;
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(deploy_police(p(), track(), i, p().spawn_points.size() - 1, 0, run.grid_ptr()));
    p().cops[i].patrol_once = 0;
    return p().cops[i];
  }

  PoliceReference reference_at_slice(std::uint64_t slice, float lateral = 4.0f) const {
    const race::TrackSlice& s = track().slices[slice];
    PoliceReference r;
    r.slice = slice;
    r.position = s.position + s.right * lateral;
    r.lateral = lateral;
    r.lane = lanes::lane_of_offset(s, lateral);
    r.forward_speed = 20.0f;
    r.half_width = 1.0f;
    r.half_length = 2.3f;
    return r;
  }

  // One police_tick at tick t with every cop thinking (step 1).
  void think(const PoliceReference& ref, std::uint64_t t, CountingRandom& random, bool keep_clear = true) {
    // The list is a member because the span handed to police_tick points into it. No list and an
    // empty list are different inputs: without one, cops waiting for placement stay where they
    // are.
    keep.assign(1, ref.slice);
    std::optional<std::span<const std::uint64_t>> clear;
    if (keep_clear) clear = keep;
    const PoliceInputs in{track(), t, ref, {}, clear, ai::draw_source(random)};
    // police_tick is called directly here, so the scratch list has to be given one entry per cop
    // first.
    p().distance_scratch.assign(p().cops.size(), 0.0f);
    police_tick(p(), in, every_tick, run.grid_ptr());
  }

  // Stands in for cop_think_schedule, so each call to think() takes effect whatever the tick
  // number.
  static ThinkStep every_tick(std::span<const float>, std::uint64_t, std::uint64_t, std::uint64_t) {
    return {true, 1};
  }

  PoliceRun run;
  std::vector<std::uint64_t> keep;
};

TEST(PoliceEmpty, NoCopsDrawNothingAndNoSpawnPointsDeployNothing) {
  PoliceRun none = make_run(kvq_testkit::police::police_loop(), true, {}, 0, true);
  CountingRandom random;
  // 600 ticks go past tick 512, from which the harness can report offences.
  for (std::uint64_t t = 0; t < 600; ++t) none.tick(t, ai::draw_source(random));
  EXPECT_EQ(random.count(), 0u);

  PoliceRun cops = make_run(kvq_testkit::police::police_loop(), true, {}, 3, true);
  CountingRandom r2;
  for (std::uint64_t t = 0; t < 600; ++t) cops.tick(t, ai::draw_source(r2));
  EXPECT_EQ(r2.count(), 3u);  // one draw for each cop's first placement
  for (const CopState& c : cops.police.cops) EXPECT_EQ(c.active, 0);
}

TEST_F(PoliceOnLoop, FirstPlacementDrawsOnceAndStacksTheCops) {
  CountingRandom random;
  const PoliceReference ref = reference_at_slice(10);
  think(ref, 0, random, false);  // no keep-clear list: nothing is placed
  EXPECT_EQ(p().cops[0].needs_placing, 1);
  EXPECT_EQ(random.count(), 0u);
  think(ref, 0, random);
  EXPECT_EQ(random.count(), 2u);
  EXPECT_EQ(p().cops[0].needs_placing, 0);
  // Cop 0 counts as car 2 and cop 1 as car 3, which puts them 20 and 30 units up, so that unplaced
  // cops do not overlap.
  EXPECT_GT(p().cops[1].position.y, p().cops[0].position.y);  // (i + car_base) x 10 up
}

class PoliceSpawn : public PoliceOnLoop {
 protected:
  // specs is static and constexpr because the base class is built from it before the members of
  // this class exist.
  PoliceSpawn() : PoliceOnLoop(kvq_testkit::police::cop_records(specs)) {
    targets.push_back({10, track().slices[10].position, 0.0f, 0, 20.0f});
    // Sets the probe to the target's own slice, 10, which is the state the first test starts from.
    update_police_targets(p(), targets);
  }
  static constexpr kvq_testkit::police::CopPlan specs[] = {{1, 43, true}, {2, 44, true}, {3, 46, false},
                                                           {1, 100, true}};
  // Asks for a spawn point for target 0. The probe looks 31 slices ahead of the given slice and
  // checks those from its old place up to, but not including, the new one.
  std::optional<std::uint64_t> find(std::uint64_t slice, std::uint64_t tick, CountingRandom& random,
                                    SpawnRequest req = {}) {
    req.tick = tick;
    req.keep_clear = keep_clear;
    return find_spawn_point(p(), track(), 0, slice, 20.0f, ai::draw_source(random), req);
  }
  std::vector<PoliceTarget> targets;
  std::vector<std::uint64_t> keep_clear{10};
};

TEST_F(PoliceSpawn, TheFirstCheckOnlyMovesTheProbe) {
  CountingRandom random({0, 0, 0, 0});
  EXPECT_EQ(p().perp_probe[0], (PerpProbe{1, 10}));
  // Moving from 10 to 10 + 31 = 41 would mean checking a long stretch at once, so the first call
  // only brings the probe into place. The next call, at 12, moves it to 43 and checks 41 and 42.
  EXPECT_FALSE(find(10, 100, random));  // the probe jumps 31 slices: no check
  EXPECT_EQ(p().perp_probe[0], (PerpProbe{1, 41}));
  EXPECT_EQ(random.count(), 0u);
  EXPECT_FALSE(find(12, 101, random));  // slices 41 and 42 hold no record
  EXPECT_EQ(random.count(), 0u);
  EXPECT_EQ(find(14, 102, random), std::optional<std::uint64_t>(0));  // slices 43 and 44
  EXPECT_EQ(random.count(), 1u);
  // 43 was just used and the type-2 record at 44 is never offered: no draw.
  p().perp_probe[0] = {1, 43};
  // The probe runs from 43 to 15 + 31 = 46 and passes both records without accepting either.
  // Rejecting a record for its type or its last use costs no draw.
  EXPECT_FALSE(find(15, 103, random));
  EXPECT_EQ(random.count(), 1u);
}

TEST_F(PoliceSpawn, UseTimesTypesAndLimits) {
  CountingRandom random(std::vector<std::uint16_t>(64, 0));
  auto probe_to = [&](std::int32_t s) { p().perp_probe[0] = {1, s}; };
  // 43 is examined when the probe moves from 42 to 44 (slice 10 + 31 = 41... use the probe directly).
  probe_to(42);
  // 13 + 31 = 44, so the slices checked are 42 and 43, and the record at 43 is found.
  EXPECT_EQ(find(13, 5000, random), std::optional<std::uint64_t>(0));  // a = 44: slices 42, 43
  EXPECT_EQ(p().spawn_last_used[0], 5000);
  EXPECT_EQ(random.count(), 1u);
  probe_to(42);
  EXPECT_FALSE(find(13, 5000 + 2560, random));  // used 2560 ticks ago: not yet
  probe_to(42);
  EXPECT_EQ(find(13, 5000 + 2561, random), std::optional<std::uint64_t>(0));
  // Type 3 at 46: found and marked used, but it does not deploy.
  probe_to(45);
  const auto three = find(16, 9000, random);  // a = 47: slices 45, 46
  ASSERT_EQ(three, std::optional<std::uint64_t>(2));
  EXPECT_EQ(p().spawn_last_used[2], 9000);
  // Being found and being deployed are separate steps. The record is marked as used by the search,
  // even though no cop comes of it.
  EXPECT_FALSE(deploy_police(p(), track(), 0, *three, 9000, run.grid_ptr()));
  EXPECT_EQ(p().cops[0].active, 0);

  // seen is the number of chasers already on the target, and near says that a cop is close by. For
  // a wanted target, near does not matter and one chaser is still allowed; for a clean one, either
  // of them blocks the spawn.
  struct Case {
    bool clean;
    bool near;
    std::uint64_t seen;
    bool found;
  };
  // Two chasers stop spawns for the wanted car; a clean car gets one only with no cop near.
  const Case cases[] = {{false, false, 2, false}, {false, false, 1, true}, {false, true, 1, true},
                        {true, false, 0, true},   {true, false, 1, false}, {true, true, 0, false}};
  std::uint64_t tick = 20000;
  for (const Case& c : cases) {
    // A search moves the probe, so each case puts it back. The 3000 ticks added are more than the
    // 2560 a record has to rest, so a refusal can only come from the case's own values.
    probe_to(42);
    tick += 3000;
    SpawnRequest req;
    req.clean = c.clean;
    req.near = c.near;
    req.seen = c.seen;
    EXPECT_EQ(find(13, tick, random, req).has_value(), c.found)
        << "clean " << c.clean << " near " << c.near << " seen " << c.seen;
  }
}

TEST_F(PoliceSpawn, KeepClearAndRecordsPastTheTrack) {
  CountingRandom random(std::vector<std::uint16_t>(8, 0));
  keep_clear = {60};  // 17 slices (102 units) from 43: too close
  p().perp_probe[0] = {1, 42};
  EXPECT_FALSE(find(13, 5000, random));
  EXPECT_EQ(random.count(), 1u);  // the candidate still draws
  keep_clear = {72};  // 29 slices: 174 units
  p().perp_probe[0] = {1, 42};
  // The same record is accepted at the same tick 5000, which shows that a candidate refused for
  // being too close is not marked as used.
  EXPECT_TRUE(find(13, 5000, random));

  p().spawn_points.push_back(kvq_testkit::police::spaced_cop_records(1, 5000, 1)[0]);
  p().spawn_last_used.push_back(kSpawnStart);
  // A record beyond the end of the track can sit in the list, but deploying from it fails and
  // leaves the cop inactive.
  EXPECT_FALSE(deploy_police(p(), track(), 0, p().spawn_points.size() - 1, 10, run.grid_ptr()));
  EXPECT_EQ(p().cops[0].active, 0);
}

TEST_F(PoliceSpawn, ACleanTargetGetsACopOnlyWithNoneWithin500) {
  for (const std::uint64_t apart : {67u, 90u}) {  // 402 and 540 units along the road
    CountingRandom random;
    // A fresh cop 0 in each round, already past its first placement, so that it is free to be
    // spawned. The use times are reset below for the same reason.
    p().cops[0] = build_cop_car(0, kCopSize, cop_specs(), 2);
    p().cops[0].needs_placing = 0;
    p().cops[1].needs_placing = 0;
    p().cops[1].active = 1;
    p().cops[1].slice = 13 + apart;
    p().cops[1].position = track().slices[13 + apart].position;
    p().spawn_last_used.assign(p().spawn_points.size(), kSpawnStart);
    targets[0].slice = 13;
    update_police_targets(p(), targets);
    p().perp_probe[0] = {1, 42};  // this check covers slices 42 and 43
    PoliceReference ref = reference_at_slice(13);
    // Cops give up when the reference car is more than 216 units away, so it is put where cop 1
    // stands. The distance to the target at slice 13 is what the test varies.
    ref.position = p().cops[1].position;  // the patrolling cop keeps its measuring car near
    think(ref, 100, random);
    EXPECT_EQ(p().cops[0].active, apart == 90u ? 1 : 0) << apart;
  }
}

class PoliceMixedRecords : public PoliceOnLoop {
 protected:
  PoliceMixedRecords() : PoliceOnLoop(mixed()) {}
  // Static, because it runs before the base class has been built.
  static std::vector<CopRecord> mixed() {
    auto r = kvq_testkit::police::mixed_cop_records(40);  // types 1, 2, 3, 5 on one slice
    const auto later = kvq_testkit::police::spaced_cop_records(1, 60, 1);
    r.insert(r.begin(), later.begin(), later.end());  // first in the file, sorted after them
    return r;
  }
};

TEST_F(PoliceMixedRecords, EqualSlicesKeepFileOrderAndTheCursorFindsOneOfThem) {
  std::vector<std::uint32_t> types;
  for (const auto& r : p().spawn_points) types.push_back(record_type(r));
  EXPECT_EQ(types, (std::vector<std::uint32_t>{1, 2, 3, 5, 1}));
  CountingRandom random(std::vector<std::uint16_t>(16, 0));
  SpawnRequest req;
  const std::vector<std::uint64_t> keep{200};
  req.keep_clear = keep;
  // Searching forward from point 0 stops at the first record of slice 40 (type 1).
  p().perp_probe.assign(1, {1, 39});
  req.tick = 100;
  // The probe moves from 39 to 10 + 31 = 41, so slices 39 and 40 are checked and slice 60 is not.
  EXPECT_EQ(find_spawn_point(p(), track(), 0, 10, 20.0f, ai::draw_source(random), req),
            std::optional<std::uint64_t>(0));
  // From past it (point 4, slice 60), the search comes back to the last one (type 5): found, not deployed.
  p().perp_cursor[0] = 4;
  // Which of several records on one slice is found depends on the side the cursor comes from:
  // forward it meets index 0 first, backward index 3.
  p().perp_probe[0] = {1, 40};  // slice 40 alone
  req.tick = 200;
  const auto back = find_spawn_point(p(), track(), 0, 10, 20.0f, ai::draw_source(random), req);
  ASSERT_EQ(back, std::optional<std::uint64_t>(3));
  EXPECT_FALSE(deploy_police(p(), track(), 0, *back, 200, run.grid_ptr()));
  EXPECT_EQ(p().spawn_last_used[3], 200);
  // Point 0 was marked as used at tick 100, yet it deploys at 200: deploy_police does not ask for
  // the waiting time, which is the search's concern.
  EXPECT_TRUE(deploy_police(p(), track(), 0, 0, 200, run.grid_ptr()));
}

TEST_F(PoliceOnLoop, DeployedCopStandsInTheOuterLaneAndPatrolsFirst) {
  CopState& c = deploy_at(0, 30);
  EXPECT_EQ(c.active, 1);
  EXPECT_EQ(c.slice, 30u);
  // The lateral offset of 6 units puts the cop in the outer lane, and it starts already moving at
  // 16.5 rather than from rest.
  EXPECT_NEAR(c.lateral, 6.0f, 1e-3f);
  EXPECT_FLOAT_EQ(c.speed, 16.5f);
  EXPECT_EQ(c.parked, 0);
  EXPECT_EQ(c.ram_budget, 1024);
}

TEST_F(PoliceOnLoop, GiveUpBeyond216) {
  CountingRandom random;
  // A distance of exactly 216 units still keeps the cop; only more than that makes it give up.
  for (const float d : {216.0f, 216.1f}) {
    CopState& c = deploy_at(0, 30);
    PoliceReference ref = reference_at_slice(30);
    ref.position = c.position + Vec3{d, 0.0f, 0.0f};
    think(ref, 100, random);
    EXPECT_EQ(p().cops[0].active, d <= 216.0f ? 1 : 0) << d;
  }
  // A parked cop that starts a chase in this think does not give up.
  CopState& c = deploy_at(0, 30);
  // The parked cop is 400 units away, far beyond the limit, but the chase that begins in the same
  // think takes precedence over giving up.
  c.parked = 1;
  p().wanted = 1;
  PoliceReference ref = reference_at_slice(30);
  ref.position = c.position + Vec3{400.0f, 0.0f, 0.0f};
  think(ref, 100, random);
  EXPECT_EQ(p().cops[0].active, 1);
  EXPECT_EQ(p().cops[0].chasing, 1);
}

TEST_F(PoliceOnLoop, ApproachModesOfTheChase) {
  struct Case {
    std::uint64_t ahead;  // slices from the cop to the reference car
    float ref_speed;
    std::uint8_t approach;
    bool holds;
  };
  // 10 slices are 60 units and 30 slices are 180. The hold point is set to the reference car's
  // position only in approach 1, which is what the last value of each row checks.
  const Case cases[] = {
      {10, 20.0f, 3, false},  // same sense, fast: pursuit
      {10, 3.0f, 1, true},    // slow and near: approach, holding its point
      {30, 16.5f, 2, false},  // far and matching speeds: none
  };
  p().wanted = 1;
  for (const Case& c : cases) {
    // The cop has profile 2, for which a second lane draw needs a first draw of at least 656.
    // Scripted zeros therefore keep the lane choice at one draw, and the counts below are exact.
    CountingRandom random(std::vector<std::uint16_t>(64, 0));  // never the lane choice's second draw
    // Slots left from the previous case would deny the cop rank 0. The slot index is the rank plus
    // 1, so the leader is found in slot 1.
    p().pursuit_slots = {};
    CopState& cop = deploy_at(0, 30);
    PoliceReference ref = reference_at_slice(30 + c.ahead);
    ref.forward_speed = c.ref_speed;
    think(ref, 100, random);
    ASSERT_EQ(cop.chasing, 1);
    EXPECT_EQ(cop.approach, c.approach) << c.ahead << " " << c.ref_speed;
    EXPECT_EQ(cop.hold_point == ref.position, c.holds);
    EXPECT_EQ(cop.rank, 0u);
    EXPECT_EQ(p().pursuit_slots[1], std::optional<std::uint64_t>(0));
    // A chasing think draws once for the nudge while the keep-clear list is
    // present, then once for the lane choice.
    std::size_t before = random.count();
    think(ref, 101, random);
    EXPECT_EQ(random.count() - before, 2u);
    before = random.count();
    // Without the keep-clear list the nudge draw drops out and the lane draw alone remains.
    think(ref, 102, random, false);
    EXPECT_EQ(random.count() - before, 1u);
  }
}

TEST_F(PoliceOnLoop, BlockedFor161TicksGoesToTheSlice) {
  CountingRandom random;
  p().wanted = 1;
  // The count has to exceed 160 ticks, 2.5 s: at 160 the chase goes on, and at 161 the cop heads
  // for the reference car's slice and its count starts again from 0.
  for (const std::int32_t blocked : {160, 161}) {
    CopState& c = deploy_at(0, 30);
    const PoliceReference ref = reference_at_slice(40);
    think(ref, 100, random);  // starts the chase
    ASSERT_EQ(c.chasing, 1);
    c.blocked_ticks = blocked;
    think(ref, 101, random);
    EXPECT_EQ(c.goto_slice.has_value(), blocked > 160) << blocked;
    if (!c.goto_slice) continue;
    EXPECT_EQ(*c.goto_slice, 40u);
    EXPECT_EQ(c.blocked_ticks, 0);
    // Within 10 units of the goal slice it returns to patrol.
    c.slice = 41;
    think(ref, 102, random);
    EXPECT_FALSE(c.goto_slice);
    EXPECT_EQ(c.chasing, 0);
  }
}

// Cop 1, of rank 1, is ahead of cop 0, of rank 0. A lead of 1 slice is 6 units and changes
// nothing; 3 slices are 18, more than 12, and the two swap. The margin stops cops driving side by
// side from trading ranks again and again.
TEST_F(PoliceOnLoop, RanksSwapOnlyBeyond12Units) {
  for (const std::uint64_t behind : {1u, 3u}) {  // 6 or 18 units
    p().pursuit_slots = {};
    CopState& a = p().cops[0];
    CopState& b = p().cops[1];
    a.slice = 50 - behind;
    b.slice = 50;
    a.rank = 0;
    b.rank = 1;
    p().pursuit_slots[1] = 0;
    p().pursuit_slots[2] = 1;
    const std::uint64_t r = update_pursuit_rank(p(), track(), 1);
    if (behind == 1) {
      EXPECT_EQ(r, 1u);
      EXPECT_EQ(a.rank, 0u);
    } else {
      EXPECT_EQ(r, 0u);
      EXPECT_EQ(a.rank, 1u);
      // Ranks and slots describe the same order twice, so a swap has to change both cops and both
      // slots.
      EXPECT_EQ(p().pursuit_slots[1], std::optional<std::uint64_t>(1));
      EXPECT_EQ(p().pursuit_slots[2], std::optional<std::uint64_t>(0));
    }
  }
}

TEST_F(PoliceOnLoop, SecondLaneDrawWindows) {
  struct Case {
    std::int32_t profile;
    std::uint16_t first;
    std::size_t draws;
  };
  // Pairs of draws on either side of each border. A second draw follows from 164 up for profile 0,
  // up to 327 for profile 1, from 656 up for profile 2, up to 1310 for profile 3, and from 1639 to
  // 3276 for profile 4.
  const Case cases[] = {{0, 163, 1},  {0, 164, 2},  {1, 327, 2},  {1, 328, 1},  {2, 655, 1},  {2, 656, 2},
                        {3, 1310, 2}, {3, 1311, 1}, {4, 1638, 1}, {4, 1639, 2}, {4, 3276, 2}, {4, 3277, 1}};
  deploy_at(0, 30);
  for (const Case& c : cases) {
    p().profiles[p().car_base + 0] = c.profile;
    CountingRandom random({c.first});
    choose_cop_lane(p(), track(), 0, 30, 8, {}, false, 1, ai::draw_source(random));
    EXPECT_EQ(random.count(), c.draws) << "profile " << c.profile << " draw " << c.first;
  }
  p().profiles[p().car_base] = 7;  // 7 mod 5 = 2
  EXPECT_EQ(cop_profile_row(p(), 0), 2u);
  p().profiles[p().car_base] = -3;
  EXPECT_EQ(cop_profile_row(p(), 0), 0u);
  // The run has two cops and so four profiles. Cop 50 would read past the end, and like a negative
  // profile it gets row 0.
  EXPECT_EQ(cop_profile_row(p(), 50), 0u);
}

TEST(PoliceLanes, SidePreferenceWithTheRoute) {
  struct Case {
    float direction;
    std::int32_t lane;
    std::array<float, 3> score;
  };
  // With direction 1 the first score loses 4 from lanes 5 to 7 and the middle one from lanes 5 and
  // 6. The last one never does, so the way towards higher lanes stays open; from lane 8 nothing is
  // taken off. Direction -1 is the mirror image, with lane 5 as the side where nothing is lost.
  const Case cases[] = {{1.0f, 6, {-4, -4, 0}}, {1.0f, 5, {-4, -4, 0}}, {1.0f, 7, {-4, 0, 0}},
                        {1.0f, 8, {0, 0, 0}},   {-1.0f, 7, {0, -4, -4}}, {-1.0f, 6, {0, 0, -4}},
                        {-1.0f, 5, {0, 0, 0}}};
  for (const Case& c : cases) {
    lanes::LaneScores s;
    cop_side_preference(s, c.direction, c.lane);
    EXPECT_EQ(s.score, c.score) << c.direction << " " << c.lane;
  }
}

TEST(PoliceLanes, PathStates) {
  const RaceTrack t = track_of(kvq_testkit::police::police_straight(60, 6.0f));
  // From slice 10 to 20 are 10 slices of 6 units, the 60 passed as the distance. State 1 is a way
  // along real lanes, and 0 means no judgement, here because of 501 units or a start lane off the
  // road.
  EXPECT_EQ(lane_path_state(t, 10, 7, 20, 8, 60.0f), 1);
  EXPECT_EQ(lane_path_state(t, 10, 7, 20, 8, 501.0f), 0);
  EXPECT_EQ(lane_path_state(t, 10, 3, 20, 8, 60.0f), 0);  // outside the shoulders
  EXPECT_EQ(lane_path_state(t, 10, 9, 20, 8, 60.0f), 2);  // the shoulder is no lane anywhere
  RaceTrack narrowed = t;
  // The goal lane 8 exists at the start but is missing at slice 20, where only lanes 5 to 7 are
  // left, and that gives state 3.
  narrowed.slices[20].lane_mask = kvq_testkit::police::lane_bits(5, 7);
  EXPECT_EQ(lane_path_state(narrowed, 10, 7, 20, 8, 60.0f), 3);
}

TEST_F(PoliceOnLoop, ResetPastTheEdgeSkipsTakenSlices) {
  CopState& c = deploy_at(0, 20);
  deploy_at(1, 22);
  c.lateral = 9.0f + 35.5f;
  // The target speed must not be zero: a cop told to stand still is only damped and never reaches
  // the reset.
  c.target_speed = 16.5f;
  const std::vector<std::uint64_t> race_slices{20, 21};
  cop_drive(p(), track(), 100, {run.grid_ptr(), race_slices});
  // Slices 20 and 21 are taken by race cars and 22 by the other cop, so the first free one is 23.
  // The cop is set down there in the middle of the road, at rest.
  EXPECT_EQ(c.slice, 23u);
  EXPECT_NEAR(c.lateral, 0.0f, 1e-3f);
  EXPECT_EQ(c.speed, 0.0f);
}

TEST_F(PoliceOnLoop, StandingStillIsOnlyDamped) {
  CopState& c = deploy_at(0, 20);
  c.target_speed = 0.0f;
  c.velocity = {200.0f, 0.0f, 0.0f};  // insane, but damped cops skip the net
  cop_drive(p(), track(), 100, {run.grid_ptr(), {}});
  EXPECT_EQ(c.slice, 20u);
  // One call takes 6 percent off the velocity: 200 becomes 188.
  EXPECT_FLOAT_EQ(c.velocity.x, 200.0f * 0.94f);
}

TEST_F(PoliceOnLoop, CrashCountdown192OnItsSide22WithoutGround) {
  for (const bool ground : {true, false}) {
    CopState& c = deploy_at(0, 20);
    // The tracker word stands for ground contact and decides how fast the countdown runs. It is
    // written again before each call so that the contact stays as the case wants it.
    c.vehicle.tracker.word = ground ? 1u : 0u;
    c.vehicle.cos_tilt = 0.0f;
    c.vehicle.orientation = {{{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};  // on its side
    c.speed = 5.0f;
    int calls = 0;
    // This call starts the countdown and is not included in calls.
    cop_crash_countdown(p(), track(), run.grid_ptr(), {});
    ASSERT_EQ(c.vehicle.reset_countdown, 192);
    // The reset at the end sets the speed to 0, which serves as the sign that it has happened. The
    // limit of 400 ends the loop if it never does.
    while (c.speed != 0.0f && calls < 400) {
      c.vehicle.tracker.word = ground ? 1u : 0u;
      cop_crash_countdown(p(), track(), run.grid_ptr(), {});
      ++calls;
    }
    // On the ground each call takes 1 off 192. In the air a step of 9 fits the 22 calls: 21 calls
    // take off 189 and the next one finishes it.
    EXPECT_EQ(calls, ground ? 192 : 22) << ground;
  }
}

TEST(PoliceTargets, EqualProgressKeepsOrder) {
  PoliceState p = make_police({}, 0);
  std::vector<PoliceTarget> t(3);
  t[0].progress = 3.0f;
  t[1].progress = 1.0f;
  t[2].progress = 2.0f;
  t[0].laps = 0;
  update_police_targets(p, t);
  // Sorted by rising progress, from 1 to 3.
  EXPECT_EQ(p.perp_order, (std::vector<std::uint64_t>{1, 2, 0}));
  for (auto& x : t) x.progress = 5.0f;
  update_police_targets(p, t);
  // With equal progress the order of the last call stands instead of going back to 0, 1, 2, so
  // targets side by side do not change places from tick to tick.
  EXPECT_EQ(p.perp_order, (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(p.target_order, (std::vector<std::uint64_t>{1, 2, 0}));
  t[0].laps = 1;  // progress - laps puts it first
  update_police_targets(p, t);
  // target_order sorts by the part of progress beyond the counted laps: target 0 has 5 - 1 = 4 and
  // goes before the two with 5, which keep their order.
  EXPECT_EQ(p.target_order, (std::vector<std::uint64_t>{0, 1, 2}));
  // Probes start at each target's own slice.
  t.push_back({77, {}, 0.0f, 0, 0.0f});
  update_police_targets(p, t);
  EXPECT_EQ(p.perp_probe[3], (PerpProbe{1, 77}));
  EXPECT_EQ(p.perp_order.size(), 4u);
}

TEST_F(PoliceOnLoop, ProgressMeasuresOnEvenTicksWithAFrame) {
  CopState& c = deploy_at(0, 20);
  // A zero frame gives no axes to measure the sideways offset and speed along. Both keep their old
  // values then, while the lap fraction, which needs no frame, is still updated.
  c.slice_right = {};
  c.slice_up = {};
  c.slice_forward = {};
  c.lateral = 3.0f;
  c.speed = 7.0f;
  c.lap_fraction = 0.5f;
  update_cop_progress(p(), track(), 1.0f / 64.0f, true, true, 2);
  EXPECT_EQ(c.lateral, 3.0f);  // zero frame: kept
  EXPECT_EQ(c.speed, 7.0f);
  EXPECT_NE(c.lap_fraction, 0.5f);
  update_cop_slices(p(), track(), run.grid_ptr());  // the frame comes back
  EXPECT_FALSE(c.slice_forward == Vec3{});
  c.lap_fraction = 0.5f;
  update_cop_progress(p(), track(), 1.0f / 64.0f, true, true, 3);  // odd: nothing measured
  EXPECT_EQ(c.lateral, 3.0f);
  EXPECT_EQ(c.lap_fraction, 0.5f);
  update_cop_progress(p(), track(), 1.0f / 64.0f, true, true, 4);
  EXPECT_NE(c.lateral, 3.0f);
  // Measured from the velocity, the speed comes back to about the 16.5 the cop was deployed with,
  // not the 7 written above.
  EXPECT_NEAR(c.speed, 16.5f, 0.5f);
}

TEST_F(PoliceOnLoop, FirstReorthonormalisationAfter256Steps) {
  CopState& c = deploy_at(0, 20);
  // The countdown is lowered before it is tested, and in 8 bits 0 wraps to 255, so the first pass
  // comes at step 256. After that it restarts at 32, which gives 288; the next would be 320,
  // beyond this loop.
  c.reortho_countdown = 0;
  std::vector<int> steps;
  for (int k = 1; k <= 300; ++k) {
    // The tick value 1 is odd, so nothing is measured and the countdown is watched on its own.
    update_cop_progress(p(), track(), 1.0f / 64.0f, true, true, 1);
    if (c.vehicle.point_rows) steps.push_back(k);
  }
  EXPECT_EQ(steps, (std::vector<int>{256, 288}));  // then every 32
}

TEST(PoliceNoGrid, CopsStayAtSliceHeight) {
  PoliceRun run = make_run(kvq_testkit::police::police_loop(), true,
                           kvq_testkit::police::spaced_cop_records(12, 10, 10), 6, false);
  CountingRandom random;
  std::uint64_t active = 0;
  for (std::uint64_t t = 0; t < 40 * 64; ++t) {
    run.tick(t, ai::draw_source(random));
    for (const CopState& c : run.police.cops) {
      if (c.active == 0) continue;
      ++active;
      // An exact comparison is right here: without a grid the height is not simulated but set from
      // the slice, the cop's own height and the margin of 0.001.
      ASSERT_EQ(c.position.y, run.track.slices[c.slice].position.y + c.height + 0.001f) << "tick " << t;
    }
  }
  EXPECT_GT(active, 100u);
}

TEST(PoliceLaneMask, CopRecordForOthers) {
  const RaceTrack t = track_of(kvq_testkit::police::police_straight(60, 6.0f));
  CopState c = build_cop_car(0, kCopSize, cop_specs(), 2);
  // The track has 60 slices, so lanes are looked up on a valid slice, while the record keeps 500
  // for whoever reads it.
  c.slice = 500;  // clamped for the lanes, kept in the record
  c.lateral = 6.0f;
  c.velocity = {3.0f, 0.0f, -4.0f};
  const lanes::LaneOccupant o = car_lane_mask(c, t);
  EXPECT_EQ(o.slice, 500u);
  EXPECT_EQ(o.lane, 9);
  // The cop reaches 1 unit to either side of 6, from 5 to 7, and so covers lanes 8 and 9 although
  // its centre is in 9.
  EXPECT_EQ(o.lane_mask, kvq_testkit::police::lane_bits(8, 9));
  // This is a quick estimate of the length, not the root: 4 + 3 / 4 = 4.75, where the exact value
  // would be 5.
  EXPECT_FLOAT_EQ(o.speed_magnitude, 4.75f);
  EXPECT_EQ(o.racer, 0);
}

}  // namespace
}  // namespace kvq_game::police::testing
