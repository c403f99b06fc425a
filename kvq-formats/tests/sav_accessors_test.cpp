/*
 * Checks the table of accessor names and the reading and writing of rows that pair a name with a
 * value. A name decides the kind of its row, and the kind decides the bytes that follow, so an
 * unknown name stops the reader. The tests build the expected bytes with the test kit, then
 * compare them with what the serializer writes or have the parser read them. Writing sorts by
 * name, which is why expected rows stand in byte order.
 */
#include "kvq_formats/sav/accessors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kvq_testkit/sav.hpp"

using kvq_formats::FormatError;
using namespace kvq_formats::sav;
using kvq_testkit::ByteBuilder;

TEST(AccessorTable, HoldsEachKindsCountSortedAndUnique) {
  const auto table = accessor_table();
  ASSERT_EQ(table.size(), 223u);
  EXPECT_EQ(table.front().name, "ABOOL");
  EXPECT_EQ(table.back().name, "zMergedList.Car");
  std::map<AccessorKind, int> per_kind;
  for (std::size_t i = 0; i < table.size(); ++i) {
    ++per_kind[table[i].kind];
    if (i > 0) {
      // Strictly less between neighbours proves two things at once: the names are in order, and no
      // name occurs twice.
      EXPECT_LT(table[i - 1].name, table[i].name) << table[i].name;
    }
  }
  const std::map<AccessorKind, int> want = {
      {AccessorKind::Value, 157},          {AccessorKind::TextInput, 9},
      {AccessorKind::TextList, 8},         {AccessorKind::Colour, 7},
      {AccessorKind::CarList, 2},          {AccessorKind::OpponentCarList, 1},
      {AccessorKind::AxisBound, 16},       {AccessorKind::ControllerBinding, 19},
      {AccessorKind::Data, 4}};
  // Comparing whole maps also fails on a kind that is missing or not expected. The counts add up
  // to the 223 entries checked above.
  EXPECT_EQ(per_kind, want);
}

TEST(AccessorTable, KindOfAName) {
  struct Case {
    std::string name;
    std::optional<AccessorKind> want;
  };
  // Names are matched by case and without trimming, so a leading space is enough to miss. Some
  // names follow a pattern: Gear takes 0 to 7 here but not 8, and a SliderBar or Sliderbar ending
  // after a dot may carry digits. The part before the dot may be empty, but the dot itself is
  // required, so SliderBar3 has no kind.
  const Case cases[] = {
      {"Audio.MusicLevel", AccessorKind::Value},
      {"Controller.Accel", AccessorKind::ControllerBinding},
      {"OpponentCar.Car", AccessorKind::OpponentCarList},
      {"Tournament.Data(CASH)", AccessorKind::Data},
      {"Tournament.Data (CASH)", AccessorKind::Data},
      {" Audio.Mode", std::nullopt},
      {"audio.mode", std::nullopt},
      {"Game.Difficutly", AccessorKind::Value},
      {"Gear0", AccessorKind::Value},
      {"Gear7", AccessorKind::Value},
      {"Gear8", std::nullopt},
      {"Camera.2", AccessorKind::Value},
      {"Track7.Traffic", AccessorKind::Value},
      {"Anything.SliderBar", AccessorKind::Value},
      {"Anything.Sliderbar12", AccessorKind::Value},
      {".SliderBar", AccessorKind::Value},
      {"Anything.SLIDERBAR", std::nullopt},
      {"SliderBar3", std::nullopt},
      {"COMMS.PASSWORD", AccessorKind::TextInput},
      {"Comms.IPList", AccessorKind::TextList},
      {"ZRot.Min", AccessorKind::AxisBound},
      {"OwnedCar.S2Colour", AccessorKind::Colour},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sav_accessor_kind(c.name), c.want) << c.name;
}

