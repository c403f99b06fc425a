/*
 * Drives the tyre and roof-rolling loops of one car through a CarSfxQueue and checks the events,
 * the loops_on flags and the use of the shared random state. The queue carries its flags from call
 * to call, so the tests depend on call order and take a new queue where a clean start matters.
 * Further tests cover the choice of sound by surface and car class, and the open-sky lookup that
 * tyre_input_of feeds into it.
 */
#include "open_driftmoor/app/race_audio/tyre_loops.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/random.hpp"

namespace tyre_loops_test {

namespace ra = open_driftmoor::app::race_audio;
using kvq_physics::Vec3;

// A comparable copy of a queued event, so that whole lists can be checked with one EXPECT_EQ.
struct Ev {
  int chan;
  std::uint64_t sample;
  float level;
  friend bool operator==(const Ev&, const Ev&) = default;
};
// Empties the events but leaves loops_on alone, so the next call still knows which loops are
// running.
std::vector<Ev> drain(ra::CarSfxQueue& q) {
  std::vector<Ev> out;
  for (const auto& e : q.events) out.push_back({e.channel, e.sample, e.value});
  q.events.clear();
  return out;
}

// Leaves tilt, height and distance at their defaults, with which the slides are heard.
ra::TyreLoopInput upright(float slide_a, float slide_b, std::uint64_t surface = 0) {
  ra::TyreLoopInput in;
  in.surface = surface;
  in.slide_a = slide_a;
  in.slide_b = slide_b;
  return in;
}

TEST(TyreLoops, SlidesStartAndStopTheirLoops) {
  ra::CarSfxQueue q;
  ra::queue_tyre_loops(q, upright(12.0f, 0.0f));  // surface 0: class 10
  // Channel 18 carries the front loop and 20 the rear one. The slide of 12 comes out at level 10.
  EXPECT_EQ(drain(q), (std::vector<Ev>{{18, 43, 10.0f}}));
  EXPECT_EQ(q.loops_on, ra::kFrontLoopOn);
  ra::queue_tyre_loops(q, upright(0.0f, 4.0f));
  // Stopping is an event too, with level 0 on the channel and sample that were playing. The front
  // loop's stop comes before the rear loop's start.
  EXPECT_EQ(drain(q), (std::vector<Ev>{{18, 43, 0.0f}, {20, 43, 2.0f}}));
  EXPECT_EQ(q.loops_on, ra::kRearLoopOn);
  ra::queue_tyre_loops(q, upright(0.0f, 0.0f));
  ra::queue_tyre_loops(q, upright(0.0f, 0.0f));
  // Two silent calls give a single stop event: the first clears the flag, so the second finds
  // nothing to end.
  EXPECT_EQ(drain(q), (std::vector<Ev>{{20, 43, 0.0f}}));
  EXPECT_EQ(q.loops_on, 0u);
}

TEST(TyreLoops, SlidesCountOnlyForALevelCarNearRacersOnTheGround) {
  struct Case {
    float cos_tilt, body_height, nearest;
    bool sounds;
  };
  // The first row is the base case and the others step over one limit each: a tilt cosine of 0.5
  // is too low, a body height of 0.1 too much, and a distance of 60 just too far where 59 still
  // sounds.
  const Case cases[] = {{0.6f, 0.0f, 0.0f, true}, {0.5f, 0.0f, 0.0f, false}, {0.9f, 0.1f, 0.0f, false},
                        {0.9f, 0.0f, 60.0f, false}, {0.9f, 0.0f, 59.0f, true}};
  for (const Case& c : cases) {
    ra::CarSfxQueue q;
    ra::TyreLoopInput in = upright(3.0f, 0.0f);
    in.cos_tilt = c.cos_tilt;
    in.body_height = c.body_height;
    in.nearest = c.nearest;
    ra::queue_tyre_loops(q, in);
    EXPECT_EQ(q.events.size(), c.sounds ? 1u : 0u) << c.cos_tilt << " " << c.body_height << " " << c.nearest;
  }
}

TEST(TyreLoops, LoopSoundsBySurfaceAndCarClass) {
  // Surface classes 5, 8, 9 and 13 go by the car's class; class 5 under open sky is 6.
  EXPECT_EQ(ra::tyre_loop_sound(5, 0, false), 42u);
  // Class 5 gives 42, 47 or 46 for car classes 0, 1 and 2. Open sky turns it into 45, yet leaves
  // class 8 at 46.
  EXPECT_EQ(ra::tyre_loop_sound(5, 1, false), 47u);
  EXPECT_EQ(ra::tyre_loop_sound(13, 2, false), 46u);
  EXPECT_EQ(ra::tyre_loop_sound(5, 2, true), 45u);
  EXPECT_EQ(ra::tyre_loop_sound(8, 2, true), 46u);
  EXPECT_EQ(ra::tyre_loop_sound(7, 1, false), 41u);
  EXPECT_EQ(ra::tyre_loop_sound(11, 1, false), 43u);
  EXPECT_EQ(ra::tyre_loop_sound(12, 1, false), 44u);
  EXPECT_EQ(ra::body_roll_sound(9), 40u);
  EXPECT_EQ(ra::body_roll_sound(7), 41u);
  EXPECT_EQ(ra::body_roll_sound(10), 43u);
  EXPECT_EQ(ra::body_roll_sound(12), 44u);
  EXPECT_EQ(ra::body_roll_sound(6), 40u);
}

TEST(TyreLoops, ACarOnItsRoofRollsWithOneDrawEachTick) {
  kvq_physics::random::seed_random(7);
  ra::CarSfxQueue q;
  ra::TyreLoopInput in;
  in.cos_tilt = 0.1f;
  in.body_height = 0.1f;
  in.speed = 2.0f;
  in.surface = 7;  // class 9
  in.slide_a = 5.0f;  // ignored while tilted
  for (int tick = 0; tick < 3; ++tick) {
    // Works out the coming draw from the current state without advancing it, so it must run before
    // the queue call that really draws.
    const auto r = kvq_physics::random::step_random(kvq_physics::random::random_state()).value;
    ra::queue_tyre_loops(q, in);
    ASSERT_EQ(q.events.size(), 1u);
    const auto& e = q.events[0];
    EXPECT_EQ(e.channel, 20);
    EXPECT_EQ(e.sample, 40u);
    // 196608 is 3 * 65536, so the level falls from 0.5 at r = 0 to about 0.33334 at r = 65535.
    EXPECT_FLOAT_EQ(e.value, 0.5f - 0.5f * static_cast<float>(r) / 196608.0f);
    EXPECT_GT(e.value, 0.333f);
    EXPECT_LE(e.value, 0.5f);
    // Only the events go; the roll flag stays set, and each further tick still queues a new level.
    q.events.clear();
  }
  EXPECT_EQ(q.loops_on, ra::kRollLoopOn);
  // It stops: one zero-level event, then nothing and no draw.
  in.speed = 0.0f;
  ra::queue_tyre_loops(q, in);
  EXPECT_EQ(drain(q), (std::vector<Ev>{{20, 40, 0.0f}}));
  const auto state = kvq_physics::random::random_state();
  ra::queue_tyre_loops(q, in);
  EXPECT_TRUE(q.events.empty());
  EXPECT_EQ(kvq_physics::random::random_state(), state);
  // Righted again: nothing was rolling, nothing to stop.
  in.cos_tilt = 1.0f;
  // Without this the upright car would start a tyre loop from the slide of 5 set earlier.
  in.slide_a = 0.0f;
  ra::queue_tyre_loops(q, in);
  EXPECT_TRUE(q.events.empty());
}

TEST(TyreLoops, AFullQueueStillChangesItsFlagsAndDraws) {
  kvq_physics::random::seed_random(3);
  ra::CarSfxQueue q;
  // Seven entries fill the queue, so later events are dropped while flags and random state move on
  // as usual.
  q.events.resize(7);
  ra::queue_tyre_loops(q, upright(2.0f, 2.0f));
  EXPECT_EQ(q.events.size(), 7u);
  EXPECT_EQ(q.loops_on, ra::kFrontLoopOn | ra::kRearLoopOn);
  ra::TyreLoopInput rolling;
  rolling.cos_tilt = 0.0f;
  rolling.speed = 4.0f;
  const auto before = kvq_physics::random::random_state();
  ra::queue_tyre_loops(q, rolling);
  EXPECT_EQ(q.events.size(), 7u);
  EXPECT_EQ(q.loops_on, ra::kFrontLoopOn | ra::kRearLoopOn | ra::kRollLoopOn);
  // Exactly one step from the saved state: the dropped roll event still used its draw, which keeps
  // later random numbers the same whether or not the queue had room.
  EXPECT_EQ(kvq_physics::random::random_state(), kvq_physics::random::step_random(before).state);
}

// A roof 20 units over the origin's cell.
kvq_physics::collision::CollisionGrid bridge() {
  // One flat triangle that covers the origin in x and z but not x = 300, which gives the tests a
  // spot under the roof and one outside it.
  kvq_physics::collision::CollisionTriangle t;
  t.p0 = {-50.0f, 20.0f, -50.0f};
  t.p1 = {50.0f, 20.0f, -50.0f};
  t.p2 = {0.0f, 20.0f, 50.0f};
  t.material = 0x0003;
  return kvq_physics::collision::build_collision_grid({t}, 20.0f);
}

TEST(TyreLoops, OpenSkyOnlyOnTheAutobahn) {
  const auto grid = bridge();
  EXPECT_FALSE(ra::open_sky_above("AutoBahn", &grid, Vec3{0.0f, 0.0f, 0.0f}));  // under the bridge
  EXPECT_TRUE(ra::open_sky_above("AutoBahn", &grid, Vec3{300.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(ra::open_sky_above("autobahn", &grid, Vec3{0.0f, 30.0f, 0.0f}));  // above it
  // The name must match as a whole, though upper and lower case are equal: a longer name fails
  // even at the open spot.
  EXPECT_FALSE(ra::open_sky_above("autobahn2", &grid, Vec3{300.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(ra::open_sky_above("alpine", nullptr, Vec3{}));

  // Surface code 1 (class 5): by class under the bridge, 45 in the open.
  kvq_physics::vehicle::Vehicle car;
  car.tracker.word = 0x0011;
  // Only one wheel slips, so just one loop starts and a single event is expected.
  car.wheels[0].slip = 1.0f;
  const std::array<std::uint64_t, 3> by_class{42, 47, 46};
  for (std::uint64_t cls = 0; cls < 3; ++cls) {
    ra::CarSfxQueue q;
    ra::queue_tyre_loops(q, ra::tyre_input_of(car, cls, true, 0.0f, "autobahn", &grid));
    ASSERT_EQ(q.events.size(), 1u);
    EXPECT_EQ(q.events[0].sample, by_class[cls]);
  }
  // Out from under the roof, the car of class 1 changes from sample 47 to 45.
  car.position = {300.0f, 0.0f, 0.0f};
  ra::CarSfxQueue q;
  ra::queue_tyre_loops(q, ra::tyre_input_of(car, 1, true, 0.0f, "autobahn", &grid));
  EXPECT_EQ(q.events.at(0).sample, 45u);
  // A rally car reads surfaces 1 and 10 as 2 (class 7).
  car.rally = true;
  EXPECT_EQ(ra::tyre_input_of(car, 1, true, 0.0f, "autobahn", &grid).surface, 2u);
  // Cops and traffic slide nothing.
  EXPECT_EQ(ra::tyre_input_of(car, 1, false, 5.0f, "x", nullptr).slide_a, 0.0f);
}

}  // namespace tyre_loops_test
