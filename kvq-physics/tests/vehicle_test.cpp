#include "kvq_physics/vehicle.hpp"

#include <bit>
#include <cmath>
#include <iterator>
#include <span>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/frame.hpp"
#include "kvq_testkit/physics.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::vehicle;
namespace tk = kvq_testkit::physics;

specs::CarSpecs test_specs() { return specs::build_car_specs(tk::plausible_car().physics, false).value(); }

TEST(Vehicle, FreshRecord) {
  const Vehicle car = init_vehicle({10, 2, -4}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  EXPECT_EQ(car.game_tick, 449u);
  EXPECT_TRUE(car.automatic);
  EXPECT_TRUE(car.race_started);
  EXPECT_EQ(car.brake_byte, 255);
  EXPECT_EQ(car.last_wall_class, 5);
  EXPECT_TRUE(car.disturbed);
  EXPECT_EQ(car.gear, 1u);
  EXPECT_EQ(car.engine_alive, 1u);
  EXPECT_FLOAT_EQ(car.collision_mass, 10.0f);
  EXPECT_FLOAT_EQ(car.ground_h, 1.65f);
  EXPECT_EQ(car.wheel_offsets[2], (Vec3{-0.8f, 0.35f, -1.3f}));
  EXPECT_FLOAT_EQ(car.half_extents.x, 0.95f);
  EXPECT_FLOAT_EQ(car.half_extents.y, 0.6f);
  EXPECT_FLOAT_EQ(car.half_extents.z, 2.2f);
  EXPECT_EQ(car.tracker.plane_point, (Vec3{10, 1.65f, -4}));
  EXPECT_EQ(car.tracker.plane_normal, (Vec3{0, 1, 0}));
  EXPECT_EQ(car.travel_dir, (Vec3{0, 0, 1}));
  EXPECT_EQ(car.wheels[3].tracker.normal, (Vec3{0, 1, 0}));
  EXPECT_EQ(car.wheels[3].tracker.plane_point, Vec3{});
}

TEST(Vehicle, ResetKeepsARunningEngineRunning) {
  Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  car.velocity = {1, 2, 3};
  car.rpm = 4000;
  car.wheels[1].rotation = 0.5f;
  car.knocked_over = true;
  reset_vehicle_pose(car, {1, 1, 1}, kIdentity);
  EXPECT_EQ(car.engine_alive, 60u);
  EXPECT_EQ(car.gear, 2u);
  EXPECT_EQ(car.velocity, Vec3{});
  EXPECT_EQ(car.wheels[1].rotation, 0.0f);
  EXPECT_FALSE(car.knocked_over);
  car.engine_alive = 0;
  car.automatic = false;
  reset_vehicle_pose(car, {1, 1, 1}, kIdentity);
  EXPECT_EQ(car.engine_alive, 1u);
  EXPECT_EQ(car.requested_gear, 1u);
}

TEST(Vehicle, FirstReorthonormalisationAfter256Ticks) {
  Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  car.angular_velocity = {0.3f, 0.7f, -0.2f};
  car.velocity = {0, 0, 64};
  std::vector<int> renormalised;
  for (int tick = 1; tick <= 300; ++tick) {
    integrate_orientation(car);
    if (car.point_rows) renormalised.push_back(tick);
  }
  EXPECT_EQ(renormalised, (std::vector<int>{256, 288}));
  EXPECT_EQ(car.orient_countdown, 32 - (300 - 288));
  EXPECT_FLOAT_EQ(car.position.z, 300.0f);
  EXPECT_FLOAT_EQ(car.wheels[0].world_pos.z, 300.0f);
}

TEST(Vehicle, WheelSpin) {
  const specs::CarSpecs s = test_specs();
  Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  car.v_local.z = s.circumference * 16.0f;  // a quarter turn per tick when rolling
  car.gear = 1;
  advance_car_tick(car, s);
  EXPECT_EQ(car.game_tick, 450u);
  for (const Wheel& w : car.wheels) EXPECT_NEAR(w.rotation, 0.25f, 1e-6f);

  // Rear-wheel drive in gear: the rear wheels follow the engine.
  car.gear = 2;
  car.rpm = s.ratio_rpm_per_mps[2] * s.circumference * 32.0f;  // half a turn per tick
  car.wheels[0].locked = true;
  advance_car_tick(car, s);
  EXPECT_NEAR(car.wheels[0].rotation, 0.25f, 1e-6f);
  EXPECT_NEAR(car.wheels[1].rotation, 0.5f, 1e-6f);
  EXPECT_NEAR(car.wheels[2].rotation, 0.75f, 1e-5f);

  car.v_local.z = -s.circumference * 16.0f;
  car.gear = 1;
  car.wheels[0].locked = false;
  advance_car_tick(car, s);
  EXPECT_NEAR(car.wheels[0].rotation, 0.0f, 1e-6f);
  EXPECT_NEAR(car.wheels[2].rotation, 0.5f, 1e-5f);
  for (const Wheel& w : car.wheels) {
    EXPECT_GE(w.rotation, 0.0f);
    EXPECT_LT(w.rotation, 1.0f);
  }
  car.game_tick = UINT64_MAX;
  advance_car_tick(car, s);
  EXPECT_EQ(car.game_tick, UINT64_MAX);
}

// A wheel's turn kept in [0, 1) as the plain fmod keeps it, bit for bit:
// steps inside one turn, onto a whole turn either way, past several turns
// and far past the float's whole numbers.
TEST(Vehicle, WheelSpinIsThePlainRemainder) {
  const specs::CarSpecs s = test_specs();
  const double c = s.circumference;
  const float rotations[] = {0.0f, 0.25f, 0.999999f, 0.5f};
  const double turns_per_tick[] = {0.0, 0.5, 0.75, 0.000001, -0.25, -0.5, 1.0, -1.0, 2.5, -3.75, 1e7, -5e8, 1e-30};
  for (const float rotation : rotations) {
    for (const double turns : turns_per_tick) {
      Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
      car.net_car = true;
      car.speed_est = static_cast<float>(turns * 64.0 * c);
      for (Wheel& w : car.wheels) w.rotation = rotation;
      advance_car_tick(car, s);
      const float turned =
          static_cast<float>(static_cast<double>(rotation) + static_cast<double>(car.speed_est) / c * (1.0 / 64.0));
      float want = std::fmod(turned, 1.0f);
      if (want < 0.0f) want += 1.0f;
      if (want >= 1.0f) want = 0.0f;
      for (const Wheel& w : car.wheels) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(w.rotation), std::bit_cast<std::uint32_t>(want)) << rotation << " " << turns;
      }
    }
  }
}

