#include "kvq_world/world/frame_services.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/track_world.hpp"

namespace world_frame_services_test {

namespace {

using namespace kvq_game::world;
using namespace kvq_game::world::frame_services;
using namespace kvq_testkit::track_world;

TrackWorld scrolling_world() {
  TrackWorld w;
  add_prop(w, draw_item(1, 50));  // scrolls at 25
  add_prop(w, draw_item(2, 51));  // sways at 1000
  add_prop(w, draw_item(3, 52));  // still mode
  add_prop(w, draw_item(4, 9));   // not animated
  add_section(w, 9, {0, 1}, {draw_item(5, 53), draw_item(6, 9)});  // scrolls backwards
  w.texture_animations = {{50, {0, 25}}, {51, {2, 1000}}, {52, {7, 5}}, {53, {0, -3}}};
  return w;
}

TEST(AnimateTextureScroll, OffsetsByMode) {
  TrackWorld w = scrolling_world();
  animate_texture_scroll(w, 0);
  EXPECT_EQ(w.prop_items[0].uv_offset, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(w.prop_items[1].uv_offset, (std::array<float, 2>{0, 0}));

  animate_texture_scroll(w, 700);
  const float y = 25.0f * 700.0f * 0.0001f;
  EXPECT_EQ(w.prop_items[0].uv_offset, (std::array<float, 2>{0, y - std::floor(y)}));
  EXPECT_EQ(w.prop_items[1].uv_offset[0], 0.06f * std::sin(1000.0f * 700.0f * 0.0002f * 6.2831855f));
  EXPECT_EQ(w.prop_items[1].uv_offset[1], 0);
  EXPECT_EQ(w.prop_items[2].uv_offset, (std::array<float, 2>{0, 0}));
  for (const auto& v : w.sections[0].variants) {
    const float v_off = v.items[0].uv_offset[1];
    EXPECT_GE(v_off, 0);
    EXPECT_LT(v_off, 1);
    const float b = -3.0f * 700.0f * 0.0001f;
    EXPECT_EQ(v_off, b - std::floor(b));
    EXPECT_EQ(v.items[1].uv_offset, (std::array<float, 2>{0, 0}));
  }
  EXPECT_EQ(w.scroll_cache.entries.size(), 5u);

  // The same time again changes nothing, even an item set by hand.
  w.prop_items[0].uv_offset = {9, 9};
  animate_texture_scroll(w, 700);
  EXPECT_EQ(w.prop_items[0].uv_offset, (std::array<float, 2>{9, 9}));
}

TEST(AnimateTextureScroll, CacheFollowsCountsAndSkipsStaleEntries) {
  TrackWorld w = scrolling_world();
  animate_texture_scroll(w, 2);
  add_prop(w, draw_item(7, 50));  // a new count: rebuilt
  animate_texture_scroll(w, 4);
  EXPECT_EQ(w.scroll_cache.entries.size(), 6u);
  EXPECT_NE(w.prop_items[4].uv_offset[1], 0);
  // A variant emptied while the counts stay: its entries are skipped.
  w.sections[0].variants[1].items.clear();
  animate_texture_scroll(w, 6);
  EXPECT_EQ(w.scroll_cache.entries.size(), 6u);
  // No animations: nothing is built.
  TrackWorld still;
  add_prop(still, draw_item(1, 50));
  animate_texture_scroll(still, 8);
  EXPECT_EQ(still.scroll_cache.valid, 0);
}

TEST(SurfaceAbove, RoofWithinTheRay) {
  TrackWorld w;
  std::vector<kvq_physics::collision::CollisionTriangle> tris;
  auto roof = [&](float y, std::uint32_t word) {
    kvq_physics::collision::CollisionTriangle t;
    t.p0 = {-10, y, -10};
    t.p1 = {10, y, -10};
    t.p2 = {0, y, 10};
    t.material = word;
    tris.push_back(t);
  };
  roof(10, 0x1234C005);
  w.collision_grid = kvq_physics::collision::build_collision_grid(tris, 20);
  struct Case {
    float y;
    std::uint16_t flags;
  };
  for (const Case& c : {Case{0, 0xC005}, Case{7, 0},       // under the roof but closer than 3.5
                        Case{-193.4f, 0xC005}, Case{-193.6f, 0},  // 203.5 below it
                        Case{std::nanf(""), 0}}) {
    EXPECT_EQ(surface_above(w, 0, c.y, 0), c.flags) << c.y;
  }
  EXPECT_EQ(surface_above(w, 50, 0, 50), 0);
  EXPECT_EQ(surface_above(TrackWorld{}, 0, 0, 0), 0);
}

TEST(PoliceLightLit, Pattern) {
  const std::vector<float> values{240, 239.9f, std::nanf(""), 1e20f};
  EXPECT_EQ(police_light_lit({values, 15, 0}, 0), (PoliceLight{true, 1}));
  EXPECT_EQ(police_light_lit({values, 16, 0}, 0).period, 8u);
  EXPECT_EQ(police_light_lit({values, 16, 0}, 1).period, 4u);
  EXPECT_EQ(police_light_lit({values, 16, 0}, 2).period, 4u);  // NaN reads 0
  EXPECT_EQ(police_light_lit({values, 16, 0}, 3).period, 8u);
  // Slow: lit one step in eight; fast one in four; a step is two ticks.
  int slow = 0, fast = 0;
  for (std::uint64_t tick = 16; tick < 16 + 64; ++tick) {
    slow += police_light_lit({values, tick, 0}, 0).lit ? 1 : 0;
    fast += police_light_lit({values, tick, 0}, 1).lit ? 1 : 0;
  }
  EXPECT_EQ(slow, 8);
  EXPECT_EQ(fast, 16);
  // s = 0 + 20 / 2 + 5 = 15: lit; the next cop is one step on.
  EXPECT_TRUE(police_light_lit({values, 20, 5}, 0).lit);
  EXPECT_FALSE(police_light_lit({values, 20, 6}, 0).lit);
  // The sum wraps at 32 bits.
  EXPECT_TRUE(police_light_lit({values, 16, 0xFFFFFFFFu}, 0).lit);  // 8 + 2^32 - 1 = 7
  EXPECT_THROW(police_light_lit({values, 16, 0}, 4), kvq_base::Panic);
}

}  // namespace

}  // namespace world_frame_services_test
