/*
 * Checks gear shifting, engine speed and tyre forces, mostly by calling one simulation function on
 * a car built afresh from the fixture. The cases write the few car or wheel fields that matter,
 * make the call, and look at what it wrote back into the same car. Gear numbers run 0 for reverse,
 * 1 for neutral and 2 for the first forward gear.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "car_fixture.hpp"
#include "kvq_physics/vehicle/drivetrain.hpp"
#include "kvq_physics/vehicle/tyre.hpp"

namespace {

using namespace car_fixture;
namespace dt = vehicle::drivetrain;

TEST(Drivetrain, HumanDownshiftAtAndAboveRedline) {
  const specs::CarSpecs s = driving_specs();
  struct Case {
    float rpm;
    std::uint64_t expected;
  };
  // The limit is inclusive: at exactly the redline the request goes from 4 to 3, and one rpm above
  // it the request stays at 4.
  for (const Case c : {Case{s.redline, 3}, Case{s.redline + 1.0f, 4}}) {
    Vehicle car = new_car(s);
    car.gear = car.requested_gear = 4;
    car.rpm = c.rpm;
    dt::gear_request(car, s, dt::kShiftDown);
    EXPECT_EQ(car.requested_gear, c.expected) << c.rpm;
  }
}

TEST(Drivetrain, AutomaticReverseLatchAndStartGear) {
  const specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s);
  car.game_tick = 500;
  car.gear = car.requested_gear = 2;
  car.throttle_byte = 0;
  car.brake_byte = 200;
  dt::gear_change(car, s);
  EXPECT_EQ(car.gear, 0u);
  EXPECT_TRUE(car.reverse_latch);
  // Clearing the timer by hand lets the second gear_change act at once, without running the ticks
  // of the first shift.
  car.shift_timer = 0;
  car.throttle_byte = 130;
  car.brake_byte = 0;
  dt::gear_change(car, s);
  EXPECT_EQ(car.gear, 2u);
  EXPECT_FALSE(car.reverse_latch);
  EXPECT_FALSE(car.downshift_blip);
}

TEST(Drivetrain, PedalsExchangedWhileLatchedInReverse) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  car.engine_alive = 100;
  car.game_tick = 500;
  car.gear = car.requested_gear = 0;
  car.reverse_latch = true;
  vehicle::vehicle_step(car, {0, 0, 126, 0, 0}, s);
  EXPECT_FLOAT_EQ(car.throttle, 0.5f);  // 126 / 252, from the brake pedal
  EXPECT_FLOAT_EQ(car.brake, 0.0f);
}

// The cut of the limiter in gear g on the ground runs 3g or 3g + 1 ticks,
// the first in the triggering tick.
TEST(Drivetrain, IgnitionCutLength) {
  const specs::CarSpecs s = driving_specs();
  for (std::uint32_t seed : {1u, 2u, 3u, 7u}) {
    random::seed_random(seed);
    Vehicle car = new_car(s);
    car.gear = 3;
    car.rpm = s.redline;
    car.throttle = 1.0f;
    dt::engine_update(car, s, true);
    // The cut is 9 or 10 ticks in gear 3, and the call has already used one, which leaves 8 or 9.
    EXPECT_TRUE(car.ignition_cut == 3 * 3 - 1 || car.ignition_cut == 3 * 3) << car.ignition_cut;
    EXPECT_EQ(car.throttle, 0.0f);
  }
}

TEST(Drivetrain, AiEngagementAfterFourToElevenTicksAndShiftRollOnce) {
  const specs::CarSpecs s = driving_specs();
  for (std::uint32_t r : {0u, 0x2000u, 0xFFFFu}) {
    Vehicle car = new_car(s);
    car.ai_driven = true;
    car.gear = 1;
    car.game_tick = 449;
    car.shift_roll = r;
    dt::gear_request(car, s, 0);
    // The roll's bits from 13 up give the extra ticks: 0 gives 0 + 4 = 4, 0x2000 gives 1 + 4 = 5,
    // and 0xFFFF gives 7 + 4 = 11.
    EXPECT_EQ(car.shift_timer, ((r >> 13) & 0xFFFF) + 4);
    EXPECT_GE(car.shift_timer, 4u);
    EXPECT_LE(car.shift_timer, 11u);
    EXPECT_EQ(car.gear, 2u);
    // The shift uses up the roll, so a later shift can't reuse it.
    EXPECT_FALSE(car.shift_roll.has_value());
  }
}

TEST(Drivetrain, NeutralRevsAboveRedlineUntilTheLimiter) {
  const specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s);
  car.gear = 1;
  car.throttle = 1.0f;
  car.rpm = s.redline - 100.0f;
  dt::engine_update(car, s, true);
  EXPECT_GT(car.rpm, s.redline);  // the target is redline + 250 in neutral
  EXPECT_LT(car.rpm, s.redline + 250.0f);
  dt::engine_update(car, s, true);
  // Caught by the limiter at redline + 50, then cut: the free engine falls 200.
  EXPECT_GT(car.ignition_cut, 0u);
  EXPECT_FLOAT_EQ(car.rpm, s.redline + 50.0f - 200.0f);
}

TEST(Drivetrain, DownshiftBlipTable) {
  EXPECT_EQ(dt::downshift_blip_rpm(2, 0), 250.0f);
  EXPECT_EQ(dt::downshift_blip_rpm(3, 64), 200.0f);
  // The step lies between 64 and 65: 64 still gives 200 rpm.
  EXPECT_EQ(dt::downshift_blip_rpm(3, 65), 175.0f);
  EXPECT_EQ(dt::downshift_blip_rpm(6, 200), 100.0f);
  EXPECT_EQ(dt::downshift_blip_rpm(9, 0), 0.0f);
}

struct TyreFixture {
  // s must stay above car: members are initialised in declaration order, and car is built from s.
  specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s);
  vehicle::Wheel& w(std::size_t i) { return car.wheels[i]; }
};

TEST(Tyre, CorneringForceAtSixteenSteps) {
  TyreFixture f;
  // atan2(sx, -sz / 2) = 16/256 revolution.
  const double a = 16.0 / 256.0 * 6.283185307179586;
  f.car.handbrake = false;
  for (std::size_t i : {0u, 2u}) {
    auto& w = f.w(i);
    w.limit = 10.0f;
    w.demand = 0.0f;
    // Halving z leaves 30 times the sine and cosine of a, so the slip angle is a itself; x is
    // about 11.5 and z about -55.4.
    w.slip_vel = {static_cast<float>(30.0 * std::sin(a)), 0.0f, static_cast<float>(-60.0 * std::cos(a))};
    vehicle::tyre::tyre_forces(f.car, i, f.s, 0.0);
  }
  // Front: 4/3 of the load before the friction limit (which then takes some).
  EXPECT_GT(std::fabs(f.w(0).lateral), 10.0f * 0.9f);
  EXPECT_LE(std::fabs(f.w(2).lateral), 10.0f);
}

TEST(Tyre, FullBrakeLocksOrClampsByTractionControlAndZone) {
  struct Case {
    bool tc;
    std::uint32_t zone;
    bool locked;
  };
  for (const Case c : {Case{false, 1, true}, Case{true, 2, false}, Case{true, 1, true}}) {
    TyreFixture f;
    f.car.brake_byte = 255;
    f.car.v_local.z = 10.0f;
    f.car.traction_control = c.tc;
    auto& w = f.w(2);
    w.limit = 10.0f;
    w.zone = c.zone;
    w.slip_vel = {0.0f, 0.0f, -160.0f};
    w.demand = -100.0f;
    vehicle::tyre::tyre_forces(f.car, 2, f.s, 0.0);
    EXPECT_EQ(w.locked, c.locked) << c.tc << " " << c.zone;
    if (!c.locked) {
      // The demand of -100 is cut to the limit of 10 with its sign kept.
      EXPECT_FLOAT_EQ(w.demand, -10.0f);
    }
  }
}

TEST(Tyre, LockedSteeredWheelKeepsItsOwnFrame) {
  TyreFixture f;
  f.car.handbrake = true;
  f.car.brake_byte = 255;
  f.car.v_local.z = 10.0f;
  auto& w = f.w(0);
  // Solved backwards, so that steer times max_steer / 17 comes to 32 steps whatever max_steer the
  // specs hold.
  w.steer = 17.0f * 32.0f / f.s.max_steer;  // 32/256 revolution
  w.limit = 5.0f;
  w.slip_vel = {0.0f, 0.0f, -160.0f};
  w.demand = -50.0f;
  vehicle::tyre::tyre_forces(f.car, 0, f.s, 0.0);
  ASSERT_TRUE(w.locked);
  // The stored slip is in the wheel frame and the forces point along it.
  const float ratio = w.lateral / w.longitudinal;
  EXPECT_NEAR(ratio, w.slip_vel[0] / w.slip_vel[2], 1e-5f);
  // The slip went in with x = 0, so a nonzero x shows that it was turned into the wheel frame;
  // without this, a ratio of 0 on both sides could pass the check above.
  EXPECT_NE(w.slip_vel[0], 0.0f);
}

TEST(Tyre, TcsSpinningRearWithinLimitReportsNoSlip) {
  TyreFixture f;
  f.car.tcs = true;
  f.car.rear_spin = true;
  f.car.throttle_byte = 200;
  f.car.gear = 3;
  auto& w = f.w(3);
  w.limit = 50.0f;
  w.slip_vel = {0.0f, 0.0f, -16.0f};
  w.demand = 1.0f;
  vehicle::tyre::tyre_forces(f.car, 3, f.s, 0.0);
  EXPECT_EQ(w.slip, 0.0f);
}

TEST(Tyre, NoSlipNoDemandUnderNegativeLimitStaysZero) {
  TyreFixture f;
  auto& w = f.w(1);
  w.limit = -3.0f;
  w.slip_vel = {0.0f, 0.0f, 0.0f};
  w.demand = 0.0f;
  vehicle::tyre::tyre_forces(f.car, 1, f.s, 400.0);
  EXPECT_EQ(w.lateral, 0.0f);
  EXPECT_EQ(w.longitudinal, 0.0f);
  // With neither slip nor demand, dividing by their length would be 0 / 0, which this catches as a
  // NaN.
  EXPECT_TRUE(std::isfinite(w.slip));
}

}  // namespace
