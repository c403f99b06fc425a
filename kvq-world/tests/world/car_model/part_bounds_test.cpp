/*
 * Builds small CRP car files in memory and checks three measurements on them: the box around a
 * whole car, the collision points handed to the physics body, and the box and ground footprint of
 * a single article. Test data runs from layout structs through the CRP writer and back through the
 * header parser, so the code under test reads real file bytes. An INI text beside the CRP sets the
 * style switches, which decide the articles and point sets that take part.
 */
#include "kvq_world/world/car_model/part_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_formats/ini.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_payloads.hpp"

namespace world_car_model_part_bounds_test {

namespace {

using namespace kvq_game::world::car_model::part_bounds;
namespace tk = kvq_testkit::crp;

// The entry's count defaults to the true number of points; passing another value makes the header
// disagree with the stream it describes.
tk::EntryLayout vertices(std::uint16_t index, std::vector<std::array<float, 3>> pts,
                         std::optional<std::uint32_t> count = std::nullopt) {
  tk::EntryLayout e = tk::part_entry("vt", index, 0, tk::vertex_stream(pts));
  e.count = count.value_or(static_cast<std::uint32_t>(pts.size()));
  return e;
}

// The Base lists two level records, 0 and the given level, and the vertex entry carries that same
// level as its index. A measurement that asks for a level outside the records finds nothing.
tk::ArticleLayout part(std::uint16_t level, std::uint32_t value_68,
                       std::vector<std::array<float, 3>> pts) {
  tk::BaseLevelsLayout base;
  base.value_68 = value_68;
  base.levels = {{0, 0, 0, 1, 0}, {0, 0, 0, level, 0}};
  tk::ArticleLayout a;
  a.entries.push_back(tk::tag_entry("Base", tk::base_with_levels(base)));
  a.entries.push_back(vertices(level, std::move(pts)));
  return a;
}

// The bytes are stored before the header is parsed from them, because the measurements check one
// against the other. The default empty INI leaves the switches at 0.
kvq_assets::car::CarFiles car_of(const tk::CrpLayout& layout, std::string_view ini = "") {
  kvq_assets::car::CarFiles files;
  files.crp_bytes = tk::write_crp(layout);
  files.crp = kvq_formats::crp::parse_crp_header(files.crp_bytes).value();
  files.tpg = kvq_formats::ini::parse_ini(ini);
  return files;
}

tk::CrpLayout car_layout(std::vector<tk::ArticleLayout> articles) {
  tk::CrpLayout layout;
  layout.magic = std::string(tk::kCarMagic);
  layout.articles = std::move(articles);
  return layout;
}

constexpr std::string_view kSwitch7On = "[style1]\ncount=1\ntype1=1\ngeometry1=7\n";

TEST(MeasureCarBox, BoxStartsAtZero) {
  const auto files = car_of(car_layout({part(5, 0, {{1, 2, 3}, {-1, 0, 5}})}));
  // The box grows from the origin, not from the first point: the z values are 3 and 5, yet min z
  // is 0.
  EXPECT_EQ(measure_car_box(files, 5), (CarBox{{-1, 0, 0}, {1, 2, 5}}));
  EXPECT_EQ(measure_car_box(files, 4), CarBox{});  // no level record 4
}

TEST(MeasureCarBox, StyleSwitchesTransformsAndCounts) {
  tk::ArticleLayout moved = part(5, 0, {{1, 1, 1}, {9, 9, 9}});
  moved.entries.back().count = 1;  // the point count cuts the list
  // Translation sits in elements 12 to 14, so the point (1, 1, 1) lands at x = 11 while y and z
  // stay at 1.
  std::array<float, 16> m = tk::identity_matrix();
  m[12] = 10;
  moved.entries.push_back(tk::part_entry("tr", 5, 0, tk::transform(m)));
  // Needs switch 7 at value 1. Its point lies far on the negative side, so the box minimum shows
  // whether the article was counted.
  tk::ArticleLayout switched = part(5, tk::car_switch(7, 1), {{-20, -20, -20}});
  const auto layout = car_layout({moved, switched});

  // Switch 7 stays 0 in the default style: the second article is left out.
  EXPECT_EQ(measure_car_box(car_of(layout), 5), (CarBox{{0, 0, 0}, {11, 1, 1}}));
  EXPECT_EQ(measure_car_box(car_of(layout, kSwitch7On), 5),
            (CarBox{{-20, -20, -20}, {11, 1, 1}}));
  // Bytes of another length than the header's: the zero box.
  auto broken = car_of(layout);
  broken.crp_bytes.pop_back();
  EXPECT_EQ(measure_car_box(broken, 5), CarBox{});
}

// Byte 0 names the switch and byte 4 the value it must have for the set to be used; index 0 with
// value 0 matches the default style.
std::array<std::uint8_t, 8> bndp_header(std::uint8_t index, std::uint8_t value) {
  return {index, 0, 0, 0, value, 0, 0, 0};
}

TEST(LoadCrpBoundsIntoBody, SortedCorneredAndSwitched) {
  tk::CrpLayout layout = car_layout({});
  // The four lowest points come first, one per corner: -x +z, +x +z, -x -z, +x -z. The fifth, at y
  // = 0.5, follows them. These points are already in that order, so the output equals the input.
  const std::vector<std::array<float, 3>> pts{
      {-1, 0.4f, 1}, {1, 0.1f, 1}, {-1, 0.3f, -1}, {1, 0.2f, -1}, {0.5f, 0.5f, 0.5f}};
  layout.levels.push_back(tk::tag_entry("BndP", tk::point_set(bndp_header(0, 0), pts)));
  const std::vector<std::array<float, 3>> off{{3, -9, 3}};
  layout.levels.push_back(tk::tag_entry("BndP", tk::point_set(bndp_header(7, 1), off)));

  const auto body = load_crp_bounds_into_body(car_of(layout));
  const std::vector<kvq_physics::Vec3> expect{
      {-1, 0.4f, 1}, {1, 0.1f, 1}, {-1, 0.3f, -1}, {1, 0.2f, -1}, {0.5f, 0.5f, 0.5f}};
  EXPECT_EQ(body, expect);
  // With switch 7 on, the second set's point is among the four lowest;
  // none of them is left of and ahead of the centre, so slot 0 is empty.
  const auto switched = load_crp_bounds_into_body(car_of(layout, kSwitch7On));
  // The four lowest are now y = -9, 0.1, 0.2 and 0.3, which pushes (-1, 0.4, 1) behind the corner
  // slots. Slot 1 holds (1, 0.1, 1), and (3, -9, 3) does not appear in the result.
  const std::vector<kvq_physics::Vec3> expect_switched{
      {0, 0, 0}, {1, 0.1f, 1}, {-1, 0.3f, -1}, {1, 0.2f, -1}, {-1, 0.4f, 1}, {0.5f, 0.5f, 0.5f}};
  EXPECT_EQ(switched, expect_switched);
}

// Min and max start inverted, so the first real corner replaces them, and a component still at 1e9
// or -1e9 was never updated.
struct Footprint {
  Vec3 min{1e9f, 1e9f, 1e9f};
  Vec3 max{-1e9f, -1e9f, -1e9f};
  std::vector<PointXZ> points;
};

Footprint footprint_of(const tk::CrpLayout& layout, Vec3 new_min = {0, 0, 0},
                       Vec3 new_max = {1, 1, 1}) {
  const std::vector<std::uint8_t> bytes = tk::write_crp(layout);
  const auto crp = kvq_formats::crp::parse_crp_header(bytes).value();
  const auto articles = kvq_formats::crp::crp_article_entries(crp, bytes).value();
  Footprint f;
  car_base_part_bounds(bytes, articles.at(0).entries, new_min, new_max, f.min, f.max, f.points);
  return f;
}

TEST(CarBasePartBounds, LevelFieldPicksTheVertexEntry) {
  tk::BaseLevelsLayout base;
  base.current_level = 1;
  base.levels = {{0, 0, 0, 2, 0}, {0, 0, 0, 3, 0}};
  tk::ArticleLayout a;
  a.entries.push_back(tk::tag_entry("Base", tk::base_with_levels(base)));
  a.entries.push_back(vertices(2, {{9, 9, 9}}));
  a.entries.push_back(vertices(3, {{1, 2, 3}, {4, 5, 6}}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Level field 1 selects the second record, whose level is 3, so the points come from vertex
  // entry 3 and not from the first one. A NaN corner component leaves its side of the box
  // untouched while the other components still grow.
  Footprint f = footprint_of(car_layout({a}), {nan, -1, 0}, {2, nan, 2});
  EXPECT_EQ(f.points, (std::vector<PointXZ>{{1, 3}, {4, 6}}));
  EXPECT_EQ(f.min, (Vec3{1e9f, -1, 0}));
  EXPECT_EQ(f.max, (Vec3{2, -1e9f, 2}));

  // 0xFFFF takes the first vertex entry whatever its index.
  base.levels[1].level = 0xFFFF;
  a.entries[0] = tk::tag_entry("Base", tk::base_with_levels(base));
  EXPECT_EQ(footprint_of(car_layout({a})).points, (std::vector<PointXZ>{{9, 9}}));

  // A level field past the Base's end, and a 10-byte Base: no footprint, the box still grows.
  base.current_level = 2;
  // Two records have indices 0 and 1, so a level field of 2 is the first value past the end.
  a.entries[0] = tk::tag_entry("Base", tk::base_with_levels(base));
  EXPECT_TRUE(footprint_of(car_layout({a})).points.empty());
  base.size = 10;
  a.entries[0] = tk::tag_entry("Base", tk::base_with_levels(base));
  f = footprint_of(car_layout({a}));
  EXPECT_TRUE(f.points.empty());
  EXPECT_EQ(f.max, (Vec3{1, 1, 1}));
}

}  // namespace

}  // namespace world_car_model_part_bounds_test
