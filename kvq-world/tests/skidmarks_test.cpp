#include <gtest/gtest.h>

#include "kvq_world/skidmarks.hpp"

namespace skidmarks_test {
namespace {

namespace sk = kvq_game::skidmarks;

TEST(Skidmarks, SurfaceKindsIntensityFadeAndSlots) {
  sk::SkidmarkStore store;
  kvq_physics::vehicle::Vehicle body;
  body.ride_height = 0.25f;
  body.travel_dir = {0.0f, 0.0f, 1.0f};
  body.wheels[0].surface = 9;
  body.wheels[0].slip = 0.1f;
  body.wheels[1].surface = 1;
  body.wheels[1].wet = true;
  body.wheels[2].surface = 2;
  body.wheels[2].slip = 0.4f;
  body.wheels[2].world_pos = {1.0f, 2.0f, 3.0f};
  body.wheels[3].surface = 1;
  body.wheels[3].slip = 0.3f;
  const auto s = sk::update_skidmarks(store, 8, body, 200.0f);
  ASSERT_EQ(store.slots.size(), 12u);
  EXPECT_FLOAT_EQ(store.slots[8].width, 0.15f);
  EXPECT_EQ(store.slots[0].width, 0.0f) << "slots before the body stay cleared";
  EXPECT_FLOAT_EQ(s[0].intensity, 0.7f);
  EXPECT_EQ(s[0].fade, (std::array<float, 2>{0.0f, 1.0f}));
  EXPECT_EQ(s[1].surface, 6u);
  EXPECT_FLOAT_EQ(s[1].intensity, 0.7f);
  EXPECT_FLOAT_EQ(s[2].intensity, 0.4f);
  EXPECT_EQ(s[2].fade, (std::array<float, 2>{0.5f, 2.0f}));
  EXPECT_FLOAT_EQ(s[2].point.y, 1.75f);
  EXPECT_EQ(s[3].surface, 1u);
  EXPECT_EQ(s[3].direction.z, 1.0f);
  sk::update_skidmarks(store, 0, body, 100.0f);
  EXPECT_EQ(store.slots.size(), 12u);
}

}  // namespace
}  // namespace skidmarks_test
