// Eight scripted race cars, twelve traffic cars and six cops on the flat
// loop for 60 s of ticks, twice from one seed: every traffic and cop record,
// the draws and the honk requests must match bit for bit.

#include <gtest/gtest.h>

#include <cstdio>

#include "traffic_harness.hpp"

namespace kvq_game::traffic::testing {
namespace {

using kvq_testkit::physics::TraceHash;
using kvq_testkit::race_track::CountingRandom;

// Feeds the record in field by field rather than as raw bytes, because padding between members has
// no defined value and could differ between equal records. A field added to the record goes
// unchecked until it is added here.
void hash_car(TraceHash& h, const TrafficCarState& c) {
  // A missing request hashes as all ones, which no tick of this run (0 to 3839) can equal.
  h.u(c.honk_request.value_or(~0ull));
  h.u(static_cast<std::uint32_t>(c.cop_mode));
  h.f(c.pull_over_offset);
  h.u(c.slice);
  h.u(c.order_key);
  h.u(c.script.row);
  h.u(static_cast<std::uint64_t>(c.script.last_trigger_tick));
  for (std::int32_t v : {c.script.trigger_target, c.script.running_target, c.script.step, c.script.step_ticks}) {
    h.u(static_cast<std::uint32_t>(v));
  }
  for (std::int32_t v : c.script.cursors) h.u(static_cast<std::uint32_t>(v));
  h.u(c.script.actions);
  h.u(c.script.pending_state);
  h.u(c.script.running_state);
  h.u(c.last_hit_tick);
  h.u(static_cast<std::uint64_t>(c.reverse_since));
  h.u(static_cast<std::uint64_t>(c.reverse_period));
  h.u(c.reference);
  for (float f : {c.drive_sign, c.lap_fraction, c.direction, c.target_offset, c.lateral_offset, c.lateral_speed,
                  c.speed, c.target_speed, c.speed_factor, c.racer_distance, c.cos_tilt, c.bulk}) {
    h.f(f);
  }
  for (std::int32_t v : {c.off_road_count, c.lane_check_countdown, c.hits, c.delay, c.crash_countdown, c.resets}) {
    h.u(static_cast<std::uint32_t>(v));
  }
  h.v(c.accel_local);
  h.v(c.accel_world);
  h.v(c.position);
  for (const auto& row : c.orientation) h.v({row[0], row[1], row[2]});
  h.v(c.velocity);
  h.v(c.angular_velocity);
  for (const Vec3& v : c.slice_frame) h.v(v);
  // An absent normal adds nothing, so gaining or losing one shifts the whole sequence and changes
  // the hash.
  if (c.ground_normal) h.v(*c.ground_normal);
  for (std::uint8_t v : {c.needs_first_update, c.active, c.ignores_cop, c.alive, c.off_surface, c.brake_level,
                         c.reframe_countdown}) {
    h.u(v);
  }
}

void hash_cop(TraceHash& h, const police::CopState& c) {
  h.u(c.slice);
  h.u(c.active);
  h.u(c.chasing);
  h.f(c.lateral);
  h.f(c.speed);
  h.f(c.target_speed);
  h.v(c.position);
  h.v(c.velocity);
  h.v(c.angular_velocity);
  for (const auto& row : c.orientation) h.v({row[0], row[1], row[2]});
}

// One hash per tick lets a failure name the first tick that differs. The counters serve to show
// that the run had traffic in it.
struct RunResult {
  std::vector<std::uint64_t> hashes;
  std::vector<CountingRandom::Draw> draws;
  std::uint64_t active_ticks = 0;
  std::uint64_t honks = 0;
  std::uint64_t spawns = 0;
  std::uint64_t triggers = 0;
  float travelled = 0.0f;
};

RunResult run_once() {
  TrafficRun run = make_traffic_run(kvq_testkit::police::police_loop(), true, 6, 12, eight_race_cars());
  // A new fleet holds the default scripts table; this one has steps that act.
  run.traffic.scripts = kvq_testkit::traffic::acting_scripts();
  CountingRandom random({}, 4242);
  RunResult out;
  std::vector<Vec3> last(run.traffic.cars.size());
  std::vector<std::uint8_t> was_active(run.traffic.cars.size());
  // Starts at the value new cars carry, so the first tick does not count as a trigger.
  std::vector<std::int64_t> last_trigger(run.traffic.cars.size(), scripts::kLongAgo);
  for (std::uint64_t t = 0; t < 60 * 64; ++t) {
    run.tick(t, ai::draw_source(random));
    // A fresh hash each tick describes that tick's state alone.
    TraceHash h;
    for (std::size_t i = 0; i < run.traffic.cars.size(); ++i) {
      const TrafficCarState& c = run.traffic.cars[i];
      hash_car(h, c);
      if (c.active != 0) {
        ++out.active_ticks;
        if (was_active[i] == 0) ++out.spawns;
        const float moved = lanes::ground_distance(c.position, last[i]);
        // A car that has just spawned has no earlier point to measure from, and a jump of 10 units
        // or more in one tick, 640 units a second, is taken as a reset and not as driving.
        if (was_active[i] != 0 && moved < 10.0f) out.travelled += moved;
      }
      // The request holds its tick, so one that lingers in the record is counted once.
      if (c.honk_request == t) ++out.honks;
      if (c.script.last_trigger_tick != last_trigger[i]) ++out.triggers;
      last_trigger[i] = c.script.last_trigger_tick;
      was_active[i] = c.active;
      last[i] = c.position;
    }
    for (const police::CopState& c : run.police.police.cops) hash_cop(h, c);
    // The draw count reveals an extra draw on the tick it happens.
    h.u(random.count());
    out.hashes.push_back(h.h);
  }
  out.draws = random.draws();
  return out;
}

TEST(TrafficDeterminism, EightRaceCarsTwelveTrafficSixCopsTwiceFromOneSeed) {
  const RunResult a = run_once();
  const RunResult b = run_once();
  // Must stop here on a mismatch, since the loop indexes both lists by the first one's size.
  ASSERT_EQ(a.hashes.size(), b.hashes.size());
  for (std::size_t t = 0; t < a.hashes.size(); ++t) ASSERT_EQ(a.hashes[t], b.hashes[t]) << "tick " << t;
  ASSERT_EQ(a.draws.size(), b.draws.size());
  for (std::size_t i = 0; i < a.draws.size(); ++i) {
    // The line is compared too, so draws that changed places are caught even when their values
    // agree.
    ASSERT_EQ(a.draws[i].line, b.draws[i].line) << "draw " << i;
    ASSERT_EQ(a.draws[i].value, b.draws[i].value) << "draw " << i;
  }
  EXPECT_EQ(a.honks, b.honks);
  // The run exercised the traffic: cars spawned, drove and were offered triggers.
  EXPECT_GE(a.spawns, 5u);
  // Two runs with no traffic would also match, hence these floors. Twelve cars over 3840 ticks can
  // reach at most 46080 active ticks.
  EXPECT_GT(a.active_ticks, 2000u);
  EXPECT_GT(a.travelled, 500.0f);
  EXPECT_GT(a.triggers, 0u);
  EXPECT_GT(a.draws.size(), 500u);
  std::printf("spawns %llu, active ticks %llu, honks %llu, triggers %llu, draws %zu, travelled %.0f\n",
              static_cast<unsigned long long>(a.spawns), static_cast<unsigned long long>(a.active_ticks),
              static_cast<unsigned long long>(a.honks), static_cast<unsigned long long>(a.triggers), a.draws.size(),
              static_cast<double>(a.travelled));
}

}  // namespace
}  // namespace kvq_game::traffic::testing
