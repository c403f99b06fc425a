/*
 * Exercises smackable props from their outline points to their contacts with cars. Point builders
 * feed smackable_vehicle, whose record starts resting and undisturbed on a shared flat floor. From
 * there settle_smackable decides between sleep and waking by the distance to cars, step_smackable
 * moves a disturbed prop, less often when cars are far, and smackable_hits_cars reports contacts
 * once the prop is awake. The tests set flags such as resting, disturbed and car_distance by hand
 * to reach one stage without running those before it.
 */
#include "kvq_physics/smackable.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "kvq_physics/placement.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::smackable;
namespace tk_props = kvq_testkit::props;
namespace pk = kvq_testkit::physics;

// Built on the first call and shared by the tests after it, so it has to stay const. Ten by ten
// quads of 20 units from -100 cover -100 to 100 on x and z at height 0; a prop placed outside that
// square has no floor.
const collision::CollisionGrid& flat() {
  static const collision::CollisionGrid g =
      collision::build_collision_grid(pk::flat_quads(10, 10, 20.0f, 0.0f, -100.0f, -100.0f), 20.0f);
  return g;
}

TEST(ConvexHull, CollinearNearEqualAndOrder) {
  EXPECT_EQ(xz_convex_hull(tk_props::collinear_points()), (std::vector<Vec3>{{0, 0, 0}, {2, 0, 1}}));
  // The second and third points differ by 0.00005 in x and by 2 in y. They still count as one,
  // because the hull compares x and z alone, so four inputs give three corners.
  const std::vector<Vec3> near{{1, 0, 0}, {0, 5, 0}, {0.00005f, 7, 0}, {0, 0, 1}};
  const auto h = xz_convex_hull(near);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], (Vec3{0, 5, 0}));  // the first of the near pair, its y kept
  EXPECT_EQ(h[1], (Vec3{1, 0, 0}));  // turning left from the smallest (x, z)
  EXPECT_TRUE(xz_convex_hull({}).empty());
}

TEST(SmackableBodyPoints, ShapeRules) {
  // All at one height: the bottom outline alone, at that height.
  auto p = smackable_body_points(tk_props::flat_points());
  ASSERT_EQ(p.size(), 4u);
  for (const Vec3& v : p) EXPECT_EQ(v.y, 0.2f);

  // A thin post with a wide top: the top stays a polygon.
  p = smackable_body_points(tk_props::post_with_wide_top());
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0].y, 1.4f);
  EXPECT_EQ(p[4].y, 0.0f);

  // A post whose top lies within 0.1: one top point.
  std::vector<Vec3> post = tk_props::post_with_wide_top();
  // Shrinks the four top points to a twentieth, which brings them close enough to merge. Four
  // bottom points and one top point then make the five expected below, with the top one first.
  for (std::size_t i = 4; i < 8; ++i) post[i] = {post[i].x * 0.05f, 1.4f, post[i].z * 0.05f};
  p = smackable_body_points(post);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_NEAR(p[0].x, 0.0f, 1e-6f);
  EXPECT_EQ(p[0].y, 1.4f);

  // Thirty points around a ring at each of two heights: the first 20, top first.
  std::vector<Vec3> ring;
  for (int i = 0; i < 60; ++i) {
    // The remainder gives both heights the same thirty angles. The top ring alone has more points
    // than the limit of 20, so nothing of the lower ring gets in and every returned y is 1.
    const double a = 6.283185307179586 * (i % 30) / 30;
    ring.push_back({static_cast<float>(std::cos(a)), i < 30 ? 1.0f : 0.0f, static_cast<float>(std::sin(a))});
  }
  p = smackable_body_points(ring);
  ASSERT_EQ(p.size(), 20u);
  for (const Vec3& v : p) EXPECT_EQ(v.y, 1.0f);
  EXPECT_TRUE(smackable_body_points({}).empty());
}

