/*
 * Checks how a key track and a time become a placement: camera poses, a car-relative point moved
 * into the world, and the matrices of animated props. Several tracks are straight lines of keys,
 * so the expected x is the key position itself. A camera track runs out and then gives no pose,
 * while a prop track holds its last key or loops.
 */
#include "kvq_world/world/car_model/keyframes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace world_keyframes_test {

namespace {

using namespace kvq_game::world::car_model::keyframes;

// A key whose position is (i, 0, 0), no rotation, unit scale.
TransformKey at(float i) {
  TransformKey k;
  k.position = {i, 0, 0};
  return k;
}

std::vector<TransformKey> line(int n) {
  std::vector<TransformKey> keys;
  for (int i = 0; i < n; ++i) keys.push_back(at(static_cast<float>(i)));
  return keys;
}

TEST(Keyframes, CameraTrackStopsBeforeTheLastPair) {
  const auto keys = line(3);
  for (std::int64_t t : {-5, 0, 1, 2}) {
    SCOPED_TRACE(t);
    const auto pose = sample_keyframe_pose(keys, t);
    ASSERT_TRUE(pose);
    // Times below 0 count as 0. Time 2 gives 0.875, between keys 0 and 1; time 3 would give
    // 1.3125, inside the last pair, and so has no pose.
    const double p = static_cast<double>(std::max<std::int64_t>(t, 0)) / 2.2857143878936768;
    EXPECT_FLOAT_EQ(pose->position[0], static_cast<float>(p));
    EXPECT_EQ(pose->frame, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  }
  for (std::int64_t t : {std::int64_t{3}, std::int64_t{100}, INT64_MAX}) {
    EXPECT_FALSE(sample_keyframe_pose(keys, t)) << t;
  }
  EXPECT_FALSE(sample_keyframe_pose(line(1), 0));
}

TEST(Keyframes, CameraPoseScalesTheRotationsColumns) {
  TransformKey k;
  const float h = std::sqrt(0.5f);
  k.rotation = {0, 0, h, h};  // a quarter turn about z
  k.scale = {2, 3, 4};
  // Three equal keys put time 0 before the last pair and make blending change nothing. Scaling
  // columns gives -3 and 2 off the diagonal; scaling rows would give -2 and 3.
  const std::vector<TransformKey> keys{k, k, k};
  const auto pose = sample_keyframe_pose(keys, 0);
  ASSERT_TRUE(pose);
  const std::array<float, 9> expected{0, -3, 0, 2, 0, 0, 0, 0, 4};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(pose->frame[i], expected[i], 1e-6f) << i;
}

TEST(Keyframes, CarPointToWorld) {
  const Mat3 turn{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // a quarter turn about y
  const auto pose = car_point_to_world(kvq_physics::kIdentity, {1, 2, 3}, turn, {10, 20, 30});
  // The turn takes (1, 2, 3) to (3, 2, -1), then the offset is added. The frame also gets a fixed
  // quarter turn about x on the right, even though the input frame is the identity.
  EXPECT_EQ(pose.point, (Vec3{13, 22, 29}));
  const Mat3 expected = kvq_physics::mul(turn, Mat3{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}});
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(pose.frame[i][j], expected[i][j], 1e-6f);
  }
}

TEST(Keyframes, PropTrackHoldsOrLoops) {
  const auto keys = line(5);
  const std::array<float, 3> still{};
  struct Case {
    const char* name;
    std::uint8_t loop;
    std::uint32_t time;
    float x;
    bool has_next;
  };
  // key_period 1: a key every 64 ticks.
  const Case cases[] = {
      {"between keys 1 and 2", 0, 96, 1.5f, true},
      {"key position 3 shows key 4", 0, 3 * 64, 4.0f, false},
      {"past the end", 0, 100 * 64, 4.0f, false},
      {"looped: 7 is 1 of 3", 1, 7 * 64 + 32, 1.5f, true},
      {"looped: 3 wraps to 0", 1, 3 * 64, 0.0f, true},
  };
  // Time 96 is position 96 / 64 = 1.5. With five keys a loop wraps at 3, so 480 ticks are position
  // 7.5 and then 1.5; without a loop, position 3 already shows the last key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [m, next] = smackable_transform(keys, 1.0f, {c.loop, 0, 0}, 0.0f, still, c.time);
    EXPECT_FLOAT_EQ(m[3][0], c.x);
    EXPECT_EQ(m[3][3], 1.0f);
    EXPECT_EQ(next, c.has_next);
  }

  const auto [identity, next] = smackable_transform({}, 1.0f, {1, 1, 1}, 2.0f, still, 500);
  EXPECT_EQ(identity, (Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));
  EXPECT_FALSE(next);

  // With looping on and a huge time, zero, negative, not-a-number, infinite and denormal periods
  // must still settle on key 0, so that no bad period can push the index outside the five keys.
  for (float period : {0.0f, -1.0f, std::nanf(""), INFINITY, 1e-44f}) {
    SCOPED_TRACE(period);
    const auto [m, more] = smackable_transform(keys, period, {1, 0, 0}, 0.0f, still, 4000000000u);
    EXPECT_EQ(m[0][0], 1.0f);
    EXPECT_EQ(m[3][0], 0.0f);
    EXPECT_TRUE(more);
  }
}

TEST(Keyframes, TurnComesBeforeSpinAndDriftAfter) {
  TransformKey k;
  // The uneven scale matters: with unit scale the turn by a and the spin by -a would cancel into
  // the identity, the same result as doing neither.
  k.scale = {2, 1, 1};
  k.position = {1, 0, 0};
  const std::vector<TransformKey> keys{k};
  const float a = 0.7f;
  const std::array<float, 3> drift{0.5f, 0, 0};
  const auto [m, next] = smackable_transform(keys, 0.5f, {0, 1, 1}, a, drift, 10);
  EXPECT_FALSE(next);
  // Turn: row 0 (2, 0, 0) becomes 2 (cos a, 0, -sin a); row 2 (0, 0, 1) becomes (sin a, 0, cos a).
  // Spin with k = 0, f = 0, one key: t = -a.
  const float c = std::cos(a), s = std::sin(a), ct = std::cos(-a), st = std::sin(-a);
  const float r0[3] = {2 * c, 0, -2 * s}, r2[3] = {s, 0, c};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m[0][i], ct * r0[i] - st * r2[i], 1e-6f) << i;
    EXPECT_NEAR(m[2][i], ct * r2[i] + st * r0[i], 1e-6f) << i;
  }
  // Position turned, then the drift (0.5 x 10 x 0.5 x 64 = 160) added unturned.
  EXPECT_NEAR(m[3][0], c + 160.0f, 1e-4f);
  // The drift has no z part and the spin leaves the position row alone, so z shows the turn by
  // itself.
  EXPECT_NEAR(m[3][2], -s, 1e-6f);
}

}  // namespace

}  // namespace world_keyframes_test
