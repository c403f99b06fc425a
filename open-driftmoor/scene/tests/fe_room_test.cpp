#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvq_formats/fsh.hpp"
#include "kvq_testkit/fsh.hpp"
#include "open_driftmoor/app/fe_room.hpp"

namespace fe_room_test {
namespace {

namespace room = open_driftmoor::app::fe_room;
namespace cm = kvq_game::world::car_model;
namespace tf = kvq_testkit::fsh;
using room::Transform;

void expect_rgb(const room::Rgb& got, const room::Rgb& want, double tolerance, const char* what) {
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST(FeRoomLight, StraightUpDownAndTowardsTheKeyLight) {
  expect_rgb(room::studio_light(0.0f, 1.0f, 0.0f), {0.0455f, 0.0585f, 0.065f}, 1e-6, "up");
  expect_rgb(room::studio_light(0.0f, -1.0f, 0.0f), {0.013475f, 0.017325f, 0.01925f}, 1e-6, "down");
  // Full key term (0.55) on the ambient of y = 0.86193424, no strip.
  const float y = 0.86193424f;
  const float b = (0.5f * y + 0.5f) * 0.6f + 0.7f;
  expect_rgb(room::studio_light(0.0f, y, -0.5070201f),
             {0.035f * b + 0.55f, 0.045f * b + 0.97f * 0.55f, 0.05f * b + 0.92f * 0.55f}, 1e-6, "key");
}

// Directions on the horizon (ambient 0.035, 0.045, 0.05), where the key
// light is off: on a strip's centre line on its lit side, behind it, half
// way up its edge ramp, and half way out of its vertical band.
TEST(FeRoomLight, StripLightsOfBothSides) {
  struct Case {
    const char* name;
    float x, y, z;
    float strip;  // the one lit strip's term
    double tolerance;
  };
  const float ramp_z = -0.20492621f + 0.14f / 0.97339946f;  // across 0.14: a = S(0.5)
  const Case cases[] = {
      {"s = +1 centre", -0.97339946f, 0.0f, -0.20492621f, 0.4f, 1e-6},
      {"s = -1 centre", 0.97339946f, 0.0f, -0.20492621f, 0.4f, 1e-6},
      {"s = +1 centre line, the back", 0.97339946f, 0.0f, 0.20492621f, 0.0f, 1e-6},
      {"s = +1 edge ramp", -0.97339946f, 0.0f, ramp_z, 0.2f, 1e-5},
  };
  for (const auto& c : cases) {
    const float s = c.strip;
    expect_rgb(room::studio_light(c.x, c.y, c.z), {0.035f + 0.85f * s, 0.045f + 0.92f * s, 0.05f + s}, c.tolerance,
               c.name);
  }
  // y = 0.7: the band's upper ramp at its middle (v = 0.5), dome b = 1.21.
  const float q = 0.714f;
  expect_rgb(room::studio_light(-0.97339946f * q, 0.7f, -0.20492621f * q),
             {0.035f * 1.21f + 0.85f * 0.2f, 0.045f * 1.21f + 0.92f * 0.2f, 0.05f * 1.21f + 0.2f}, 1e-6, "band");
}

TEST(FeRoomMirror, NegatesTheAxisRowsYAndKeepsThePosition) {
  const Transform m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 2, 30, 1};
  EXPECT_EQ(room::mirror_in_floor(m), (Transform{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 10, 2, 30, 1}));
  // A quarter turn about z then a tilt: every y of an axis row flips, twice is the identity.
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  const Transform r{c, s, 0.2f, 0, -s, c, 0.1f, 0, 0.3f, -0.2f, 1, 0, -4, 7, 9, 1};
  const Transform once = room::mirror_in_floor(r);
  for (std::size_t i = 0; i < 16; ++i) {
    const bool flipped = i == 1 || i == 5 || i == 9;
    EXPECT_EQ(once[i], flipped ? -r[i] : r[i]) << i;
  }
  EXPECT_EQ(room::mirror_in_floor(once), r);
}

TEST(FeRoomShadow, DepthBiasSaturatesAtTheOriginAndRoundsToEven) {
  EXPECT_EQ(room::room_shadow_depth_bias(0.0), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(room::room_shadow_depth_bias(100.0), -30);  // -30.006433
  EXPECT_EQ(room::room_shadow_depth_bias(3000.6433 / 2.5), -2);  // -2.5 to even
  EXPECT_EQ(room::room_shadow_depth_bias(std::numeric_limits<double>::quiet_NaN()), 0);
}

constexpr Transform kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One body part per mesh id, all taken by the pass (1, 1, 0x10).
cm::CarModel parts_model(std::size_t n) {
  cm::CarModel m;
  for (std::size_t i = 0; i < n; ++i) {
    m.body_draws.push_back({static_cast<std::uint32_t>(i + 1), 7, kIdentity});
    m.draw_tags.push_back({1, 0, 1, 0x10, cm::parts::kNoDropSlot});
  }
  return m;
}
const std::vector<cm::CarDrawPass> kPass{{1, 1, 0x10}};

TEST(FeRoomCarItems, ShadowFirstThenTheCar) {
  const auto model = parts_model(3);
  // Turned a quarter about y, at (6, -0.5, 8): the shadow's point is 0.5 up, 10 from the origin.
  const Transform t{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 6, -0.5f, 8, 1};
  const cm::CarDrawPose pose;
  const kvq_game::world::CarLighting lighting;
  const room::GroundShadow shadow{77, 5, {2.0f, 0.5f, 4.0f}};

  const auto items = room::room_car_draw_items(model, t, pose, kPass, lighting, shadow, false);
  ASSERT_EQ(items.size(), 4u);
  const auto& s = items[0];
  // On the ground: the height offset along the up row.
  EXPECT_EQ(s.model, (Transform{0, 0, -2, 0, 0, 1, 0, 0, 4, 0, 0, 0, 6, 0.0f, 8, 1}));
  EXPECT_EQ(s.mesh, 77u);
  EXPECT_EQ(s.material, 5u);
  EXPECT_EQ(s.light, (std::array<float, 4>{1, 1, 1, 1}));
  ASSERT_TRUE(s.layer_light);
  EXPECT_EQ(s.layer_light->ambient, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(s.layer_light->diffuse, (std::array<float, 3>{}));
  EXPECT_EQ(s.depth_bias, -30);
  EXPECT_EQ(s.dim_amount, 0.0f) << "no cover in the room";

  cm::CarDrawPose placed = pose;
  placed.world = t;
  const std::vector<room::DrawItem> car(items.begin() + 1, items.end());
  EXPECT_EQ(car, cm::car_model_draw_list(model, placed, kPass, lighting));

  // Mirrored: the car's items in the floor; the shadow stays where it lies.
  const auto mirrored = room::room_car_draw_items(model, t, pose, kPass, lighting, shadow, true);
  ASSERT_EQ(mirrored.size(), 4u);
  EXPECT_EQ(mirrored[0], s);
  placed.world = room::mirror_in_floor(t);
  EXPECT_EQ(std::vector<room::DrawItem>(mirrored.begin() + 1, mirrored.end()),
            cm::car_model_draw_list(model, placed, kPass, lighting));
  EXPECT_NE(mirrored[1].model, items[1].model);
}

TEST(FeRoomCarItems, NoShadowWithoutOneOrWithAZeroSize) {
  const auto model = parts_model(2);
  const cm::CarDrawPose pose;
  const kvq_game::world::CarLighting lighting;
  EXPECT_EQ(room::room_car_draw_items(model, kIdentity, pose, kPass, lighting, std::nullopt, false).size(), 2u);
  const auto items =
      room::room_car_draw_items(model, kIdentity, pose, kPass, lighting, room::GroundShadow{9, 9, {}}, false);
  ASSERT_EQ(items.size(), 2u);
  for (const auto& d : items) EXPECT_NE(d.mesh, 9u);
  // Only the height offset set is still a shadow (of zero width and length).
  const room::GroundShadow flat{9, 9, {0.0f, 0.3f, 0.0f}};
  EXPECT_EQ(room::room_car_draw_items(model, kIdentity, pose, kPass, lighting, flat, false).size(), 3u);
}

std::vector<std::uint8_t> room_fsh() {
  const std::vector<std::uint8_t> rgba{10, 20, 30, 255, 40, 50, 60, 128};
  auto picture = tf::image_block_rgba(tf::PixelFormat::Argb32, 2, 1, rgba);
  picture.misc = {320, 240, 17, 33};
  tf::ShpiBlockPlan bad;
  bad.kind = 0x55;  // no pixel format
  bad.width = 1;
  bad.height = 1;
  bad.body.assign(16, 0);
  tf::ShpiFilePlan plan;
  plan.entries = {{"logo", {picture}, std::nullopt}, {"bad!", {bad}, std::nullopt}};
  return tf::write_shpi(plan).bytes;
}

TEST(FeRoomPicture, ImageWithItsWordsAndNoneForABadOrMissingEntry) {
  const auto bytes = room_fsh();
  const auto file = kvq_formats::fsh::parse_shpi_directory(bytes);
  ASSERT_TRUE(file);
  const auto pic = room::decode_room_picture(*file, bytes, 0);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->image.width, 2u);
  EXPECT_EQ(pic->image.height, 1u);
  EXPECT_EQ(pic->image.pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 128}));
  EXPECT_EQ(pic->x_centre, 320);
  EXPECT_EQ(pic->y_centre, 240);
  EXPECT_EQ(pic->x_position, 17);
  EXPECT_EQ(pic->y_position, 33);
  EXPECT_FALSE(room::decode_room_picture(*file, bytes, 1)) << "a failed decode";
  EXPECT_FALSE(room::decode_room_picture(*file, bytes, 2)) << "past the directory";
  EXPECT_FALSE(room::decode_room_picture(*file, bytes, ~std::uint64_t{0}));
  // A budget smaller than the picture's pixels refuses it.
  kvq_formats::fsh::ShpiFileBudget tight(4);
  EXPECT_FALSE(room::decode_room_picture(*file, bytes, 0, &tight));
}

}  // namespace
}  // namespace fe_room_test
