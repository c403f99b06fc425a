/*
 * Drives update_car_damage_mesh with ten zone values and reads the queued mesh and texture writes
 * to see what was redone. The model remembers the values it last showed, so repeating an update
 * queues nothing, while a changed value or a changed deform setting does. Several tests therefore
 * run more than one update on the same model, each starting from the state the one before left.
 */
#include "kvq_world/world/car_model/damage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "percar_fixture.hpp"

namespace world_car_model_damage_test {

namespace {

using namespace percar_fixture;

std::array<float, 10> zones(std::initializer_list<std::pair<int, float>> set) {
  std::array<float, 10> d{};
  for (const auto& [z, v] : set) d[z] = v;
  return d;
}

struct DamageTest : ::testing::Test {
  Recorded r;
  cm::CarModel model = sample_model(r.front);
  // Runs the model's creation commands on the core now, because update() clears the queue and
  // would throw them away.
  void SetUp() override { front_ns::flush_to_core(r.front); }
  void update(const std::array<float, 10>& d, bool hold = false, std::uint8_t deform = 1) {
    // Queue and arena are emptied together, since queued commands refer to arena bytes by offset.
    // What is counted afterwards comes from this one update.
    r.front.commands.clear();
    r.front.arena.clear();
    cm::update_car_damage_mesh(model, r.front, d, hold, deform);
  }
  std::size_t meshes_written() const { return count_queued<front_ns::MeshBytes>(r.front); }
  std::size_t pages_written() const { return count_queued<front_ns::TextureLevel>(r.front); }
};

TEST_F(DamageTest, TheSameValuesTwiceQueueNothingTheSecondTime) {
  update(zones({}));
  EXPECT_TRUE(r.front.commands.empty()) << "a new model shows no damage already";
  update(zones({{0, 40}}));
  EXPECT_GT(meshes_written(), 0u);
  update(zones({{0, 40}}));
  EXPECT_EQ(meshes_written(), 0u);
  EXPECT_EQ(pages_written(), 0u);
}

TEST_F(DamageTest, ValuesAboveTheCapAreNoChange) {
  update(zones({{0, 100}}));
  const auto dented = queued_vertices(r.front, model.damage_meshes[0].mesh);
  update(zones({{0, 250}}));
  EXPECT_TRUE(r.front.commands.empty());
  ASSERT_EQ(dented.size(), 3u);
  EXPECT_FLOAT_EQ(dented[0].position[0], 1.0f);  // the whole direction
}

TEST_F(DamageTest, DentsFollowTheZoneWeight) {
  struct Case {
    float value;
    float moved;
  };
  // The weight is value / 50, at most 1: 25 gives 0.5, moving vertex 0 by 0.5 in x and vertex 1 by
  // 1.0 in y. Going from 75 down to 10 must give 0.2, so dents are worked out from the undamaged
  // positions and don't add up.
  for (const Case c : {Case{25, 0.5f}, Case{50, 1.0f}, Case{75, 1.0f}, Case{10, 0.2f}}) {
    update(zones({{0, c.value}, {2, c.value}}));
    const auto v = queued_vertices(r.front, model.damage_meshes[0].mesh);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].position[0], 0 + c.moved * 1) << c.value;
    EXPECT_FLOAT_EQ(v[1].position[1], c.moved * 2) << c.value;
    EXPECT_FLOAT_EQ(v[2].position[2], 0) << "zone 255 never moves";
  }
}

TEST_F(DamageTest, AHeldZone3ShowsNoDent) {
  update(zones({{3, 40}}), true);
  // The held zone is stored as 0, not 40. Were 40 kept, the update after the release would see no
  // change and the dent would not appear.
  EXPECT_EQ(model.shown_damage[3], 0);
  EXPECT_EQ(meshes_written(), 0u);
  update(zones({{3, 40}}), false);
  EXPECT_EQ(meshes_written(), 1u);
}

TEST_F(DamageTest, DeformOffStoresAndRepaintsWithoutMovingThenDeformOnDentsAtOnce) {
  update(zones({{0, 50}}), false, 0);
  EXPECT_EQ(model.shown_damage[0], 50);
  EXPECT_EQ(meshes_written(), 0u);
  EXPECT_EQ(pages_written(), 2u);
  update(zones({{0, 50}}), false, 1);
  EXPECT_EQ(meshes_written(), 2u) << "a deform change redoes every zone";
  const auto v = queued_vertices(r.front, model.damage_meshes[0].mesh);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].position[0], 1.0f);
}

TEST_F(DamageTest, AZone2ChangeRebuildsOnlyItsMeshesButRepaintsEveryPage) {
  // Settles zone 3 first, so that only zone 2 differs in the next update.
  update(zones({{3, 20}}));
  update(zones({{3, 20}, {2, 30}}));
  ASSERT_EQ(meshes_written(), 1u);
  EXPECT_FALSE(queued_vertices(r.front, model.damage_meshes[0].mesh).empty());
  std::vector<front_ns::TextureId> painted;
  for (const auto& c : r.front.commands) {
    if (const auto* t = std::get_if<front_ns::TextureLevel>(&c)) painted.push_back(t->texture);
  }
  EXPECT_EQ(painted, (std::vector{model.page_textures[1], model.page_textures[3]}));
}

TEST_F(DamageTest, PagesArePaintedFromThePagesAsLoaded) {
  const auto loaded = *model.pages[3].image.pixels;
  update(zones({{0, 80}}));
  // Back to no damage after 80. Painting over the earlier result would leave marks, so the pixels
  // sent must match the loaded page after the same precision step.
  update(zones({}));
  ASSERT_EQ(pages_written(), 2u);
  for (const auto& c : r.front.commands) {
    const auto* t = std::get_if<front_ns::TextureLevel>(&c);
    if (t && t->texture == model.page_textures[3]) {
      std::vector<std::uint8_t> sent(r.front.arena.begin() + static_cast<std::ptrdiff_t>(t->offset),
                                     r.front.arena.begin() + static_cast<std::ptrdiff_t>(t->offset + t->length));
      std::vector<std::uint8_t> scratch;
      const auto expected = kvq_assets::car::page_pixels_at_title_precision(model.pages[3].image, scratch);
      EXPECT_TRUE(std::equal(sent.begin(), sent.end(), expected.begin(), expected.end()));
    }
  }
  EXPECT_EQ(*model.pages[3].image.pixels, loaded);
}

TEST_F(DamageTest, ANonFiniteZoneCountsAsNoDamage) {
  update(zones({{0, std::numeric_limits<float>::quiet_NaN()}, {2, 25}}));
  const auto v = queued_vertices(r.front, model.damage_meshes[0].mesh);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].position[0], 0.0f);
  EXPECT_EQ(model.shown_damage[0], 0.0f);
  // NaN is unequal even to itself, so storing it would make each update look like a change. Stored
  // as 0, the repeat queues nothing.
  update(zones({{0, std::numeric_limits<float>::quiet_NaN()}, {2, 25}}));
  EXPECT_TRUE(r.front.commands.empty());
}

}  // namespace

}  // namespace world_car_model_damage_test
