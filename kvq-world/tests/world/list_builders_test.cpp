/*
 * Feeds small hand-made inputs to the list builders and compares the flat lists they return. The
 * byte readers get buffers that are cut short or whose count promises too much, so they must stop
 * at the last whole record. The other builders filter, transform or join, and the expected lists
 * fix both what is kept and its order.
 */
#include "kvq_world/world/list_builders.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "kvq_base/panic.hpp"

namespace world_list_builders_test {

namespace {

namespace lb = kvq_game::world::list_builders;

// Shifting the bytes out lowest first gives the same buffer on a host of either byte order: 1.0f,
// 0x3F800000, becomes 00 00 80 3F.
std::vector<std::uint8_t> floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (float v : values) {
    const auto w = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  return out;
}

// Records stop at the first that the declared size or the data cannot hold;
// a start height of -0.0 is not raised, nor is an end height alone.
TEST(ListBuilders, Occluders) {
  // Six floats make a 24-byte record, a start point and then an end point. The first runs to (3,
  // 0, 4), hence the squared length 9 + 16 = 25. Three records fill 72 bytes; 47 is one byte short
  // of two.
  const auto data = floats({0, -0.0f, 0, 3, 0, 4, /**/ 1, 0, 1, 1, 5, 2, /**/ 2, 1, 2, 3, 0, 2});
  auto all = lb::read_occluders(data, data.size(), 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_FALSE(all[0].raised);
  EXPECT_FALSE(all[1].raised);
  EXPECT_TRUE(all[2].raised);
  EXPECT_EQ(all[0].length_sq, 25.0f);
  EXPECT_EQ(all[0].inv_length_sq, 1.0f / 25.0f);
  EXPECT_EQ(lb::read_occluders(data, data.size(), 50).size(), 3u);  // count over-promises
  EXPECT_EQ(lb::read_occluders(data, 47, 3).size(), 1u);            // declared size cuts
  EXPECT_EQ(lb::read_occluders(std::span(data).first(30), 72, 3).size(), 1u);
}

TEST(ListBuilders, LodEntries) {
  // Entries start at byte 100 and take 12 bytes, so 124 bytes hold two, however many are asked
  // for. At 111 bytes the first entry lacks its last byte and the list is empty.
  std::vector<std::uint8_t> base(124, 0);
  base[100 + 1] = 1;
  base[100 + 4] = 0x34, base[100 + 5] = 0x12;
  base[100 + 6] = 0x78, base[100 + 7] = 0x56;
  base[100 + 8] = 3;
  base[100 + 10] = 0xCD, base[100 + 11] = 0xAB;
  const auto e = lb::read_lod_entries(base, base.size(), 5);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], (lb::LodEntry{0xABCD, 0x1234, 0x5678, 3, 1}));
  EXPECT_EQ(e[1].shown, 0);
  EXPECT_TRUE(lb::read_lod_entries(std::span(base).first(111), 111, 1).empty());
  EXPECT_EQ(lb::read_lod_entries(base, 112, 9).size(), 1u);
}

TEST(ListBuilders, TagNamesSortedAndLossy) {
  // A tag's text starts at its low byte: 0x41424344 gives 44 43 42 41, "DCBA".
  const std::unordered_set<std::uint32_t> tags{0x41424344, 0x31323334, 0x000000FF};
  const auto names = lb::tag_names(tags);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "DCBA"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "4321"), names.end());
  // FF is not valid UTF-8 and becomes the three-byte replacement character; the zero bytes stay.
  // Without the length 6 the expected string would end at its first zero.
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("\xEF\xBF\xBD\0\0\0", 6)), names.end());
}

TEST(ListBuilders, SmackablePlacements) {
  const std::vector<int> candidates{1, 2, 3};
  // Results follow the candidates, not the library: 10 precedes 20 although the record for 2
  // stands first. Candidate 1 takes its first match and leaves 11, and the refused {3, -1} adds
  // nothing.
  const std::vector<std::pair<int, int>> library{{2, 20}, {1, 10}, {1, 11}, {3, -1}};
  int reads = 0;
  const std::function<bool(const std::pair<int, int>&, const int&)> refers = [](const auto& r, const int& c) {
    return r.first == c;
  };
  const std::function<std::optional<int>(const std::pair<int, int>&)> reader = [&](const auto& r) {
    ++reads;
    return r.second < 0 ? std::nullopt : std::optional<int>(r.second);
  };
  EXPECT_EQ((lb::collect_smackable_placements<int, std::pair<int, int>, int>(candidates, library, refers, reader, 9)),
            (std::vector<int>{10, 20}));
  EXPECT_EQ((lb::collect_smackable_placements<int, std::pair<int, int>, int>(candidates, library, refers, reader, 1)),
            (std::vector<int>{10}));
  reads = 0;
  EXPECT_TRUE((lb::collect_smackable_placements<int, std::pair<int, int>, int>(candidates, library, refers, reader, 0))
                  .empty());
  EXPECT_EQ(reads, 0);
}

