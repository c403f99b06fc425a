#pragma once

// What the race tick keeps of the previous tick for the renderer, which
// interpolates from it to the current tick's values, and the pose
// conversion the copies and the camera target share.

#include <cstdint>
#include <vector>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace open_driftmoor::app::simulate {

using kvq_physics::Mat3;
using kvq_physics::Vec3;
using kvq_physics::vehicle::world_hits::Quat;

// A body's reference point and unit orientation quaternion.
struct RacerPose {
  Vec3 reference;
  Quat orientation;
};

// The race camera as the previous tick built it.
struct CameraCopy {
  Vec3 eye;
  Vec3 look;
  Vec3 target;               // the camera target's reference point
  std::uint64_t tick = 0;    // the newest feed record's tick
  std::uint32_t view = 0;    // the eye record's first view value
  std::uint8_t eye_present = 0;
  std::uint8_t target_present = 0;
};

struct BodyPose {
  Vec3 position;
  Mat3 orientation = kvq_physics::kIdentity;
};

// One value of each of the first two wheels (their spin) and the smoothed
// front wheel angles.
struct WheelCopy {
  float wheel0 = 0.0f;
  float wheel1 = 0.0f;
  std::array<float, 2> steer_smoothed{};
};

struct DrawingCopies {
  CameraCopy camera;
  std::vector<BodyPose> smackables;
  WheelCopy human;
  std::uint8_t human_present = 0;
  std::vector<WheelCopy> racers;
  std::vector<RacerPose> racer_poses;
};

// The unit quaternion of a rotation matrix (world = M body), branching on
// the third diagonal term, then on the first two; normalised.
Quat matrix_quaternion(const Mat3& m);

// Position less body_lift along the body's up axis, and the orientation.
RacerPose racer_pose(const kvq_physics::vehicle::Vehicle& car);

}  // namespace open_driftmoor::app::simulate
