#include "kvq_formats/career/parts_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/career.hpp"

using kvq_formats::FormatError;
using kvq_formats::career::GeometrySwap;
using kvq_formats::career::parse_prt_db;
using kvq_testkit::db_file;
using kvq_testkit::poke_text;
using kvq_testkit::prt_db_record;

TEST(PartsDb, PartFields) {
  auto a = prt_db_record();
  a.poke_u16(0, 77).poke_u32(4, 0xCAFE);
  poke_text(a, 8, "Spoiler");
  a.poke_u16(36, 5).poke_u16(38, 10);
  poke_text(a, 40, "Body");
  a.poke_u16(70, 1965).poke_u8(72, 1).poke_u8(81, 2).poke_u8(84, 3).poke_u8(91, 4);
  a.poke_u32(92, 123).poke_u8(96, 0xEE);
  a.poke_u16(140, 2).poke_u16(142, 1).poke_u16(144, 2).poke_u16(146, 3).poke_u16(148, 4);
  a.poke_u8(192, 0x5A).poke_u32(200, 200).poke_u32(234, 234).poke_u8(240, 0x7B).poke_u8(351, 0x7C);
  a.poke_u8(352, 0x99).poke_f32(0x164, 0.75f);
  auto b = prt_db_record();
  b.poke_u16(0, 78);

  auto parts = parse_prt_db(db_file({&a, &b}));
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), 2u);
  const auto& p = (*parts)[0];
  EXPECT_EQ(p.part_id, 77);
  EXPECT_EQ((*parts)[1].part_id, 78);
  EXPECT_EQ(p.word_4, 0xCAFEu);
  EXPECT_EQ(p.name, "Spoiler");
  EXPECT_EQ(p.word_36, 5);
  EXPECT_EQ(p.part_type, 10);
  EXPECT_EQ(p.type_name, "Body");
  EXPECT_EQ(p.first_year, 1965);
  EXPECT_EQ(p.raw_72.front(), 1);
  EXPECT_EQ(p.raw_72.back(), 2);
  EXPECT_EQ(p.raw_84.front(), 3);
  EXPECT_EQ(p.raw_84.back(), 4);
  EXPECT_EQ(p.word_92, 123u);
  EXPECT_EQ(p.word_96[0], 0xEE);
  EXPECT_EQ(p.geometry_swaps, (std::vector<GeometrySwap>{{1, 2, 3}, {4, 0, 0}}));
  EXPECT_EQ(p.raw_192[0], 0x5A);
  EXPECT_EQ(p.word_200, 200u);
  EXPECT_EQ(p.word_234, 234u);
  EXPECT_EQ(p.raw_240.front(), 0x7B);
  EXPECT_EQ(p.raw_240.back(), 0x7C);
  EXPECT_EQ(p.word_352[0], 0x99);
  EXPECT_EQ(p.default_state, 0.75f);
}

TEST(PartsDb, SixteenSwapsReachOverTheLaterFields) {
  auto rec = prt_db_record();
  rec.poke_u16(140, 16).poke_u16(232, 0x1111).poke_u16(234, 0x2222).poke_u16(236, 0x3333);
  auto parts = parse_prt_db(rec.span());
  ASSERT_TRUE(parts);
  const auto& p = (*parts)[0];
  ASSERT_EQ(p.geometry_swaps.size(), 16u);
  EXPECT_EQ(p.geometry_swaps[15], (GeometrySwap{0x1111, 0x2222, 0x3333}));
  EXPECT_EQ(p.word_234, 0x33332222u);
}

TEST(PartsDb, Faults) {
  struct Case {
    std::vector<std::uint8_t> data;
    FormatError want;
  };
  auto bad_count = [](std::uint16_t stored) {
    auto ok = prt_db_record();
    auto bad = prt_db_record();
    bad.poke_u16(140, stored);
    return db_file({&ok, &bad});
  };
  const Case cases[] = {
      {std::vector<std::uint8_t>(361, 0), FormatError::size_mismatch("kvq5.prt", 360, 361)},
      {bad_count(17), FormatError::unexpected_value("kvq5.prt", 360 + 140, "0..=16 geometry swaps", "17")},
      {bad_count(0xFFFF), FormatError::unexpected_value("kvq5.prt", 360 + 140, "0..=16 geometry swaps", "-1")},
  };
  for (const auto& c : cases) {
    auto r = parse_prt_db(c.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
  }
  auto empty = parse_prt_db({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}
