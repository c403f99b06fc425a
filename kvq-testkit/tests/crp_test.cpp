/*
 * Builds small CRP layouts, writes them to bytes and checks single fields at fixed offsets, so a
 * field that moves fails at its own place. The first test covers the numbers the writer works out
 * itself, the second the overrides that replace them, and the third the separate records, which
 * are built without a surrounding file. The last test takes the large generated files by their
 * reported totals.
 */
#include "kvq_testkit/crp.hpp"

#include <gtest/gtest.h>

#include "kvq_formats/bytes.hpp"

namespace {

namespace tk = kvq_testkit::crp;
using kvq_formats::bytes::le_u16;
using kvq_formats::bytes::le_u32;
using Bytes = std::vector<std::uint8_t>;

// The caller keeps at + n within b, as the iterators are not checked.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST(CrpWriter, DirectoryOrderIdsOffsetsAndData) {
  tk::CrpLayout s;
  s.article_flags = 5;
  s.word_8 = 8;
  s.word_12 = 12;
  s.leading_levels.push_back(tk::tag_entry("RMth", {1, 2, 3}));
  s.levels.push_back(tk::tag_entry("BndP", {4}, 7));
  s.materials.push_back(tk::part_entry("mt", 0x0102, 0, {5, 6}));
  tk::ArticleLayout a;
  a.entries.push_back(tk::part_entry("vt", 0x8001, 9, {7, 7, 7, 7, 7}));
  a.entries.back().flags = 0x83;
  s.articles.push_back(a);
  const auto w = tk::write_crp_layout(s);
  const Bytes& b = w.bytes;

  EXPECT_EQ(slice(b, 0, 4), (Bytes{'k', 'a', 'r', 'T'}));
  // The five low bits hold article_flags and a 1 is packed above them: 32 + 5 = 37.
  EXPECT_EQ(le_u32(b, 4), (1u << 5) | 5u);
  EXPECT_EQ(le_u32(b, 8), 8u);
  EXPECT_EQ(le_u32(b, 12), 12u);

  // RMth 0, Arti 1, BndP 2, mt 3, vt 4; data from 16 + 5 × 16 = 96, each aligned to 4.
  EXPECT_EQ(w.leading_levels[0].index, 0u);
  EXPECT_EQ(w.articles[0].index, 1u);
  EXPECT_EQ(w.levels[0].index, 2u);
  EXPECT_EQ(w.materials[0].index, 3u);
  EXPECT_EQ(w.sub_entries[0][0].index, 4u);
  // Each start is the previous end rounded up to 4: 96 + 3 gives 100, 100 + 1 gives 104, 104 + 2
  // gives 108. The last five bytes end at 113 with no padding after them.
  EXPECT_EQ(w.leading_levels[0].data_start, 96u);
  EXPECT_EQ(w.levels[0].data_start, 100u);
  EXPECT_EQ(w.materials[0].data_start, 104u);
  EXPECT_EQ(w.sub_entries[0][0].data_start, 108u);
  EXPECT_EQ(b.size(), 113u);

  EXPECT_EQ(slice(b, 16, 4), (Bytes{'h', 't', 'M', 'R'}));
  EXPECT_EQ(le_u32(b, 20), 3u << 8);
  // A data offset counts bytes from the entry's own record, here at 16, so the field holds 80.
  EXPECT_EQ(le_u32(b, 28), 96u - 16);
  EXPECT_EQ(slice(b, 96, 3), (Bytes{1, 2, 3}));

  EXPECT_EQ(slice(b, 32, 4), (Bytes{'i', 't', 'r', 'A'}));
  EXPECT_EQ(le_u32(b, 40), 1u);      // count
  EXPECT_EQ(le_u32(b, 44), 4u - 1);  // in entries, from its own index

  EXPECT_EQ(le_u32(b, 56), 7u);  // BndP count
  // A part id is stored little-endian ahead of its two reversed letters, where a tag entry
  // reverses all four letters.
  EXPECT_EQ(slice(b, 64, 4), (Bytes{0x02, 0x01, 't', 'm'}));
  EXPECT_EQ(le_u32(b, 76), 104u - 64);

  EXPECT_EQ(slice(b, 80, 4), (Bytes{0x01, 0x80, 't', 'v'}));
  // Size, the 9 and the flags share one word: 0x500, 0x48 and 0x83 overlap in no bit and give
  // 0x5CB.
  EXPECT_EQ(le_u32(b, 84), (5u << 8) | (9u << 3) | 0x83u);
  EXPECT_EQ(le_u32(b, 92), 108u - 80);
  // The parentheses matter: this is five sevens, while braces would make the two bytes 5 and 7.
  EXPECT_EQ(slice(b, 108, 5), Bytes(5, 7));
}

