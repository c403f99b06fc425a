/*
 * Checks how sample_anim_track turns a list of keys, a time and a time per key into one matrix.
 * Time divided by duration gives a key index plus a fraction, and the tests pin down the blend,
 * the looping, the held last key and the inputs that fall back to key 0 or to identity.
 */
#include "kvq_world/world/anim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace world_anim_test {

namespace {

using namespace kvq_game::world::anim;

// Key i: identity rotation, translation (10 i, 0, 0), unit scale.
std::vector<AnimKey> five_keys() {
  std::vector<AnimKey> keys(5);
  // Ten units per key make the result readable: x = 25 means halfway between keys 2 and 3.
  for (int i = 0; i < 5; ++i) keys[i].translation = {10.0f * i, 0, 0};
  return keys;
}

float tx(const Matrix4& m) { return m[3][0]; }

TEST(SampleAnimTrack, KeyPairAndFraction) {
  const std::vector<AnimKey> keys = five_keys();
  struct Case {
    float time;
    bool looping;
    float x;
  };
  // With five keys both modes turn at index 3, the key count minus 2. Without looping, 0.35 / 0.1
  // = 3.5 already holds key 4 and gives 40, not 35; with looping, the index wraps there.
  for (const Case& c : {Case{-1.0f, false, 0},     // below 0 samples as 0
                        Case{0.25f, false, 25},    // keys 2 and 3 halfway
                        Case{0.35f, false, 40},    // key 4 held
                        Case{7.0f, false, 40},
                        Case{0.35f, true, 5},      // 3 mod 3 = 0: key 0 halfway to key 1
                        Case{0.15f, true, 15}}) {
    EXPECT_NEAR(tx(sample_anim_track(keys, c.time, 0.1f, c.looping)), c.x, 1e-4)
        << c.time << " " << c.looping;
  }
}

TEST(SampleAnimTrack, Key0Cases) {
  std::vector<AnimKey> keys = five_keys();
  // Moved off the origin so that key 0 cannot be mistaken for an identity result.
  keys[0].translation = {1, 2, 3};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<AnimKey> two(keys.begin(), keys.begin() + 2);
  const std::vector<AnimKey> one(keys.begin(), keys.begin() + 1);
  struct Case {
    std::span<const AnimKey> track;
    float time, duration;
    bool looping;
  };
  // Key 0 is the answer for a zero, negative or NaN duration, a single key, a looping pair, and a
  // time that is not finite. In the last case 1e30 / 1e-30 overflows a float to infinity.
  for (const Case& c : {Case{keys, 0.3f, 0, false}, Case{keys, 0.3f, -1, true},
                        Case{one, 5.0f, 0.1f, false}, Case{two, 0.15f, 0.1f, true},
                        Case{keys, 0.3f, nan, false}, Case{keys, nan, 0.1f, true},
                        Case{keys, inf, 0.1f, false}, Case{keys, 1e30f, 1e-30f, true}}) {
    const Matrix4 m = sample_anim_track(c.track, c.time, c.duration, c.looping);
    EXPECT_EQ(m[3], (std::array<float, 4>{1, 2, 3, 1})) << c.time << " " << c.duration;
  }
  EXPECT_EQ(sample_anim_track({}, 1.0f, 0.1f, true), kIdentity);
  // Without looping a two-key track holds its last key from the start.
  EXPECT_EQ(tx(sample_anim_track(two, 0.05f, 0.1f, false)), 10.0f);
}

TEST(SampleAnimTrack, RotationAndScale) {
  AnimKey k;
  // Half a turn about z: (0, 0, 1, 0).
  k.rotation = {0, 0, 1, 0};
  k.scale = {2, 3, 4};
  k.translation = {5, 6, 7};
  Matrix4 m = sample_anim_track(std::span(&k, 1), 0, 0.1f, true);
  // The half turn flips x and y, and each scale component multiplies its own row, leaving the
  // translation unscaled.
  EXPECT_EQ(m[0], (std::array<float, 4>{-2, 0, 0, 0}));
  EXPECT_EQ(m[1], (std::array<float, 4>{0, -3, 0, 0}));
  EXPECT_EQ(m[2], (std::array<float, 4>{0, 0, 4, 0}));
  EXPECT_EQ(m[3], (std::array<float, 4>{5, 6, 7, 1}));
  // A scale component of 0 draws at scale 1 on every axis.
  k.rotation = {0, 0, 0, 1};
  k.scale = {2, 0, 4};
  m = sample_anim_track(std::span(&k, 1), 0, 0.1f, true);
  EXPECT_EQ(m[0][0], 1.0f);
  EXPECT_EQ(m[2][2], 1.0f);
}

}  // namespace

}  // namespace world_anim_test
