/*
 * Lays out small tracks article by article and checks the prop records read back from them. Flags
 * in an article's Base and the presence of "tr" or anqt entries choose the kind, which in turn
 * decides how sphere, box and draw distance are derived. Records stay parallel to the articles, so
 * an article without a usable Base still holds its place. The last tests cover the packed level
 * table and input that cannot be read.
 */
#include "kvq_world/world/props.hpp"

#include <gtest/gtest.h>

#include "track_fixture.hpp"

namespace world_props_test {

namespace {

using namespace kvq_game::world::props;
using namespace track_fixture;

// A "tr" of scale `s` on every axis and the translation.
tk::EntryLayout scaled_transform(float s, std::array<float, 3> t) {
  // The matrix is stored by columns, with the scale on the diagonal and the translation in
  // elements 12 to 14.
  std::array<float, 16> m{};
  m[0] = s;
  m[5] = s;
  m[10] = s;
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  m[15] = 1;
  return tk::part_entry("tr", 0, 0, tk::transform(m));
}

TEST(PropRecords, KindsAndBounds) {
  std::vector<tk::ArticleLayout> arts;
  // With both bits 0x6000 set the result is distance 600 and four times the radius (50 to 200).
  // Bit 0x4000 alone gives 700 and 2.25 times (100 to 225), so the first rule wins when both
  // apply.
  arts.push_back(article("both", base_at({0, 0, 0}, 50, 0x6000)));
  arts.push_back(article("wide", base_at({0, 0, 0}, 100, 0x4000)));
  tk::ArticleLayout placed = article("placed", base_at({1, 0, 0}, 3));
  placed.entries.push_back(scaled_transform(2, {10, 20, 30}));
  // A "tr" takes precedence over an anqt translation: were this one used, the sphere would not end
  // up at (12, 20, 30).
  placed.entries.push_back(anqt_translation({99, 99, 99}));
  arts.push_back(placed);
  tk::ArticleLayout animated = article("animated", base_at({1, 0, 0}, 3));
  // Without a "tr" the anqt translation moves the sphere, (1, 0, 0) + (5, 6, 7) = (6, 6, 7), and
  // the radius stays 3.
  animated.entries.push_back(anqt_translation({5, 6, 7}));
  arts.push_back(animated);
  tk::ArticleLayout no_base;
  no_base.entries.push_back(tk::tag_entry("Name", name_bytes("bare")));
  arts.push_back(no_base);
  arts.push_back(article("hidden", base_at({0, 0, 0}, 1, 0x8000)));
  arts.push_back(article("plain", base_at({4, 5, 6}, 7)));
  tk::ArticleLayout mirrored = article("mirrored", base_at({0, 0, 0}, 3));
  // A negative scale must neither give a negative radius nor swap the box's corners: the radius
  // becomes 3 x 2 = 6, and the box minimum is still the smaller corner, -2.
  mirrored.entries.push_back(scaled_transform(-2, {0, 0, 0}));
  arts.push_back(mirrored);

  const std::vector<PropRecord> props = prop_records(track_of(arts));
  ASSERT_EQ(props.size(), 8u);  // one record per article, absent ones included

  struct Expect {
    std::optional<std::string> name;
    std::uint32_t kind;
    float draw_distance;
    Sphere sphere;
  };
  const std::vector<Expect> expect{
      {"both", 1, 600, {0, 0, 0, 200}},
      {"wide", 1, 700, {0, 0, 0, 225}},
      {"placed", 2, 321, {12, 20, 30, 6}},  // radius 3 x 2, the column sum being (2, 2, 2)
      {"animated", 3, 321, {6, 6, 7, 3}},
      {std::nullopt, 0, 0, {0, 0, 0, 0}},
      {std::nullopt, 0, 0, {0, 0, 0, 0}},
      {"plain", 0, 321, {4, 5, 6, 7}},
      {"mirrored", 2, 321, {0, 0, 0, 6}},  // the longest axis, not -6 x 3
  };
  for (std::size_t i = 0; i < props.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(props[i].name, expect[i].name);
    // The numbers of a record without a place are not compared, only its missing name.
    if (!props[i].has_place()) continue;
    EXPECT_EQ(props[i].kind, expect[i].kind);
    EXPECT_EQ(props[i].draw_distance, expect[i].draw_distance);
    EXPECT_EQ(props[i].sphere, expect[i].sphere);
  }
  // Kind 1 scales the box about its centre; kind 2 carries its corners.
  EXPECT_EQ(props[1].box_min, (Vec3{-2.25f, -2.25f, -2.25f}));
  EXPECT_EQ(props[1].box_max, (Vec3{2.25f, 2.25f, 2.25f}));
  // The Base's box reaches 1 to each side of its centre (1, 0, 0), so x runs from 0 to 2. Doubled
  // and moved by 10 that is 10 to 14.
  EXPECT_EQ(props[2].box_min, (Vec3{10, 18, 28}));
  EXPECT_EQ(props[2].box_max, (Vec3{14, 22, 32}));
  EXPECT_EQ(props[7].box_min, (Vec3{-2, -2, -2}));
}

TEST(PropRecords, LevelTable) {
  tk::BaseLevelsLayout base = base_at({0, 0, 0}, 1);
  base.levels = {{7, 0x1234, 0x5678, 0x0103, 900}, {0, 1, 2, 4, 10}, {0, 0, 0, 5, 20}};
  base.record_count = 9;  // more than the data holds: the table stops at its end
  const auto track = track_of({article("a", base)});
  const std::vector<PropRecord> props = prop_records(track);
  ASSERT_EQ(props.size(), 1u);
  ASSERT_EQ(props[0].lod_levels.size(), 3u);
  // Each level is packed in 64 bits: distance in the low 16, then the second and third values,
  // then the fourth, whose low byte 3 is the level and whose high byte 1 lands at bit 56. The
  // leading 7 is not kept.
  EXPECT_EQ(props[0].lod_levels[0].bits, 900u | (0x1234ull << 16) | (0x5678ull << 32) |
                                             (0x03ull << 48) | (1ull << 56));
  EXPECT_EQ(props[0].lod_levels[1].distance(), 10u);
  EXPECT_EQ(props[0].lod_levels[2].level(), 5u);

  const auto articles = kvq_formats::crp::crp_article_entries(track.crp, track.crp_bytes).value();
  // Reading the levels straight from the article's entries must agree with the full record. The
  // sphere returned beside them is the one in the Base.
  const auto lods = article_lod_levels(track, articles[0].entries);
  ASSERT_TRUE(lods.has_value());
  EXPECT_EQ(lods->levels, props[0].lod_levels);
  EXPECT_EQ(lods->sphere, (Sphere{0, 0, 0, 1}));
}

TEST(PropRecords, UnreadableInput) {
  // A Base that does not parse (shorter than 100 bytes) leaves the record absent.
  tk::BaseLevelsLayout short_base = base_at({0, 0, 0}, 1);
  short_base.size = 60;
  // The bad article comes first to show that it neither stops the reading nor shifts the good one
  // from index 1.
  const auto props = prop_records(track_of({article("short", short_base), article("ok", base_at({0, 0, 0}, 1))}));
  ASSERT_EQ(props.size(), 2u);
  EXPECT_FALSE(props[0].has_place());
  EXPECT_TRUE(props[1].has_place());
  // Bytes of another length than the header's: no article list, no records.
  auto track = track_of({article("a", base_at({0, 0, 0}, 1))});
  // The header was parsed before this byte was added, so its length no longer matches the data.
  track.crp_bytes.push_back(0);
  EXPECT_TRUE(prop_records(track).empty());
}

}  // namespace

}  // namespace world_props_test