TEST(CrpWriter, OverridesReplaceComputedFields) {
  tk::CrpLayout s;
  // The magic is written in the order given, unlike entry tags, which are stored reversed.
  s.magic = " raC";
  s.article_word = 0x181;
  tk::EntryLayout e = tk::tag_entry("Wndo", {1, 2});
  e.raw_id = std::array<std::uint8_t, 4>{0, 1, 2, 3};
  e.info = 0xABCDEF01;
  e.offset = 0x12345678;
  s.levels.push_back(e);
  tk::ArticleLayout a;
  // This article has no entries, so 99 and 77 show that overrides go out as given, whatever the
  // real list holds.
  a.count = 99;
  a.offset = 77;
  a.info = 5;
  s.articles.push_back(a);
  s.trailing = {0xEE};
  const Bytes b = tk::write_crp(s);
  EXPECT_EQ(slice(b, 0, 4), (Bytes{' ', 'r', 'a', 'C'}));
  EXPECT_EQ(le_u32(b, 4), 0x181u);
  EXPECT_EQ(le_u32(b, 20), 5u);
  EXPECT_EQ(le_u32(b, 24), 99u);
  EXPECT_EQ(le_u32(b, 28), 77u);
  EXPECT_EQ(slice(b, 32, 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(le_u32(b, 36), 0xABCDEF01u);
  EXPECT_EQ(le_u32(b, 44), 0x12345678u);
  EXPECT_EQ(b.back(), 0xEE);
}

TEST(CrpWriter, RecordLayouts) {
  tk::BaseMaterialLayout base;
  base.flags = 0x8000;
  base.code_76 = 0x1234;
  base.value_82 = 0x5678;
  base.items = {{1, 2, 3, 4}};
  const Bytes bm = tk::base_material(base);
  // 104 fixed bytes and one 8-byte item of four 16-bit values.
  ASSERT_EQ(bm.size(), 112u);
  EXPECT_EQ(le_u32(bm, 12), 1u);
  // code_76 is stored high byte first, while value_82 is little-endian.
  EXPECT_EQ(bm[76], 0x12);
  EXPECT_EQ(bm[77], 0x34);
  EXPECT_EQ(le_u16(bm, 82), 0x5678);
  EXPECT_EQ(le_u16(bm, 104), 1);
  EXPECT_EQ(le_u16(bm, 110), 4);

  tk::MtMaterialLayout mt;
  mt.a_count = 2;
  mt.strings = {{5, {'a', 'b'}, {}, {}}, {6, {'c'}, {}, {}}};
  const Bytes m = tk::mt_material(mt);
  ASSERT_EQ(m.size(), 32u + 88 + 32 + 3);
  EXPECT_EQ(le_u32(m, 8), 2u | (2u << 16));
  EXPECT_EQ(le_u32(m, 120 + 16), 6u);      // second record's id
  // The pool has no terminators: "ab" fills offsets 0 and 1, so "c" starts at 2.
  EXPECT_EQ(le_u32(m, 120 + 16 + 4), 2u);  // its pool offset
  EXPECT_EQ(m.back(), 'c');

  tk::RmthLayout r;
  r.passes = {{1, 2, 3}};
  r.ops = {{4, 5, 6, 7}};
  r.blocks = {{8, {9, 9}, {}, {}}};
  const Bytes rm = tk::rmth_record(r);
  // A pass, an op and a block take 16 bytes each, at 28, 44 and 60, and the block's two data bytes
  // follow.
  ASSERT_EQ(rm.size(), 28u + 48 + 2);
  EXPECT_EQ(le_u32(rm, 16), 1u);
  EXPECT_EQ(le_u32(rm, 44 + 12), 7u);
  EXPECT_EQ(le_u32(rm, 60), 8u);
  EXPECT_EQ(le_u32(rm, 68), 2u);

  tk::PrimitiveLayout pr;
  pr.streams = {{1, 32, 48, 0, 2, 0x303}};
  pr.index_records = {{0, 0x7549, 6}};
  pr.index_bytes = {0, 1, 2, 0, 2, 1};
  const Bytes p = tk::primitive_record(pr);
  ASSERT_EQ(p.size(), 48u + 16 + 8 + 6);
  EXPECT_EQ(le_u32(p, 40), 1u);
  EXPECT_EQ(le_u32(p, 44), 1u);
  EXPECT_EQ(le_u16(p, 56), 48);
  EXPECT_EQ(le_u16(p, 60), 2);
  // 0x7549 is stored high byte first, so 0x75 'u' comes before 0x49 'I'.
  EXPECT_EQ(p[66], 'u');
  EXPECT_EQ(p[67], 'I');

  const std::vector<tk::DzRecordLayout> dz = {{1, {10, 11}}, {2, {12}}};
  const Bytes d = tk::dz_record(dz);
  // A leading word, two 12-byte records, then the three values in one pool, where the second
  // record's 12 comes third.
  ASSERT_EQ(d.size(), 4u + 24 + 12);
  EXPECT_EQ(le_u32(d, 4 + 12 + 4), 2u);  // second record's first value
  EXPECT_EQ(le_u32(d, 28 + 8), 12u);
}

TEST(CrpWriter, SyntheticFilesHaveTheAdvertisedSize) {
  const auto track = tk::track_like_crp();
  EXPECT_EQ(track.articles, 500u);
  EXPECT_EQ(track.primitives_lod0, 3000u);
  EXPECT_EQ(track.primitives, 4500u);
  EXPECT_GT(track.bytes.size(), 2'000'000u);
  EXPECT_EQ(slice(track.bytes, 0, 4), (Bytes{'k', 'a', 'r', 'T'}));
  const auto car = tk::car_like_crp();
  EXPECT_EQ(slice(car.bytes, 0, 4), (Bytes{' ', 'r', 'a', 'C'}));
  EXPECT_EQ(car.primitives, 40u * (4 + 2 + 1));
  // Deterministic for a seed.
  EXPECT_EQ(tk::car_like_crp().bytes, car.bytes);
}

}  // namespace
