/*
 * Checks one car's step in its separate stages on small hand-made grids. vehicle_step turns the
 * pedals, steering and engine into speeds, wheel_ground_contact measures the ground under the
 * wheels, ground_response applies resting, gravity, roll-over and ceilings, and the world_hits
 * functions handle contact with solid planes. Most tests take a car already standing on its grid,
 * overwrite the few fields that select a branch, and make a single call. Fields such as game_tick
 * and engine_alive matter even where a test is about something else, because they switch wobble
 * and the start hold on and off.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "car_fixture.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace {

using namespace car_fixture;
namespace gr = vehicle::ground;

TEST(VehicleStep, TippedCarKeepsGearAndLoses500Rpm) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  // This tilt counts as tipped. One step then takes 500 from the 3000 rpm and leaves the third
  // gear alone; the empty input plays no part in it.
  car.cos_tilt = 0.4f;
  car.body_height = 0.6f;
  car.gear = car.requested_gear = 3;
  car.rpm = 3000.0f;
  car.velocity = {0, 0, 10};
  vehicle::vehicle_step(car, {}, s);
  EXPECT_EQ(car.gear, 3u);
  EXPECT_EQ(car.rpm, 2500.0f);
  EXPECT_EQ(car.velocity.z, 10.0f);  // not damped at body height 0.6
}

TEST(VehicleStep, StartHoldOfThePedals) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  car.race_started = false;
  // The step adds one before it looks, so the first call sees 63 and still holds the throttle at
  // 0, and the second sees 64 and lets 200 through. The brake is held by race_started instead,
  // which is why it stays at 255 in the second call and drops to the input's 10 only in the third.
  car.engine_alive = 62;
  vehicle::vehicle_step(car, {0, 200, 10, 0, 0}, s);  // engine_alive 63
  EXPECT_EQ(car.throttle_byte, 0);
  EXPECT_EQ(car.brake_byte, 255);
  vehicle::vehicle_step(car, {0, 200, 10, 0, 0}, s);  // 64: the throttle comes through
  EXPECT_EQ(car.throttle_byte, 200);
  EXPECT_EQ(car.brake_byte, 255);  // held until the race starts
  car.race_started = true;
  vehicle::vehicle_step(car, {0, 200, 10, 0, 0}, s);
  EXPECT_EQ(car.brake_byte, 10);
}

// Gain 29.75 / 127 standing and 17 / 127 at speed for a lock of 10.
TEST(VehicleStep, SteeringGainByspeed) {
  const collision::CollisionGrid grid = flat_grid();
  specs::CarSpecs s = driving_specs();
  // Without the offset both front wheels get the same angle, so one expected value serves for the
  // two.
  s.steer_offset = 0.0f;
  struct Case {
    float speed;
    float gain;
  };
  for (const Case c : {Case{0.0f, 29.75f}, Case{40.0f, 17.0f}}) {
    Vehicle car = grounded_car(grid, s);
    car.speed_est = c.speed;
    // The stored steer already equals the input, so the angle depends on the gain alone: 29.75 x
    // 100 / 127 is about 23.4 standing, and 17 x 100 / 127 about 13.4 at a speed of 40.
    car.steer = 100;
    car.engine_alive = 100;
    car.game_tick = 451;  // no wobble
    vehicle::vehicle_step(car, {100, 0, 0, 0, 0}, s);
    EXPECT_NEAR(car.wheels[0].steer, c.gain * 100.0f / 127.0f, 1e-4f) << c.speed;
    EXPECT_NEAR(car.wheels[1].steer, c.gain * 100.0f / 127.0f, 1e-4f) << c.speed;
  }
}

TEST(VehicleStep, BothAxlesAirborneGiveNoAccelerationButTheEngineRuns) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  for (auto& w : car.wheels) w.airborne = true;
  car.body_height = 1.0f;
  // Starts away from zero to show that the step clears it; a value of zero would pass even if the
  // step never touched the field.
  car.accel_local = {3, 0, 3};
  car.automatic = false;
  car.gear = car.requested_gear = 1;
  car.engine_alive = 100;
  car.rpm = 1000.0f;
  const Vec3 v = car.velocity;
  vehicle::vehicle_step(car, {0, 255, 0, 0, 0}, s);
  EXPECT_EQ(car.accel_local, Vec3{});
  // Nothing pulls the car down here either: gravity is applied in ground_response, not in this
  // step.
  EXPECT_EQ(car.velocity, v);
  EXPECT_GT(car.rpm, 1000.0f);
}

TEST(VehicleStep, SlopeForceSwitchLeavesOutGravity) {
  const specs::CarSpecs s = driving_specs();
  for (std::uint8_t sw : {std::uint8_t{0}, std::uint8_t{1}}) {
    vehicle::set_slope_force_switch(sw);
    Vehicle car = new_car(s);
    // Tilted about the forward axis past up.y 0.833: up has a lateral component.
    const float c = std::cos(0.7f), sn = std::sin(0.7f);
    // The cosine of 0.7 is about 0.765, below the 0.833 named above. The frame is set together
    // with the orientation so that both describe the same tilt.
    car.orientation = car.frame = Mat3{{{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}}};
    car.engine_alive = 100;
    car.game_tick = 451;
    vehicle::vehicle_step(car, {}, s);
    if (sw == 0) {
      EXPECT_NE(car.accel_local.x, 0.0f);
    } else {
      EXPECT_EQ(car.accel_local.x, 0.0f);
    }
  }
  // The switch belongs to the whole process, not to a car, so leaving it at 1 would take the slope
  // force out of the tests that run afterwards.
  vehicle::set_slope_force_switch(0);
}

TEST(VehicleStep, PadWordRoundTrip) {
  const vehicle::DriveInput in{-126, 200, 17, 3, 1};
  const std::uint64_t word = vehicle::to_pad_word(in);
  // The steer takes the low 32 bits with its sign extended, so -126 is FFFFFF82. Above it come one
  // byte each for 200 (C8), 17 (11), 3 and 1, the last in the top byte.
  EXPECT_EQ(word, 0x01'03'11'C8'FFFFFF82ull);
  EXPECT_EQ(vehicle::from_pad_word(word), in);
}

TEST(Ground, RestingCarTakesTheGroundsRiseUnlessFaster) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  struct Case {
    float vy, ground, expected;
  };
  // The larger of the two speeds wins: a still car on ground rising at 1 takes 1, while a car
  // already rising at 3 keeps its 3. In both cases the small gap of 0.001 is closed to 0.
  for (const Case c : {Case{0.0f, 1.0f, 1.0f}, Case{3.0f, 1.0f, 3.0f}}) {
    Vehicle car = grounded_car(grid, s);
    car.min_height = 0.0f;
    car.body_height = 0.001f;
    car.velocity.y = c.vy;
    gr::GroundSample g;
    g.kind = 1;
    g.ground_speed = c.ground;
    gr::ground_response(car, g, s.mass, std::nullopt, grid, 1, false);
    EXPECT_FLOAT_EQ(car.velocity.y, c.expected);
    EXPECT_EQ(car.body_height, 0.0f);
  }
}

TEST(Ground, UpsideDownCarGetsRolloverOnceAndRoofAtLeast40) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  car.cos_tilt = -0.9f;
  car.body_height = 0.0f;
  gr::GroundSample g;
  gr::ground_response(car, g, s.mass, std::nullopt, grid, 1, false);
  EXPECT_TRUE(car.rollover_sound);
  EXPECT_EQ(car.damage[8], 40.0f);
  EXPECT_EQ(car.engine_alive, 0u);
  // Cleared by hand so that the second call would show if it set the sound again. The roof damage
  // goes to 70 for the same kind of reason: 40 is a floor for smaller values and must not pull a
  // larger one down.
  car.rollover_sound = false;
  car.damage[8] = 70.0f;
  gr::ground_response(car, g, s.mass, std::nullopt, grid, 1, false);
  EXPECT_FALSE(car.rollover_sound);
  EXPECT_EQ(car.damage[8], 70.0f);
}

TEST(Ground, GravityStepsAndTinyCars) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  struct Case {
    bool tiny;
    float min_height;
    std::int32_t steps;
    bool falls;
  };
  // With zero steps nothing falls, even in the air. With one step an ordinary car falls at
  // min_height 1 but not at 0, whereas a tiny car falls at 0 as well.
  for (const Case c : {Case{false, 1.0f, 0, false}, Case{false, 1.0f, 1, true}, Case{false, 0.0f, 1, false},
                       Case{true, 0.0f, 1, true}}) {
    Vehicle car = grounded_car(grid, s);
    car.tiny = c.tiny;
    car.min_height = c.min_height;
    car.body_height = 1.0f;  // clear: no resting
    car.velocity = {};
    gr::GroundSample g;
    gr::ground_response(car, g, s.mass, std::nullopt, grid, c.steps, false);
    EXPECT_EQ(car.velocity.y < 0.0f, c.falls) << c.tiny << c.min_height << c.steps;
  }
}

TEST(Ground, CeilingSendsARisingCarDown) {
  auto tris = kvq_testkit::physics::flat_quads(2, 2, 20.0f, 0.0f, -20.0f, -20.0f);
  const auto roof = kvq_testkit::physics::flat_quads(2, 2, 20.0f, 20.0f, -20.0f, -20.0f, 0x0010);
  // Floor and roof go into one grid, because ground_response takes a single grid and must find the
  // roof above the car in it.
  tris.insert(tris.end(), roof.begin(), roof.end());
  const collision::CollisionGrid grid = collision::build_collision_grid(tris, 20.0f);
  const specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s, {0, 10, 0});
  car.body_height = 10.0f;
  car.min_height = 10.0f;
  car.velocity = {0, 5, 0};
  gr::GroundSample g;
  gr::ground_response(car, g, s.mass, std::nullopt, grid, 1, false);
  EXPECT_LT(car.velocity.y, 0.0f);
}

TEST(WheelContact, DropBeyondFourUnitsUsesTheReferencePlane) {
  // Road at y = 0 for z < 0, at y = -6 beyond.
  auto tris = kvq_testkit::physics::flat_quads(2, 2, 20.0f, 0.0f, -20.0f, -40.0f);
  const auto low = kvq_testkit::physics::flat_quads(2, 2, 20.0f, -6.0f, -20.0f, 0.0f);
  tris.insert(tris.end(), low.begin(), low.end());
  const collision::CollisionGrid grid = collision::build_collision_grid(tris, 20.0f);
  const specs::CarSpecs s = driving_specs();
  // Placed on the high road first, so that the car remembers a plane at y = 0. Moving it by hand
  // afterwards keeps that memory.
  Vehicle car = grounded_car(grid, s, {0, 0, -5});
  car.position.z = 10.0f;  // now over the low road, 6 above it
  const gr::WheelContact c = gr::wheel_ground_contact(car, grid, s, false, car.position);
  // The low road is 6 down, more than the 4 allowed, so its height of -6 must not show up in the
  // mean.
  EXPECT_NEAR(c.mean_height, 0.0f, 0.05f);  // the last plane, y = 0
}

TEST(WheelContact, SettlingTicksAndNetworkCarsKeepZeroCompression) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  for (const bool net : {false, true}) {
    Vehicle car = grounded_car(grid, s);
    // Two separate reasons for zero: the first car is in its first ticks, the second is well past
    // them but driven over the network. The test after this one presses a local car just as deep
    // at tick 500 and does get a compression.
    car.game_tick = net ? 500 : 1;
    car.net_car = net;
    car.position.y -= 0.05f;  // pressed into the ground
    gr::wheel_ground_contact(car, grid, s, false, car.position);
    for (const auto& w : car.wheels) {
      EXPECT_EQ(w.compression, 0.0f);
      EXPECT_EQ(w.render_sine, 0.0f);
      EXPECT_EQ(render_angle(w), 0.0f);
    }
  }
}

// The drawn angle is worked out only when drawn: the asin of the kept sine,
// mirrored on the right-hand wheels.
TEST(WheelContact, DrawnWheelAngleFromTheCompression) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  car.game_tick = 500;
  car.position.y -= 0.05f;  // pressed into the ground
  gr::wheel_ground_contact(car, grid, s, false, car.position);
  for (std::size_t i = 0; i < 4; ++i) {
    const vehicle::Wheel& w = car.wheels[i];
    ASSERT_GT(w.compression, 0.0f) << i;
    // The sine is a tenth of the compression plus a tenth of the probe offset. Wheels 1 and 3 are
    // the right-hand ones and take the opposite sign.
    const double sine = w.compression * 0.1f + s.probe_offset * 0.1f;
    EXPECT_NEAR(vehicle::render_angle(w), (i == 1 || i == 3 ? -1.0 : 1.0) * std::asin(sine), 1e-6) << i;
  }
}

TEST(WheelContact, RallyTurnsKinds1And10Into2) {
  for (const std::uint32_t kind : {1u, 10u}) {
    const collision::CollisionGrid grid = flat_grid(0.0f, kind);
    const specs::CarSpecs s = driving_specs();
    Vehicle car = grounded_car(grid, s);
    car.rally = true;
    gr::wheel_ground_contact(car, grid, s, false, car.position);
    for (const auto& w : car.wheels) {
      // Surface and zone have to change together; a wheel with only one of them replaced would mix
      // two kinds of ground.
      EXPECT_EQ(w.surface, 2u);
      EXPECT_EQ(w.zone, 2u);
    }
  }
}

// A worn part of kinds 4, 5 or 8 wobbles each front wheel's height by the
// sine of its own turn, the rear wheels keep the unworn car's heights, and a
// turn that is not finite spoils only its own wheel.
TEST(WheelContact, FrontWheelsWobbleWithTheirOwnTurns) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs plain_specs = driving_specs();
  specs::CarSpecs worn_specs = plain_specs;
  specs::InstalledPart part;
  part.kind = 4;
  part.state = 30.0f;
  worn_specs.parts.push_back(part);
  specs::index_part_zones(worn_specs);
  // The wobble: the worn parts' mean sum (the car's own parts of those kinds
  // count too).
  const std::uint16_t kinds[] = {4, 5, 8};
  // Worked out through the same summing function the worn car's specs feed, so the expected wobble
  // follows the fixture's own parts instead of a fixed number.
  const vehicle::PartZoneSum parts = vehicle::sum_part_zone_effects(Vehicle{}, worn_specs, kinds, 0.0);
  const double wobble = parts.count < 2 ? parts.sum : parts.sum / parts.count;
  // Guards the comparison below: a wobble above 1 moves a height by up to 1/1500, about 0.00067,
  // far more than the tolerance of 0.000001. With a wobble near zero the test would pass without
  // proving anything.
  ASSERT_GT(wobble, 1.0);
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rotation0, rotation1;
  };
  for (const Case c : {Case{0.05f, 0.3f}, Case{0.3f, 0.05f}, Case{0.05f, kNan}, Case{kNan, 0.3f}}) {
    const auto contact = [&](const specs::CarSpecs& s) {
      Vehicle car = grounded_car(grid, s);
      car.cos_tilt = 0.5f;  // no roughness, so no draws
      car.wheels[0].rotation = c.rotation0;
      car.wheels[1].rotation = c.rotation1;
      // The rear wheels turn too, so their equal heights show that they ignore the wobble, not
      // that they stood still.
      car.wheels[2].rotation = car.wheels[3].rotation = 0.2f;
      gr::wheel_ground_contact(car, grid, s, false, car.position);
      return car;
    };
    const Vehicle plain = contact(plain_specs);
    const Vehicle worn = contact(worn_specs);
    const float rotations[] = {c.rotation0, c.rotation1};
    for (std::size_t i = 0; i < 2; ++i) {
      if (std::isnan(rotations[i])) {
        EXPECT_TRUE(std::isnan(worn.wheels[i].height_d)) << i;
        continue;
      }
      // Rotation counts whole turns, and the second wheel runs half a turn ahead. A rotation of
      // 0.3 there is 0.8 of a turn with a sine of about -0.95, while 0.05 on the first wheel gives
      // about 0.31. Using one wheel's rotation for both would fail in either order of the pair.
      const double turn = (rotations[i] + 0.5 * static_cast<double>(i)) * 6.2831845f;
      EXPECT_NEAR(worn.wheels[i].height_d - plain.wheels[i].height_d, std::sin(turn) * wobble / 1500.0, 1e-6) << i;
    }
    // Exact equality holds because neither car draws random roughness, so both run the same
    // arithmetic at the rear.
    for (std::size_t i = 2; i < 4; ++i) EXPECT_EQ(worn.wheels[i].height_d, plain.wheels[i].height_d) << i;
  }
}

TEST(WheelContact, TiltedCarHalvesDiveAndRoll) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  car.cos_tilt = 0.6f;
  car.dive = 0.4f;
  car.roll_lp = -0.2f;
  // Set to three different values to show that the halving stops at dive and roll and leaves the
  // body's own turning alone.
  car.angular_velocity = {0.1f, 0.2f, 0.3f};
  gr::wheel_ground_contact(car, grid, s, false, car.position);
  EXPECT_FLOAT_EQ(car.dive, 0.2f);
  EXPECT_FLOAT_EQ(car.roll_lp, -0.1f);
  EXPECT_EQ(car.angular_velocity, (Vec3{0.1f, 0.2f, 0.3f}));
}

TEST(WorldHits, ScrubKeepsAPlayersSpeedsInTheDrivingFrame) {
  const specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s);
  car.velocity = {1, 0, 10};
  car.wheels[2].slip = 0.7f;
  car.rear_spin = true;
  vehicle::world_hits::scrub_after_contact(car);
  EXPECT_FLOAT_EQ(car.velocity.z, 9.98f);
  // The world velocity and its copy in the car's frame must both lose the 0.02, or the next step
  // would start from two different speeds.
  EXPECT_FLOAT_EQ(car.v_local.z, 9.98f);
  EXPECT_EQ(car.wheels[2].slip, 0.0f);
  EXPECT_FALSE(car.rear_spin);
}

TEST(WorldHits, ContactImpulseMissesAPlaneBelowTheBody) {
  const specs::CarSpecs s = driving_specs();
  Vehicle car = new_car(s, {0, 5, 0});
  // The body is 5 above the plane, so this call must report no hit. The same car is then lowered
  // and used again.
  const auto r = vehicle::world_hits::contact_impulse(car, s.mass, {0, 1, 0}, {0, 0, 0}, 0.1f);
  EXPECT_FALSE(r.hit);
  car.velocity = {0, -3, 0};
  car.position.y = 0.3f;  // the box's lower corners 0.3 into the plane
  const auto hit = vehicle::world_hits::contact_impulse(car, s.mass, {0, 1, 0}, {0, 0, 0}, 0.1f);
  EXPECT_TRUE(hit.hit);
  EXPECT_GT(car.velocity.y, -3.0f);
  // The lower corners 0.3 deep at a height of 0.3 mean a half height of 0.6. The contact has to
  // lift the car to that height as well as slow its fall, with a little room for rounding.
  EXPECT_GE(car.position.y, 0.6f - 1e-5f);
}

}  // namespace
