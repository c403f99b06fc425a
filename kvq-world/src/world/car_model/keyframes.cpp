/*
 * Turns tracks of rotation, position and scale keys into poses. Both samplers find a key index and
 * a fraction, blend two neighbouring keys and build a rotation from the result;
 * sample_keyframe_pose gives nothing past its range, while smackable_transform loops or holds the
 * last key and then adds turn, spin and drift. car_point_to_world carries a point and frame from
 * car space to the world.
 */
#include "kvq_world/world/car_model/keyframes.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_physics/frame.hpp"
#include "../row_matrix.hpp"

namespace kvq_game::world::car_model::keyframes {

namespace {

// The key rate of camera tracks, 16/7 rounded to single precision.
constexpr double kCameraKeySpacing = 2.2857143878936768;

// Rotations are blended component by component and not brought back to unit length, which
// rotation_of allows for.
TransformKey blend(const TransformKey& a, const TransformKey& b, float f) {
  TransformKey out;
  for (std::size_t i = 0; i < 4; ++i) out.rotation[i] = a.rotation[i] + (b.rotation[i] - a.rotation[i]) * f;
  for (std::size_t i = 0; i < 3; ++i) {
    out.position[i] = a.position[i] + (b.position[i] - a.position[i]) * f;
    out.scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * f;
  }
  return out;
}

// Column-vector rotation of a quaternion that need not be of unit length.
Mat3 rotation_of(const std::array<float, 4>& q) {
  return kvq_physics::transposed(row_matrix::quaternion_rows(q[0], q[1], q[2], q[3]));
}

}  // namespace

std::optional<KeyframePose> sample_keyframe_pose(std::span<const TransformKey> track, std::int64_t time) {
  const std::size_t n = track.size();
  if (n < 2) return std::nullopt;
  // Time 8 gives p of about 3.5, so keys 3 and 4 are mixed half and half. Negative times count as
  // 0.
  const double p = static_cast<double>(std::max<std::int64_t>(time, 0)) / kCameraKeySpacing;
  const auto k = kvq_base::saturating_cast<std::uint64_t>(p);
  // The check above keeps n - 2 from wrapping. Six keys allow k from 0 to 3, so the last key is
  // never blended, and a track of two keys gives no pose.
  if (k >= n - 2) return std::nullopt;
  const auto f = static_cast<float>(p - static_cast<double>(k));
  const TransformKey key = blend(track[k], track[k + 1], f);
  const Mat3 r = rotation_of(key.rotation);
  KeyframePose pose;
  for (std::size_t i = 0; i < 3; ++i) {
    // Scale multiplies the columns, so it acts along the key's own axes before the rotation.
    for (std::size_t j = 0; j < 3; ++j) pose.frame[3 * i + j] = r[i][j] * key.scale[j];
  }
  pose.position = key.position;
  return pose;
}

WorldPose car_point_to_world(const Mat3& local_frame, Vec3 local_point, const Mat3& car_rotation, Vec3 car_position) {
  // Multiplied on the right, this keeps the frame's first column, moves the third into second
  // place and puts the negated second last.
  constexpr Mat3 kSwap{{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}}};
  WorldPose out;
  out.point = kvq_physics::mul(car_rotation, local_point) + car_position;
  out.frame = kvq_physics::frame::orthonormalize_frame(
      kvq_physics::mul(kvq_physics::mul(car_rotation, local_frame), kSwap));
  return out;
}

std::pair<Matrix, bool> smackable_transform(std::span<const TransformKey> track, float key_period, TrackFlags flags,
                                            float angle, const std::array<float, 3>& drift, std::uint32_t time) {
  Matrix m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const std::size_t n = track.size();
  if (n == 0) return {m, false};

  const float ticks_per_key = key_period * 64.0f;
  const bool timed = std::isfinite(ticks_per_key) && ticks_per_key > 0.0f;
  // With a period of 0.5 a key lasts 32 ticks, so time 80 gives p = 2.5: k = 2 and f = 0.5.
  const float p = timed ? static_cast<float>(time) / ticks_per_key : 0.0f;
  // A period too short for the tick count holds key 0 as well.
  std::uint64_t k = std::isfinite(p) ? kvq_base::saturating_cast<std::uint64_t>(p) : 0;
  float f = std::isfinite(p) ? p - static_cast<float>(k) : 0.0f;
  if (flags.loop != 0 && n >= 3) {
    // Ten keys wrap at 8: k = 9 becomes 1, and k = 7 still blends towards key 8. Needing three
    // keys keeps the divisor above zero.
    k %= n - 2;
  } else if (n < 2 || k >= n - 2) {  // k + 2 >= n without overflow
    k = n - 1;
    f = 0.0f;
  }

  const TransformKey key = blend(track[k], track[std::min<std::uint64_t>(k + 1, n - 1)], f);
  const Mat3 r = rotation_of(key.rotation);
  for (std::size_t row = 0; row < 3; ++row) {
    // The matrix is for row vectors, hence the swapped indices of r, the scale on rows and the
    // position in row 3.
    for (std::size_t c = 0; c < 3; ++c) m[row][c] = key.scale[row] * r[c][row];
    m[row][3] = 0.0f;
  }
  m[3] = {key.position[0], key.position[1], key.position[2], 1.0f};

  if (flags.turn != 0) {
    const float c = std::cos(angle), s = std::sin(angle);
    // Row 3 is turned too, so the position swings around the origin's vertical axis.
    for (auto& row : m) {
      const float x = row[0], z = row[2];
      row[0] = x * c + z * s;
      row[2] = -x * s + z * c;
    }
  }
  if (flags.spin != 0) {
    // The angle shrinks along the track: with ten keys at k = 2, f = 0.5 it is 0.75 of -angle, and
    // on the last key a tenth.
    const float t = (1.0f - (f + static_cast<float>(k)) / static_cast<float>(n)) * -angle;
    const float c = std::cos(t), s = std::sin(t);
    const auto row0 = m[0], row2 = m[2];
    // Rows 0 and 2 alone change, so the part spins in place.
    for (std::size_t i = 0; i < 4; ++i) {
      m[2][i] = c * row2[i] + s * row0[i];
      m[0][i] = c * row0[i] - s * row2[i];
    }
  }
  if (std::isfinite(key_period)) {
    // Added after the turn, so the drift is not rotated by it.
    for (std::size_t i = 0; i < 3; ++i) m[3][i] += drift[i] * static_cast<float>(time) * key_period * 64.0f;
  }
  // The flag turns false once the track rests on its last key; a looping track of three or more
  // keys keeps it true.
  return {m, k + 1 < n};
}

}  // namespace kvq_game::world::car_model::keyframes