TEST(Vehicle, PartZoneSum) {
  specs::CarSpecs s = test_specs();
  specs::InstalledPart none{1.5f, 0.0f, 2.0f, 2.0f, 4, {}};
  specs::InstalledPart one{1.4f, 20.0f, 0.5f, 0.5f, 2, {}};
  one.mask[3] = true;
  specs::InstalledPart three{1.5f, 0.0f, 0.0f, 0.0f, 2, {}};
  three.mask[0] = three.mask[1] = three.mask[2] = true;
  s.parts = {none, one, three};
  specs::index_part_zones(s);
  Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  car.damage = {10, 20, 30, 40, 0, 0, 0, 0, 0, 0};
  const std::uint16_t kinds[] = {2, 4};
  const PartZoneSum sum = sum_part_zone_effects(car, s, kinds, 1.0);
  EXPECT_EQ(sum.count, 3u);
  // 1 + 2 (state only) + 0.5 + 1.4 x 40 + 1.5 x 60 / 3
  EXPECT_NEAR(sum.sum, 1.0 + 2.0 + 0.5 + 1.4 * 40.0 + 30.0, 1e-9);
  const std::uint16_t engine_only[] = {1};
  EXPECT_EQ(sum_part_zone_effects(car, s, engine_only, 0.0).count, 0u);

  // A catalogue kind beyond the index's kind bits still counts.
  specs::InstalledPart high{1.5f, 0.0f, 7.0f, 7.0f, 300, {}};
  high.mask[1] = true;
  s.parts.push_back(high);
  specs::index_part_zones(s);
  const std::uint16_t with_high[] = {4, 300};
  const PartZoneSum h = sum_part_zone_effects(car, s, with_high, 0.0);
  EXPECT_EQ(h.count, 2u);
  EXPECT_NEAR(h.sum, 2.0 + 7.0 + 1.5 * 20.0, 1e-9);
}

