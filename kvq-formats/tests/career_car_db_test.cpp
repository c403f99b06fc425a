/*
 * Checks how parse_car_db turns a file of fixed-size records into car entries. The tests start
 * from a record built by the testkit, poke values at absolute offsets within it and compare the
 * parsed fields, so the offsets below describe the record layout the parser must keep to. Lists
 * have a stored count in front of a fixed area, and the parser limits that count before it reads
 * the items.
 */
#include "kvq_formats/career/car_db.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "kvq_testkit/career.hpp"

using kvq_formats::FormatError;
using kvq_formats::career::parse_car_db;
using kvq_testkit::ByteBuilder;
using kvq_testkit::car_db_record;
using kvq_testkit::db_file;
using kvq_testkit::poke_text;

// An empty input is a valid file without cars. A record of zeros is a valid car too: it is not
// skipped, and its texts and lists are empty.
TEST(CarDb, EmptyFileAndZeroRecord) {
  auto empty = parse_car_db({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const auto rec = car_db_record();
  auto one = parse_car_db(rec.span());
  ASSERT_TRUE(one) << one.error().message();
  ASSERT_EQ(one->size(), 1u);
  const auto& e = (*one)[0];
  EXPECT_EQ(e.car_id, 0);
  EXPECT_TRUE(e.name.empty());
  EXPECT_TRUE(e.text_377.empty());
  EXPECT_FALSE(e.has_roof_option || e.has_abs || e.has_traction_control);
  EXPECT_TRUE(e.part_ids.empty() && e.stock_parts.empty() && e.paint_sets.empty() &&
              e.interior_colours.empty());
}

TEST(CarDb, StrayBytesFailBeforeAnyRecord) {
  // 3297 is 2 × 1648 + 1. The two whole records are not returned; the error names the record size
  // and the one byte left over.
  std::vector<std::uint8_t> data(3297, 0);
  auto r = parse_car_db(data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FormatError::size_mismatch("kvq5.car", 1648, 1));
}

TEST(CarDb, FieldsAtTheirOffsetsInFileOrder) {
  auto a = car_db_record();
  a.poke_u16(0, 301);
  poke_text(a, 2, "Caf\xE9 Racer");
  poke_text(a, 127, "cr1");
  a.poke_u32(428, 5000).poke_u32(432, 6000);
  a.poke_u8(447, 1).poke_u16(448, 0xBEEF);
  // The word at 504 is stored as 0xFFFF and kept unsigned in first_year; the check below casts it
  // to get -1.
  a.poke_u16(500, 1).poke_u16(502, 2).poke_u16(504, 0xFFFF).poke_u16(514, 1999).poke_u16(516, 3);
  a.poke_u32(520, 25000);
  a.poke_u8(524, 0x11).poke_u8(531, 0x88);
  // The array has 51 floats, so its last one is at 532 + 4 × 50 = 732.
  a.poke_f32(532, 80.5f).poke_f32(532 + 4 * 50, 120.0f);
  a.poke_u8(738, 2).poke_u8(739, 1);
  a.poke_u8(752, 0xA1).poke_u8(767, 0xA2).poke_u8(768, 0xB1).poke_u8(803, 0xB2);
  for (std::uint16_t i = 0; i < 5; ++i) a.poke_u16(804 + 2 * i, 10 + i);
  // The count of 2 limits the list to 7 and 9; the 11 behind them is in the record but must not
  // appear.
  a.poke_u16(814, 2).poke_u16(816, 7).poke_u16(818, 9).poke_u16(820, 11);
  a.poke_u16(956, 1).poke_u16(958, 44);
  // Paint set 0: tag, then three big-endian colours.
  a.poke_u16(998, 1).poke_u32(1000, 0x01020304);
  // The tag above is little-endian, unlike the colours. The top byte of a colour stays in colours
  // but is left out of rgb: 0x00112233 gives 0x11, 0x22, 0x33.
  a.poke_u32_be(1004, 0x00112233).poke_u32_be(1008, 0xFF445566).poke_u32_be(1012, 0x00778899);
  a.poke_u16(1320, 1).poke_bytes(1329, std::vector<std::uint8_t>{9, 8, 7});
  auto b = car_db_record();
  b.poke_u16(0, 302);

  auto cars = parse_car_db(db_file({&a, &b}));
  ASSERT_TRUE(cars) << cars.error().message();
  ASSERT_EQ(cars->size(), 2u);
  const auto& e = (*cars)[0];
  EXPECT_EQ(e.car_id, 301);
  EXPECT_EQ((*cars)[1].car_id, 302);
  EXPECT_EQ(e.name, "Caf\u00e9 Racer");
  EXPECT_EQ(e.model_code, "cr1");
  EXPECT_EQ(e.text_id, 5000u);
  EXPECT_EQ(e.group_text_id, 6000u);
  EXPECT_TRUE(e.has_roof_option);
  EXPECT_EQ(e.word_448, 0xBEEF);
  EXPECT_EQ(e.unlisted, 1);
  EXPECT_EQ(e.word_502, 2);
  EXPECT_EQ(static_cast<std::int16_t>(e.first_year), -1);
  EXPECT_EQ(e.last_year, 1999);
  EXPECT_EQ(e.car_class, 3);
  EXPECT_EQ(e.price, 25000u);
  EXPECT_EQ(e.raw_524[0], 0x11);
  EXPECT_EQ(e.raw_524[7], 0x88);
  EXPECT_EQ(e.value_by_year[0], 80.5f);
  EXPECT_EQ(e.value_by_year[50], 120.0f);
  EXPECT_TRUE(e.has_abs && e.has_traction_control);
  EXPECT_EQ(e.raw_752.front(), 0xA1);
  EXPECT_EQ(e.raw_752.back(), 0xA2);
  EXPECT_EQ(e.block_768.front(), 0xB1);
  EXPECT_EQ(e.block_768.back(), 0xB2);
  EXPECT_EQ(e.compare_values, (std::array<std::uint16_t, 5>{10, 11, 12, 13, 14}));
  EXPECT_EQ(e.part_ids, (std::vector<std::uint16_t>{7, 9}));
  EXPECT_EQ(e.stock_parts, (std::vector<std::uint16_t>{44}));
  ASSERT_EQ(e.paint_sets.size(), 1u);
  EXPECT_EQ(e.paint_sets[0].tag, 0x01020304u);
  EXPECT_EQ(e.paint_sets[0].colours[0], 0x00112233u);
  EXPECT_EQ(e.paint_sets[0].colours[1], 0xFF445566u);
  EXPECT_EQ(e.paint_sets[0].rgb[0], (kvq_formats::career::Rgb{0x11, 0x22, 0x33}));
  EXPECT_EQ(e.paint_sets[0].rgb[2], (kvq_formats::career::Rgb{0x77, 0x88, 0x99}));
  ASSERT_EQ(e.interior_colours.size(), 1u);
  EXPECT_EQ(e.interior_colours[0], (kvq_formats::career::Rgb{9, 8, 7}));
}

// Each case pokes one count and expects the other lists to stay empty. Counts above the capacity
// are cut to it: 40 paint sets, 20 interior colours, 70 parts, 40 stock parts. The same high bits
// are treated in two ways: 65535 paint sets become 40, while the part and stock counts are taken
// as signed, so -5 and -1 give empty lists.
TEST(CarDb, CountsAreClamped) {
  struct Case {
    std::size_t pos;
    std::uint16_t stored;
    std::size_t paint, interior, parts, stock;
  };
  const Case cases[] = {
      {998, 65535, 40, 0, 0, 0},
      {1320, 30, 0, 20, 0, 0},
      {814, static_cast<std::uint16_t>(-5), 0, 0, 0, 0},
      {814, 200, 0, 0, 70, 0},
      {956, static_cast<std::uint16_t>(-1), 0, 0, 0, 0},
      {956, 41, 0, 0, 0, 40},
  };
  for (const auto& c : cases) {
    auto rec = car_db_record();
    rec.poke_u16(c.pos, c.stored);
    auto cars = parse_car_db(rec.span());
    ASSERT_TRUE(cars);
    const auto& e = (*cars)[0];
    EXPECT_EQ(e.paint_sets.size(), c.paint) << c.pos;
    EXPECT_EQ(e.interior_colours.size(), c.interior) << c.pos;
    EXPECT_EQ(e.part_ids.size(), c.parts) << c.pos;
    EXPECT_EQ(e.stock_parts.size(), c.stock) << c.pos;
  }
}

TEST(CarDb, TextsWithoutNulTakeTheirWholeArea) {
  auto rec = car_db_record();
  // Fills all 50 bytes from 2 to 51, so no NUL ends the name. The D at 52 belongs to the next text
  // and must not be added to it.
  poke_text(rec, 2, std::string(50, 'N'));
  rec.poke_u8(52, 'D');
  // text_377 runs over text_id; the number is still read from its own offset.
  poke_text(rec, 377, std::string(51, 'x'));
  // In little-endian order these are the bytes A, B, C and NUL. The 51 letters from 377 end at
  // 427, so the text goes on through them and stops at the NUL.
  rec.poke_u32(428, 0x00434241);
  auto cars = parse_car_db(rec.span());
  ASSERT_TRUE(cars);
  const auto& e = (*cars)[0];
  EXPECT_EQ(e.name, std::string(50, 'N'));
  EXPECT_EQ(e.designation, "D");
  EXPECT_EQ(e.text_377, std::string(51, 'x') + "ABC");
  EXPECT_EQ(e.text_id, 0x00434241u);
}
