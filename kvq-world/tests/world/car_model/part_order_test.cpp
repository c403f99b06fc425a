/*
 * Checks how a car's draws and wheels get their drawing order and how wall strips are scaled.
 * Articles are listed per level with a sort key; sorting a list gives each article its position,
 * and draws and wheels take the position of their article. The ordering also edits the parts in
 * place, removing entries that no list names, so the tests inspect both the returned order and the
 * changed parts.
 */
#include "kvq_world/world/car_model/part_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_formats/stl_sort.hpp"

namespace world_car_model_part_order_test {

namespace {

namespace po = kvq_game::world::car_model::part_order;
namespace parts = kvq_game::world::car_model::parts;

// The draw vectors run in parallel, so each call must push to all five. The level goes into byte 2
// of the tag, and y into element 13 of the matrix, where the strip scaling reads the height.
void add_draw(parts::CarParts& p, std::uint8_t level, std::uint64_t article, std::uint8_t kind = 0, float y = 0,
              float extent = 0) {
  parts::PartDraw d;
  d.mesh = static_cast<std::uint32_t>(p.body_draws.size());
  d.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
  p.body_draws.push_back(d);
  p.draw_kinds.push_back(kind);
  p.draw_tags.push_back({0, 0, level, 0, 255});
  p.draw_y_extents.push_back(extent);
  p.draw_articles.push_back(article);
}

TEST(CarPartOrder, EqualKeysFallWhereTheTitlesSortPutsThem) {
  parts::CarParts p;
  // 24 articles, most of one key: enough for the partition steps to move
  // equal keys out of their insertion order.
  for (std::uint64_t a = 0; a < 24; ++a) {
    // Articles 0, 5, 10, 15 and 20 get key 1 and the other 19 get key 0, so nearly every
    // comparison is a tie.
    p.level_articles[0].push_back({a, static_cast<std::int8_t>(a % 5 == 0 ? 1 : 0)});
    add_draw(p, 1, a);
  }
  auto reference = p.level_articles[0];
  kvq_formats::stl_sort::stl_sort(std::span(reference),
                                  [](const parts::LevelArticle& x, const parts::LevelArticle& y) { return x.key < y.key; });
  auto stable = p.level_articles[0];
  std::stable_sort(stable.begin(), stable.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
  ASSERT_NE(reference, stable);  // the case shows the difference
  const auto order = po::order_car_parts(p, "car", false);
  ASSERT_EQ(order.draw_order.size(), 24u);
  for (std::size_t pos = 0; pos < reference.size(); ++pos) {
    // Each article has one draw, added in article order, so the article number also serves as the
    // draw index.
    EXPECT_EQ(order.draw_order[reference[pos].article], static_cast<std::int32_t>(pos));
  }
}

TEST(CarPartOrder, DrawsAndWheelsNoListNamesAreRemoved) {
  parts::CarParts p;
  // A level byte L looks in list L - 1. Key -1 sorts article 3 ahead of article 0, which is why
  // the first draw ends at position 1.
  p.level_articles[0] = {{0, 0}, {3, -1}};
  p.level_articles[1] = {{1, 0}};
  add_draw(p, 1, 0);  // listed, position 1
  add_draw(p, 0, 0);  // level 0: never listed
  add_draw(p, 3, 1);  // in list 2, level byte 3
  add_draw(p, 2, 1);  // listed, position 0
  add_draw(p, 1, 9);  // no list names article 9
  parts::WheelPart w;
  w.level = 1;
  p.wheels = {w, w};
  p.wheel_articles = {3, 4};
  const auto order = po::order_car_parts(p, "car", false);
  // Three draws and the wheel of article 4 are removed. The survivors must stay aligned across all
  // the parallel vectors.
  EXPECT_EQ(order.unlisted, 4u);
  EXPECT_EQ(p.draw_articles, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(p.body_draws.size(), 2u);
  EXPECT_EQ(p.draw_kinds.size(), 2u);
  EXPECT_EQ(p.draw_y_extents.size(), 2u);
  EXPECT_EQ(order.draw_order, (std::vector<std::int32_t>{1, 0}));
  ASSERT_EQ(p.wheels.size(), 1u);
  EXPECT_EQ(p.wheel_articles, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(p.wheels[0].order, 0);
  EXPECT_TRUE(order.strip_scales.empty());
}

TEST(CarPartOrder, TrackWallStripsStretchToMeetTheirNeighbours) {
  const std::vector<parts::PartDraw> draws = [] {
    std::vector<parts::PartDraw> d(4);
    // With extent 1 the strips span 5 to 7, 9 to 11 and 1 to 3, leaving gaps of 2. Doubling them
    // gives 4 to 8, 8 to 12 and 0 to 4, which just touch; the extra 0.0002 makes them overlap
    // slightly.
    const float ys[] = {6, 10, 2, 6};
    for (std::size_t i = 0; i < 4; ++i) d[i].transform[13] = ys[i];
    return d;
  }();
  const std::vector<std::uint8_t> kinds = {20, 31, 25, 19};
  const std::vector<float> extents = {1, 1, 1, 1};
  const auto s = po::track_wall_strip_scales(draws, kinds, extents);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_FLOAT_EQ(s[0], 2.0002f);  // the middle strip: 2 above, 2 below
  EXPECT_FLOAT_EQ(s[1], 2.0002f);  // the top strip: 0 above, 2 below
  EXPECT_FLOAT_EQ(s[2], 2.0002f);
  EXPECT_FLOAT_EQ(s[3], 1.0f);  // kind 19 takes no part
  // Kinds 20 and 31 were scaled above, so 19 and 32 are the nearest values outside the range on
  // either side.
  const std::vector<std::uint8_t> outside = {19, 32, 0, 255};
  EXPECT_EQ(po::track_wall_strip_scales(draws, outside, extents), (std::vector<float>(4, 1.0f)));
}

TEST(CarPartOrder, TheTrackWallIsNamedAnyCaseAndMustBeATrackObject) {
  // The same scalable draw, kind 20, is used in each case, so only the name and the track object
  // flag can change the result. The name must match in full: a trailing s is enough to rule it
  // out.
  for (auto [name, object, scaled] : {std::tuple{"TRACKWALL", true, true}, std::tuple{"TrackWall", false, false},
                                      std::tuple{"trackwalls", true, false}}) {
    parts::CarParts p;
    p.level_articles[0] = {{0, 0}};
    add_draw(p, 1, 0, 20, 5, 1);
    const auto order = po::order_car_parts(p, name, object);
    EXPECT_EQ(order.strip_scales.size(), scaled ? 1u : 0u) << name;
  }
}

}  // namespace

}  // namespace world_car_model_part_order_test
