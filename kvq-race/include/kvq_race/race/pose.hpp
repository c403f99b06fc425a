#pragma once

// The pose the race scene draws a moving car from between two ticks: a
// reference point and a unit quaternion. One conversion serves the cops'
// and traffic cars' snapshots and the car drawing's detail pieces; the
// racers' drawing copies keep their own (it divides by the length where this
// multiplies by its inverse, and their drawn bits rest on it).

#include <array>

#include "kvq_physics/maths.hpp"

namespace kvq_game::race::pose {

using kvq_physics::Mat3;
using kvq_physics::Vec3;

struct MoverPose {
  Vec3 point;                                     // position less up axis x lift (units)
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w; unit length

  friend bool operator==(const MoverPose&, const MoverPose&) = default;
};

// The quaternion (x, y, z, w) of an orientation whose columns are the body's
// axes (world = M x body), by the largest-diagonal branches, normalised.
// Every branch divides by a root of at least 1 for a finite frame, so a
// near-singular frame still gives a unit quaternion; a non-finite one gives
// non-finite components.
std::array<float, 4> orientation_quaternion(const Mat3& m);

// Four frames' quaternions at once, frame j in lane j, each the same bits as
// orientation_quaternion gives it.
std::array<std::array<float, 4>, 4> orientation_quaternions(const std::array<const Mat3*, 4>& frames);

// A body's reference point: `position` lowered along its up axis (the
// orientation's second column) by `lift`.
Vec3 mover_point(Vec3 position, const Mat3& orientation, float lift);

// The pose of a body at `position` with `orientation`: its reference point
// and its rotation.
MoverPose mover_pose(Vec3 position, const Mat3& orientation, float lift);

}  // namespace kvq_game::race::pose
