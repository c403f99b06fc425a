/*
 * Places a hand-built drive state on a synthetic straight track and checks the AI steering maths
 * stage by stage: where to aim, how far the heading is off, which accelerations the road and
 * recovery controllers ask for, and how those change the velocities. The fixture holds the track,
 * the state and the look settings, and the tests edit the state before passing it to free
 * functions. Aim points come back relative to the car, and heading error takes such a relative
 * direction. The controllers return a DriveAccel, the type integrate_drive applies to the state
 * over a time step.
 */
#include "kvq_race/aidrive.hpp"

#include <gtest/gtest.h>

#include "police_harness.hpp"

namespace kvq_game::aidrive {
namespace {

// A car on slice 10 of a straight road along +x (slices 6 apart), facing
// along the road: the orientation's columns right (0, 0, -1), up, forward (1, 0, 0).
class Steering : public ::testing::Test {
 protected:
  Steering() : track(police::testing::track_of(kvq_testkit::police::police_straight(60, 6.0f))) {
    s.slice = 10;
    // Agrees with the slice: 10 slices of 6 units are x = 60.
    s.position = {60.0f, 0.0f, 0.0f};
    s.orientation = {{{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}};
    s.max_yaw_accel = 2.6f;
    s.max_lateral_accel = 9.8f;
  }
  RaceTrack track;
  AiDriveState s;
  const LookBlock look;
};

TEST_F(Steering, LookAheadGrowsWithSpeed) {
  struct Case {
    float speed;
    float ahead;
  };
  // The distance stays between 12 and 30. Speed -90 still aims forward: its size counts, and
  // travel_sign turns the aim round.
  for (const Case c : {Case{0.0f, 12.0f}, Case{10.0f, 12.0f}, Case{30.0f, 24.0f}, Case{40.0f, 30.0f},
                       Case{-90.0f, 30.0f}}) {
    s.speed = c.speed;
    const Vec3 aim = aim_point(s, track, look);
    EXPECT_FLOAT_EQ(aim.x, c.ahead) << "speed " << c.speed;
    EXPECT_FLOAT_EQ(aim.z, 0.0f);
  }
  s.speed = 0.0f;
  s.travel_sign = -1.0f;  // reversing looks back
  EXPECT_FLOAT_EQ(aim_point(s, track, look).x, -12.0f);
}

TEST_F(Steering, AnOverrideOfZeroIsNone) {
  s.aim_override = {0.0f, 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(aim_point(s, track, look).x, 12.0f);
  // An override is a world position, so the car's own is subtracted: 70 - 60 = 10 along x.
  s.aim_override = {70.0f, 1.0f, 5.0f};
  const Vec3 aim = aim_point(s, track, look);
  EXPECT_EQ(aim, (Vec3{10.0f, 1.0f, 5.0f}));
}

TEST_F(Steering, HeadingErrorInRevolutions) {
  EXPECT_FLOAT_EQ(heading_error(s, {1.0f, 0.0f, 0.0f}), 0.0f);
  EXPECT_NEAR(heading_error(s, {0.0f, 0.0f, 1.0f}), 0.25f, 1e-6f);
  EXPECT_NEAR(heading_error(s, {0.0f, 0.0f, -1.0f}), -0.25f, 1e-6f);
  s.travel_sign = -1.0f;
  // Straight behind is half a turn either way, so the sign is dropped.
  EXPECT_NEAR(std::fabs(heading_error(s, {1.0f, 0.0f, 0.0f})), 0.5f, 1e-6f);
  EXPECT_NEAR(heading_error(s, {-1.0f, 0.0f, 0.0f}), 0.0f, 1e-6f);
}

TEST_F(Steering, AZeroAimGivesNoLateralOutput) {
  s.velocity = {10.0f, 0.0f, 3.0f};
  s.speed = 10.0f;
  // Larger part plus a quarter of the smaller, as ground_distance does: 10 + 3 / 4 = 10.75.
  s.speed_magnitude = 10.75f;
  const DriveAccel a = road_controller(s, RoadBlock{}, 0.0f, {0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 1.0f, 11.0f);
  EXPECT_EQ(a.lateral, 0.0f);
  const DriveAccel b = road_controller(s, RoadBlock{}, 0.0f, {1.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 1.0f, 11.0f);
  EXPECT_NE(b.lateral, 0.0f);
}

TEST_F(Steering, RoadControllerThrottleOrBrake) {
  s.velocity = {10.0f, 0.0f, 0.0f};
  s.speed = 10.0f;
  s.target_speed = 20.0f;
  DriveAccel a = road_controller(s, RoadBlock{}, 0.0f, {1, 0, 0}, 1.0f, 1.0f, 1.5f, 11.0f);
  EXPECT_EQ(a.mode, 0);
  EXPECT_EQ(a.longitudinal, 1.5f);
  s.direction_goal = -1.0f;  // turning toward the other direction: never accelerate
  a = road_controller(s, RoadBlock{}, 0.0f, {1, 0, 0}, 1.0f, 1.0f, 1.5f, 11.0f);
  EXPECT_EQ(a.mode, 1);
  EXPECT_EQ(a.longitudinal, -11.0f);
}

TEST_F(Steering, RecoveryAcceleratesOnlyNearItsGoal) {
  struct Case {
    float forward;
    float target;
    float goal_dir;
    std::uint8_t mode;
    float longitudinal;
  };
  // Braking opposes the motion: rolling back at 2.5 gives +11, scaled below to 8.25, while rolling
  // forward at 3 gives -11.
  const Case cases[] = {
      {-1.5f, 5.0f, 1.0f, 0, 1.0f},    // a little backward still accelerates
      {-2.5f, 5.0f, 1.0f, 1, 11.0f},   // further brakes
      {0.0f, 0.0f, 1.0f, 0, 1.0f},     // stopped, goal 0: accelerating
      {0.0f, 5.0f, -1.0f, 2, 0.0f},    // stopped, goal direction differs: hold
      {3.0f, 5.0f, -1.0f, 1, -11.0f},
  };
  for (const Case& c : cases) {
    s.velocity = {c.forward, 0.0f, 0.0f};
    s.speed = c.forward;
    s.speed_magnitude = std::fabs(c.forward);
    s.target_speed = c.target;
    s.direction_goal = c.goal_dir;
    const DriveAccel a = recovery_controller(s, RecoveryBlock{}, 0.0f, 1.0f, 11.0f);
    EXPECT_EQ(a.mode, c.mode) << "forward " << c.forward;
    // Moving against its direction while meaning forward: longitudinal x 0.75.
    const float k = c.forward < 0.0f ? 0.75f : 1.0f;
    EXPECT_FLOAT_EQ(a.longitudinal, c.longitudinal * k) << "forward " << c.forward;
  }
}

TEST_F(Steering, ANegativeGripClampsToZero) {
  s.max_lateral_accel = -9.8f;
  s.max_yaw_accel = -1.0f;
  s.velocity = {10.0f, 0.0f, 4.0f};
  s.speed = 10.0f;
  s.speed_magnitude = 11.0f;
  const DriveAccel a = road_controller(s, RoadBlock{}, 0.2f, {1, 0, 1}, 1.0f, 1.0f, 1.0f, 11.0f);
  EXPECT_EQ(a.lateral, 0.0f);
  EXPECT_EQ(a.yaw, 0.0f);
  const DriveAccel b = recovery_controller(s, RecoveryBlock{}, 0.2f, 1.0f, 11.0f);
  EXPECT_EQ(b.lateral, 0.0f);
  EXPECT_EQ(b.yaw, 0.0f);
}

TEST_F(Steering, BelowOneUnitPerSecondTheYawRateStaysZero) {
  for (const float forward : {0.0f, 0.5f, 0.99f}) {
    s.velocity = {forward, 0.0f, 0.0f};
    // Cleared on each pass because integrate_drive adds to it.
    s.angular_velocity = {};
    integrate_drive(s, {0.0f, 0.0f, 2.6f, 0}, 0.03125f);
    EXPECT_EQ(s.angular_velocity.y, 0.0f) << forward;
  }
  s.velocity = {10.0f, 0.0f, 0.0f};
  s.angular_velocity = {};
  integrate_drive(s, {0.0f, 2.0f, 2.6f, 0}, 0.03125f);
  // One step adds 2.6 x 0.03125 = 0.08125 to the yaw rate and 2 x 0.03125 = 0.0625 to the forward
  // speed.
  EXPECT_FLOAT_EQ(s.angular_velocity.y, 2.6f * 0.03125f);  // full turning above 6.67
  EXPECT_FLOAT_EQ(s.velocity.x, 10.0f + 2.0f * 0.03125f);
}

TEST_F(Steering, BendAheadIsSigned) {
  EXPECT_FLOAT_EQ(bend_ahead(track, 10, 1.0f), 0.0f);  // straight road
  const RaceTrack loop = police::testing::track_of(kvq_testkit::police::police_loop(240, 150.0f));
  const float ahead = bend_ahead(loop, 10, 1.0f);
  const float behind = bend_ahead(loop, 10, -1.0f);
  // Without this check, two zero bends would also pass the comparison below.
  EXPECT_GT(std::fabs(ahead), 0.1f);
  EXPECT_FLOAT_EQ(ahead, -behind);
}

}  // namespace
}  // namespace kvq_game::aidrive
