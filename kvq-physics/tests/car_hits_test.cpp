/*
 * Checks the collision of two cars at three levels: the whole pair call, the box separation alone
 * and the impulse alone. Cars come from car_at with identity orientation and damage turned off, so
 * the expected numbers follow from position, velocity and the mass arguments. The full call is
 * expected to reject distant pairs, clamp spins, separate the boxes and then apply an impulse;
 * side effects such as the spin clamp and the action count show how far a call got.
 */
#include "kvq_physics/vehicle/car_hits.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kvq_physics/smackable.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::vehicle;
using namespace kvq_physics::vehicle::car_hits;

// Half extents (0.95, 0.6, 2.2): the two box radii sum to 4.94.
Vehicle car_at(Vec3 p, Vec3 v = {}) {
  Vehicle c = init_vehicle(p, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  c.velocity = v;
  c.damage_enabled = false;
  return c;
}

bool finite(const Vehicle& c) {
  return is_finite(c.position) && is_finite(c.velocity) && is_finite(c.angular_velocity);
}

TEST(CarCarCollision, FarNearAndNaNPairs) {
  Vehicle a = car_at({0, 0, 0});
  Vehicle b = car_at({5, 0, 0});
  // A spin of 2 exceeds the 0.75 cap, so it shows whether the pair passed the distance test. At 5
  // apart, beyond 4.94, it must stay unchanged.
  a.angular_velocity = {2, -2, 2};
  EXPECT_EQ(car_car_collision(a, 10, b, 10, nullptr).hit, 0u);
  EXPECT_EQ(a.angular_velocity, (Vec3{2, -2, 2}));  // not even clamped

  // Two half widths of 0.95 leave a gap of 2.1, so the spins are clamped but there is no hit and
  // no action.
  b.position = {4, 0, 0};  // within the radii, boxes apart
  int actions = 0;
  EXPECT_EQ(car_car_collision(a, 10, b, 10, [&](Vehicle&) { ++actions; }).hit, 0u);
  EXPECT_EQ(a.angular_velocity, (Vec3{0.75f, -0.75f, 0.75f}));
  EXPECT_EQ(actions, 0);

  // A NaN distance must count as far: the spin stays at 2, so the NaN does not get into the other
  // car.
  b.position = {std::nanf(""), 0, 0};
  a.angular_velocity = {2, 2, 2};
  EXPECT_EQ(car_car_collision(a, 10, b, 10, nullptr).hit, 0u);
  EXPECT_EQ(a.angular_velocity, (Vec3{2, 2, 2}));
}

TEST(CarCarCollision, SpinCapsOfTinyCarsAndLightProps) {
  Vehicle a = car_at({0, 0, 0});
  Vehicle b = car_at({4, 0, 0});
  a.tiny = true;
  b.smackable = true;
  b.collision_mass = 0.5f;
  a.angular_velocity = b.angular_velocity = {9, -9, 9};
  car_car_collision(a, 10, b, 0.5f, nullptr);
  EXPECT_EQ(a.angular_velocity, (Vec3{2.25f, -2.25f, 2.25f}));
  EXPECT_EQ(b.angular_velocity, (Vec3{6.75f, -6.75f, 6.75f}));
}

TEST(SeparateCarBoxes, DeepOverlapMovesOneUnitInThirtyTwoSteps) {
  struct Case {
    float ma, mb, moved_a, moved_b;
  };
  // The unit of separation is shared by the other body's mass: 30 against 10 moves the heavy car
  // 10/40. Two zero masses must split it evenly instead of producing NaN.
  for (const Case& c : {Case{10, 10, -0.5f, 0.5f}, Case{30, 10, -0.25f, 0.75f}, Case{0, 0, -0.5f, 0.5f}}) {
    Vehicle a = car_at({0, 0, 0});
    Vehicle b = car_at({0.5f, 0, 0});
    const BoxContact r = separate_car_boxes(a, c.ma, b, c.mb);
    EXPECT_EQ(r.hit, 1u);
    EXPECT_NEAR(a.position.x, c.moved_a, 1e-5f) << c.ma;
    EXPECT_NEAR(b.position.x - 0.5f, c.moved_b, 1e-5f) << c.ma;
    // Wheel world positions have to follow the body.
    EXPECT_NEAR(a.wheels[2].world_pos.x, c.moved_a, 1e-5f);
    EXPECT_TRUE(finite(a) && finite(b));
  }
}

TEST(SeparateCarBoxes, HeadOnAboveSixtyBacksOutAlongVelocities) {
  struct Case {
    float speed;        // each car's, m/s
    float moved_a;      // A's z after the separation
  };
  // Above 60 both back out by half a unit whatever the masses; at 60 the
  // centre line shares the unit by mass (A, a third of B's mass, moves 3/4).
  for (const Case& c : {Case{40, -0.5f}, Case{30, -0.75f}}) {
    // Speeds of 40 and 30 for each car close at 80 and 60, one case above the threshold and one
    // exactly on it.
    Vehicle a = car_at({0, 0, 0}, {0, 0, c.speed});
    Vehicle b = car_at({0, 0, 3}, {0, 0, -c.speed});
    EXPECT_EQ(separate_car_boxes(a, 10, b, 30).hit, 1u);
    EXPECT_NEAR(a.position.z, c.moved_a, 1e-5f) << c.speed;
    // The two moves add up to one unit, so B's follows from A's: 0.5 in the first case, 0.25 in
    // the second.
    EXPECT_NEAR(b.position.z - 3.0f, 1.0f + c.moved_a, 1e-5f) << c.speed;
  }
}

TEST(CarPairImpulse, SeparatingPairIsLeftAlone) {
  Vehicle a = car_at({0, 0, 0}, {0, 0, -5});
  Vehicle b = car_at({0, 0, 4}, {0, 0, 5});
  int actions = 0;
  const PairHit r = car_car_collision(a, 10, b, 10, [&](Vehicle&) { ++actions; });
  EXPECT_EQ(r.hit, 1u);
  EXPECT_EQ(r.impact_a, 0.0f);
  EXPECT_EQ(r.impact_b, 0.0f);
  EXPECT_EQ(a.velocity, (Vec3{0, 0, -5}));
  EXPECT_EQ(b.velocity, (Vec3{0, 0, 5}));
  EXPECT_EQ(actions, 2);  // pass 1 runs the action in any case
  // Two half lengths of 2.2 make 4.4. The cars start 4 apart, so the overlap is removed although
  // no impulse is applied.
  EXPECT_GE(b.position.z - a.position.z, 4.4f - 1e-5f);
}

TEST(CarPairImpulse, RestingSmackableStruckOfClassSixteen) {
  smackable::Smackable prop;
  Vehicle& s = prop.body;
  s = car_at({0, 0, 0});
  s.smackable = true;
  s.disturbed = false;
  s.material_class = 16;
  s.collision_mass = 0.5f;
  Vehicle car = car_at({0, 0, 4}, {0, 0, -10});
  const PairHit r = car_car_collision(s, 0.5f, car, 10, nullptr);
  EXPECT_EQ(r.hit, 1u);
  EXPECT_TRUE(s.disturbed);
  EXPECT_TRUE(s.knocked_over);
  EXPECT_LT(s.velocity.z, 0.0f);  // pushed away from the car
  // The low half of the car's event holds the material class of the prop it struck.
  EXPECT_EQ(car.pair_event, (5u << 16) | 16u);
  EXPECT_EQ(s.pair_event, (5u << 16) | 3u);
  EXPECT_EQ(car.contact_kind, ContactKind::PropOrCar);
  EXPECT_TRUE(finite(s) && finite(car));
}

TEST(CarPairImpulse, NetCarTakesAFifth) {
  auto delta = [](bool net) {
    Vehicle a = car_at({0, 0, 0}, {0, 0, 5});
    Vehicle b = car_at({0, 0, 3}, {0, 0, -5});
    a.net_car = net;
    // Calls the impulse directly, so no separation step affects the result. The normal points from
    // b towards a.
    car_pair_impulse(a, 10, b, 10, {0, 0, 1.5f}, {0, 0, -1});
    return a.velocity.z - 5.0f;
  };
  // Compares velocity changes, not final speeds, because both runs start at 5.
  EXPECT_NEAR(delta(true), delta(false) * 0.2f, 1e-5f);
}

TEST(CarPairImpulse, ImpactRules) {
  // A light body (mass 0.65 or less) striking a car: the car's impact is 9.
  Vehicle light = car_at({0, 0, 0}, {0, 0, 30});
  Vehicle car = car_at({0, 0, 3});
  PairHit r = car_pair_impulse(light, 0.5f, car, 10, {0, 0, 1.5f}, {0, 0, -1});
  EXPECT_EQ(r.impact_b, 9.0f);

  // Impact exactly 80 on A (g = 4 x 20): velocity factor 1.25, spin factor 1.5.
  Vehicle a = car_at({0, 0, 0}, {0, 0, 10});
  Vehicle b = car_at({0, 0, 3}, {0, 0, -10});
  // The contact lies 1 off the centre line in x, which gives both bodies a lever arm of 1 and
  // makes them spin.
  r = car_pair_impulse(a, 1, b, 10, {1, 0, 1.5f}, {0, 0, -1});
  ASSERT_EQ(r.impact_a, 80.0f);
  EXPECT_NEAR(r.impact_b, 22.0f, 1e-4f);
  // Inverse masses 1 and 0.1, plus the same divided by 6 for the lever arm, give k of about 0.642.
  // j is then about 15.58, and the factor 1.25 turns A's speed from 10 to about -9.48.
  const float k = 0.5f * (1.0f + 0.1f + 1.0f / 6.0f + 0.1f / 6.0f);
  const float j = 20.0f / k * 0.5f;
  EXPECT_NEAR(a.velocity.z, 10.0f - j * 1.25f, 1e-4f);
  // The blow's own spin adds at most 0.165 rad/s here.
  EXPECT_NEAR(a.angular_velocity.y, j * 1.5f / 6.0f, 0.2f);
  EXPECT_EQ(a.airborne_count, 1u);
  EXPECT_EQ(a.last_contact, (Vec3{0, 0, 1.5f}));
}

}  // namespace
