#pragma once

// The computer driver of cops and traffic cars: an aim point on the road
// ahead, the heading error toward it, a road controller for ordinary
// driving and a recovery controller for a car far off its heading or
// reversing, and the integration of the chosen accelerations into the
// car's velocity and angular velocity. It keeps no state: the caller fills
// an AiDriveState every tick and takes velocity and angular velocity back.
//
// Units: track units, units per second, headings in revolutions.

#include <array>
#include <cstdint>
#include <span>

#include "kvq_race/race/track.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::aidrive {

using kvq_physics::Mat3;
using race::RaceTrack;
using race::Vec3;

struct AiDriveState {
  std::uint64_t slice = 0;
  Vec3 position;
  Mat3 orientation = kvq_physics::kIdentity;  // columns: right, up, forward
  Vec3 velocity;
  Vec3 angular_velocity;
  float direction = 1.0f;       // +1 toward rising order numbers
  float direction_goal = 1.0f;  // while it differs from direction nothing accelerates
  float travel_sign = 1.0f;     // -1 while reversing
  float speed = 0.0f;           // signed, along the slice
  float speed_magnitude = 0.0f;
  float target_speed = 0.0f;
  float lateral_offset = 0.0f;
  float target_offset = 0.0f;
  Vec3 aim_override;            // (0, 0, 0): aim along the road
  float max_yaw_accel = 0.0f;
  float max_lateral_accel = 0.0f;
};

struct LookBlock {
  std::uint32_t first = 4;
  std::int32_t look_min = 12;
  std::int32_t look_max = 30;
};

// Eleven words each, in the stored order; unnamed ones are not read here.
struct RoadBlock {
  float w0 = 8.0f;
  float w1 = 32.0f;
  float lateral_gain = 8.0f;
  float w3 = 24.0f;
  float yaw_per_error = 1.25f;
  float max_yaw_rate = 51.19921875f;
  float yaw_gain = 5.0f;
  float w7 = 51.19921875f;
  float slow_speed = 20.0f;
  float w9 = 0.1299896240234375f;
  float slow_yaw_factor = 0.8310546875f;
};

struct RecoveryBlock {
  float w0 = 0.0f;
  float max_side_speed = 16.0f;
  float side_gain = 8.0f;
  float w3 = 24.0f;
  float yaw_per_error = 0.625f;
  float max_yaw_rate = 51.19921875f;
  float yaw_gain = 10.0f;
  float w7 = 51.19921875f;
  float slow_speed = 10.0f;
  float slow_side_factor = 0.3199920654296875f;
  float slow_yaw_factor = 0.8310546875f;
};

// The blocks from eleven stored words.
RoadBlock road_block(std::span<const float, 11> words);
RecoveryBlock recovery_block(std::span<const float, 11> words);

struct AiDriveTuning {
  LookBlock look;
  float f0 = 0.6999969482421875f;
  float f1 = 11.0f;
  RoadBlock road;
  RecoveryBlock recovery;
};

struct DriveAccel {
  float lateral = 0.0f;       // along the right axis
  float longitudinal = 0.0f;  // along the forward axis
  float yaw = 0.0f;           // about the up axis
  std::uint8_t mode = 0;      // 0 accelerate, 1 brake, 2 hold
};

// The aim point minus the car's position.
Vec3 aim_point(const AiDriveState& state, const RaceTrack& track, const LookBlock& look);

// The bend 8 slices ahead (behind for a negative value): own right . far forward in x and z.
float bend_ahead(const RaceTrack& track, std::uint64_t slice, float value);

// Heading of the forward axis (backward while reversing) minus that of the
// aim, in revolutions within -0.5 .. 0.5.
float heading_error(const AiDriveState& state, Vec3 aim);

DriveAccel road_controller(const AiDriveState& state, const RoadBlock& road, float heading_error, Vec3 aim,
                           float speed_factor, float gain, float throttle, float brake);
DriveAccel recovery_controller(const AiDriveState& state, const RecoveryBlock& recovery, float heading_error,
                               float throttle, float brake);

void integrate_drive(AiDriveState& state, const DriveAccel& accel, float dt);

}  // namespace kvq_game::aidrive
