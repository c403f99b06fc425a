/*
 * Checks what is read out of CRP bytes: effect points, names picked by op word, colours for
 * material entries, and the plain list views. Most test data is built in memory: effect() or
 * rmth_words() makes a record, layout_of() puts entries into articles, and Loaded writes the
 * layout to bytes and parses the header. The functions under test then get that header together
 * with the bytes it came from. The colour test uses hand-made records instead and needs no bytes.
 */
#include "kvq_assets/crp_effects.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"

namespace {

using namespace kvq_assets::crp_effects;
using namespace kvq_formats::crp;
namespace tk_crp = kvq_testkit::crp;
using kvq_testkit::ByteBuilder;
using Bytes = std::vector<std::uint8_t>;

// The name bytes start at offset 28, with a zero inside and 0xE9 at the end. Each byte from 32 to
// 71 holds its own offset, so a field read from the wrong place shows up as a wrong number.
Bytes effect(std::uint32_t kind, float x, float y, float z, std::size_t size = 72) {
  ByteBuilder b;
  b.u32(kind).u32(0).f32(x).f32(y).f32(z).bytes({0xA0, 0xA1, 0xA2, 0xA3});
  b.zeros(4).bytes({'L', 0, 'm', 0xE9});
  for (std::uint8_t i = 32; i < 72; ++i) b.u8(i);
  Bytes out = b.take();
  // A size below 72 cuts the tail and a size above it appends zeros; 71 loses just the last byte.
  out.resize(size, 0);
  return out;
}

// Keeps the bytes beside the header parsed from them, since the readers take both. A header that
// does not parse records a failure but does not stop the test, which goes on with a default
// CrpFile.
struct Loaded {
  Bytes bytes;
  CrpFile crp;
  explicit Loaded(const tk_crp::CrpLayout& layout) : bytes(tk_crp::write_crp(layout)) {
    auto header = parse_crp_header(bytes);
    if (!header) ADD_FAILURE() << header.error().message();
    if (header) crp = *header;
  }
};

// Gives each inner list an article of its own, in order, so the outer index is the article number
// a test expects back.
tk_crp::CrpLayout layout_of(std::vector<std::vector<tk_crp::EntryLayout>> articles) {
  tk_crp::CrpLayout layout;
  layout.materials.push_back(tk_crp::part_entry("mt", 0, 0, Bytes(76, 0)));
  for (auto& entries : articles) {
    tk_crp::ArticleLayout art;
    art.entries = std::move(entries);
    layout.articles.push_back(std::move(art));
  }
  return layout;
}

// Five effect entries go in and two points come out. Article 0 loses entry 8 for its kind 5 and
// entry 9 for being one byte short. Article 1 is dropped for the 0x8000 flag in its Base entry. In
// article 2 a record of 80 bytes, longer than needed, is still taken.
TEST(EffectPoints, TakesKindFourEntriesThroughTheTransform) {
  std::array<float, 16> move = tk_crp::identity_matrix();
  move[12] = 10;
  move[13] = 20;
  move[14] = 30;
  tk_crp::BaseMaterialLayout passed_over;
  passed_over.flags = 0x8000;
  const Loaded f(layout_of({
      {tk_crp::part_entry("ef", 7, 0, effect(4, 1, 2, 3)), tk_crp::part_entry("ef", 8, 0, effect(5, 1, 2, 3)),
       tk_crp::part_entry("ef", 9, 0, effect(4, 1, 2, 3, 71))},
      {tk_crp::tag_entry("Base", tk_crp::base_material(passed_over)), tk_crp::part_entry("ef", 1, 0, effect(4, 0, 0, 0))},
      {tk_crp::part_entry("tr", 0, 0, tk_crp::transform(move)), tk_crp::part_entry("ef", 3, 0, effect(4, 1, 2, 3, 80))},
  }));
  const auto points = collect_crp_effect_points(f.crp, f.bytes);
  ASSERT_EQ(points.size(), 2u);
  const CrpEffectPoint& p = points[0];
  EXPECT_EQ(p.article, 0u);
  EXPECT_EQ(p.entry_id, 7);
  EXPECT_EQ(p.position, (std::array<float, 3>{1, 2, 3}));
  // The name runs on past its zero byte, and 0xE9 becomes the two UTF-8 bytes C3 A9, so four bytes
  // give five. Without the explicit length the expected string would end at the zero.
  EXPECT_EQ(p.name, std::string("L\0m\xC3\xA9", 5));
  EXPECT_EQ(p.word20, (std::array<std::uint8_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(p.word32, (std::array<std::uint8_t, 4>{32, 33, 34, 35}));
  EXPECT_EQ(p.pair36, (std::array<std::uint8_t, 8>{36, 37, 38, 39, 40, 41, 42, 43}));
  EXPECT_EQ(p.pair48[0], 48);
  EXPECT_EQ(p.pair56[7], 63);
  EXPECT_EQ(p.word68, (std::array<std::uint8_t, 4>{68, 69, 70, 71}));
  EXPECT_EQ(points[1].article, 2u);
  // Matrix elements 12 to 14 are the shift: 1+10, 2+20, 3+30.
  EXPECT_EQ(points[1].position, (std::array<float, 3>{11, 22, 33}));
}

TEST(EffectPoints, NothingFromBytesOfAnotherLength) {
  const Loaded f(layout_of({{tk_crp::part_entry("ef", 7, 0, effect(4, 1, 2, 3))}}));
  Bytes longer = f.bytes;
  longer.push_back(0);
  // The matching pair gives a point, so the empty result below comes from the one extra byte
  // alone.
  EXPECT_EQ(collect_crp_effect_points(f.crp, f.bytes).size(), 1u);
  EXPECT_TRUE(collect_crp_effect_points(f.crp, longer).empty());
}

Bytes rmth_words(std::string_view name, std::vector<std::uint32_t> ops) {
  ByteBuilder b;
  b.name(name, 16);
  for (std::uint32_t op : ops) b.u32(op);
  return b.take();
}

TEST(RmthOps, NamesOfMaterialsWithTheOps) {
  tk_crp::CrpLayout layout = layout_of({{tk_crp::part_entry("ef", 7, 0, effect(4, 1, 2, 3))}});
  layout.levels = {tk_crp::tag_entry("RMth", rmth_words("glow", {1, 0x8004})),
                   tk_crp::tag_entry("RMth", rmth_words("water", {0x8003, 2})),
                   tk_crp::tag_entry("RMth", rmth_words("road", {0x8002, 0x8004})),
                   tk_crp::tag_entry("RMth", rmth_words("empty", {})),  // 16 bytes: no op words
                   tk_crp::tag_entry("RMth", rmth_words("glow", {0x8004}))};
  const Loaded f(layout);
  std::set<std::string> a{"kept"};
  rmth_ops_8004(f.crp, f.bytes, a);
  // Names are added to the set: "kept" stays, and the two glow records leave one name.
  EXPECT_EQ(a, (std::set<std::string>{"kept", "glow", "road"}));
  std::set<std::string> b;
  rmth_ops_8002(f.crp, f.bytes, b);
  // The water record has the words 0x8003 and 2 but no 0x8002, and is still expected here.
  EXPECT_EQ(b, (std::set<std::string>{"water", "road"}));
}

TEST(MaterialColours, FirstApplyingColourOpOfTheFirstPassThatHasOne) {
  RmthRecord lamp;
  lamp.name = "lamp";
  // Pass 0 is not drawn here; pass 1 has no colour op for mask 2; pass 2 has.
  lamp.passes = {RmthPass{{0, 2, 1}}, RmthPass{{0, 1, 0}}, RmthPass{{1, 5, 0}}, RmthPass{{9, 1, 0}}};
  // Pass 2 starts at op 1 and asks for five, though only ops 1 and 2 are left, and pass 3 starts
  // at 9, past the end. Neither may read outside this list.
  lamp.ops = {RmthOp{{70, 0x8011, 0, 4}}, RmthOp{{71, 0x8007, 0, 1}}, RmthOp{{72, 0x8007, 0, 2}}};
  // Id 72 has two blocks: the first one counts, and only four of its five values are used.
  lamp.blocks = {RmthBlock{71, {9, 9, 9, 9}}, RmthBlock{72, {1, 2, 3, 4, 5}}, RmthBlock{72, {0, 0, 0, 0}}};
  RmthRecord dull;
  dull.name = "dull";
  dull.passes = {RmthPass{{0, 1, 0}}};
  dull.ops = {RmthOp{{5, 0x8011, 0, 0}}};
  dull.blocks = {RmthBlock{5, {1, 2, 3}}};  // too short
  auto entry = [](std::string name, std::uint32_t mask) {
    CrpMaterial m;
    m.name = std::move(name);
    m.value_32 = mask;
    return m;
  };
  // Mask 6 meets op 70 in pass 1 first, and op 70 has no block: skipped.
  const std::vector<CrpMaterial> entries{entry("lamp", 2), entry("nowhere", 2), entry("dull", 0),
                                         entry("lamp", 6), entry("lamp", 1), entry("lamp", 2)};
  const std::map<std::string, std::size_t> names{{"lamp", 0}, {"dull", 1}};
  MaterialColours colours{{10, {7, 7, 7, 7}}};
  crp_material_colours(entries, 10, names, std::vector<RmthRecord>{lamp, dull}, colours);
  // Keys are the base 10 plus the entry's index. Entry 0 replaces the sevens at 10, entry 4
  // matches op 71 through mask 1 and lands at 14, and 11 to 13 stay unset.
  EXPECT_EQ(colours,
            (MaterialColours{{10, {1, 2, 3, 4}}, {14, {9, 9, 9, 9}}, {15, {1, 2, 3, 4}}}));

  MaterialColours untouched{{1, {1, 1, 1, 1}}};
  // Records are found through the name map, so with an empty map lamp gives no colour although its
  // record is in the list.
  crp_material_colours(entries, 0, {}, std::vector<RmthRecord>{lamp}, untouched);
  EXPECT_EQ(untouched, (MaterialColours{{1, {1, 1, 1, 1}}}));
}

TEST(CrpViews, ListsOfTheLandedReader) {
  tk_crp::CrpLayout layout = layout_of({{tk_crp::part_entry("ef", 7, 0, effect(4, 1, 2, 3))}});
  tk_crp::MtMaterialLayout mt;
  mt.name = "lamp";
  mt.value_32 = 0x30;
  mt.strings = {{0x10001, {1, 2}, {}, {}}};
  // Takes the place of the zero-filled material from layout_of, so one entry is expected below.
  layout.materials = {tk_crp::part_entry("mt", 0, 0, tk_crp::mt_material(mt))};
  tk_crp::RmthLayout rm;
  rm.name = "lamp";
  rm.passes = {{0, 1, 0}};
  rm.ops = {{3, 0x8011, 0, 0}};
  layout.levels = {tk_crp::tag_entry("RMth", tk_crp::rmth_record(rm))};
  const Loaded f(layout);
  const auto buffers = crp_data_buffers(f.crp, f.bytes);
  ASSERT_TRUE(buffers);
  ASSERT_EQ(buffers->size(), 1u);
  EXPECT_TRUE((*buffers)[0].entries[0].is_part(part_code("ef"), 7));
  const auto entries = crp_data_buffer_entries(f.crp, f.bytes);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "lamp");
  EXPECT_EQ((*entries)[0].pass_mask(), 0x30u);
  EXPECT_EQ((*entries)[0].strings[0].id, 0x10001u);
  const auto materials = crp_rmth_materials(f.crp, f.bytes);
  ASSERT_TRUE(materials);
  ASSERT_EQ(materials->size(), 1u);
  EXPECT_EQ((*materials)[0].ops[0].id(), 3u);
}

}  // namespace
