#include "kvq_physics/vehicle/damage.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kvq_physics/random.hpp"

namespace {

using namespace kvq_physics;
using namespace kvq_physics::vehicle;
using namespace kvq_physics::vehicle::damage;

Vehicle level_car() { return init_vehicle({0, 1, 0}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f); }

const Vec3 kFromAhead{0, 0, -1};  // pointing back along the body: f = -1, zone 1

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
  car.body_points = {{0, -0.5f, 0}, {0, 0.1f, 0}, {0, -0.2f, 0}, {0, 0.4f, 0}, {0, -0.8f, 0}};
  fit_body_height(car, {0, 1, 0}, {0, 0, 0});
  EXPECT_FLOAT_EQ(car.body_height, 0.2f);
  EXPECT_FLOAT_EQ(car.min_height, (0.2f + 0.5f + 0.8f) / 3.0f);
}

}  // namespace
