/*
 * Puts cars on small test grids and checks where they end up and how they face. Placement,
 * grounding and the ground walk run on flat floors, and placement also on grids without triangles,
 * which must leave the car finite and without a patch. The last test feeds remote car states to a
 * grounded car and checks how far it moves towards them, or that an old state is refused.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "car_fixture.hpp"

namespace {

using namespace car_fixture;
namespace pl = kvq_physics::placement;

// Above tick 448 a nonzero offset is itself the position, so (3, 0, 4) puts the car there. At tick
// 448 the same offset is added to the base, giving (13, 0, 14). A zero offset leaves the car at
// the base, even at tick 449.
TEST(Placement, GivenPositionOnlyAfterTick448AndNonzero) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  struct Case {
    std::uint64_t tick;
    Vec3 offset;
    Vec3 expected;
  };
  // base (10, 0, 10), heading +z: lateral x is (1,0,0) x ... n x h = (0,1,0)x(0,0,1) = (1,0,0).
  for (const Case c : {Case{449, {3, 0, 4}, {3, 0, 4}}, Case{448, {3, 0, 4}, {13, 0, 14}},
                       Case{449, {0, 0, 0}, {10, 0, 10}}}) {
    Vehicle car = new_car(s);
    car.game_tick = c.tick;
    pl::PlacementPose pose;
    pose.base = {10, 0, 10};
    Vec3 query = pose.base;
    Vec3 offset = c.offset;
    pl::place_car_on_track(car, grid, s, query, pose, offset, {true, false, false});
    EXPECT_EQ(car.position, c.expected) << c.tick;
  }
}

// Only the second flag differs between the two calls. A half turn about the up axis negates the
// first and third columns of the orientation and keeps the second, which is up.
TEST(Placement, BackwardTurnsAboutTheUpAxis) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle fwd = new_car(s), back = new_car(s);
  pl::PlacementPose pose;
  Vec3 q1{}, q2{}, o1{}, o2{};
  pl::place_car_on_track(fwd, grid, s, q1, pose, o1, {false, false, true});
  pl::place_car_on_track(back, grid, s, q2, pose, o2, {false, true, true});
  for (int r = 0; r < 3; ++r) {
    EXPECT_FLOAT_EQ(back.orientation[r][0], -fwd.orientation[r][0]);
    EXPECT_FLOAT_EQ(back.orientation[r][1], fwd.orientation[r][1]);
    EXPECT_FLOAT_EQ(back.orientation[r][2], -fwd.orientation[r][2]);
  }
  // The wheels must come out touching the ground with no compression.
  for (const auto& w : back.wheels) {
    EXPECT_TRUE(w.contact);
    EXPECT_FALSE(w.airborne);
    EXPECT_EQ(w.compression, 0.0f);
  }
}

TEST(Placement, GridOfNoTrianglesIsNoGround) {
  // A grid built from no triangles and a default-constructed one are two different ways of having
  // no ground, and both must be handled.
  const collision::CollisionGrid empty = collision::build_collision_grid({}, 20.0f);
  const collision::CollisionGrid blank{};
  const specs::CarSpecs s = driving_specs();
  for (const auto* g : {&empty, &blank}) {
    Vehicle car = new_car(s, {0, 3, 0});
    pl::PlacementPose pose;
    Vec3 q{0, 3, 0}, o{0, 3, 0};
    pl::place_car_on_track(car, *g, s, q, pose, o, {false, false, true});
    EXPECT_TRUE(all_finite(car));
    EXPECT_FALSE(car.tracker.patch.has_value());
  }
}

TEST(Placement, GroundCarAtAndRegroundSettleOnTheFloor) {
  const collision::CollisionGrid grid = flat_grid(2.0f);
  const specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s);
  const pl::GroundedAt at = pl::ground_car_at(car, grid, s, {5, 4, 5}, {1, 0, 0});
  EXPECT_NEAR(at.y, 2.0f, 0.2f);  // the probe points sit at the body origin's height
  EXPECT_EQ(car.orient_countdown, 32);
  EXPECT_NEAR(car.orientation[0][2], 1.0f, 1e-4f);  // forward along +x
  // The lift of 0.3 exceeds the tolerance of 0.2 below, so a car that stood at at.y and was not
  // lowered again would fail.
  car.position.y += 0.3f;
  pl::reground_car(car, grid, s);
  EXPECT_NEAR(car.position.y, at.y, 0.2f);
  EXPECT_TRUE(car.net_points.has_value());
}

TEST(Placement, WalkPointToGround) {
  const collision::CollisionGrid grid =
      collision::build_collision_grid(kvq_testkit::physics::flat_quads(1, 1, 20.0f, 0.0f, 0.0f, 0.0f), 20.0f);
  const specs::CarSpecs s = driving_specs();
  const Vehicle car = new_car(s);
  // The walk goes along +x in steps of 1 from -10.5, off the floor, and reaches it at 0.5. Two
  // further steps take it to 2.5, clear of the edge.
  const Vec3 p = pl::walk_point_to_ground(car, grid, {-10.5f, 0, 5}, {10, 0, 5});
  EXPECT_FLOAT_EQ(p.x, 2.5f);  // first grounded at 0.5, then two more
  // A start that is already over ground is returned unmoved.
  const Vec3 inside = pl::walk_point_to_ground(car, grid, {3, 0, 3}, {10, 0, 5});
  EXPECT_EQ(inside, (Vec3{3, 0, 3}));
}

TEST(RemoteCar, BlendByDistanceJumpBeyond20AndStaleAfter256) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  struct Case {
    float gap;
    float closed;  // fraction of the gap closed, or 1 for a jump
  };
  // A gap of 5 closes by 8%, a move of 0.4; a gap of 15 closes by 20%, a move of 3. A gap of 30 is
  // past the limit of 20, so the car jumps all the way.
  for (const Case c : {Case{5.0f, 0.08f}, Case{15.0f, 0.2f}, Case{30.0f, 1.0f}}) {
    Vehicle car = grounded_car(grid, s);
    pl::RemoteCarState st;
    // The state is as old as the current tick, so there is no elapsed time to extrapolate and the
    // movement comes from the blend alone.
    st.tick = 100;
    st.position = {car.position.x + c.gap, car.position.y, car.position.z};
    st.skip_settle = 1;
    EXPECT_EQ(pl::extrapolate_remote_car(car, st, 100, grid, s, std::nullopt), pl::RemoteApply::Applied);
    if (c.closed < 1.0f) {
      EXPECT_NEAR(car.position.x, c.gap * c.closed, 1e-3f) << c.gap;
    } else {
      EXPECT_NEAR(car.position.x, c.gap, 1e-3f);
    }
    EXPECT_TRUE(car.net_car);
    EXPECT_EQ(car.gear, 1u);
  }
  Vehicle car = grounded_car(grid, s);
  pl::RemoteCarState old;
  // An age of 300 ticks is past the limit of 256, so the state is refused even though its position
  // matches the car's.
  old.tick = 0;
  old.position = car.position;
  EXPECT_EQ(pl::extrapolate_remote_car(car, old, 300, grid, s, std::nullopt), pl::RemoteApply::Stale);
}

}  // namespace
