/*
 * Builds small binary images in memory and checks what the .cop, scripts.bin, .ais and .sim
 * parsers make of them. The images come from ByteBuilder calls or from kvq_testkit record makers
 * whose bytes are then poked at fixed offsets, so the offsets used here spell out the file
 * layouts. A parser returns either the parsed value or a FormatError, and the failure checks
 * compare the whole error, offset and byte count included.
 */
#include "kvq_formats/career/cop_db.hpp"
#include "kvq_formats/career/sim_db.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "kvq_testkit/career.hpp"

using kvq_formats::FormatError;
using namespace kvq_formats::career;
using kvq_testkit::ByteBuilder;

namespace {

// Appends one 20-byte record of type 1 or 2: type at 0, order at 4, flag at 16.
ByteBuilder& cop1(ByteBuilder& b, std::uint32_t type, std::uint32_t order, std::uint32_t flag) {
  return b.u32(type).u32(order).zeros(8).u32(flag);
}

}  // namespace

TEST(CopRecords, KindsOrderAndLengths) {
  ByteBuilder b;
  b.u32(5);
  cop1(b, 1, 5, 0x100);
  // Order 0xFFFFFFFF comes out ahead of 5, so order sorts as a signed number (-1). The three
  // records of order 5 must keep their file order.
  cop1(b, 2, 0xFFFFFFFF, 0);
  // Type 5 with two items: 104 bytes, then the next record.
  b.u32(5).u32(5).zeros(48).u32(2).zeros(4).fill(40, 0xEE);
  // The values from 8 on equal their own offsets in the 72-byte record, so a field read from the
  // wrong place shows in the comparison.
  b.u32(3).u32(5).u32(8).u32(12).u32(16).u32(20).zeros(36).u32(60).zeros(4).u32(68);
  cop1(b, 1, 7, 0);
  auto cops = parse_cop_records(b.span());
  ASSERT_TRUE(cops) << cops.error().message();
  ASSERT_EQ(cops->size(), 5u);
  EXPECT_EQ((*cops)[0], (CopRecord{CopKind0{2, 0xFFFFFFFF, false}}));
  // The stored flag is 0x100, whose low byte is 0, so the whole word has to be tested.
  EXPECT_EQ((*cops)[1], (CopRecord{CopKind0{1, 5, true}}));
  EXPECT_EQ((*cops)[2], (CopRecord{CopKind2{5, 2}}));
  EXPECT_EQ((*cops)[3], (CopRecord{CopKind1{5, 8, 12, 16, 20, 60, 68}}));
  EXPECT_EQ((*cops)[4].order(), 7u);
  EXPECT_EQ((*cops)[3].kind(), 1u);
}

TEST(CopRecords, Faults) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::optional<FormatError> want;
  };
  ByteBuilder type4;
  type4.u32(2);
  cop1(type4, 1, 0, 0);
  type4.u32(4).zeros(16);
  ByteBuilder short_field;
  // These 28 record bytes cover the fields up to offset 20, so the first read to fail is the one
  // at 60.
  short_field.u32(1).u32(3).u32(0).zeros(20);
  ByteBuilder huge;
  // 1000 passes the limit that 1001 breaks, so this input fails only at the first record.
  huge.u32(1000);
  const Case cases[] = {
      {std::vector<std::uint8_t>(4, 0), std::nullopt},
      {std::vector<std::uint8_t>(3, 0), FormatError::truncated(".cop", 0, 4)},
      {ByteBuilder().u32(1001).take(), FormatError::unexpected_value(".cop", 0, "a sane record count", "1001")},
      {huge.take(), FormatError::truncated(".cop", 4, 4)},
      {type4.take(), FormatError::unexpected_value(".cop", 24, "record type 1, 2, 3 or 5", "4")},
      {short_field.take(), FormatError::truncated(".cop", 4 + 60, 4)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = parse_cop_records(cases[i].data);
    const std::optional<FormatError> got = r ? std::nullopt : std::optional(r.error());
    EXPECT_EQ(got, cases[i].want) << "case " << i << ": " << (got ? got->debug() : "ok");
  }
}

TEST(ScriptsBin, EntriesTakeLowBytesEvenValuesFirst) {
  ByteBuilder b;
  // The leading word is skipped whatever it holds. After it come 63 entries of eight 32-bit
  // values, ending at 4 + 63 * 32 = 2020.
  b.u32(0xFFFFFFFF);
  b.u32(0x101).u32(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8);
  b.zeros(2020 - b.size());
  auto t = parse_scripts_bin(b.span());
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->entries[0], (std::array<std::uint8_t, 8>{1, 3, 5, 7, 2, 4, 6, 8}));
  EXPECT_EQ(t->entries[62], (std::array<std::uint8_t, 8>{}));

  auto data = b.take();
  data.pop_back();
  EXPECT_EQ(parse_scripts_bin(data).error(), FormatError::truncated("scripts.bin", 2016, 4));
  EXPECT_EQ(parse_scripts_bin(std::vector<std::uint8_t>(7, 0)).error(),
            FormatError::truncated("scripts.bin", 4, 4));
  for (const auto& e : default_scripts_table().entries) {
    EXPECT_EQ(e, (std::array<std::uint8_t, 8>{1, 1, 1, 1, 0, 0, 0, 0}));
  }
}

TEST(AiAndSimRecords, LengthsNamesAndValues) {
  auto ais = kvq_testkit::ais_record();
  kvq_testkit::poke_text(ais, 0, "opel");
  ais.poke_u8(32, 0x32).poke_f32(128, 1.5f).poke_f32(284, -2.0f).poke_u8(303, 0x99);
  auto a = parse_ais_record(ais.span());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "opel");
  EXPECT_EQ(a->raw_32[0], 0x32);
  EXPECT_EQ(a->floats.front(), 1.5f);
  EXPECT_EQ(a->floats.back(), -2.0f);
  EXPECT_EQ(a->raw_288.back(), 0x99);
  auto longer = ais;
  longer.zeros(96);
  auto b = parse_ais_record(longer.span());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->raw_288, a->raw_288);
  auto shorter = ais.take();
  shorter.pop_back();
  EXPECT_EQ(parse_ais_record(shorter).error(), FormatError::truncated(".ais", 303, 1));

  auto sim = kvq_testkit::sim_record();
  kvq_testkit::poke_text(sim, 0, std::string(64, 's'));
  sim.poke_u32(64, 0xDEADBEEF).poke_u32(324, 7);
  auto s = parse_sim_record(sim.span());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, std::string(64, 's'));
  EXPECT_EQ(s->values.front(), 0xDEADBEEFu);
  EXPECT_EQ(s->values.back(), 7u);
  // A short .sim is refused as one 328-byte block, while .ais above reports the single field that
  // did not fit.
  EXPECT_EQ(parse_sim_record({}).error(), FormatError::truncated(".sim", 0, 328));
}
