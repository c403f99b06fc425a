/*
 * Checks the collectors that walk a map from material index to value and gather the entries whose
 * material passes a test. The table joins three sources: the materials, their texture codes by the
 * same index, and render records found by material name. The translucent collector returns
 * indices, whereas the water, flag, name and list collectors return the mapped values. Several
 * maps hold an index past the table, which must be passed over.
 */
#include "kvq_world/world/material_sets.hpp"

#include <gtest/gtest.h>

namespace world_material_sets_test {

namespace {

using namespace kvq_game::world::material_sets;
using kvq_assets::texture::DecodedTexture;
using kvq_formats::crp::CrpMaterial;
using kvq_formats::crp::RmthRecord;

// A render material whose one pass has op `code` with an 8- or 24-byte block.
RmthRecord rmth(std::string name, std::uint32_t code, std::vector<std::uint8_t> block) {
  // The pass covers one op, starting at op 0. The op and its block carry the same number, 0x10000.
  RmthRecord r;
  r.name = std::move(name);
  r.passes.push_back({{0, 1, 0}});
  r.ops.push_back({{0x10000, code, 0, 0}});
  r.blocks.push_back({0x10000, std::move(block)});
  return r;
}

CrpMaterial material(std::string name) {
  CrpMaterial m;
  m.name = std::move(name);
  return m;
}

// A single row of four-byte pixels with alpha in the last byte. Passing has_alpha as false keeps
// the alpha bytes but declares them unused, as "tflat" needs.
DecodedTexture texture(std::string name, std::size_t pixels, std::uint8_t alpha, bool has_alpha = true) {
  DecodedTexture t;
  t.name = std::move(name);
  t.width = static_cast<std::uint32_t>(pixels);
  t.height = 1;
  t.levels.push_back(std::vector<std::uint8_t>(pixels * 4, 0));
  for (std::size_t p = 0; p < pixels; ++p) t.levels[0][4 * p + 3] = alpha;
  t.has_alpha = has_alpha;
  return t;
}

TEST(MaterialSets, TranslucentTextures) {
  // Both the peak and the average alpha count. "tone" has a peak of 100 but averages 100 / 1000 =
  // 0.1, so it is taken; "t10" has a low average too, but its peak of 10 is too small.
  std::vector<DecodedTexture> textures{
      texture("t255", 4, 255),  texture("tone", 1000, 0),  texture("t10", 4, 10),   texture("t192", 4, 192),
      texture("t191", 4, 191),  texture("tflat", 4, 100, false), texture("tavg", 4, 64), texture("tbig", 4, 63)};
  textures[1].levels[0][3] = 100;  // one pixel of 1000
  textures[2].levels[0][3] = 10;
  const std::vector<std::string> codes{"t255", "tone", "t10", "t192", "t191", "tflat", "tavg", "tbig", "none"};
  std::vector<CrpMaterial> materials(codes.size());
  const MaterialTable table{materials, codes, {}};
  std::vector<std::pair<std::uint16_t, std::uint32_t>> map;
  // Runs one past the nine codes: index 8 has a code without a texture and index 9 has no
  // material.
  for (std::uint16_t i = 0; i < codes.size() + 1; ++i) map.emplace_back(i, 100u + i);

  IndexSet out;
  collect_translucent_materials(map, table, textures, ValueSet{}, out);
  // 191: the peak is inside but the average 191 is not below 64; 64 averages
  // exactly 64; 63 is taken.
  EXPECT_EQ(out, (IndexSet{1, 7}));

  IndexSet excluded;
  // The exclusion is by mapped value, not by index: 101 belongs to index 1, which leaves 7.
  collect_translucent_materials(map, table, textures, ValueSet{101}, excluded);
  EXPECT_EQ(excluded, (IndexSet{7}));
}

TEST(MaterialSets, WaterNeedsTheCodeAndTheOperation) {
  const std::vector<RmthRecord> records{rmth("still", 0x8001, {1, 0, 0, 0, 0, 0, 0, 0}),
                                        rmth("moving", 0x8001, {1, 0, 0, 0, 2, 0, 0, 0}),
                                        rmth("lit", 8, std::vector<std::uint8_t>(24, 0))};
  std::vector<CrpMaterial> materials{material("still"), material("still"), material("still"),
                                     material("moving"), material("none"),  material("still")};
  // Codes are matched by case and by their first three letters, so "WTR1" and the short "rv" fail.
  // "wtr2" has the right code, but its operation's second word is 2 instead of 0; "wtr3" has no
  // render record.
  const std::vector<std::string> codes{"wtr1", "WTR1", "rvr0", "wtr2", "wtr3", "rv"};
  const MaterialTable table{materials, codes, records};
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> map{{0, 10}, {1, 11}, {2, 12}, {3, 13},
                                                                  {4, 14}, {5, 15}, {6, 16}};
  ValueSet water;
  collect_water_materials(map, table, water);
  EXPECT_EQ(water, (ValueSet{10, 12}));

  PassOpMap ops;
  collect_pass_ops(map, table, ops);
  // The operations are gathered whatever the code says, so 11, 13 and 15 are here though they are
  // not water.
  EXPECT_EQ(ops.size(), 5u);  // materials 0, 1, 2, 3 and 5
  EXPECT_EQ(ops.at(13), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
}

TEST(MaterialSets, NamesListsAndFlags) {
  std::vector<std::uint8_t> flagged(24, 0);
  // Byte 16 opens the fifth little-endian word, 16 / 4 = 4 counted from 0.
  flagged[16] = 4;  // the fifth value
  std::vector<std::uint8_t> blended(24, 0);
  blended[0] = 1;  // pass flags alone: no decal
  const std::vector<RmthRecord> records{rmth("on", 8, flagged), rmth("off", 8, blended),
                                        rmth("short", 8, std::vector<std::uint8_t>(23, 1))};
  std::vector<CrpMaterial> materials{material("on"), material("off"), material("short"), material("On")};
  const MaterialTable table{materials, {}, records};
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> map{{0, 20}, {1, 21}, {2, 22}, {3, 23}, {9, 29}};

  ValueSet lit;
  collect_pass_ops_b(map, table, lit);
  // "short" has nonzero bytes throughout but is one short of the 24 needed, and "On" differs in
  // case from the record's name.
  EXPECT_EQ(lit, (ValueSet{20}));

  ValueSet named;
  collect_named_materials(map, table, {"on", "short"}, named);
  // Names are compared without looking at the block, so the 23-byte "short" counts here.
  EXPECT_EQ(named, (ValueSet{20, 22}));
  ValueSet none;
  collect_named_materials(map, table, {}, none);
  EXPECT_TRUE(none.empty());

  ValueSet listed;
  collect_listed_indices(map, table, IndexSet{1, 3, 9}, listed);
  EXPECT_EQ(listed, (ValueSet{21, 23}));  // 9 is outside the table
}

}  // namespace

}  // namespace world_material_sets_test