TEST(AccessorRows, ARowOfEachKindReadsAndWritesBack) {
  ByteBuilder rows;
  const std::array<std::uint32_t, 17> axis = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  const std::array<std::uint32_t, 6> binding = {6, 5, 4, 3, 2, 1};
  // The rows are added in ascending name order. The serializer sorts, so only in this order can
  // its output equal the input byte for byte at the end of the test.
  kvq_testkit::sav_row_value(rows, "Audio.Mode", 0xFFFFFFFF);
  kvq_testkit::sav_row_text(rows, "Comms.GameName", "Caf\xE9");
  kvq_testkit::sav_row_text_list(rows, "Comms.IPList", std::vector<std::string>{"a", "", "b"}, 3);
  kvq_testkit::sav_row_values(rows, "Controller.Horn", binding);
  kvq_testkit::sav_row_opponents(rows, "OpponentCar.Car", 12);
  kvq_testkit::sav_row_pair(rows, "OwnedCar.IntColour", 1, 2);
  kvq_testkit::sav_row_pair(rows, "OwnedCars.Car", 3, 4);
  // This name has no list on disk, only the trailing number, so it reads back with no list at all
  // rather than an empty one.
  kvq_testkit::sav_row_text_list(rows, "Replay.List", std::nullopt, 9);
  kvq_testkit::sav_row_values(rows, "Tournament.Data", {});
  kvq_testkit::sav_row_values(rows, "YRot.Max", axis);

  auto parsed = parse_sav_accessors(rows.span());
  ASSERT_TRUE(parsed) << parsed.error().message();
  const auto& r = *parsed;
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[0].value, AccessorValue(accessor::Value{0xFFFFFFFF}));
  // The single byte 0xE9 in the file becomes the two-byte UTF-8 form of the same letter in memory.
  EXPECT_EQ(r[1].value, AccessorValue(accessor::TextInput{"Caf\u00e9"}));
  EXPECT_EQ(r[2].value, AccessorValue(accessor::TextList{std::vector<std::string>{"a", "", "b"}, 3}));
  EXPECT_EQ(r[3].value, AccessorValue(accessor::ControllerBinding{binding}));
  const auto& opp = std::get<accessor::OpponentCarList>(r[4].value);
  EXPECT_EQ(opp.value, 12u);
  ASSERT_EQ(opp.cars.size(), 7u);
  EXPECT_EQ(opp.cars[6].block.size(), 1880u);
  // The last of the seven cars is checked by its own number, 6, which shows that the records
  // before it were read at their full length.
  EXPECT_EQ(opp.cars[6].block[0], 6);
  EXPECT_EQ(opp.cars[6].first_pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{6, 1}}));
  EXPECT_EQ(r[5].value, AccessorValue(accessor::Colour{1, 2}));
  EXPECT_EQ(r[6].value, AccessorValue(accessor::CarList{3, 4}));
  EXPECT_EQ(r[7].value, AccessorValue(accessor::TextList{std::nullopt, 9}));
  EXPECT_EQ(r[8].kind(), AccessorKind::Data);
  EXPECT_EQ(r[9].value, AccessorValue(accessor::AxisBound{axis}));

  const auto written = serialize_sav_accessors(r);
  EXPECT_EQ(written.bytes, rows.data());
  EXPECT_EQ(written.rows_left_out, 0u);
}

TEST(AccessorRows, EmptyBlockAndReadFaults) {
  ASSERT_TRUE(parse_sav_accessors({}));
  EXPECT_TRUE(parse_sav_accessors({})->empty());
  EXPECT_TRUE(serialize_sav_accessors({}).bytes.empty());

  ByteBuilder ok;
  kvq_testkit::sav_row_value(ok, "Gear1", 1);
  struct Case {
    std::vector<std::uint8_t> block;
    FormatError want;
  };
  // Puts the broken row after a complete one of 10 bytes ("Gear1", its zero byte and a 4-byte
  // value). Offsets in the wanted errors therefore start from 10, which shows they count from the
  // block's start and not from the row's.
  auto with = [&](auto&& add) {
    ByteBuilder b = ok;
    add(b);
    return b.take();
  };
  // A text without its zero byte is reported at its first character with 1 byte needed, while a
  // number or block names its full width. An unknown name is reported at the offset after it: 10 +
  // 6 = 16 for Gear8. The count of 4000000000 must lead to a fault at the first missing string, 10
  // + 16 + 4 + 2 = 32, and not to an attempt to provide for that many.
  const Case cases[] = {
      {with([](ByteBuilder& b) { b.str("Gear2"); }), FormatError::truncated("sav", 10, 1)},
      {with([](ByteBuilder& b) { b.cstr("Gear2").bytes({1, 2, 3}); }), FormatError::truncated("sav", 16, 4)},
      {with([](ByteBuilder& b) { b.cstr("Gear8").u32(0); }),
       FormatError::unexpected_value("sav accessors", 16, "a registered accessor name", "Gear8")},
      {with([](ByteBuilder& b) { b.cstr("Comms.IP").str("no end"); }), FormatError::truncated("sav", 19, 1)},
      {with([](ByteBuilder& b) { b.cstr("OpponentCar.Car").u32(0).zeros(1879); }),
       FormatError::truncated("sav", 30, 1880)},
      {with([](ByteBuilder& b) { b.cstr("Comms.PhoneList").u32(4000000000u).cstr("x"); }),
       FormatError::truncated("sav", 32, 1)},
  };
  for (const auto& c : cases) {
    auto r = parse_sav_accessors(c.block);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
  }
}

