#include "kvq_race/race/pose.hpp"

#include <cmath>

namespace kvq_game::race::pose {

std::array<float, 4> orientation_quaternion(const Mat3& m) {
  // The branches read the frame in row-vector form (rows the axes), the
  // transpose of the stored one.
  const float a00 = m[0][0], a01 = m[1][0], a02 = m[2][0];
  const float a10 = m[0][1], a11 = m[1][1], a12 = m[2][1];
  const float a20 = m[0][2], a21 = m[1][2], a22 = m[2][2];
  std::array<float, 4> q{};
  float t = 0.0f;
  if (a22 < 0.0f) {
    if (a00 > a11) {
      t = 1.0f + a00 - a11 - a22;
      q = {t, a01 + a10, a20 + a02, a12 - a21};
    } else {
      t = 1.0f - a00 + a11 - a22;
      q = {a01 + a10, t, a12 + a21, a20 - a02};
    }
  } else {
    if (a00 < -a11) {
      t = 1.0f - a00 - a11 + a22;
      q = {a20 + a02, a12 + a21, t, a01 - a10};
    } else {
      t = 1.0f + a00 + a11 + a22;
      q = {a12 - a21, a20 - a02, a01 - a10, t};
    }
  }
  // The branch's own component is sqrt(t) / 2, the others their sums and
  // differences over 2 sqrt(t).
  const float k = 0.5f / std::sqrt(t);
  for (float& c : q) c *= k;
  // The branch's component is at least 0.5, so the length never vanishes.
  const float inv = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c *= inv;
  return q;
}

MoverPose mover_pose(Vec3 position, const Mat3& orientation, float lift) {
  return {position - kvq_physics::column(orientation, 1) * lift, orientation_quaternion(orientation)};
}

}  // namespace kvq_game::race::pose