TEST(ListBuilders, PositionsBoundsAndCodes) {
  kvq_assets::mesh::MeshPart a, b;
  a.group = 1;
  b.group = 2;
  a.mesh.vertices.resize(2);
  a.mesh.vertices[1].position = {1, 2, 3};
  b.mesh.vertices.resize(1);
  std::vector<kvq_assets::mesh::MeshVertex> trailing(1);
  trailing[0].position = {9, 9, 9};
  const std::vector parts{a, b};
  EXPECT_EQ(lb::material_vertex_positions(parts, {}, trailing), (std::vector<lb::Vec3>{{9, 9, 9}}));
  EXPECT_EQ(lb::material_vertex_positions(parts, {1}, {}).size(), 2u);

  // The translation sits in the last row, so shift takes (1, 2, 3) to (11, 22, 33). The trailing
  // vertex goes through swap instead; shift would have made it (19, 29, 39).
  const kvq_game::world::records::RowMatrix shift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const kvq_game::world::records::RowMatrix swap{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(lb::transformed_positions(parts, shift, trailing, swap),
            (std::vector<lb::Vec3>{{10, 20, 30}, {11, 22, 33}, {10, 20, 30}, {9, 9, 9}}));

  std::vector<lb::BoundPart> bounds{{0, 0, {{1, 0, 0}}}, {0, 1, {{2, 0, 0}}}, {1, 0, {{3, 0, 0}}}};
  // With no choice given, variant 0 counts in both groups. Choosing 1 for group 0 leaves group 1
  // at variant 0.
  EXPECT_EQ(lb::bound_points_for_variants(bounds, {}, {}), (std::vector<lb::Vec3>{{1, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(lb::bound_points_for_variants(bounds, {{0, 1}}, {}), (std::vector<lb::Vec3>{{2, 0, 0}, {3, 0, 0}}));

  const std::vector<std::int8_t> codes{0, 1, 7, 8, -1, 3};
  EXPECT_EQ(lb::codes_in_1_to_7(codes), (std::vector<std::int8_t>{1, 7, 3}));

  // Flags 2 and 3 pass and 1 does not, so two items give boxes. Naming material 4 then drops the
  // third, leaving a box without extent at the first item's translation.
  std::vector<kvq_renderer::scene::DrawItem> items(3);
  items[0].flags = 2, items[0].model[12] = 5;
  items[1].flags = 1;
  items[2].flags = 3, items[2].material = 4;
  EXPECT_EQ(lb::prop_point_boxes(items, {}).size(), 2u);
  const auto boxes = lb::prop_point_boxes(items, {4});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].min, (lb::Vec3{5, 0, 0}));
  EXPECT_EQ(boxes[0].max, boxes[0].min);
}

TEST(ListBuilders, GroupsWithCullRecord) {
  std::vector<kvq_game::world::props::PropRecord> groups(3);
  groups[1].name = "a";
  EXPECT_EQ(lb::groups_with_cull_record(groups, 0, 3), (std::vector<std::uint64_t>{1}));
  // The range reaches past the three groups, which panics rather than being cut to fit.
  EXPECT_THROW(lb::groups_with_cull_record(groups, 2, 4), kvq_base::Panic);
}

// Chunks join in order; a worker's panic stops the join with its text.
TEST(ListBuilders, HdTextureWorkers) {
  std::vector<kvq_base::JoinHandle<std::vector<int>>> workers;
  workers.push_back(kvq_base::spawn_joinable("", [] { return std::vector<int>{1, 2}; }));
  workers.push_back(kvq_base::spawn_joinable("", [] { return std::vector<int>{3}; }));
  EXPECT_EQ(lb::join_hd_texture_workers(workers), (std::vector<int>{1, 2, 3}));

  std::vector<kvq_base::JoinHandle<std::vector<int>>> failing;
  failing.push_back(kvq_base::spawn_joinable("", [] { return std::vector<int>{1}; }));
  // The return type is spelled out because a body that just panics would otherwise make the lambda
  // return void.
  failing.push_back(kvq_base::spawn_joinable("", []() -> std::vector<int> { kvq_base::panic("decode"); }));
  try {
    lb::join_hd_texture_workers(failing);
    FAIL() << "no panic";
  } catch (const kvq_base::Panic& p) {
    EXPECT_NE(std::string(p.what()).find("HD texture worker"), std::string::npos);
  }
}

}  // namespace

}  // namespace world_list_builders_test
