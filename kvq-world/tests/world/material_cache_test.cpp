#include "kvq_world/world/material_cache.hpp"

#include <gtest/gtest.h>

namespace world_material_cache_test {

namespace {

namespace crp = kvq_formats::crp;
namespace mc = kvq_game::world::material_cache;

crp::CrpMaterial material(std::string name, std::string_view tag) {
  crp::CrpMaterial m;
  m.name = std::move(name);
  for (std::size_t i = 0; i < 4 && i < tag.size(); ++i) {
    m.head_12 |= std::uint32_t{static_cast<std::uint8_t>(tag[i])} << (8 * i);
  }
  m.value_32 = 1;
  return m;
}

// A render material whose op 8 carries the pass record (flags, blend, mode,
// value, fifth).
crp::RmthRecord pass_material(std::string name, std::array<std::uint32_t, 5> record,
                              std::vector<std::uint32_t> extra_codes = {}) {
  crp::RmthRecord r;
  r.name = std::move(name);
  r.passes = {crp::RmthPass{{0, static_cast<std::uint32_t>(1 + extra_codes.size()), 0}}};
  r.ops = {crp::RmthOp{{0x30, 8, 0, 0}}};
  for (const auto c : extra_codes) r.ops.push_back(crp::RmthOp{{0x40, c, 0, 2}});
  std::vector<std::uint8_t> bytes(24);
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(record[i] >> (8 * b));
  }
  r.blocks = {crp::RmthBlock{0x30, bytes}};
  return r;
}

// Each number makes one material; past the list the default one; later
// requests answer from the cache.
TEST(MaterialCache, OneMaterialPerNumber) {
  const std::vector<crp::CrpMaterial> materials{material("road", "t000"), material("grass", "t001")};
  mc::TrackTextures textures{{"t000", {7, 0}}};
  mc::MaterialCache cache;
  cache.materials = materials;
  cache.track_textures = &textures;
  auto front = kvq_renderer::front::new_headless_front(8, 8);
  const auto a = mc::material_handle(cache, front, 0);
  EXPECT_EQ(mc::material_handle(cache, front, 0), a);
  const auto b = mc::material_handle(cache, front, 1);
  const auto past = mc::material_handle(cache, front, 500);
  EXPECT_EQ(mc::material_handle(cache, front, 500), past);
  EXPECT_EQ(front.material_textures.size(), 3u);  // three materials made
  EXPECT_EQ(front.material_textures[a], 7u);      // the texture of tag "t000"
  EXPECT_NE(b, a);
  ASSERT_EQ(cache.order.size(), 3u);
  EXPECT_EQ(cache.order[2].first, 500);
  const auto d = mc::describe_material(materials, textures, {}, 500);
  EXPECT_EQ(d, mc::MaterialDescriptor{});
  EXPECT_EQ(d.solid, 1);
}

// Blending: a texture with alpha blends unless the material is named exactly
// "Opaque" (without pass flag 0) or its pass says a blend kind other than 2.
TEST(MaterialCache, BlendedCases) {
  struct Case {
    std::string name;
    std::uint8_t alpha;
    std::array<std::uint32_t, 5> pass;
    bool has_pass;
    std::uint8_t blended;
    std::uint8_t solid;
    std::uint32_t pass_value;
  } const cases[] = {
      {"Opaque", 1, {}, false, 0, 1, 0},
      {"opaque", 1, {}, false, 1, 1, 0},
      {"road", 0, {}, false, 0, 1, 0},
      {"road", 1, {1, 2, 0, 9, 0}, true, 1, 0, 9},
      {"road", 1, {1, 3, 1, 9, 0}, true, 0, 1, 9},
      {"Opaque", 1, {0, 3, 0, 9, 0}, true, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const std::vector<crp::CrpMaterial> materials{material(c.name, "tex0")};
    const mc::TrackTextures textures{{"tex0", {3, c.alpha}}};
    std::vector<crp::RmthRecord> rmth;
    if (c.has_pass) rmth.push_back(pass_material(c.name, c.pass));
    const auto d = mc::describe_material(materials, textures, rmth, 0);
    EXPECT_EQ(d.has_texture, 1u) << c.name;
    EXPECT_EQ(d.blended, c.blended) << c.name << " " << c.pass[0] << c.pass[1];
    EXPECT_EQ(d.solid, c.solid) << c.name;
    EXPECT_EQ(d.pass_value, c.pass_value) << c.name;
  }
}

// A tag byte of 0x80 or more is looked up as its two-byte UTF-8 character.
TEST(MaterialCache, HighTagBytesAreLatin1) {
  const std::vector<crp::CrpMaterial> materials{material("m", "\x80" "abc")};
  const mc::TrackTextures textures{{"\xC2\x80" "abc", {5, 0}}};
  const auto d = mc::describe_material(materials, textures, {}, 0);
  EXPECT_EQ(d.has_texture, 1u);
  EXPECT_EQ(d.texture, 5u);
  EXPECT_EQ(mc::latin1_text(std::vector<std::uint8_t>{0x41, 0xE9}), "A\xC3\xA9");
}

// Op 0x800F counts when its mask is 0 or shares a bit with the material's.
TEST(MaterialCache, Op800fByConditionMask) {
  std::vector<crp::CrpMaterial> materials{material("m", "none")};
  auto rmth = pass_material("m", {}, {0x800F});  // the op's mask is 2
  materials[0].value_32 = 2;
  EXPECT_EQ(mc::describe_material(materials, {}, std::vector{rmth}, 0).ops_800f, 1);
  materials[0].value_32 = 1;
  EXPECT_EQ(mc::describe_material(materials, {}, std::vector{rmth}, 0).ops_800f, 0);
}

TEST(MaterialCache, TableValueAndReceiverTest) {
  const std::vector<std::uint32_t> table{0x12345, 7};
  EXPECT_EQ(mc::material_table_value(table, 0), 0x12345u);
  EXPECT_EQ(mc::material_table_value(table, 2), 0u);
  const mc::KeySet a{1}, b{2}, c{3};
  const std::array<const mc::KeySet*, 3> sets{&a, &b, &c};
  EXPECT_TRUE(mc::build_receiver_test(sets, {1, std::nullopt}));
  EXPECT_TRUE(mc::build_receiver_test(sets, {2, std::nullopt}));
  EXPECT_TRUE(mc::build_receiver_test(sets, {9, 4}));
  EXPECT_TRUE(mc::build_receiver_test(sets, {3, std::nullopt}));
  EXPECT_FALSE(mc::build_receiver_test(sets, {9, std::nullopt}));
}

}  // namespace

}  // namespace world_material_cache_test
