/*
 * Checks the bytes that a replay record becomes when it is written as a title replay file. The
 * small readers at the top pull words and texts out of the finished bytes by testkit row, so the
 * tests do not depend on the reader. Most tests encode a whole record, while a few call the slot
 * and name writers directly on a zeroed buffer. A record with a launch takes a different path,
 * filled from seats, extra cars and option lists instead of car records. The final test joins
 * writer and reader and compares whole records.
 */
#include "kvq_replay/replay/title_rpl_writer.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_testkit/replay.hpp"

namespace {

using namespace kvq_game::replay;
namespace tk = kvq_testkit::replay;
namespace rows = kvq_testkit::replay::rows;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian word. The casts come before the shifts because a byte promotes to int, and
// shifting a high byte by 24 could overflow it. There is no range check, so at + 3 must lie inside
// the buffer.
std::uint32_t word(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// The index counts 32-bit words from the start of the row and is not checked against the row's
// size, so a large one reads the rows that follow.
std::uint32_t slot_word(const Bytes& b, std::size_t slot, tk::TitleRow row, std::size_t index = 0) {
  return word(b, tk::TitleRplFile::at(slot, row) + 4 * index);
}
// Stops at the first NUL or at the end of the row, so an unterminated field comes back whole. The
// bytes stay in Latin-1, as stored.
std::string slot_text(const Bytes& b, std::size_t slot, tk::TitleRow row) {
  const std::size_t at = tk::TitleRplFile::at(slot, row);
  std::string out;
  for (std::size_t i = at; i < at + row.size && b[i] != 0; ++i) out.push_back(static_cast<char>(b[i]));
  return out;
}

// Passes the record's own end tick and stream. Here cars is the total that word 3224 receives and
// from which missing starting positions are worked out.
Bytes encode(const ReplayRecord& r, std::uint32_t ramp = 0, std::uint32_t cars = 0, const CarNamesLookup& names = {}) {
  return encode_title_rpl(r, r.end_tick, r.stream, ramp, cars, names);
}

// Sets neither a starting position nor a set-up, so tests get the derived position and default
// set-up unless they fill these in. The scale of 2 makes scaled skills differ from unscaled ones,
// and -2 and -8 show sign extension.
ReplayCarRecord car(std::int16_t type) {
  ReplayCarRecord c;
  c.car_type = type;
  c.driver_name = "Car " + std::to_string(type);
  c.colour = {1, 2, 3};
  c.race_number = 5;
  c.personality = -2;
  c.skills = std::array<float, 8>{0.5f, 0.1f, 0.5f, 0.2f, 0.5f, 0.3f, 0.5f, 0.4f};
  c.skill_scale = 2.0f;
  c.part_ids = std::vector<std::int16_t>{7, -8};
  c.part_damage = {70, 80};
  c.damage_zones[3] = 0.25f;
  return c;
}

TEST(TitleRplWriter, WritesTheGlobalWordsOverAZeroFile) {
  ReplayRecord r;
  r.fegame_type = 2;
  r.race_type = 1;
  r.laps = 4;
  r.skill = 3;
  r.setup_flag_44 = true;
  r.damage = true;
  r.setup_word_48 = 48;
  r.mirror = true;
  r.rand_seed = 77;
  r.opponent_count = 5;
  r.setup_choice_36 = true;
  r.setup_half_2200 = -2;
  // Longer than the 64-byte field, so 63 characters are kept and byte 155 (92 + 63) must be the
  // NUL.
  r.track_name = std::string(70, 'x');
  // Only the low 32 bits fit the word at 15908, so the tick is stored as 9.
  r.end_tick = 0x1'0000'0009ull;
  const Bytes b = encode(r, 0, 6);
  ASSERT_EQ(b.size(), 118312u);
  // Words at offsets the test leaves unset must stay zero, as at 72 and 24. The half at 2200 is
  // sign-extended, so -2 fills the word as 0xFFFFFFFE.
  const std::pair<std::size_t, std::uint32_t> words[] = {
      {0, 2}, {4, 1},  {8, 4},   {12, 3},   {44, 1},   {1604, 1}, {48, 48},       {68, 1},  {72, 0},
      {1612, 77}, {60, 2}, {3224, 6}, {3228, 1}, {3232, 5}, {24, 0}, {36, 1}, {2200, 0xFFFFFFFE}, {15908, 9}};
  for (const auto& [at, v] : words) EXPECT_EQ(word(b, at), v) << at;
  EXPECT_EQ(std::string(b.begin() + 92, b.begin() + 155), std::string(63, 'x'));
  EXPECT_EQ(b[155], 0);
}

TEST(TitleRplWriter, ARecordWithoutACarStillGetsTheLocalSlotsTypeNameAndRamps) {
  ReplayRecord r;
  r.local_car_type = -1;
  r.driver_name = "Me";
  const Bytes b = encode(r, 0x010001);
  // The type is stored as 16 bits without sign extension: -1 becomes 0xFFFF, not 0xFFFFFFFF.
  EXPECT_EQ(slot_word(b, 0, rows::kType), 0xFFFFu);
  EXPECT_EQ(slot_text(b, 0, rows::kDriverName), "Me");
  // The ramp argument packs one byte for each of the three rows, so 0x010001 sets the outer two
  // and leaves G at 0.
  EXPECT_EQ(slot_word(b, 0, rows::kRampS), 1u);
  EXPECT_EQ(slot_word(b, 0, rows::kRampG), 0u);
  EXPECT_EQ(slot_word(b, 0, rows::kRampB), 1u);
}

TEST(TitleRplWriter, TheRecordsDriverNameReplacesTheWholeNameOfTheLocalCar) {
  ReplayRecord r;
  r.local_car = car(2);
  r.local_car->driver_name = "Alexandra";
  r.driver_name = "Bo";
  // The shorter name must not leave the tail of the longer one behind, which would read as
  // "Boexandra". An empty record name leaves the car's name in place.
  EXPECT_EQ(slot_text(encode(r), 0, rows::kDriverName), "Bo");
  r.driver_name.clear();
  EXPECT_EQ(slot_text(encode(r), 0, rows::kDriverName), "Alexandra");
}

TEST(TitleRplWriter, WritesTransmissionsByWhichArePresent) {
  struct Case {
    std::optional<bool> local, opponents;
    std::uint32_t count;
    std::array<std::uint32_t, 9> want;
  };
  // Without a local value nothing is written, even if the opponents have one. With a local true
  // and no opponents' value, the opponents' slots get 1 too. The count says how many slots after
  // slot 0 are filled and stops at slot 8, so 20 opponents still give nine ones.
  const Case cases[] = {
      {std::nullopt, true, 8, {}},
      {true, false, 2, {1, 0, 0}},
      {false, true, 2, {0, 1, 1}},
      {true, std::nullopt, 3, {1, 1, 1, 1}},
      {true, std::nullopt, 20, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ReplayRecord r;
    r.local_transmission = c.local;
    r.opponent_transmission = c.opponents;
    r.opponent_count = c.count;
    const Bytes b = encode(r);
    for (std::size_t s = 0; s < 9; ++s) EXPECT_EQ(slot_word(b, s, rows::kTransmission), c.want[s]) << s;
  }
}

TEST(TitleRplWriter, WritesACarSlot) {
  Bytes f(118312, 0);
  ReplayCarRecord c = car(9);
  c.driver_name = std::string(80, 'n');
  // Covers the conversion to 16.16: 1.5 becomes 98304, NaN becomes 0, and values out of range stop
  // at the largest or smallest 32-bit integer instead of wrapping.
  c.car_setup = std::array<float, 17>{1.5f, std::numeric_limits<float>::quiet_NaN(), 1e12f, -1e12f, -1.0f};
  write_title_car_slot(f, 2, c, 6);
  EXPECT_EQ(slot_word(f, 2, rows::kType), 9u);
  EXPECT_EQ(slot_word(f, 2, rows::kClass), 2u);
  EXPECT_EQ(slot_word(f, 2, rows::kSuspensionStiffness), 65536u);
  EXPECT_EQ(slot_word(f, 2, rows::kColour), 0x010203u);
  EXPECT_EQ(slot_text(f, 2, rows::kDriverName), std::string(67, 'n'));
  // With no position set, it is the number of cars minus the slot: 6 - 2 = 4.
  EXPECT_EQ(slot_word(f, 2, rows::kStartingPos), 4u);
  EXPECT_EQ(slot_word(f, 2, rows::kRaceNumber), 5u);
  EXPECT_EQ(slot_word(f, 2, rows::kPersonality), 0xFFFFFFFEu);
  // The skill is multiplied by skill_scale, 0.5 * 2 = 1, while the ranges beside it are written
  // unscaled.
  EXPECT_EQ(std::bit_cast<float>(slot_word(f, 2, rows::kSkillSlow)), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(slot_word(f, 2, rows::kSkillRangeSlow)), 0.1f);
  EXPECT_EQ(std::bit_cast<float>(slot_word(f, 2, rows::kSkillRangeDefault)), 0.4f);
  EXPECT_EQ(slot_word(f, 2, rows::kPartIndex, 1), 0xFFFFFFF8u);
  EXPECT_EQ(slot_word(f, 2, rows::kPartDamage, 1), 80u);
  EXPECT_EQ(std::bit_cast<float>(slot_word(f, 2, rows::kDamageZones, 3)), 0.25f);
  EXPECT_EQ(slot_word(f, 2, rows::kFrontDownforce), 98304u);
  EXPECT_EQ(slot_word(f, 2, rows::kRearDownforce), 0u);
  EXPECT_EQ(slot_word(f, 2, rows::kBrakeBias), 0x7FFFFFFFu);
  EXPECT_EQ(slot_word(f, 2, rows::kRideHeight), 0x80000000u);
  EXPECT_EQ(slot_word(f, 2, rows::kSuspensionTravel), 0xFFFF0000u);

  Bytes g(118312, 0);
  ReplayCarRecord d = car(3);
  d.starting_pos = 0;
  d.part_ids.reset();
  // Longer than what is checked below, where the twentieth word still holds a value.
  d.part_damage = std::vector<std::int32_t>(25, 6);
  write_title_car_slot(g, 0, d, 1);
  EXPECT_EQ(slot_word(g, 0, rows::kClass), 1u);
  // A position that is set is stored counting from 1, so 0 becomes 1.
  EXPECT_EQ(slot_word(g, 0, rows::kStartingPos), 1u);
  EXPECT_EQ(slot_word(g, 0, rows::kPartIndex), 0u);
  EXPECT_EQ(slot_word(g, 0, rows::kPartDamage, 19), 6u);
  // A car without a set-up gets default values, here 50 * 65536.
  EXPECT_EQ(slot_word(g, 0, rows::kFrontDownforce), 3276800u);
  EXPECT_EQ(slot_word(g, 0, rows::kShockRate), 65536u);
  EXPECT_EQ(slot_word(g, 0, rows::kFrontTirePressure), 30u * 65536u);
  d.starting_pos.reset();
  write_title_car_slot(g, 8, d, 6);
  // Six cars minus slot 8 would be negative, so the position is written as 0.
  EXPECT_EQ(slot_word(g, 8, rows::kStartingPos), 0u);
  const Bytes before = g;
  // Slot 9 does not exist, and the call must leave every byte as it was.
  write_title_car_slot(g, 9, d, 6);
  EXPECT_EQ(g, before);
}

TEST(TitleRplWriter, NamesAreLatin1WithQuestionMarksAndNeedBothTexts) {
  Bytes f(118312, 0);
  write_title_car_names(f, 1, CarNames{"caf\xc3\xa9", "\xe2\x82\xac" "uro"});
  EXPECT_EQ(slot_text(f, 1, rows::kFileName), "caf\xe9");
  // The euro sign takes three UTF-8 bytes but is one character, so it becomes a single question
  // mark.
  EXPECT_EQ(slot_text(f, 1, rows::kSpecName), "?uro");
  // One empty text is enough to drop both, so slot 2 keeps no file name.
  write_title_car_names(f, 2, CarNames{"only", ""});
  write_title_car_names(f, 3, std::nullopt);
  EXPECT_EQ(slot_text(f, 2, rows::kFileName), "");
  EXPECT_EQ(slot_text(f, 3, rows::kFileName), "");
  write_title_car_names(f, 4, CarNames{std::string(100, 'f'), "s"});
  EXPECT_EQ(slot_text(f, 4, rows::kFileName), std::string(63, 'f'));
}

TEST(TitleRplWriter, OpponentsGetTheLookupsNamesUpToSlotEight) {
  ReplayRecord r;
  r.local_car = car(1);
  r.car_file_name = "mine";
  r.car_spec_name = "my variant";
  r.opponent_cars = std::vector<ReplayCarRecord>{};
  // Ten opponents of types 2 to 11, but only slots 1 to 8 can take them, so types 10 and 11 are
  // neither written nor looked up.
  for (std::int16_t t = 2; t < 12; ++t) r.opponent_cars->push_back(car(t));
  int asked = 0;
  const Bytes b = encode(r, 0, 11, [&](std::int16_t type) -> std::optional<CarNames> {
    ++asked;
    if (type == 3) return std::nullopt;
    return CarNames{"file" + std::to_string(type), "variant"};
  });
  // Also shows that the local car never reaches the lookup: its names come from the record.
  EXPECT_EQ(asked, 8);
  EXPECT_EQ(slot_text(b, 0, rows::kFileName), "mine");
  EXPECT_EQ(slot_text(b, 0, rows::kSpecName), "my variant");
  EXPECT_EQ(slot_text(b, 1, rows::kFileName), "file2");
  EXPECT_EQ(slot_text(b, 2, rows::kFileName), "");
  // A lookup without a result leaves out the names only; the car itself is still written.
  EXPECT_EQ(slot_word(b, 2, rows::kType), 3u);
  EXPECT_EQ(slot_text(b, 8, rows::kFileName), "file9");
  // Eleven cars minus slot 8 gives 3.
  EXPECT_EQ(slot_word(b, 8, rows::kStartingPos), 3u);
}

// Builds a record with seats in slots 1 to n, two extra cars, an environment and local options.
// Option ids name rows of the slot table: 543 lands in the type row, 583 in the starting position,
// 549 in the colour. The unknown id 12345, the thirty values for 315 and the fifth camera are
// there to be ignored or cut. opponent_count is set as well, although a launch must store 0 for
// it.
ReplayRecord launched(std::size_t seats, std::uint32_t local_slot) {
  ReplayRecord r;
  r.fegame_type = 1;
  r.opponent_count = 4;
  r.local_car = car(5);  // not written with a launch
  LaunchStream l;
  l.local_slot = local_slot;
  for (std::size_t i = 0; i < seats; ++i) {
    LaunchSeat s;
    s.slot = static_cast<std::uint32_t>(i + 1);
    s.options = {{543, {static_cast<std::int32_t>(40 + i), 99, 98}}, {583, {static_cast<std::int32_t>(i)}}};
    l.seats.push_back(s);
  }
  l.extra_cars = {{"traffic1", {'v', 'a', 'n', 0, 'x'}, 0x00102030}, {"traffic2", {}, 1}};
  l.environment = {{"fog", 3}, {"time", -4}, {"weather", 5}, {"wind", 6}};
  l.local_options = {{549, {0x00ABCDEF}}, {12345, {1}}, {315, std::vector<std::int32_t>(30, 0x41414141)}};
  r.launch = l;
  r.camera_list = std::vector<std::int32_t>{1, 2, 3, 4, 5};
  r.driver_name = "Host";
  return r;
}

TEST(TitleRplWriter, WritesALaunchThroughTheSlotTable) {
  const Bytes b = encode(launched(2, 12), 0x000100, 4);
  // The record's game type is 1, yet a launch stores 3 here.
  EXPECT_EQ(word(b, 0), 3u);
  EXPECT_EQ(word(b, 28), 4u);
  EXPECT_EQ(word(b, 32), 0u);
  // This word keeps the slot number as given, 12, while the slot actually filled is capped at 8.
  EXPECT_EQ(word(b, 52), 12u);
  // Counts the seats plus the local player: 2 + 1.
  EXPECT_EQ(word(b, 3228), 3u);
  EXPECT_EQ(word(b, 3232), 0u);
  // Environment entries are matched by name to fixed words: fog at 1600, time at 1608 and weather
  // at 1596.
  EXPECT_EQ(word(b, 1600), 3u);
  EXPECT_EQ(word(b, 1608), 0xFFFFFFFCu);
  EXPECT_EQ(word(b, 1596), 5u);
  // The local slot is slot 8: options, cameras, ramps and the name.
  EXPECT_EQ(slot_word(b, 8, rows::kColour), 0x00ABCDEFu);
  EXPECT_EQ(slot_word(b, 8, rows::kCamera, 3), 4u);
  EXPECT_EQ(slot_word(b, 8, rows::kRampG), 1u);
  EXPECT_EQ(slot_word(b, 8, rows::kType), 0u);  // local options given: no type
  EXPECT_EQ(slot_text(b, 8, rows::kDriverName), "Host");
  EXPECT_EQ(b[tk::TitleRplFile::at(8, rows::kDriverName) + 67], 0);
  EXPECT_EQ(slot_word(b, 8, rows::kLicense), 0u);
  // Seats: at most the row's size of values.
  EXPECT_EQ(slot_word(b, 1, rows::kType), 40u);
  EXPECT_EQ(slot_word(b, 1, rows::kType, 1), 99u);
  EXPECT_EQ(slot_word(b, 1, rows::kClass), 0u);
  EXPECT_EQ(slot_word(b, 2, rows::kStartingPos), 1u);
  // Extra cars from slot seats + 1.
  EXPECT_EQ(slot_word(b, 3, rows::kType), 11u);
  EXPECT_EQ(slot_word(b, 3, rows::kClass), 4u);
  EXPECT_EQ(slot_word(b, 3, rows::kColour), 0x00102030u);
  EXPECT_EQ(slot_text(b, 3, rows::kFileName), "traffic1");
  // These bytes are copied raw, so the NUL inside them does not end the copy: v, a, n, 0 fill the
  // first word and x starts the next.
  EXPECT_EQ(slot_word(b, 3, rows::kMultiplayerName), 0x006E6176u);
  EXPECT_EQ(slot_word(b, 3, rows::kMultiplayerName, 1), 0x78u);
  EXPECT_EQ(slot_text(b, 4, rows::kFileName), "traffic2");
  // Nothing of the car records.
  EXPECT_EQ(slot_word(b, 0, rows::kType), 0u);
  EXPECT_EQ(slot_word(b, 0, rows::kSuspensionStiffness), 0u);
}

TEST(TitleRplWriter, EightSeatsLeaveNoSlotForExtraCarsAndSeatsPastEightAreSkipped) {
  ReplayRecord r = launched(8, 0);
  r.launch->local_options.clear();
  r.local_car_type = 6;
  // Moves the eighth seat beyond the last slot. Extra cars would start at slot 8 + 1 = 9, so slot
  // 8 stays empty too.
  r.launch->seats[7].slot = 9;
  const Bytes b = encode(r);
  EXPECT_EQ(slot_word(b, 0, rows::kType), 6u);
  for (std::size_t s = 1; s < 8; ++s) EXPECT_EQ(slot_word(b, s, rows::kType), 40 + s - 1) << s;
  EXPECT_EQ(slot_word(b, 8, rows::kType), 0u);
  // The count still includes the skipped seat: 8 + 1.
  EXPECT_EQ(word(b, 3228), 9u);
}

TEST(TitleRplWriter, TheStreamIsCutToTheFile) {
  ReplayRecord r;
  // More than the 102400 bytes after the set-up area, so the file size stays fixed and the surplus
  // is dropped.
  r.stream.assign(120000, 7);
  const Bytes b = encode(r);
  ASSERT_EQ(b.size(), 118312u);
  EXPECT_EQ(b[15912], 7);
  EXPECT_EQ(b.back(), 7);
}

TEST(TitleRplWriter, WriteThenConvertGivesTheRecordBack) {
  ReplayRecord r;
  r.track_name = "Caf\xc3\xa9 \xe2\x82\xac";
  r.driver_name = "Ren\xc3\xa9";
  r.local_car_type = 4;
  r.local_car = car(4);
  r.local_car->driver_name = "Ren\xc3\xa9";
  // The reader returns a scale of 1, so any other scale would come back multiplied into the
  // skills.
  r.local_car->skill_scale = 1.0f;
  r.local_car->starting_pos = 0;
  r.local_car->car_setup = std::array<float, 17>{50, 50, 50, 0, 0, 0, 1, 30, 30, -3, 3, 2, 1.5f, 1.25f, 1, 0.75f, 4};
  r.opponent_count = 2;
  r.opponent_cars = std::vector<ReplayCarRecord>{car(7), car(8)};
  for (ReplayCarRecord& c : *r.opponent_cars) {
    c.skill_scale = 1.0f;
    // Given explicitly: with three cars the derived positions would be 2 and 1.
    c.starting_pos = 1;
  }
  r.camera_list = std::vector<std::int32_t>{1, -2, 3, 0};
  r.mission = std::array<std::int32_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The mission is read back only for game type 9.
  r.fegame_type = 9;
  r.race_type = 2;
  r.laps = 2;
  r.skill = 1;
  r.rand_seed = 99;
  r.setup_word_48 = 3;
  r.setup_half_2200 = -9;
  r.setup_choice_24 = true;
  r.setup_choice_36 = false;
  r.local_transmission = true;
  r.opponent_transmission = false;
  r.damage = true;
  r.reverse = true;
  r.mirror = true;
  r.setup_flag_44 = true;
  r.end_tick = 1000;
  // The reader returns the full stream area, so a shorter stream would come back padded and fail
  // the comparison.
  r.stream = std::vector<std::uint8_t>(102400, 0);
  r.stream[0] = 9;
  auto back = convert_title_rpl(encode(r, 0, 3));
  ASSERT_TRUE(back);
  ReplayRecord want = r;
  want.track_name = "Caf\xc3\xa9 ?";  // the euro sign is beyond Latin-1
  // A car without a set-up is written with the defaults, which read back.
  for (ReplayCarRecord& c : *want.opponent_cars) {
    c.car_setup = std::array<float, 17>{50, 50, 50, 0, 0, 0, 1, 30, 30, 0, 0, 0, 0, 0, 0, 0, 0};
  }
  EXPECT_EQ(*back, want);
}

}  // namespace