TEST(AccessorRows, WritingSortsAndLeavesOutRowsOfTheWrongKind) {
  std::vector<SavAccessorRow> rows = {
      {"Camera.1", accessor::Value{1}},
      {"zMergedList.Car", accessor::Value{2}},
      {"Audio.Mode", accessor::Colour{5, 6}},      // wrong kind
      {"CDPlayer.View", accessor::Value{3}},
      {"No.Such.Accessor", accessor::Value{7}},    // not registered
      {"Audio.Mode", accessor::Value{4}},
      {"Camera.1", accessor::Value{8}},            // equal names keep their order
  };
  // Seven rows less the two marked ones; the two rows for Camera.1 both stay.
  EXPECT_EQ(filter_sav_rows_by_kind(rows).size(), 5u);
  const auto written = serialize_sav_accessors(rows);
  EXPECT_EQ(written.rows_left_out, 2u);
  // The order is by byte value, so CDPlayer comes before Camera because "D" sorts below "a". The
  // two Camera.1 rows keep 1 before 8, which needs a stable sort.
  ByteBuilder want;
  kvq_testkit::sav_row_value(want, "Audio.Mode", 4);
  kvq_testkit::sav_row_value(want, "CDPlayer.View", 3);
  kvq_testkit::sav_row_value(want, "Camera.1", 1);
  kvq_testkit::sav_row_value(want, "Camera.1", 8);
  kvq_testkit::sav_row_value(want, "zMergedList.Car", 2);
  EXPECT_EQ(written.bytes, want.data());
}

TEST(AccessorRows, OpponentCarsAreWrittenAsExactlySeven) {
  SavCarRecord small;
  small.block = std::vector<std::uint8_t>(10, 0xAB);
  small.second_pairs = {{1, 2}};
  // One count below seven and one above: 2 cars are followed by five empty records, and of 9 the
  // last two are dropped.
  for (std::size_t held : {2u, 9u}) {
    accessor::OpponentCarList list{1, std::vector<SavCarRecord>(held, small)};
    const std::vector<SavAccessorRow> rows = {{"OpponentCar.Car", list}};
    const auto written = serialize_sav_accessors(rows);
    ByteBuilder want;
    want.cstr("OpponentCar.Car").u32(1);
    const std::vector<std::uint8_t> ten(10, 0xAB);
    for (std::size_t i = 0; i < 7; ++i) {
      if (i < held) kvq_testkit::sav_car_record(want, ten, {}, {{1, 2}});
      else kvq_testkit::sav_car_record(want, {});
    }
    EXPECT_EQ(written.bytes, want.data()) << held;
    // Reading back needs 1880 bytes of block for each car, so this also fails if the 10-byte
    // blocks were written without being filled up.
    auto back = parse_sav_accessors(written.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<accessor::OpponentCarList>((*back)[0].value).cars.size(), 7u);
  }
}

TEST(AccessorRows, ListFormOnlyForTheTwoListNames) {
  const std::vector<SavAccessorRow> rows = {
      {"Comms.IPList", accessor::TextList{std::nullopt, 5}},
      {"Replay.List", accessor::TextList{std::vector<std::string>{"ignored"}, 6}},
  };
  // The name, not the value held, settles the form. Comms.IPList with no list still writes a count
  // of 0, and Replay.List writes its number alone although it holds a string.
  ByteBuilder want;
  want.cstr("Comms.IPList").u32(0).u32(5);
  want.cstr("Replay.List").u32(6);
  EXPECT_EQ(serialize_sav_accessors(rows).bytes, want.data());
}

TEST(AccessorRows, PasswordIsNeverWrittenAndForeignCharactersBecomeQuestionMarks) {
  const std::vector<SavAccessorRow> rows = {
      {"COMMS.PASSWORD", accessor::TextInput{"hunter2"}},
      // U+0100 and U+4E00 have a low byte of 0; they must not end the text.
      {"UserList.NameInput", accessor::TextInput{"A\u0100B\u4E00C\u00e9"}},
      {"Comms.PhoneList", accessor::TextList{std::vector<std::string>{"\u0400"}, 1}},
      {"Tournament.Data(\u0100)", accessor::Data{}},
  };
  const auto written = serialize_sav_accessors(rows);
  // The password row keeps its place with an empty text, so the rows after it stay readable.
  // Characters up to U+00FF that fit one byte are kept, as 0xE9 shows, and the replacement applies
  // to the name of a row as well as to its text.
  ByteBuilder want;
  want.cstr("COMMS.PASSWORD").cstr("");
  want.cstr("Comms.PhoneList").u32(1).cstr("?").u32(1);
  want.cstr("Tournament.Data(?)");
  want.cstr("UserList.NameInput").cstr("A?B?C\xE9");
  EXPECT_EQ(written.bytes, want.data());
  auto back = parse_sav_accessors(written.bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->size(), 4u);
}
