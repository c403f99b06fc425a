/*
 * Checks the light a car receives from the track: whether a roof covers it, the 27 lighting values
 * taken from the ground colour and the sun, and the zone textures projected onto it.
 * world_with_roof builds the common scene, a lit ground with an optional roof and two light zones,
 * and the tests vary the roof, the position and the slice number.
 */
#include "kvq_world/world/car_lighting.hpp"

#include <gtest/gtest.h>

#include "kvq_world/world.hpp"
#include "kvq_physics/collision.hpp"

namespace world_car_lighting_test {

namespace {

namespace kw = kvq_game::world;
namespace col = kvq_physics::collision;

// Two triangles covering x and z from -50 to 50 at height y.
void add_quad(std::vector<col::CollisionTriangle>& tris, float y, std::uint32_t flags,
              std::array<std::uint8_t, 4> light = {255, 255, 255, 255}) {
  col::CollisionTriangle a;
  a.p0 = {-50, y, -50};
  a.p1 = {50, y, -50};
  a.p2 = {50, y, 50};
  a.material = flags;
  a.light = {light, light, light};
  // Starts as a copy and so keeps p0, material and light; the new corners complete the square
  // along the diagonal from (-50, -50) to (50, 50).
  col::CollisionTriangle b = a;
  b.p1 = {50, y, 50};
  b.p2 = {-50, y, 50};
  b.primitive = 1;
  tris.push_back(a);
  tris.push_back(b);
}

// Ground lit (1, 0.5, 0) at y 0; a roof at `roof` with its flags word.
std::unique_ptr<kw::TrackWorld> world_with_roof(std::optional<float> roof, std::uint32_t flags = 0x8000) {
  auto w = std::make_unique<kw::TrackWorld>();
  std::vector<col::CollisionTriangle> tris;
  add_quad(tris, 0, 1, {255, 128, 0, 255});
  if (roof) add_quad(tris, *roof, flags);
  w->collision_grid = col::build_collision_grid(std::move(tris), 20.0f);
  w->lighting = {{1, 2, 3}, {0.5f, 0.5f, 0.5f}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  w->sun_dir = {0.6f, -0.8f, 0};
  kvq_game::world::lights::LightZone z;
  z.open = {11, 12, 13};
  z.covered = {21, 22, 23};
  z.first_slice = 5;
  z.last_slice = 9;
  z.scale = 4;
  z.aspect = 2;
  w->header_items = {z};
  // The same zone object is reused, so the second zone keeps the covered keys, scale 4 and aspect
  // 2 of the first. Both include slice 9, which the zone test uses.
  z.open = {31, 32, 33};
  z.first_slice = 9;
  z.last_slice = 20;
  w->header_items.push_back(z);
  // Keys 22, 31 and 32 are left out on purpose: a zone must cope with textures that are not found.
  w->object_textures = {{11, 100}, {12, 101}, {13, 102}, {21, 200}, {23, 202}, {33, 303}};
  return w;
}

kvq_game::race::TrackSlice slice_at_origin() {
  kvq_game::race::TrackSlice s{};
  s.position = {0, 0, 0};
  s.forward = {0, 0, 1};
  s.right = {1, 0, 0};
  return s;
}

TEST(CarCover, TheRayStartsAboveTheCarAndReaches200Units) {
  struct Case {
    std::optional<float> roof;
    bool covered;
  };
  // The roofs bracket the ray: 3 is below its start, 203.4 is still reached and 204 is not. With a
  // length of 200, it therefore starts at least 3.4 but less than 4 above the car.
  for (const Case c : {Case{std::nullopt, false}, Case{3.0f, false}, Case{10.0f, true}, Case{203.4f, true},
                       Case{204.0f, false}}) {
    const auto w = world_with_roof(c.roof);
    EXPECT_EQ(kw::is_under_cover(*w, {0, 0, 0}), c.covered) << c.roof.value_or(-1);
    // Value 22 is the y of the light direction: the sun's own -0.8 in the open, straight down
    // under a roof.
    EXPECT_EQ(kw::car_lighting_at(*w, {0, 0, 0}).values[22], c.covered ? -1.0f : -0.8f);
  }
}

TEST(CarCover, Flags4000CoverTheLightButNotTheCar) {
  const auto w = world_with_roof(10.0f, 0x4000);
  EXPECT_FALSE(kw::is_under_cover(*w, {0, 0, 0}));
  const auto l = kw::car_lighting_at(*w, {0, 0, 0});
  EXPECT_EQ((std::array{l.values[21], l.values[22], l.values[23]}), (std::array{0.0f, -1.0f, 0.0f}));
  const auto zone = kw::car_light_zone(*w, {0, 0, 0}, 5, slice_at_origin());
  ASSERT_TRUE(zone.has_value());
  // The pair is a found flag and a texture id; 200 belongs to key 21, the first covered key.
  EXPECT_EQ(zone->textures[0], (std::array<std::uint32_t, 2>{1, 200}));
}

TEST(CarLighting, FieldsFollowTheGroundLight) {
  const auto w = world_with_roof(std::nullopt);
  const auto l = kw::car_lighting_at(*w, {0, 0, 0});
  const float g = 128.0f / 255.0f;
  // Most groups are a lighting colour times the ground light (1, g, 0), so the third channel drops
  // to 0. For example, {1, 2, 3} gives 1, 2g, 0, and the group with 4 also takes that colour in: 4
  // * 2 * g = 8g.
  const std::array<float, 27> expected{0.5f, 0.5f * g, 0, 1, g, 0,  2, 2 * g, 0, 0, 0, 0, 1, 2 * g, 0,
                                       3,    3 * g,    0, 4, 8 * g, 0, 0.6f, -0.8f, 0, 1, 1, 1};
  for (std::size_t i = 0; i < 27; ++i) EXPECT_NEAR(l.values[i], expected[i], 1e-5) << "field " << i + 1;
}

TEST(CarLightZone, ZonesKeysAndProjection) {
  const auto w = world_with_roof(std::nullopt);
  const auto s = slice_at_origin();
  EXPECT_FALSE(kw::car_light_zone(*w, {0, 0, 0}, 4, s).has_value());
  // Slice 9 is the first zone's last slice: it wins over the second.
  const auto z = kw::car_light_zone(*w, {1, 0, 12}, 9, s);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->textures[0], (std::array<std::uint32_t, 2>{1, 100}));
  // At its own point the car is at (0.5, 0.5), shifted by u and v / 10.
  const float su = z->row_s[0] * 1 + z->row_s[2] * 12 + z->row_s[3];
  const float tv = z->row_t[0] * 1 + z->row_t[2] * 12 + z->row_t[3];
  // With the car at x = 1 and z = 12, s is 0.5 + 0.1 * 1/6, about 0.517, and t is 0.5 + 12/6 =
  // 2.5. The shift divides by 6 although this zone's scale is 4.
  EXPECT_NEAR(su, 0.5f + 0.1f * (1.0f / 6), 1e-6);
  EXPECT_NEAR(tv, 0.5f + 12.0f / 6, 1e-6);
  // The slopes do use the scale: 1 / 4 along x, and aspect over scale, 2 / 4, along z.
  EXPECT_FLOAT_EQ(z->row_s[0], 0.25f);
  EXPECT_FLOAT_EQ(z->row_t[2], 0.5f);
  // Two of three keys missing: present, two flags 0.
  const auto two = kw::car_light_zone(*w, {0, 0, 0}, 15, s);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->textures[0][0], 0u);
  EXPECT_EQ(two->textures[1][0], 0u);
  EXPECT_EQ(two->textures[2], (std::array<std::uint32_t, 2>{1, 303}));
  // No key found, or an empty map: none.
  auto bare = world_with_roof(std::nullopt);
  // A filled map without any of the zone's keys gives the same answer as an empty one.
  bare->object_textures = {{99, 1}};
  EXPECT_FALSE(kw::car_light_zone(*bare, {0, 0, 0}, 15, s).has_value());
  bare->object_textures.clear();
  EXPECT_FALSE(kw::car_light_zone(*bare, {0, 0, 0}, 5, s).has_value());
}

TEST(CarLightZone, AZeroTextureSizeTakesTheDefault) {
  auto w = world_with_roof(std::nullopt);
  w->header_items[0].scale = 0;
  const auto z = kw::car_light_zone(*w, {0, 0, 0}, 5, slice_at_origin());
  ASSERT_TRUE(z.has_value());
  // A scale of 0 is replaced by 6 before the division, and the aspect of 2 still applies to t.
  EXPECT_FLOAT_EQ(z->row_s[0], 1.0f / 6);
  EXPECT_FLOAT_EQ(z->row_t[2], 2.0f / 6);
}

}  // namespace

}  // namespace world_car_lighting_test