// The bits of a spinning, moving body after 5,000 ticks, the same in every build.
// Bodies turned together (a batch of eight and a tail) end bit for bit where
// one at a time ends, re-orthonormalisations, rest and odd angles included.
TEST(Vehicle, BodiesTurnedTogetherMatchOneAtATime) {
  constexpr std::size_t kBodies = 13;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<Vehicle> one, together;
  for (std::size_t i = 0; i < kBodies; ++i) {
    Vehicle b = init_vehicle({static_cast<float>(i), 1.0f, -2.0f}, kIdentity, 1.0f, 20.0f, 0.3f, 0.0f);
    b.smackable = i % 2 == 0;
    b.net_car = i == 5;
    b.orient_countdown = static_cast<std::uint8_t>(1 + i % 4);
    b.velocity = {0.5f * static_cast<float>(i), -3.0f, 1.25f};
    const float f = static_cast<float>(i) - 6.0f;
    b.angular_velocity = {0.37f * f, 1.3f - 0.2f * f, -0.61f + 0.05f * f * f};
    if (i == 3) b.angular_velocity = {0.0f, -0.0f, 0.0f};
    if (i == 7) b.angular_velocity = {1e-30f, 4.0e4f, -2.5e-3f};
    if (i == 12) b.angular_velocity = {kInf, 0.5f, 0.0f};
    one.push_back(b);
  }
  together = one;
  std::vector<Vehicle*> bodies;
  for (Vehicle& b : together) bodies.push_back(&b);
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
  };
  for (int tick = 0; tick < 40; ++tick) {
    for (Vehicle& b : one) integrate_orientation(b);
    integrate_orientations(bodies);
    for (std::size_t i = 0; i < kBodies; ++i) {
      const Vehicle& a = one[i];
      const Vehicle& b = together[i];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(same(a.orientation[r][c], b.orientation[r][c])) << tick << " " << i;
      }
      ASSERT_TRUE(same(a.position.x, b.position.x) && same(a.position.y, b.position.y) &&
                  same(a.position.z, b.position.z))
          << tick << " " << i;
      ASSERT_TRUE(same(a.wheels[2].world_pos.z, b.wheels[2].world_pos.z)) << tick << " " << i;
      ASSERT_EQ(a.orient_countdown, b.orient_countdown) << tick << " " << i;
      ASSERT_EQ(a.point_rows.has_value(), b.point_rows.has_value()) << tick << " " << i;
    }
  }
}

// Batches wholly at rest (spins of signed zeros, frames with and without -0
// entries) end where one at a time ends, a batch of eight and a tail.
TEST(Vehicle, BodiesAtRestTurnedTogetherMatchOneAtATime) {
  const Vec3 spins[] = {{0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, 0.0f}, {-0.0f, -0.0f, -0.0f}};
  const Mat3 frames[] = {kIdentity,
                         {{{0.0f, -0.0f, 1.0f}, {-0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, -0.0f}}},
                         {{{0.6f, 0.0f, -0.8f}, {0.0f, 1.0f, 0.0f}, {0.8f, 0.0f, 0.6f}}}};
  std::vector<Vehicle> one;
  for (std::size_t i = 0; i < 9; ++i) {
    Vehicle b = init_vehicle({static_cast<float>(i), 1.0f, 0.0f}, frames[i % 3], 1.0f, 20.0f, 0.3f, 0.0f);
    b.smackable = true;
    b.angular_velocity = spins[i % 4];
    b.orient_countdown = static_cast<std::uint8_t>(1 + i % 3);
    one.push_back(b);
  }
  std::vector<Vehicle> together = one;
  std::vector<Vehicle*> bodies;
  for (Vehicle& b : together) bodies.push_back(&b);
  for (int tick = 0; tick < 6; ++tick) {
    for (Vehicle& b : one) integrate_orientation(b);
    integrate_orientations(bodies);
    for (std::size_t i = 0; i < one.size(); ++i) {
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(one[i].orientation[r][c]),
                    std::bit_cast<std::uint32_t>(together[i].orientation[r][c]))
              << tick << " " << i << " " << r << "," << c;
        }
      }
    }
  }
}

