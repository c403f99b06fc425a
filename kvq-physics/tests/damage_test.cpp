/*
 * Checks how the strength and direction of a blow become damage slots, spin and engine state on a
 * Vehicle, and how its height over the ground plane is worked out from body points. The blow tests
 * hand a direction to apply_impact_damage and read the result back from the car's fields; slots 0
 * to 7 match the numbers ring_zone gives, and slot 8 takes blows from above. Expected values are
 * absolute, so they rely on a car that starts undamaged and without spin. The random generator
 * keeps its state outside the car, which is why the exact spin check seeds it first.
 */
#include "kvq_physics/vehicle/damage.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_physics/random.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::vehicle;
using namespace kvq_physics::vehicle::damage;

Vehicle level_car() { return init_vehicle({0, 1, 0}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f); }

const Vec3 kFromAhead{0, 0, -1};  // pointing back along the body: f = -1, zone 1

// The signs of x and z choose the zone, with x positive and z negative giving 0. The zones leave
// gaps: a direction of x = 0.1, z = -1 is too far off the axis for zone 1 yet belongs to no
// corner, so it gives -1, as a purely vertical one does.
TEST(Damage, RingZones) {
  const Vehicle car = level_car();
  const struct {
    Vec3 n;
    int zone;
  } cases[] = {
      {{0.5f, 0, -0.8f}, 0}, {{0, 0, -1}, 1},  {{-0.5f, 0, -0.8f}, 2}, {{-1, 0, 0}, 3}, {{-0.5f, 0, 0.8f}, 4},
      {{0, 0, 1}, 5},        {{0.5f, 0, 0.8f}, 6}, {{1, 0, 0}, 7},      {{0, -1, 0}, -1}, {{0.1f, 0, -1}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ring_zone(car, c.n), c.zone) << c.n.x << "," << c.n.z;
}

TEST(Damage, ImpactThresholdAndLightBlow) {
  Vehicle car = level_car();
  apply_impact_damage(car, 10.0f, kFromAhead, 1, car.collision_mass);
  EXPECT_EQ(car.damage, (std::array<float, 10>{}));
  EXPECT_EQ(car.angular_velocity, Vec3{});

  // The same car can be used again because a strength of exactly 10 changed neither damage nor
  // spin. Of 10.5, half (5.25) goes to the zone hit and a quarter (2.625) to each neighbour.
  apply_impact_damage(car, 10.5f, kFromAhead, 1, car.collision_mass);
  EXPECT_FLOAT_EQ(car.damage[1], 5.25f);
  EXPECT_FLOAT_EQ(car.damage[0], 2.625f);
  EXPECT_FLOAT_EQ(car.damage[2], 2.625f);
  EXPECT_FALSE(car.crash_sound);
  const float b = 10.5f / 32.0f * 0.5f;
  EXPECT_FLOAT_EQ(car.angular_velocity.x, -b);
  EXPECT_FLOAT_EQ(car.angular_velocity.y, -b);
  EXPECT_FLOAT_EQ(car.angular_velocity.z, -b);
  EXPECT_EQ(car.engine_alive, 1u);
}

TEST(Damage, TinyCarCountsDoubleButNeverStalls) {
  Vehicle car = level_car();
  car.tiny = true;
  apply_impact_damage(car, 41.0f, kFromAhead, 1, car.collision_mass);
  EXPECT_EQ(car.reset_countdown, 192);  // 82: a hard blow
  EXPECT_EQ(car.airborne_count, 1u);
  EXPECT_TRUE(car.knocked_over);
  EXPECT_EQ(car.engine_alive, 1u);
  EXPECT_EQ(car.engine_kill, 0);
  for (float w : {car.angular_velocity.x, car.angular_velocity.y, car.angular_velocity.z}) {
    EXPECT_LE(std::fabs(w), 2.25f);
  }

  Vehicle big = level_car();
  apply_impact_damage(big, 121.0f, kFromAhead, 1, big.collision_mass);
  EXPECT_EQ(big.engine_alive, 0u);
  EXPECT_EQ(big.engine_kill, 1);
  EXPECT_FLOAT_EQ(big.velocity.y, 121.0f * 0.125f / 3.0f);
  EXPECT_TRUE(big.crash_sound == false);  // zone 1 is no corner
  EXPECT_FLOAT_EQ(big.damage[1], 60.5f);
}

TEST(Damage, RoofAndRingFromAbove) {
  Vehicle car = level_car();
  apply_impact_damage(car, 70.0f, {0.0f, -1.0f, 0.0f}, 1, car.collision_mass);
  EXPECT_FLOAT_EQ(car.damage[8], 35.0f);
  EXPECT_TRUE(car.crash_sound);
  // A straight vertical direction has no ring zone, so the ring must stay untouched. The slanted
  // one below counts twice: its x of 0.6 selects zone 7, and slot 8 still gets the full half.
  for (int z = 0; z < 8; ++z) EXPECT_EQ(car.damage[static_cast<std::size_t>(z)], 0.0f);

  Vehicle slanted = level_car();
  apply_impact_damage(slanted, 70.0f, {0.6f, -0.8f, 0.0f}, 1, slanted.collision_mass);
  EXPECT_FLOAT_EQ(slanted.damage[8], 35.0f);
  EXPECT_FLOAT_EQ(slanted.damage[7], 35.0f);
}

TEST(Damage, FinishedCarSpinsButKeepsItsDamage) {
  Vehicle car = level_car();
  car.race_state = CarRaceStatus::Finished;
  apply_impact_damage(car, 50.0f, kFromAhead, 1, car.collision_mass);
  EXPECT_EQ(car.damage, (std::array<float, 10>{}));
  EXPECT_NE(car.angular_velocity, Vec3{});
}

// With the state seeded to 0, the draws are fixed and taken in the order x, y, z. For x: 65363 * 5
// / 65536 - 2.5 is about 2.487, less b = 0.234, giving about 2.252. The final state is checked
// too, since an additional draw would shift later random results.
TEST(Damage, CarToCarHardBlowDrawsItsSpin) {
  random::seed_random(0);
  Vehicle car = level_car();
  apply_impact_damage(car, 100.0f, kFromAhead, 2, 10.0f);
  // Three draws from start-up: 65363, 12122, 42762 over the ranges (5, 2, 5), then the impulse.
  const float b = std::min(100.0f * 0.125f / 32.0f, 2.0f) * 1.2f * 0.5f;
  EXPECT_FLOAT_EQ(car.angular_velocity.x, 65363.0f * 5.0f / 65536.0f - 2.5f - b);
  EXPECT_FLOAT_EQ(car.angular_velocity.y, 12122.0f * 2.0f / 65536.0f - 1.0f - b);
  EXPECT_FLOAT_EQ(car.angular_velocity.z, 42762.0f * 5.0f / 65536.0f - 2.5f - b);
  EXPECT_EQ(random::random_state(), 2589u);
}

TEST(Damage, BodyHeight) {
  Vehicle car = level_car();  // wheel points at y = 1 + 0.35 - 0.35
  fit_body_height(car, {0, 1, 0}, {0, 0, 0});
  EXPECT_FLOAT_EQ(car.body_height, 1.0f);
  EXPECT_FLOAT_EQ(car.min_height, car.body_height);

  // A tilted body uses every point: the lowest, and the mean of the three lowest.
  car.cos_tilt = 0.5f;
  // With the body at y = 1 these points stand at 0.5, 1.1, 0.8, 1.4 and 0.2, so the lowest is 0.2
  // and the mean of the three lowest is 0.5.
  car.body_points = {{0, -0.5f, 0}, {0, 0.1f, 0}, {0, -0.2f, 0}, {0, 0.4f, 0}, {0, -0.8f, 0}};
  fit_body_height(car, {0, 1, 0}, {0, 0, 0});
  EXPECT_FLOAT_EQ(car.body_height, 0.2f);
  EXPECT_FLOAT_EQ(car.min_height, (0.2f + 0.5f + 0.8f) / 3.0f);
}

// A level body's four corners give the same bits as the lowest-four list
// over its heights would: ties of signed zeros, NaNs and heights above 1000
// (both kept out of the list), the float range's ends.
TEST(Damage, BodyHeightOfFourCornersAsTheLowestFourList) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 4> cases[] = {
      {3.0f, 1.0f, 2.0f, 0.5f},     {1.0f, 1.0f, 1.0f, 1.0f},        {-0.0f, 0.0f, 0.25f, -0.0f},
      {0.0f, -0.0f, 0.0f, -0.0f},   {-0.0f, -0.0f, -0.0f, -0.0f},    {kNaN, 1.0f, 2.0f, 3.0f},
      {1.0f, kNaN, kNaN, -5.0f},    {2000.0f, 1.0f, 1e30f, -3.0f},   {1000.0f, 999.0f, 1001.0f, 1000.0f},
      {-3e38f, 1.0f, 2.0f, -3e38f},  {kNaN, kNaN, kNaN, kNaN},        {0.1f, 0.7f, 0.3f, 0.2f},
      {1e-40f, -1e-40f, 0.0f, 5.0f}, {4.0f, 3.0f, 2.0f, 1.0f},       {3e38f, -1.0f, 3e38f, 2.0f},
  };
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const auto& heights : cases) {
    Vehicle car = level_car();
    // Zero x and z of that sign keep each height's bits through the pose.
    car.position = {-0.0f, -0.0f, -0.0f};
    car.body_points.clear();
    for (float h : heights) car.body_points.push_back({-0.0f, h, -0.0f});
    fit_body_height(car, {0, 1, 0}, {0, 0, 0});

    // The 1000s are placeholders that stay in the sums when fewer than four heights qualify: 2000,
    // 1, 1e30, -3 leaves -3, 1, 1000, 1000, and the result is 248.25.
    std::array<float, 4> low{1000.0f, 1000.0f, 1000.0f, 1000.0f};
    for (float h : heights) {
      for (std::size_t i = 0; i < low.size(); ++i) {
        // A NaN fails this comparison and is never inserted. On a tie the later height goes in
        // front, which decides the order of 0.0 and -0.0.
        if (h <= low[i]) {
          for (std::size_t j = low.size() - 1; j > i; --j) low[j] = low[j - 1];
          low[i] = h;
          break;
        }
      }
    }
    // Halfway between the lowest and the mean of the four: 3, 1, 2, 0.5 gives (0.5 + 1.625) / 2 =
    // 1.0625. With two heights of -3e38 the sum overflows to minus infinity, and that is the
    // expected result.
    const float both = (low[0] + (low[0] + low[1] + low[2] + low[3]) / 4.0f) / 2.0f;
    // Bits are compared because == would accept 0.0 for -0.0.
    EXPECT_EQ(bits(car.body_height), bits(both)) << heights[0] << " " << heights[1] << " " << heights[2] << " "
                                                 << heights[3];
    EXPECT_EQ(bits(car.min_height), bits(both));
  }
}

}  // namespace
