#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_physics/collision.hpp"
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
  static const phys::collision::CollisionGrid g = phys::collision::build_collision_grid(
      kvq_testkit::physics::flat_quads(10, 10, 20.0f, 0.0f, -100.0f, -100.0f), 20.0f);
  return g;
}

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
  ~LogLevel() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

struct PropRun {
  std::vector<SmackableProp> props;
  sm::SmackablesState state;
  phys::vehicle::Vehicle car = phys::vehicle::init_vehicle({0.3f, 0.5f, -20.0f}, phys::kIdentity, 2.6f, 1280.0f,
                                                            0.8f, 0.35f);
  std::vector<phys::smackable::CarEntry> cars{{&car, 10.0f}};
  const kvq_game::race::RaceTrack* track = nullptr;
  std::span<const sm::SmackableHit> tick(std::uint64_t t) {
    sm::SmackablesInput in;
    in.props = props;
    in.grid = &floor_grid();
    in.track = track;
    in.tick = t;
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
  run.track = &road;
  run.tick(4);
  ASSERT_EQ(run.state.slices.size(), 1u);
  EXPECT_EQ(run.state.slices[0], 20u);
}

TEST(SmackablesTick, RestingBodiesStayPutAndTouchNothing) {
  PropRun run;
  run.props = {plate({40, 0.2f, 40}), plate({40.3f, 0.2f, 40})};  // overlapping, far from the car
  EXPECT_TRUE(run.tick(0).empty());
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
  run.state.bodies[0].resting = false;
  run.state.bodies[0].body.disturbed = true;
  for (std::uint64_t t = 30; t < 35; ++t) {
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
    run.car.velocity.y = 0.0f;
    run.car.position = run.car.position + run.car.velocity * (1.0f / 64.0f);
    for (auto& b : run.state.bodies) {
      if (!b.resting && b.body.disturbed) phys::vehicle::integrate_orientation(b.body);
    }
    for (const auto& h : run.tick(t)) {
      EXPECT_EQ(h.car, 0u);
      ++hits;
    }
    woke = woke || !run.state.bodies[0].resting;
  }
  EXPECT_TRUE(woke);
  EXPECT_GT(hits, 0u);
  const Vec3 p = run.state.bodies[0].body.position;
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_GT(std::fabs(p.z) + std::fabs(p.x), 0.1f) << "the prop moved";
  EXPECT_EQ(log.count({"car hit a smackable (0x498FF0: the prop is A)", "prop=0", "owner=[1, 7]"}), hits);
}

}  // namespace
}  // namespace smackables_tick_test