// A body's kept turns and re-orthonormalised frame give the plain steps'
// bits whatever changed since they were kept: a held spin, a spin whose
// zeros change sign, a NaN spin, a frame set by hand between the counts and
// a body copied from another.
TEST(Vehicle, KeptTurnsAndFrameAreThePlainSteps) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Vec3 spins[] = {{0.3f, 0.7f, -0.2f}, {0.3f, 0.7f, -0.2f}, {0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f},
                        {0.0f, -0.0f, 0.0f},  {kNaN, 0.1f, 0.0f},   {0.3f, 0.7f, -0.2f}, {0.3f, 0.7f, -0.25f}};
  const Mat3 frames[] = {kIdentity,
                         {{{0.0f, -0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, -0.0f}}},
                         {{{1.1f, 0.2f, 0.0f}, {-0.1f, 0.9f, 0.05f}, {0.0f, -0.0f, 1.3f}}}};
  const auto same = [](const Mat3& a, const Mat3& b) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const bool nan = std::isnan(a[r][c]) && std::isnan(b[r][c]);
        if (!nan && std::bit_cast<std::uint32_t>(a[r][c]) != std::bit_cast<std::uint32_t>(b[r][c])) return false;
      }
    }
    return true;
  };
  Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  for (int tick = 0; tick < 96; ++tick) {
    car.angular_velocity = spins[static_cast<std::size_t>(tick / 3) % std::size(spins)];
    // A frame set by hand now and then, the count running out on some of them.
    if (tick % 5 == 0) car.orientation = frames[static_cast<std::size_t>(tick / 5) % std::size(frames)];
    car.orient_countdown = static_cast<std::uint8_t>(tick % 3 == 0 ? 1 : 2);
    Mat3 want = frame::rotation_from_angles(car.orientation, car.angular_velocity * kTickSeconds);
    if (car.orient_countdown == 1) want = frame::orthonormalize_frame(want);
    integrate_orientation(car);
    ASSERT_TRUE(same(car.orientation, want)) << tick;

    // Another body's kept values on a copy with a frame of its own.
    Vehicle copy = car;
    copy.orientation = frames[static_cast<std::size_t>(tick) % std::size(frames)];
    copy.angular_velocity = spins[static_cast<std::size_t>(tick + 1) % std::size(spins)];
    copy.orient_countdown = 1;
    const Mat3 copy_want = frame::orthonormalize_frame(
        frame::rotation_from_angles(copy.orientation, copy.angular_velocity * kTickSeconds));
    integrate_orientation(copy);
    ASSERT_TRUE(same(copy.orientation, copy_want)) << tick;
  }
}

