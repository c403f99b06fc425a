/*
 * Drives smackables_tick over small scenes of plates on a shared floor and checks what it spawns,
 * skips, logs and reports. Most tests go through PropRun, which keeps the props, the state and one
 * car between calls and fills a fresh input each tick. The first tick creates the bodies, so a
 * test may index them only after that call. The last test runs one scene twice, once through
 * smackables_tick and once through plain_tick, and demands bit-identical bodies, cars and hits
 * after each step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"
#include "kvq_world/smackables.hpp"

namespace smackables_tick_test {
namespace {

namespace sm = kvq_game::smackables;
namespace phys = kvq_physics;
using kvq_game::world::smackables::SmackableProp;
using phys::Vec3;

const phys::collision::CollisionGrid& floor_grid() {
  // Built on the first call and kept for the rest of the program, so the pointers handed to each
  // tick's input stay valid.
  static const phys::collision::CollisionGrid g = phys::collision::build_collision_grid(
      kvq_testkit::physics::flat_quads(10, 10, 20.0f, 0.0f, -100.0f, -100.0f), 20.0f);
  return g;
}

// The defaults for source and id are what the hit test later looks for in the log as owner=[1, 7].
SmackableProp plate(Vec3 at, std::uint64_t source = 1, std::uint64_t id = 7) {
  SmackableProp p;
  p.source = source;
  p.id = id;
  p.hull = phys::smackable::smackable_body_points(kvq_testkit::props::flat_points());
  p.position = at;
  p.rotation = phys::kIdentity;
  p.weight = 40.0f;
  p.audio_kind = 4;
  return p;
}

// A road of slices along +z through the origin.
kvq_game::race::RaceTrack straight_road() {
  std::vector<kvq_game::race::TrackSlice> slices;
  for (int i = 0; i < 40; ++i) {
    kvq_game::race::TrackSlice s;
    // Slice i lies at z = -80 + 4i, so slice 20 is at z = 0, right under a prop placed at the
    // origin.
    s.position = {0.0f, 0.0f, -80.0f + 4.0f * static_cast<float>(i)};
    s.up = {0, 1, 0};
    s.forward = {0, 0, 1};
    s.right = {1, 0, 0};
    slices.push_back(s);
  }
  return kvq_game::race::build_road_graph(std::move(slices), {{0, 39, 0.0f, 1.0f}});
}

struct LogLevel {
  explicit LogLevel(const char* level) { kvq_base::log::set_filter(kvq_base::log::Filter::parse(level)); }
  // Goes back to "info", not to the filter that was set before, so nesting two of these would lose
  // the outer level.
  ~LogLevel() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

// Must not be copied or moved once built: cars holds a pointer to this object's own car, and a
// copy would still point at the first one. For the same reason car is declared before cars.
struct PropRun {
  std::vector<SmackableProp> props;
  sm::SmackablesState state;
  phys::vehicle::Vehicle car = phys::vehicle::init_vehicle({0.3f, 0.5f, -20.0f}, phys::kIdentity, 2.6f, 1280.0f,
                                                            0.8f, 0.35f);
  std::vector<phys::smackable::CarEntry> cars{{&car, 10.0f}};
  const kvq_game::race::RaceTrack* track = nullptr;
  std::span<const sm::SmackableHit> tick(std::uint64_t t) {
    // Filled anew each call, so a test can change props, track or the car between ticks and the
    // next tick sees it.
    sm::SmackablesInput in;
    in.props = props;
    in.grid = &floor_grid();
    in.track = track;
    in.tick = t;
    // Bodies are numbered from here in prop order: the first gets 5 and the second 6.
    in.first_id = 5;
    in.racers = 1;
    in.cars = cars;
    return sm::smackables_tick(state, in);
  }
};

TEST(SmackablesTick, NoPropsSpawnsNothingAndHitsNothing) {
  kvq_testkit::LogCapture log;
  PropRun run;
  for (std::uint64_t t = 0; t < 3; ++t) EXPECT_TRUE(run.tick(t).empty());
  // Spawning counts as done even with no props. Were an empty body list taken to mean "not spawned
  // yet", the log line below would appear three times instead of once.
  EXPECT_EQ(run.state.spawned, 1);
  EXPECT_TRUE(run.state.bodies.empty());
  EXPECT_TRUE(run.state.slices.empty());
  EXPECT_EQ(log.count({"smackables spawned", "props=0"}), 1u);
}

TEST(SmackablesTick, SpawnOnceInPropOrder) {
  kvq_testkit::LogCapture log;
  PropRun run;
  run.props = {plate({30, 0.2f, 30}, 1, 11), plate({-30, 0.2f, 30}, 2, 12)};
  run.tick(0);
  ASSERT_EQ(run.state.bodies.size(), 2u);
  EXPECT_EQ(run.state.bodies[0].body.position.x, 30.0f);
  EXPECT_EQ(run.state.bodies[1].phase, 6u) << "ids follow the first id";
  EXPECT_EQ(run.state.owners[1], (sm::OwnerRecord{2, 12}));
  EXPECT_EQ(log.count({"smackables spawned", "props=2", "track=3"}), 1u);
  // Dropping a prop after the spawn must not touch the bodies, which come from the props seen on
  // the first tick.
  run.props.pop_back();
  run.tick(1);
  EXPECT_EQ(run.state.bodies.size(), 2u) << "never rebuilt in the race";
}

TEST(SmackablesTick, SlicesOnlyWithATrack) {
  PropRun run;
  run.props = {plate({0, 0.2f, 0})};
  for (std::uint64_t t = 0; t < 4; ++t) run.tick(t);
  EXPECT_TRUE(run.state.slices.empty());
  const auto road = straight_road();
  // The bodies have existed for four ticks by now, so this shows that slices are filled when a
  // track turns up later, not just at spawn.
  run.track = &road;
  run.tick(4);
  ASSERT_EQ(run.state.slices.size(), 1u);
  EXPECT_EQ(run.state.slices[0], 20u);
}

TEST(SmackablesTick, RestingBodiesStayPutAndTouchNothing) {
  PropRun run;
  run.props = {plate({40, 0.2f, 40}), plate({40.3f, 0.2f, 40})};  // overlapping, far from the car
  EXPECT_TRUE(run.tick(0).empty());
  // A copy, because the ticks below work on state.bodies itself.
  const auto before = run.state.bodies;
  for (std::uint64_t t = 1; t < 64; ++t) EXPECT_TRUE(run.tick(t).empty());
  ASSERT_EQ(run.state.bodies.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(run.state.bodies[i].resting);
    EXPECT_EQ(run.state.bodies[i].body.position, before[i].body.position);
    EXPECT_EQ(run.state.bodies[i].body.velocity, Vec3{});
  }
}

TEST(SmackablesTick, AwakeTraceOnlyOnMultiplesOf32) {
  LogLevel trace("trace");
  kvq_testkit::LogCapture log;
  PropRun run;
  run.props = {plate({0, 0.2f, 0})};
  run.car.position = {5.0f, 0.5f, 0.0f};  // near: keeps it awake
  run.tick(0);
  // Woken by hand, which is possible only after tick 0 has created the body.
  run.state.bodies[0].resting = false;
  run.state.bodies[0].body.disturbed = true;
  for (std::uint64_t t = 30; t < 35; ++t) {
    // Counted before and after each tick, so the difference belongs to that tick alone; of 30 to
    // 34 only 32 is a multiple of 32.
    const auto lines = log.count("smackable awake");
    run.tick(t);
    EXPECT_EQ(log.count("smackable awake") - lines, t == 32 ? 1u : 0u) << t;
  }
}

TEST(SmackablesTick, ACarDrivenThroughKnocksThePropAndTheHitIsReported) {
  LogLevel debug("debug");
  kvq_testkit::LogCapture log;
  PropRun run;
  run.props = {plate({0, 0.2f, 0})};
  run.car.velocity = {0, 0, 15};
  std::size_t hits = 0;
  bool woke = false;
  for (std::uint64_t t = 0; t < 400; ++t) {
    // Holds the car at its height, as nothing in this loop supports it from below. At 15 units per
    // second and 64 ticks per second it moves about 0.23 a tick and needs some 85 ticks to cover
    // the 20 units to the prop.
    run.car.velocity.y = 0.0f;
    run.car.position = run.car.position + run.car.velocity * (1.0f / 64.0f);
    // Orientation is advanced here, ahead of the tick, for bodies that are awake and disturbed. On
    // the first pass the list is still empty and the loop does nothing.
    for (auto& b : run.state.bodies) {
      if (!b.resting && b.body.disturbed) phys::vehicle::integrate_orientation(b.body);
    }
    for (const auto& h : run.tick(t)) {
      EXPECT_EQ(h.car, 0u);
      ++hits;
    }
    // Latched, since the prop may have come to rest again by the last tick.
    woke = woke || !run.state.bodies[0].resting;
  }
  EXPECT_TRUE(woke);
  EXPECT_GT(hits, 0u);
  const Vec3 p = run.state.bodies[0].body.position;
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_GT(std::fabs(p.z) + std::fabs(p.x), 0.1f) << "the prop moved";
  // One debug line per reported hit, which is why the test raises the log level first.
  EXPECT_EQ(log.count({"car hit a smackable (0x498FF0: the prop is A)", "prop=0", "owner=[1, 7]"}), hits);
}

// The tick in its plain form: every prop through the per-prop steps, the
// car and prop pairs through car_car_collision, nothing kept between them.
std::vector<phys::smackable::HitEntry> plain_tick(std::vector<sm::SmackableBody>& bodies,
                                                  std::span<const phys::smackable::CarEntry> cars, std::uint64_t t) {
  std::vector<Vec3> positions;
  for (const auto& c : cars) positions.push_back(c.car->position);
  // Ground tracking finishes for all bodies before the first one settles or steps; merging the two
  // loops would change the order of work that the comparison relies on.
  for (auto& b : bodies) phys::smackable::track_smackable_ground(b, floor_grid(), positions);
  for (auto& b : bodies) {
    phys::smackable::settle_smackable(b, positions);
    phys::smackable::step_smackable(b, floor_grid(), t);
  }
  std::vector<phys::smackable::HitEntry> hits;
  // Each awake body meets the cars first and then the awake bodies before it, so a pair is handled
  // once: body 2 meets 0 and 1, and body 1 meets 0. The order matters, because a later collision
  // starts from what an earlier one left in the bodies.
  for (std::size_t j = 0; j < bodies.size(); ++j) {
    if (bodies[j].resting) continue;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      const auto r = phys::vehicle::car_hits::car_car_collision(bodies[j].body, bodies[j].body.collision_mass,
                                                                *cars[i].car, cars[i].mass, nullptr);
      // The prop is passed first and the car second, so impact_b is the car's side. Results
      // between two props are not reported.
      if (r.hit == 1) hits.push_back({i, r.impact_b});
    }
    for (std::size_t k = 0; k < j; ++k) {
      if (bodies[k].resting) continue;
      phys::vehicle::car_hits::car_car_collision(bodies[j].body, bodies[j].body.collision_mass, bodies[k].body,
                                                 bodies[k].body.collision_mass, nullptr);
    }
  }
  // Cleared only after all pairs are done, and only on awake bodies.
  for (auto& b : bodies) {
    if (!b.resting) b.body.impact = 0.0f;
  }
  return hits;
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN matches a NaN with the same bits.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(Vec3 a, Vec3 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }

// Two cars ploughing through a packed block of plates that knock into each
// other: the kept reaches and positions give the plain form's bits.
TEST(SmackablesTick, PackedPropsStruckByTwoCarsMatchThePlainForm) {
  std::vector<SmackableProp> props;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 6; ++col) {
      // Gives 24 plates 0.71 apart, with x from -2 to 1.55 and z from -1 to 1.13.
      props.push_back(plate({-2.0f + 0.71f * static_cast<float>(col), 0.2f, -1.0f + 0.71f * static_cast<float>(row)}));
    }
  }
  // One full set of cars per run, so collisions in one cannot leak into the other. As in PropRun,
  // cars points into the object itself, so it must stay where it is.
  struct Side {
    phys::vehicle::Vehicle a = phys::vehicle::init_vehicle({0.3f, 0.1f, -20.0f}, phys::kIdentity, 2.6f, 1280.0f, 0.8f,
                                                           0.35f);
    phys::vehicle::Vehicle b = phys::vehicle::init_vehicle({-1.4f, 0.1f, -26.0f}, phys::kIdentity, 2.6f, 1280.0f, 0.8f,
                                                           0.35f);
    std::vector<phys::smackable::CarEntry> cars{{&a, 10.0f}, {&b, 12.0f}};
    void drive() {
      for (auto* c : {&a, &b}) {
        // Reset each tick so that hits cannot slow the cars. At 14 / 64 = 0.21875 a tick, the
        // first car passes z = 0 after about 92 ticks and the second after about 119, well within
        // the 300.
        c->velocity = {0.4f, 0.0f, 14.0f};
        c->position = c->position + c->velocity * (1.0f / 64.0f);
      }
    }
  };
  Side kept, plain;
  sm::SmackablesState state;
  std::vector<sm::SmackableBody> bodies = sm::collect_smackable_bodies(props, floor_grid(), 5);
  std::size_t hits = 0, awake = 0;
  for (std::uint64_t t = 0; t < 300; ++t) {
    kept.drive();
    plain.drive();
    for (auto& b : state.bodies) {
      if (!b.resting && b.body.disturbed) phys::vehicle::integrate_orientation(b.body);
    }
    for (auto& b : bodies) {
      if (!b.resting && b.body.disturbed) phys::vehicle::integrate_orientation(b.body);
    }
    sm::SmackablesInput in;
    in.props = props;
    in.grid = &floor_grid();
    in.tick = t;
    in.first_id = 5;
    in.racers = 2;
    in.cars = kept.cars;
    // Both draw the same random numbers from the same start.
    const std::uint32_t seed = phys::random::random_state();
    const auto got = sm::smackables_tick(state, in);
    const std::uint32_t drawn = phys::random::random_state();
    phys::random::set_random_state(seed);
    const auto want = plain_tick(bodies, plain.cars, t);
    // Equal end states mean both forms drew equally often. The generator then stands where the
    // first run left it, so the next tick starts from a common point too.
    ASSERT_EQ(phys::random::random_state(), drawn) << t;
    ASSERT_EQ(got.size(), want.size()) << t;
    for (std::size_t h = 0; h < got.size(); ++h) {
      EXPECT_EQ(got[h].car, want[h].car) << t;
      EXPECT_TRUE(same_bits(got[h].impact, want[h].impact)) << t;
    }
    hits += got.size();
    ASSERT_EQ(state.bodies.size(), bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const auto& g = state.bodies[i];
      const auto& w = bodies[i];
      awake += g.resting ? 0 : 1;
      ASSERT_EQ(g.resting, w.resting) << t << " prop " << i;
      ASSERT_TRUE(same_bits(g.body.position, w.body.position)) << t << " prop " << i;
      ASSERT_TRUE(same_bits(g.body.velocity, w.body.velocity)) << t << " prop " << i;
      ASSERT_TRUE(same_bits(g.body.angular_velocity, w.body.angular_velocity)) << t << " prop " << i;
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(same_bits(phys::column(g.body.orientation, c), phys::column(w.body.orientation, c)));
      }
    }
    for (auto* c : {&kept.a, &kept.b}) {
      const auto* o = c == &kept.a ? &plain.a : &plain.b;
      ASSERT_TRUE(same_bits(c->position, o->position)) << t;
      ASSERT_TRUE(same_bits(c->velocity, o->velocity)) << t;
    }
  }
  EXPECT_GT(hits, 0u) << "the cars struck props";
  // Summed over props and ticks: more than 300 in 300 ticks means at least one tick had two props
  // awake at once.
  EXPECT_GT(awake, 300u) << "props were awake together";
}

}  // namespace
}  // namespace smackables_tick_test
