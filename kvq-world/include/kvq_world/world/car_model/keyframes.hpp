#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "kvq_base/geometry.hpp"
#include "kvq_physics/maths.hpp"

// Animation tracks of a transform per key (rotation quaternion, position,
// scale) turned into matrices: a camera track sampled at its fixed key rate,
// a camera pose carried onto a car, and a prop's track with optional looping
// and extra turns.
namespace kvq_game::world::car_model::keyframes {

using kvq_physics::Mat3;
using kvq_physics::Vec3;

struct TransformKey {
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
  std::array<float, 3> position{};
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
  friend bool operator==(const TransformKey&, const TransformKey&) = default;
};

struct KeyframePose {
  std::array<float, 9> frame{};  // R diag(sx, sy, sz), row by row
  std::array<float, 3> position{};
  friend bool operator==(const KeyframePose&, const KeyframePose&) = default;
};

// Keys lie 16/7 time units apart; none for fewer than two keys or from the
// last pair of keys on (negative times count as 0).
std::optional<KeyframePose> sample_keyframe_pose(std::span<const TransformKey> track, std::int64_t time);

struct WorldPose {
  Vec3 point;
  Mat3 frame{};
};

// The local point and frame carried by the car's rotation and position;
// the frame's second and third columns swap (the new third negated) and it
// is re-orthonormalised.
WorldPose car_point_to_world(const Mat3& local_frame, Vec3 local_point, const Mat3& car_rotation, Vec3 car_position);

struct TrackFlags {
  std::uint8_t loop = 0;
  std::uint8_t spin = 0;
  std::uint8_t turn = 0;
};

// Row-vector form: rows 0 to 2 are the scaled axes, row 3 the position.
using Matrix = kvq_base::geometry::Mat4Rows;

// The prop's transform at race tick `time` with a key every key_period x 64
// ticks, and whether a later key exists. No keys gives the identity; a
// key_period that is not a finite positive number holds key 0.
std::pair<Matrix, bool> smackable_transform(std::span<const TransformKey> track, float key_period, TrackFlags flags,
                                            float angle, const std::array<float, 3>& drift, std::uint32_t time);

}  // namespace kvq_game::world::car_model::keyframes
