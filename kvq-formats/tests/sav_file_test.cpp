/*
 * Feeds sav images built in memory to parse_sav and checks the SavFile it returns, the bytes
 * serialize_sav makes of it, or the exact FormatError. Expected outputs are built with the same
 * testkit calls as the inputs. The reader takes named sections out of order and repeated, while
 * the writer uses one fixed order, so byte equality with the input holds for files already in that
 * order. The knockout block has a separate decoder and encoder, tested at the end.
 */
#include "kvq_formats/sav/file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/sav.hpp"

using kvq_formats::FormatError;
using namespace kvq_formats::sav;
using kvq_testkit::ByteBuilder;
using kvq_testkit::sav_section;

namespace {

// Part of errors that are compared with ==, so the wording, quoting and order of the names must
// match the parser's text exactly.
constexpr const char* kExpected =
    "one of [\"Missions\", \"PartsMarket\", \"Tournament\", \"PlayerInfo\", \"TrackRecords\", "
    "\"UsedCarMarket\", \"Personalities\", \"Knockout\", \"CDPlayer\"] or \"accessor\"";

}  // namespace

TEST(SavFile, FullProfileRoundTripsByteForByte) {
  const auto bytes = kvq_testkit::full_sav_profile();
  auto sav = parse_sav(bytes);
  ASSERT_TRUE(sav) << sav.error().message();
  EXPECT_EQ(sav->sections.size(), 10u);
  EXPECT_EQ(sav->missions, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(sav->parts_market->size(), 2u);
  EXPECT_EQ((*sav->parts_market)[1][359], 0xA2);
  EXPECT_EQ(sav->tournament->values[6], 106u);
  const auto& p = *sav->player_info;
  ASSERT_EQ(p.cars.size(), 2u);
  EXPECT_EQ(p.cars[1].block[0], 1);
  EXPECT_EQ(p.cars[1].second_pairs.size(), 1u);
  EXPECT_EQ(p.text_a, "Jos\u00e9");
  EXPECT_EQ(p.byte_c, 3);
  EXPECT_EQ(p.values[7], 77u);
  EXPECT_TRUE(sav->track_records);
  EXPECT_EQ(sav->used_car_market->value, 77u);
  EXPECT_EQ(sav->personalities, (std::vector<std::uint16_t>{1, 2, 0xFFFF}));
  EXPECT_EQ(sav->knockout->size(), 132u);
  EXPECT_EQ(sav->cd_player, (std::vector<std::uint32_t>{4, 9}));
  EXPECT_EQ(sav->accessors->size(), 13u);

  // Starts at 99 so that the check for 0 shows the call wrote to it.
  std::size_t left_out = 99;
  EXPECT_EQ(serialize_sav(*sav, &left_out), bytes);
  EXPECT_EQ(left_out, 0u);
}

// An exception to the byte-for-byte round trip: the row keeps its name but its text comes out
// empty, and the accessor section is sized for the shorter rows.
TEST(SavFile, AStoredPasswordIsWrittenBackEmpty) {
  ByteBuilder rows;
  kvq_testkit::sav_row_text(rows, "COMMS.PASSWORD", "secret");
  ByteBuilder file;
  kvq_testkit::sav_accessor_section(file, rows.span());
  auto sav = parse_sav(file.span());
  ASSERT_TRUE(sav);
  ByteBuilder empty_rows;
  kvq_testkit::sav_row_text(empty_rows, "COMMS.PASSWORD", "");
  ByteBuilder want;
  kvq_testkit::sav_accessor_section(want, empty_rows.span());
  EXPECT_EQ(serialize_sav(*sav), want.data());
}

TEST(SavFile, EmptyAndEdgeSections) {
  auto empty = parse_sav({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, SavFile{});
  EXPECT_TRUE(serialize_sav(*empty).empty());

  ByteBuilder tr;
  sav_section(tr, "TrackRecords");
  auto only = parse_sav(tr.span());
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->track_records);
  EXPECT_EQ(serialize_sav(*only), tr.data());

  // Out of order, repeated and empty sections.
  ByteBuilder b;
  // The second CDPlayer replaces the first, giving {6} and not {5, 6}, while sections still
  // records all six names in file order. The output holds the four distinct sections once, and
  // Missions is written with count 0 because it was present, though empty.
  sav_section(b, "CDPlayer").u32(1).u32(5);
  sav_section(b, "PlayerInfo").u32(0).u32(1).u32(2).cstr("").cstr("b").u8(0).u8(0).u8(0).zeros(32);
  sav_section(b, "TrackRecords");
  sav_section(b, "Missions").u32(0);
  sav_section(b, "TrackRecords");
  sav_section(b, "CDPlayer").u32(1).u32(6);
  auto sav = parse_sav(b.span());
  ASSERT_TRUE(sav) << sav.error().message();
  EXPECT_EQ(sav->sections, (std::vector<std::string>{"CDPlayer", "PlayerInfo", "TrackRecords",
                                                     "Missions", "TrackRecords", "CDPlayer"}));
  EXPECT_EQ(sav->cd_player, (std::vector<std::uint32_t>{6}));
  ByteBuilder want;
  sav_section(want, "Missions").u32(0);
  sav_section(want, "PlayerInfo").u32(0).u32(1).u32(2).cstr("").cstr("b").u8(0).u8(0).u8(0).zeros(32);
  sav_section(want, "TrackRecords");
  sav_section(want, "CDPlayer").u32(1).u32(6);
  EXPECT_EQ(serialize_sav(*sav), want.data());
}

TEST(SavFile, Faults) {
  struct Case {
    std::vector<std::uint8_t> data;
    FormatError want;
  };
  // Puts a valid Missions section in front: 8 letters, a NUL, a 4-byte count and 1 data byte make
  // the 14 of s below.
  const auto make = [](auto&& add) {
    ByteBuilder b;
    sav_section(b, "Missions").u32(1).u8(9);
    add(b);
    return b.take();
  };
  const std::uint64_t s = 14;  // where the second section starts
  // A truncation is located at the start of the item that does not fit, so the unterminated "Pers"
  // is reported at s; a bad name is reported just past its NUL, s + 9 for "missions". The count of
  // 4000000000 fails on the first 360-byte block. Accessor names are located from the start of
  // their rows instead: "Gear9" with its NUL gives 6.
  const Case cases[] = {
      {make([](ByteBuilder& b) { b.str("Pers"); }), FormatError::truncated("sav", s, 1)},
      {make([](ByteBuilder& b) { b.cstr("missions").u32(0); }),
       FormatError::unexpected_value("sav", s + 9, kExpected, "missions")},
      {make([](ByteBuilder& b) { b.cstr("").u32(0); }), FormatError::unexpected_value("sav", s + 1, kExpected, "")},
      {make([](ByteBuilder& b) { b.cstr("PartsMarket").u32(4000000000u).zeros(100); }),
       FormatError::truncated("sav", s + 16, 360)},
      {make([](ByteBuilder& b) { b.cstr("Knockout").zeros(131); }), FormatError::truncated("sav", s + 9, 132)},
      {make([](ByteBuilder& b) { b.cstr("Missions").u32(10).zeros(9); }), FormatError::truncated("sav", s + 13, 10)},
      {make([](ByteBuilder& b) { b.cstr("Personalities").u32(2).u16(1).u8(0); }),
       FormatError::truncated("sav", s + 20, 2)},
      {make([](ByteBuilder& b) { b.cstr("PlayerInfo").u32(0).u32(1).u32(2).str("abc"); }),
       FormatError::truncated("sav", s + 23, 1)},
      {make([](ByteBuilder& b) { b.cstr("UsedCarMarket").u32(1).u32(0).zeros(1880).u32(5).u32(0).u32(1); }),
       FormatError::truncated("sav", s + 14 + 8 + 1888 + 4, 4)},
      {make([](ByteBuilder& b) { b.cstr("accessor").u32(6).cstr("Gear9"); }),
       FormatError::unexpected_value("sav accessors", 6, "a registered accessor name", "Gear9")},
      {make([](ByteBuilder& b) { b.cstr("accessor").u32(7).cstr("Gear1"); }), FormatError::truncated("sav", s + 13, 7)},
  };
  for (const auto& c : cases) {
    auto r = parse_sav(c.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
  }
}

// One code point gives one question mark, whatever its UTF-8 length; U+00E9 fits Latin-1 and
// survives. A NUL inside a text is replaced too, because the stored text ends at its first NUL.
TEST(SavFile, TextsOutsideLatin1BecomeQuestionMarks) {
  SavFile f;
  f.player_info = SavPlayerInfo{};
  f.player_info->text_a = "\u0100\u0400\u4E00\u00e9";
  f.player_info->text_b = std::string("a\0b", 3);
  const auto bytes = serialize_sav(f);
  auto back = parse_sav(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->player_info->text_a, "???\u00e9");
  EXPECT_EQ(back->player_info->text_b, "a?b");
}

TEST(SavFile, BlocksAreWrittenAtTheirFullSize) {
  SavFile f;
  // Two bytes are padded with 358 zeros and 400 are cut to 360, so a block of another length
  // cannot shift what follows it.
  f.parts_market = std::vector<std::vector<std::uint8_t>>{{1, 2}, std::vector<std::uint8_t>(400, 3)};
  f.knockout = std::vector<std::uint8_t>{7};
  SavCarRecord car;
  car.block = std::vector<std::uint8_t>(10, 5);
  car.first_pairs = {{1, 2}};
  f.used_car_market = SavUsedCarMarket{{car}, 4};
  ByteBuilder want;
  sav_section(want, "PartsMarket").u32(2).bytes({1, 2}).zeros(358).fill(360, 3);
  sav_section(want, "UsedCarMarket").u32(1).u32(4);
  kvq_testkit::sav_car_record(want, car.block, car.first_pairs);
  sav_section(want, "Knockout").u8(7).zeros(131);
  EXPECT_EQ(serialize_sav(f), want.data());
}

// Short input is no error: a field whose bytes are not all there stays zero. Ten bytes hold the
// flag, where 2 counts as true, and value_a, but just half of value_b.
TEST(SavKnockout, DecodeShortBlocksAndEncode) {
  const std::vector<std::uint8_t> ten = {2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 9, 9};
  auto k = decode_knockout_block(ten);
  EXPECT_TRUE(k.flag);
  EXPECT_EQ(k.value_a, 0x12345678u);
  EXPECT_EQ(k.value_b, 0u);
  EXPECT_EQ(k.entries, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(decode_knockout_block({}), SavKnockoutRecord{});

  SavKnockoutRecord r;
  r.flag = true;
  r.value_a = 1;
  r.value_b = 2;
  for (std::uint8_t i = 0; i < 16; ++i) r.entries[i] = i;
  for (std::size_t i = 0; i < 26; ++i) r.values[i] = i < 8 ? static_cast<std::int32_t>(i) : -1;
  // Flag, value_a and value_b take 12 bytes, the entries 16 and the 26 values 104, together 132.
  // The last value starts at 28 + 4 * 25 = 128.
  const auto block = encode_sav_record132(r);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[28 + 4 * 25], 0xFF);
  EXPECT_EQ(decode_knockout_block(block), r);
  // Entry 0 needs 13 bytes, value 0 needs 32.
  auto part = decode_knockout_block(std::span(block).first(31));
  EXPECT_EQ(part.entries[15], 15);
  EXPECT_EQ(part.values[0], 0);
}
