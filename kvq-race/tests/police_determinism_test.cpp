// Six cops chase a scripted reference car for 60 s of ticks, twice from one
// seed: every cop's state and the random draws must match bit for bit.

#include <gtest/gtest.h>

#include <cstring>

#include "police_harness.hpp"

namespace kvq_game::police::testing {
namespace {

using kvq_testkit::physics::TraceHash;
using kvq_testkit::race_track::CountingRandom;

// Folds one cop's state into the tick's hash in a fixed order. A field added to CopState has to be
// added here too, or a difference in it goes unnoticed until it affects something hashed.
void hash_cop(TraceHash& h, const CopState& c) {
  // An empty optional is hashed as all ones, which keeps it apart from index 0.
  h.u(c.goto_slice.value_or(~0ull));
  h.u(c.target.value_or(~0ull));
  h.u(c.chase.value_or(~0ull));
  h.u(c.slice);
  h.u(c.ram_from_tick);
  h.u(c.sense_since);
  h.u(c.sense_hold);
  h.f(c.sense);
  h.u(static_cast<std::uint32_t>(c.off_lane_ticks));
  h.u(c.rank);
  h.u(c.last_rank);
  h.u(c.ram_until);
  h.u(c.plan.slice);
  h.f(c.plan.gap);
  h.v(c.plan.relative);
  h.v(c.plan.point);
  h.f(c.plan.lateral);
  h.u(static_cast<std::uint32_t>(c.plan.lane));
  h.f(c.plan.speed);
  h.v(c.slice_right);
  h.v(c.slice_up);
  h.v(c.slice_forward);
  for (float f : {c.lap_fraction, c.direction, c.goal_direction, c.lateral, c.lateral_target, c.speed,
                  c.target_speed, c.hold_lateral, c.held_lateral_target, c.hold_bonus, c.speed_boost, c.grip_boost,
                  c.applied_boost, c.plan_gap, c.plan_lateral_error, c.race_car_distance}) {
    h.f(f);
  }
  h.v(c.position);
  for (const auto& row : c.orientation) h.v({row[0], row[1], row[2]});
  h.v(c.velocity);
  h.v(c.angular_velocity);
  h.v(c.hold_point);
  h.v(c.formation_offset);
  h.v(c.accel_local);
  h.v(c.accel_world);
  for (std::int32_t v : {c.ram_budget, c.blocked_ticks, c.formation_ticks, c.formation_along_side,
                         c.formation_lateral_side, c.lane_countdown}) {
    h.u(static_cast<std::uint32_t>(v));
  }
  for (std::uint8_t v : {c.active, c.chase_drive, c.chasing, c.parked, c.patrol_once, c.needs_placing,
                         c.ram_latched, c.approach, c.reortho_countdown, c.drive_state_count}) {
    h.u(v);
  }
  h.v(c.vehicle.position);
  h.f(c.vehicle.cos_tilt);
  h.u(c.vehicle.tracker.word);
  h.u(static_cast<std::uint32_t>(c.vehicle.reset_countdown));
}

// Hashes and draws are what two runs are compared by. The counters show that the run did
// something: they add up over the cops, so six cops in 3840 ticks can reach 23040.
struct RunResult {
  std::vector<std::uint64_t> hashes;  // one per tick
  std::vector<CountingRandom::Draw> draws;
  std::uint64_t deployed_ticks = 0;
  std::uint64_t chasing_ticks = 0;
  std::uint64_t grounded_ticks = 0;
  float travelled = 0.0f;
};

RunResult run_once(kvq_testkit::police::PoliceCourse course, bool closed, std::uint64_t first) {
  PoliceRun run = make_run(std::move(course), closed, kvq_testkit::police::spaced_cop_records(12, 10, 10), 6, true);
  run.ref_first = first;
  // The empty list scripts no draws, so they all follow from the seed. The generator is made anew
  // for each run; sharing it would start the second run where the first left off.
  CountingRandom random({}, 4242);
  RunResult out;
  std::vector<Vec3> last(run.police.cops.size());
  // 60 s at 64 ticks a second is 3840 ticks.
  for (std::uint64_t t = 0; t < 60 * 64; ++t) {
    run.tick(t, ai::draw_source(random));
    TraceHash h;
    for (std::size_t i = 0; i < run.police.cops.size(); ++i) {
      const CopState& c = run.police.cops[i];
      hash_cop(h, c);
      if (c.active != 0) {
        ++out.deployed_ticks;
        if (c.chasing != 0) ++out.chasing_ticks;
        // Any of the low four bits counts as touching the ground.
        if ((c.vehicle.tracker.word & 0xFu) != 0) ++out.grounded_ticks;
        const float moved = lanes::ground_distance(c.position, last[i]);
        if (moved < 10.0f) out.travelled += moved;  // not the jumps of a deployment or reset
      }
      // Kept up for idle cops too, so that the distance measured is always that of a single tick.
      last[i] = c.position;
    }
    // With the draw count in the hash, an extra draw shows at the tick it happens, even if no cop
    // has reacted to it yet.
    h.u(random.count());
    out.hashes.push_back(h.h);
  }
  out.draws = random.draws();
  return out;
}

void expect_same_runs(const kvq_testkit::police::PoliceCourse& course, bool closed, std::uint64_t first) {
  const RunResult a = run_once(course, closed, first);
  const RunResult b = run_once(course, closed, first);
  ASSERT_EQ(a.hashes.size(), b.hashes.size());
  // Stops at the first tick that differs, which is the place to look, since later ticks inherit
  // the difference.
  for (std::size_t t = 0; t < a.hashes.size(); ++t) ASSERT_EQ(a.hashes[t], b.hashes[t]) << "tick " << t;
  ASSERT_EQ(a.draws.size(), b.draws.size());
  for (std::size_t i = 0; i < a.draws.size(); ++i) {
    ASSERT_EQ(a.draws[i].line, b.draws[i].line) << "draw " << i;
    ASSERT_EQ(a.draws[i].value, b.draws[i].value) << "draw " << i;
  }
  // The run exercised the police: cops deployed, chased, drove and touched ground.
  EXPECT_GT(a.deployed_ticks, 1000u);
  EXPECT_GT(a.chasing_ticks, 100u);
  EXPECT_GT(a.grounded_ticks, 100u);
  EXPECT_GT(a.travelled, 200.0f);
  EXPECT_GT(a.draws.size(), 100u);
}

TEST(PoliceDeterminism, SixCopsOnALoopTwiceFromOneSeed) {
  expect_same_runs(kvq_testkit::police::police_loop(), true, 0);
}

TEST(PoliceDeterminism, SixCopsOnAForkTwiceFromOneSeed) {
  expect_same_runs(kvq_testkit::police::police_fork(), false, 0);
}

}  // namespace
}  // namespace kvq_game::police::testing