// A kept sum is the plain sum whatever changed since it was kept: damage in
// the middle of a race (a zone hit, a zone back to zero, a -0), the initial
// value, the kinds, the parts re-indexed, the car's specs changed for a copy
// of them, and a kind searched for beyond the index's kind bits.
TEST(Vehicle, KeptPartZoneSumIsTheFreshSum) {
  specs::CarSpecs s = test_specs();
  specs::InstalledPart wobble{1.5f, 10.0f, 2.0f, 2.0f, 4, {}};
  wobble.mask[0] = wobble.mask[7] = true;
  specs::InstalledPart brake{1.4f, 20.0f, 0.5f, 0.5f, 2, {}};
  brake.mask[3] = true;
  specs::InstalledPart body{1.5f, 0.0f, 0.25f, 0.25f, 8, {}};
  body.mask[1] = body.mask[2] = body.mask[8] = true;
  s.parts = {wobble, brake, body};
  specs::index_part_zones(s);
  specs::CarSpecs worn = s;
  worn.parts[0].condition = 90.0f;
  specs::index_part_zones(worn);
  specs::CarSpecs copied = worn;

  const std::uint16_t wobbles[] = {4, 5, 8};
  const std::uint16_t brakes[] = {2};
  const std::uint16_t absent[] = {6};
  const std::uint16_t high[] = {8, 300};
  struct Step {
    int zone;  // -1: damage unchanged
    float damage;
    const specs::CarSpecs* specs;
    double initial;
  };
  const Step steps[] = {{-1, 0.0f, &s, 0.0},   {3, 12.5f, &s, 0.0},   {-1, 0.0f, &s, 0.0},    {3, 12.5f, &s, 1.0},
                        {8, 40.0f, &s, 1.0},   {8, 0.0f, &s, 0.0},    {8, -0.0f, &s, 0.0},    {0, 100.0f, &worn, 0.0},
                        {-1, 0.0f, &copied, 0.0}, {7, 3.0f, &copied, -0.0}, {-1, 0.0f, &s, -0.0}, {1, 55.0f, &s, 2.5}};
  Vehicle car = init_vehicle({}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  const auto same = [](PartZoneSum a, PartZoneSum b) {
    return a.count == b.count && std::bit_cast<std::uint64_t>(a.sum) == std::bit_cast<std::uint64_t>(b.sum);
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& st = steps[i];
    if (st.zone >= 0) car.damage[static_cast<std::size_t>(st.zone)] = st.damage;
    for (const std::span<const std::uint16_t> kinds :
         {std::span<const std::uint16_t>(wobbles), std::span<const std::uint16_t>(brakes),
          std::span<const std::uint16_t>(absent), std::span<const std::uint16_t>(high)}) {
      // Asked twice: the second is the kept one.
      for (int twice = 0; twice < 2; ++twice) {
        const PartZoneSum want = sum_part_zone_effects(car, *st.specs, kinds, st.initial);
        ASSERT_TRUE(same(kept_part_zone_effects(car, *st.specs, kinds, st.initial), want))
            << i << " " << kinds[0] << " " << twice;
      }
    }
  }

  // Parts changed in place and indexed again, once and twice between asks
  // (the second index may take the first one's room).
  for (const float state : {9.0f, 4.0f, 6.0f}) {
    s.parts[1].state = state;
    specs::index_part_zones(s);
    if (state == 4.0f) continue;
    EXPECT_TRUE(same(kept_part_zone_effects(car, s, brakes, 0.0), sum_part_zone_effects(car, s, brakes, 0.0)));
    EXPECT_NEAR(kept_part_zone_effects(car, s, brakes, 0.0).sum, state + 1.4 * 12.5, 1e-9);
  }
}

TEST(Vehicle, SpinningBodyIsDeterministic) {
  const specs::CarSpecs s = test_specs();
  Vehicle car = init_vehicle({0, 1, 0}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  car.velocity = {3.5f, 0.25f, 17.0f};
  car.angular_velocity = {0.37f, 1.3f, -0.61f};
  car.v_local = {0.0f, 0.0f, 17.0f};
  car.gear = 3;
  car.rpm = 4321.0f;
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](float v) {
    hash ^= std::bit_cast<std::uint32_t>(v);
    hash *= 1099511628211ull;
  };
  for (int tick = 0; tick < 5000; ++tick) {
    advance_car_tick(car, s);
    for (const auto& row : car.orientation) {
      for (float e : row) mix(e);
    }
  }
  mix(car.position.x);
  mix(car.position.y);
  mix(car.position.z);
  for (const Wheel& w : car.wheels) mix(w.rotation);
  EXPECT_EQ(hash, 1565707273223066649ull);
}

}  // namespace
