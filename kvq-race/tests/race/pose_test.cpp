/*
 * Checks the conversion of 3x3 rotation frames to quaternions, and the pose built from one. Frames
 * made from an axis and an angle go through the single conversion, and the result is turned back
 * into a matrix for comparison. The four-at-once conversion is then held to the single one bit for
 * bit, so a change to the arithmetic of either must be matched in the other.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kvq_race/race/pose.hpp"

namespace pose_test {
namespace {

namespace pose = kvq_game::race::pose;
using kvq_physics::Mat3;
using kvq_physics::Vec3;

// The column-vector rotation of a unit quaternion.
Mat3 matrix_of(const std::array<float, 4>& q) {
  // Components are stored x, y, z, w, so the identity is {0, 0, 0, 1}.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// Rotation by `a` radians about a unit axis.
Mat3 rotation(Vec3 n, float a) {
  // The axis must have length 1, or the result is not a rotation.
  const float c = std::cos(a), s = std::sin(a), k = 1 - c;
  return {{{c + n.x * n.x * k, n.x * n.y * k - n.z * s, n.x * n.z * k + n.y * s},
           {n.y * n.x * k + n.z * s, c + n.y * n.y * k, n.y * n.z * k - n.x * s},
           {n.z * n.x * k - n.y * s, n.z * n.y * k + n.x * s, c + n.z * n.z * k}}};
}

float norm(const std::array<float, 4>& q) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

TEST(OrientationQuaternion, EachBranchGivesBackItsFrame) {
  struct Case {
    const char* branch;
    Vec3 axis;
    float angle;
    int big;  // the component the branch roots
  };
  const Vec3 tilted{0.48f, 0.6f, 0.64f};
  // The largest component follows from the half angle: 3.1 about x gives x = sin(1.55), about
  // 0.9998, and w = cos(1.55), about 0.02.
  const Case cases[] = {
      {"w", {0, 1, 0}, 0.7f, 3},
      {"w", tilted, 1.2f, 3},
      {"x", {1, 0, 0}, 3.1f, 0},
      {"y", {0, 1, 0}, 3.0f, 1},
      {"z", {0, 0, 1}, 2.9f, 2},
      {"x tilted", {0.8f, 0.36f, 0.48f}, 3.0f, 0},
  };
  for (const Case& c : cases) {
    const Mat3 m = rotation(c.axis, c.angle);
    const auto q = pose::orientation_quaternion(m);
    EXPECT_NEAR(norm(q), 1.0f, 1e-6f) << c.branch;
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::fabs(q[i]), std::fabs(q[c.big]) + 1e-6f) << c.branch;
    // Matrices are compared, not quaternions, because q and -q describe the same rotation.
    const Mat3 back = matrix_of(q);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[r][k], m[r][k], 1e-5f) << c.branch << " " << r << k;
    }
  }
  EXPECT_EQ(pose::orientation_quaternion(kvq_physics::kIdentity), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(OrientationQuaternion, NearSingularFrameStillUnit) {
  // Scaling by 1e-4 keeps the signs of the terms but leaves rows far from unit length, so the
  // result is unit only if it is normalised.
  Mat3 m = rotation({0, 0, 1}, 2.9f);
  for (auto& row : m) {
    for (float& v : row) v *= 1e-4f;
  }
  EXPECT_NEAR(norm(pose::orientation_quaternion(m)), 1.0f, 1e-6f);
  const Mat3 zero{};
  EXPECT_EQ(pose::orientation_quaternion(zero), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(OrientationQuaternion, FourAtOnceGiveTheSameBitsAsOne) {
  std::vector<Mat3> frames;
  const Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.48f, 0.6f, 0.64f}, {0.8f, 0.36f, 0.48f}, {0.6f, -0.8f, 0}};
  for (const Vec3& axis : axes) {
    // The trace is 1 + 2 cos(a), negative beyond about 2.09 radians, so the sweep covers both
    // signs for every axis.
    for (float a = -3.14f; a < 3.15f; a += 0.37f) frames.push_back(rotation(axis, a));
  }
  Mat3 small = rotation({0, 0, 1}, 2.9f);
  for (auto& row : small) {
    for (float& v : row) v *= 1e-4f;
  }
  frames.push_back(small);
  frames.push_back(Mat3{});
  frames.push_back(kvq_physics::kIdentity);
  Mat3 flipped = kvq_physics::kIdentity;
  // A reflection rather than a rotation: the two versions must agree on such input too.
  flipped[2][2] = -1.0f;
  frames.push_back(flipped);
  // Ties between the diagonal terms take the scalar branches' sides.
  frames.push_back(Mat3{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}});
  // The trace is exactly 0 here, the border between positive and negative.
  frames.push_back(Mat3{{{0.5f, 0, 0}, {0, -0.5f, 0}, {0, 0, 0}}});
  Mat3 bad = rotation({0, 1, 0}, 0.5f);
  // The first NaN lies off the diagonal and leaves the trace a number; the second, on the
  // diagonal, makes the trace NaN as well.
  bad[1][2] = std::nanf("");
  frames.push_back(bad);
  bad[2][2] = std::nanf("");
  frames.push_back(bad);
  // Comparing bits tells -0 from +0, which float equality does not.
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Every frame in every lane, beside other frames.
  for (std::size_t f = 0; f < frames.size(); ++f) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      std::array<const Mat3*, 4> four{};
      // Frame f lands at j == lane. The size is added before the subtraction so that the unsigned
      // index cannot wrap below zero.
      for (std::size_t j = 0; j < 4; ++j) four[j] = &frames[(f + j + frames.size() - lane) % frames.size()];
      const auto q = pose::orientation_quaternions(four);
      for (std::size_t j = 0; j < 4; ++j) {
        const auto one = pose::orientation_quaternion(*four[j]);
        for (std::size_t c = 0; c < 4; ++c) {
          if (std::isnan(one[c])) {
            EXPECT_TRUE(std::isnan(q[j][c])) << f << " " << j << " " << c;
          } else {
            EXPECT_EQ(bits(q[j][c]), bits(one[c])) << f << " " << j << " " << c;
          }
        }
      }
    }
  }
}

TEST(MoverPose, PointLoweredAlongTheUpAxis) {
  const Mat3 m = rotation({1, 0, 0}, 0.5f);  // up tilted toward +z... and down
  const auto p = pose::mover_pose({1.0f, 2.0f, 3.0f}, m, 0.5f);
  // Up is about (0, 0.878, 0.479), so the expected point is about (1, 1.561, 2.760). A transposed
  // matrix would raise z instead.
  const Vec3 up = kvq_physics::column(m, 1);
  EXPECT_FLOAT_EQ(p.point.x, 1.0f - up.x * 0.5f);
  EXPECT_FLOAT_EQ(p.point.y, 2.0f - up.y * 0.5f);
  EXPECT_FLOAT_EQ(p.point.z, 3.0f - up.z * 0.5f);
  EXPECT_EQ(p.rotation, pose::orientation_quaternion(m));
}

}  // namespace
}  // namespace pose_test