TEST(SignBodyPoints, OneFootOnEachFace) {
  const auto p = sign_body_points(tk_props::sign_on_one_post(), {1, 1, 1});
  ASSERT_EQ(p.size(), 10u);  // a six-point outline on two faces, four feet cut to two
  int front = 0, back = 0;
  for (const Vec3& v : p) {
    EXPECT_NEAR(std::fabs(v.z), 0.15f, 1e-6f);
    // Sorts the low points by the sign of z, so two feet left on the same face would fail even
    // though the total of ten still held.
    if (v.y <= 0.1f) (v.z > 0.001f ? front : back)++;
  }
  EXPECT_EQ(front, 1);
  EXPECT_EQ(back, 1);
}

TEST(SmackableVehicle, RecordOnItsGround) {
  EXPECT_EQ(material_class_of(7), 3u);
  EXPECT_EQ(material_class_of(0), 19u);
  EXPECT_EQ(material_class_of(13), 19u);

  // Stretches x by 2. The record is expected to come back with the identity orientation, so a
  // scale in the matrix must not survive there.
  const Mat3 scaled{{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Smackable s = smackable_vehicle({10, 0.5f, 10}, scaled, smackable_body_points(tk_props::post_with_wide_top()),
                                        64.0f, 4, flat());
  EXPECT_EQ(s.body.orientation, kIdentity);
  EXPECT_TRUE(s.resting);
  EXPECT_TRUE(s.body.smackable);
  EXPECT_FALSE(s.body.disturbed);
  EXPECT_EQ(s.body.material_class, 16u);
  EXPECT_FLOAT_EQ(s.body.collision_mass, 0.5f);
  EXPECT_FLOAT_EQ(s.body.half_extents.x, 0.6f);
  // The points run from y = 0 to y = 1.4, so the half extent is 0.7.
  EXPECT_FLOAT_EQ(s.body.half_extents.y, 0.7f);
  EXPECT_FLOAT_EQ(s.ground_y, 0.0f);
  EXPECT_EQ(s.body.gravity_scale, 1.0f);
}

TEST(SetCarPoseOnGround, FlatAndSteep) {
  Smackable s = smackable_vehicle({10, 0.5f, 10}, kIdentity, smackable_body_points(tk_props::flat_points()), 64.0f, 4,
                                  flat());
  // Velocity and the resting flag are set first so that the test can see them cleared: a placed
  // prop stands still but is awake.
  s.body.velocity = {3, 0, 0};
  s.resting = true;
  placement::set_car_pose_on_ground(s, flat(), {20, 0.2f, 20}, kIdentity);
  EXPECT_EQ(s.body.position, (Vec3{20, 0.2f, 20}));
  EXPECT_EQ(s.body.velocity, Vec3{});
  EXPECT_FALSE(s.resting);
  EXPECT_FLOAT_EQ(s.ground_y, 0.0f);

  const auto steep = collision::build_collision_grid(pk::ramp(10, 1, 20), 20.0f);
  placement::set_car_pose_on_ground(s, steep, {5, 10, 0.5f}, kIdentity);
  // On the steep ramp the prop does not get the ramp's height as its ground. The value has an
  // exact float form, so plain equality is sound here.
  EXPECT_EQ(s.ground_y, -2097152000.0f);
}

// An awake, disturbed prop resting on the flat floor at the origin.
Smackable awake_prop() {
  Smackable s = smackable_vehicle({0, 0.2f, 0}, kIdentity, smackable_body_points(tk_props::flat_points()), 64.0f, 4, flat());
  // A fresh record rests and is undisturbed. Both flags have to change, since a resting prop
  // touches no cars and an undisturbed one is not stepped.
  s.resting = false;
  s.body.disturbed = true;
  return s;
}

TEST(SettleSmackable, WakeAtNineNotTen) {
  struct Case {
    Vec3 car;
    bool wakes;
  };
  // The distance is measured over x and z together: (8, 8) is about 11.3 away and does not wake
  // the prop, although each part is below 9.
  for (const Case& c : {Case{{9, 0, 0}, true}, Case{{8, 0, 8}, false}, Case{{10, 0, 0}, false}}) {
    Smackable s = smackable_vehicle({0, 0.2f, 0}, kIdentity, {}, 64.0f, 4, flat());
    settle_smackable(s, std::vector<Vec3>{c.car});
    EXPECT_EQ(!s.resting, c.wakes) << c.car.x << "," << c.car.z;
  }
}

TEST(SettleSmackable, AnyCarOfTheListWakesByTheSameDistance) {
  // Lists of six: four cars taken together and two after them. A NaN z
  // difference measures by the x one alone; a NaN x one is never near.
  const float nan = std::nanf("");
  const Vec3 far{50, 0, 0};
  struct Case {
    Vec3 car;
    bool wakes;
  };
  // With z as NaN a car at 7 wakes the prop but one at 9 does not, while 9 with z = 0 does. The
  // NaN case therefore has a tighter limit than the ordinary one.
  for (const Case& c : {Case{{9, 0, 0}, true}, Case{{8, 0, 8}, false}, Case{{7, 0, nan}, true},
                        Case{{9, 0, nan}, false}, Case{{nan, 0, 1}, false}}) {
    // Tries the car in each of the six places, so both the group of four and the two left over
    // must agree. The other five stand at 50, too far to wake anything.
    for (std::size_t at = 0; at < 6; ++at) {
      std::vector<Vec3> cars(6, far);
      cars[at] = c.car;
      Smackable s = smackable_vehicle({0, 0.2f, 0}, kIdentity, {}, 64.0f, 4, flat());
      settle_smackable(s, cars);
      EXPECT_EQ(!s.resting, c.wakes) << c.car.x << "," << c.car.z << " at " << at;
    }
  }
}

TEST(SettleSmackable, StillPropSleepsUnlessACarIsNear) {
  Smackable s = awake_prop();
  s.body.min_height = 0.0f;
  // Slow enough to count as still, so the car's distance alone separates the two calls: at 5 the
  // prop stays awake, at 50 it falls asleep.
  s.body.velocity = {0.01f, 0, 0};
  settle_smackable(s, std::vector<Vec3>{{5, 0, 0}});
  EXPECT_FALSE(s.resting);
  settle_smackable(s, std::vector<Vec3>{{50, 0, 0}});
  EXPECT_TRUE(s.resting);
  // Asleep and disturbed: held still.
  s.body.velocity = {1, 0, 0};
  settle_smackable(s, {});
  EXPECT_EQ(s.body.velocity, Vec3{});
}

TEST(StepSmackable, ThinningByDistanceAndPhase) {
  struct Case {
    float distance;
    std::uint64_t phase;
    std::uint64_t t;
    bool steps;
  };
  // At t = 100, t / 2 is 50. At distance 100, phase 0 gives 50 (even, skipped) and phase 1 gives
  // 51 (odd, stepped). At distance 200, phases 0, 3 and 1 give 50, 53 and 51, whose remainders by
  // 4 are 2, 1 and 3, so only phase 1 steps. At t = 10 the remainder is 1, yet the step still
  // runs.
  const std::vector<Case> cases{
      {95, 0, 100, true},  {95, 0, 101, true},
      {100, 0, 100, false}, {100, 1, 100, true}, {100, 0, 102, true},   // (phase + t / 2) odd
      {200, 0, 100, false}, {200, 3, 100, false}, {200, 1, 100, true}, {200, 0, 102, true},  // mod 4 = 3
      {200, 0, 10, true},                                              // t below 16: always
  };
  for (const Case& c : cases) {
    Smackable s = awake_prop();
    s.car_distance = c.distance;
    s.phase = c.phase;
    s.ground_y = 7.0f;  // a step writes the ground height again
    step_smackable(s, flat(), c.t);
    EXPECT_EQ(s.ground_y != 7.0f, c.steps) << c.distance << " " << c.phase << " " << c.t;
  }
}

TEST(StepSmackable, UndisturbedPropsAndNoGroundMotion) {
  Smackable s = awake_prop();
  s.body.disturbed = false;
  s.car_distance = 3;
  s.ground_y = 7.0f;
  // The car is 1 away, but car_distance must keep its 3: for an undisturbed prop the call returns
  // false before it records anything.
  EXPECT_FALSE(track_smackable_ground(s, flat(), std::vector<Vec3>{{1, 0, 0}}));
  step_smackable(s, flat(), 100);
  EXPECT_EQ(s.car_distance, 3.0f);
  EXPECT_EQ(s.ground_y, 7.0f);

  // Ground coming back under a prop is no ground speed: the prop is not flung.
  Smackable t = awake_prop();
  t.ground_y = kNoGround;
  step_smackable(t, flat(), 100);
  EXPECT_FLOAT_EQ(t.ground_y, 0.0f);
  EXPECT_LT(std::fabs(t.body.velocity.y), 10.0f);
  EXPECT_TRUE(is_finite(t.body.position));
}

TEST(SmackableHitsCars, RestingTouchesNothing) {
  Smackable s = smackable_vehicle({0, 0.2f, 0}, kIdentity, smackable_body_points(tk_props::flat_points()), 64.0f, 4, flat());
  vehicle::Vehicle car = vehicle::init_vehicle({0, 0.5f, 0}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  const std::vector<CarEntry> cars{{&car, car.collision_mass}};
  int actions = 0;
  EXPECT_TRUE(smackable_hits_cars(s, cars, [&](vehicle::Vehicle&) { ++actions; }).empty());
  EXPECT_EQ(actions, 0);
  s.resting = false;
  const auto hits = smackable_hits_cars(s, cars, [&](vehicle::Vehicle&) { ++actions; });
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].car, 0u);
  EXPECT_TRUE(s.body.disturbed);
  // One contact runs the action more than once. The action in the next test tells a car from a
  // prop's body by the smackable flag.
  EXPECT_GE(actions, 2);
}

TEST(SmackableHitsCars, KeptListsSeeWhereAContactMovedACar) {
  // The contact's action carries the car onto the second prop: only far
  // lists read again after a contact find it there, as the plain form does.
  const vehicle::car_hits::BodyAction action = [](vehicle::Vehicle& v) {
    if (!v.smackable) v.position = {20.0f, 0.5f, 0.0f};
  };
  struct Run {
    std::vector<vehicle::Vehicle> cars;
    std::vector<HitEntry> hits;
  };
  auto run = [&](bool kept) {
    Run r;
    // The car at x = 0 is the fourth, index 3, and the only one with z = 0. The others stand 60
    // away in z, so both hits must name car 3.
    for (const float x : {-60.0f, -40.0f, 40.0f, 0.0f, 60.0f}) {
      const Vec3 at{x, 0.5f, x == 0.0f ? 0.0f : 60.0f};
      r.cars.push_back(vehicle::init_vehicle(at, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f));
    }
    std::vector<CarEntry> entries;
    // The entries hold plain pointers into r.cars, so they are taken only after the last
    // push_back; a later growth of the vector would leave them dangling.
    for (auto& c : r.cars) entries.push_back({&c, c.collision_mass});
    Smackable props[2]{awake_prop(), awake_prop()};
    props[1].body.position = {20.0f, 0.2f, 0.0f};
    FarLists far;
    // Filled once, before the first contact. Car 3 is entered here at x = 0 and must be found at x
    // = 20 when the second prop is tested.
    for (const CarEntry& e : entries) far.push(vehicle::car_hits::box_reach(*e.car), e.car->position);
    for (Smackable& p : props) {
      if (kept) {
        smackable_hits_cars(p, entries, far, action, r.hits);
      } else {
        for (const HitEntry& h : smackable_hits_cars(p, entries, action)) r.hits.push_back(h);
      }
    }
    return r;
  };
  const Run kept = run(true);
  const Run plain = run(false);
  ASSERT_EQ(kept.hits.size(), 2u);
  ASSERT_EQ(plain.hits.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(kept.hits[i].car, 3u);
    // Compares the bits of the impacts, since the kept lists may only save work and must not
    // change a result even by rounding.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kept.hits[i].impact), std::bit_cast<std::uint32_t>(plain.hits[i].impact));
  }
  for (std::size_t c = 0; c < kept.cars.size(); ++c) EXPECT_EQ(kept.cars[c].position, plain.cars[c].position);
}

}  // namespace
