/*
 * Checks how a title replay file is turned into a replay record. The first test compares the
 * reader's slot table with the testkit's own offsets and sizes, and the others use the testkit's
 * rows to place options. They set words, texts and options in a TitleRplFile, take its bytes with
 * build or cut, and compare what convert_title_rpl or read_title_car_slot returns. Several tests
 * go on changing one builder between conversions, so later checks also depend on what was set
 * earlier.
 */
#include "kvq_replay/replay/title_rpl.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "kvq_replay/replay/title_slots.hpp"
#include "kvq_testkit/replay.hpp"

namespace {

using namespace kvq_game::replay;
namespace tk = kvq_testkit::replay;
namespace rows = kvq_testkit::replay::rows;
using Bytes = std::vector<std::uint8_t>;

TEST(TitleSlots, TheTableMatchesTheTestkitsLayout) {
  const std::pair<std::string_view, tk::TitleRow> checked[] = {
      {".TYPE", rows::kType}, {".COLOUR", rows::kColour}, {".PARTDAMAGE", rows::kPartDamage},
      {".STEERINGTOE", rows::kSteeringToe}, {".STARTINGPOS", rows::kStartingPos},
      {".DRIVERNAME", rows::kDriverName}, {".SPECNAME", rows::kSpecName},
      {".FEMULTIPLAYERCARNAME", rows::kMultiplayerName}, {".READY", rows::kReady}};
  for (const auto& [key, row] : checked) {
    const auto* r = std::find_if(kSlotRows.begin(), kSlotRows.end(), [&](const SlotRow& s) { return s.key == key; });
    // An assertion, not an expectation, because the next lines dereference r and must not run when
    // the key is absent.
    ASSERT_NE(r, kSlotRows.end()) << key;
    EXPECT_EQ(r->offset, row.offset) << key;
    EXPECT_EQ(r->size, row.size) << key;
  }
  EXPECT_EQ(slot_row_by_id(583)->key, ".STARTINGPOS");
  EXPECT_EQ(slot_row_by_id(321)->offset, 1332u);
  // Ids without a row give a result that tests false, so a caller has to check it before using the
  // arrow.
  EXPECT_FALSE(slot_row_by_id(0));
  EXPECT_FALSE(slot_row_by_id(600));
}

TEST(TitleRpl, DeclinesFilesShorterThanTheSetUpArea) {
  tk::TitleRplFile f;
  f.word(15908, 4321);
  // The set-up area is 15912 bytes, with the end tick in its last word at 15908. One byte less is
  // declined, exactly 15912 converts with an empty stream, and a full file adds 102400 stream
  // bytes.
  EXPECT_FALSE(convert_title_rpl(f.cut(15911)));
  const auto r = convert_title_rpl(f.cut(15912));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->stream.empty());
  EXPECT_EQ(r->end_tick, 4321u);
  const auto whole = convert_title_rpl(f.build());
  EXPECT_EQ(whole->stream.size(), 102400u);
}

TEST(TitleRpl, ConvertsTheGlobalWords) {
  tk::TitleRplFile f;
  // Several values carry extra high bits to show what is dropped: 0x0104 must read as game type 4
  // and 0x0203 as race type 3. At 2200 the signed low half counts, so 0xFFFF8001 gives 0x8001 -
  // 0x10000 = -32767. The flags are set with 7, 2 and 9 as well as 1, and all of them must read as
  // true.
  f.word(0, 0x0104).word(4, 0x0203).word(8, 5).word(12, 0x0102).word(24, 7).word(36, 0).word(44, 2).word(48, 0xFEEDu)
      .word(68, 1).word(72, 0).word(1604, 9).word(1612, 0xC0FFEE).word(2200, 0xFFFF8001u).word(3232, 0);
  // Texts are Latin-1 in the file and UTF-8 in the record, so byte E8 comes back as C3 A8. The
  // type 0x10002 keeps only its low 16 bits, 2.
  f.text(92, "Rivi\xe8re").option(0, rows::kType, {0x10002}).option(0, rows::kCamera, {1, 2, 3, 0xFFFFFFFF});
  const Bytes stream{4, 5, 6};
  f.stream(stream);
  const auto r = convert_title_rpl(f.build());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fegame_type, 4);
  EXPECT_EQ(r->race_type, 3);
  EXPECT_EQ(r->laps, 5u);
  EXPECT_EQ(r->skill, 2);
  EXPECT_EQ(r->setup_choice_24, true);
  EXPECT_EQ(r->setup_choice_36, false);
  EXPECT_TRUE(r->setup_flag_44 && r->mirror && !r->reverse && r->damage);
  EXPECT_EQ(r->setup_word_48, 0xFEEDu);
  EXPECT_EQ(r->rand_seed, 0xC0FFEEu);
  EXPECT_EQ(r->setup_half_2200, -32767);
  EXPECT_EQ(r->track_name, "Rivi\xc3\xa8re");
  EXPECT_EQ(r->local_car_type, 2);
  EXPECT_EQ(r->camera_list, (std::vector<std::int32_t>{1, 2, 3, -1}));
  EXPECT_FALSE(r->mission);
  EXPECT_FALSE(r->launch);
  EXPECT_FALSE(r->opponent_cars);
  EXPECT_EQ(r->car_colour, (Rgb{0, 0, 0}));
  // The record holds the whole stream area, so the three bytes written are followed by zeros and
  // their count is lost.
  EXPECT_EQ(Bytes(r->stream.begin(), r->stream.begin() + 4), (Bytes{4, 5, 6, 0}));
}

TEST(TitleRpl, UnterminatedNameFieldsReadEmptyOrWhole) {
  tk::TitleRplFile f;
  // All 64 bytes are letters, so the field has no NUL. The record's track and driver names then
  // read as empty, while the car's own driver name keeps its full 68 bytes.
  f.text(92, std::string(64, 'T'));
  f.option(0, rows::kType, {3}).option_text(0, rows::kDriverName, std::string(68, 'D'));
  const auto r = convert_title_rpl(f.build());
  EXPECT_EQ(r->track_name, "");
  EXPECT_EQ(r->driver_name, "");
  EXPECT_EQ(r->local_car->driver_name, std::string(68, 'D'));
  // A NUL in the last byte, 92 + 63, leaves a name of 63 letters. The explicit length 4 keeps the
  // NUL in the string; without it the constructor would stop there and the new name would lack its
  // terminator.
  f.text(92 + 63, std::string(1, '\0')).option_text(0, rows::kDriverName, std::string("\xe9t\xe9\0", 4));
  const auto named = convert_title_rpl(f.build());
  EXPECT_EQ(named->track_name, std::string(63, 'T'));
  EXPECT_EQ(named->driver_name, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(named->local_car->driver_name, "\xc3\xa9t\xc3\xa9");
}

TEST(TitleRpl, MissionOnlyForGameTypeNine) {
  tk::TitleRplFile f;
  f.word(0, 9);
  // Game type 9 alone is enough for a mission: with its words unset, the array is present and all
  // zeros.
  EXPECT_EQ(convert_title_rpl(f.build())->mission, (std::array<std::int32_t, 12>{}));
  // The first ten values are consecutive words, from 1060 to 1096. The word at 1100 is skipped, so
  // 99 must not appear, and 1104 and 1108 supply the last two.
  f.word(1060, 1).word(1096, 10).word(1100, 99).word(1104, 11).word(1108, 12);
  EXPECT_EQ(convert_title_rpl(f.build())->mission,
            (std::array<std::int32_t, 12>{1, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12}));
  f.word(0, 8);
  EXPECT_FALSE(convert_title_rpl(f.build())->mission);
  // The low byte is 9, but the higher bits count here, unlike in fegame_type, so there is no
  // mission.
  f.word(0, 0x109);
  EXPECT_FALSE(convert_title_rpl(f.build())->mission);
}

TEST(TitleRpl, OpponentsAreReadUpToTheFirstEmptySlotAndAllOrNothing) {
  struct Case {
    std::uint32_t count;
    std::vector<std::size_t> filled;
    std::optional<std::size_t> want;
  };
  // Slots are read from 1 up to the count, at most 8, and a gap on the way discards the whole
  // list. With count 3 and slots 1 and 3 filled, slot 2 ends the reading after one car, so there
  // is no list. Count 12 succeeds with eight filled slots and fails with three.
  const Case cases[] = {
      {3, {1, 3}, std::nullopt}, {3, {1, 2, 3}, 3}, {2, {1, 2, 3}, 2},     {12, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
      {0, {1, 2}, std::nullopt}, {1, {}, std::nullopt},  {12, {1, 2, 3}, std::nullopt},
  };
  for (const Case& c : cases) {
    tk::TitleRplFile f;
    f.word(3232, c.count);
    for (std::size_t s : c.filled) f.option(s, rows::kType, {static_cast<std::uint32_t>(20 + s)});
    const auto r = convert_title_rpl(f.build());
    ASSERT_EQ(r->opponent_cars.has_value(), c.want.has_value()) << c.count;
    if (c.want) {
      ASSERT_EQ(r->opponent_cars->size(), *c.want);
      // Slot s holds type 20 + s and opponents begin at slot 1, so index 0 must be type 21.
      for (std::size_t i = 0; i < *c.want; ++i) EXPECT_EQ((*r->opponent_cars)[i].car_type, 21 + static_cast<int>(i));
    }
  }
}

TEST(TitleRpl, ReadsACarSlotOptionByOption) {
  tk::TitleRplFile f;
  // Each option has a trap in its value. Type and personality use the low 16 bits, so 0xFFFE is
  // -2. The file counts starting positions from 1, so 3 becomes 2.
  f.option(2, rows::kType, {0xFFFF0007}).option(2, rows::kColour, {0x00AABBCC}).option(2, rows::kStartingPos, {3})
      .option(2, rows::kRaceNumber, {42}).option(2, rows::kPersonality, {0xFFFE})
      .option(2, rows::kPartIndex, {0x00050000, 17, 0, 0xFFFF})
      .option(2, rows::kPartDamage, {100, 200, 300})
      .option_f32(2, rows::kDamageZones, {0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 2})
      .option_f32(2, rows::kSkillSlow, {0.1f}).option_f32(2, rows::kSkillRangeSlow, {0.2f})
      .option_f32(2, rows::kSkillDefault, {0.7f}).option_f32(2, rows::kSkillRangeDefault, {0.8f})
      .option(2, rows::kFrontDownforce, {3276800}).option(2, rows::kFinalRatio, {0xFFFF0000});
  const auto car = read_title_car_slot(f.build(), 2);
  ASSERT_TRUE(car);
  EXPECT_EQ(car->car_type, 7);
  EXPECT_EQ(car->colour, (Rgb{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(car->starting_pos, 2u);
  EXPECT_EQ(car->race_number, 42u);
  EXPECT_EQ(car->personality, -2);
  EXPECT_EQ(car->skill_scale, 1.0f);
  // Part entries also use the low 16 bits, and zeros are dropped: 0x00050000 and 0 vanish, 17 and
  // -1 stay. The damage list is then cut to the number of parts kept, which is why 300 is missing.
  EXPECT_EQ(car->part_ids, (std::vector<std::int16_t>{17, -1}));
  EXPECT_EQ(car->part_damage, (std::vector<std::int32_t>{100, 200}));
  EXPECT_EQ(car->damage_zones[0], 0.5f);
  EXPECT_EQ(car->damage_zones[9], 2.0f);
  EXPECT_EQ(car->skills, (std::array<float, 8>{0.1f, 0.2f, 0, 0, 0, 0, 0.7f, 0.8f}));
  ASSERT_TRUE(car->car_setup);
  // Set-up values are 16.16 fixed point: 3276800 / 65536 = 50, and 0xFFFF0000 is -65536, hence -1.
  EXPECT_EQ((*car->car_setup)[0], 50.0f);
  EXPECT_EQ((*car->car_setup)[16], -1.0f);
  EXPECT_FALSE(car->extra_colours);
  // No car comes from an empty slot, a slot number past 8, or a file cut too short.
  EXPECT_FALSE(read_title_car_slot(f.build(), 1));
  EXPECT_FALSE(read_title_car_slot(f.build(), 9));
  EXPECT_FALSE(read_title_car_slot(f.cut(15000), 8));
}

TEST(TitleRpl, TransmissionsNeedACarWithParts) {
  tk::TitleRplFile f;
  // Both part entries have a zero low half, so slot 0 has a type but no parts. That also takes
  // away its set-up and its transmission, although the transmission option is set.
  f.word(3232, 1).option(0, rows::kType, {1}).option(0, rows::kTransmission, {1}).option(1, rows::kType, {2})
      .option(1, rows::kTransmission, {1}).option(0, rows::kPartIndex, {0x10000, 0x20000});
  auto r = convert_title_rpl(f.build());
  EXPECT_FALSE(r->local_car->part_ids);
  EXPECT_FALSE(r->local_car->car_setup);
  EXPECT_FALSE(r->local_transmission);
  EXPECT_FALSE(r->opponent_transmission);
  // 0x10003 has a nonzero low half and counts as a part, so the transmissions now appear. The
  // opponents' value is taken from slot 1, where 2 reads as false.
  f.option(0, rows::kPartIndex, {0x10003}).option(1, rows::kPartIndex, {9}).option(1, rows::kTransmission, {2});
  r = convert_title_rpl(f.build());
  EXPECT_EQ(r->local_transmission, true);
  EXPECT_EQ(r->opponent_transmission, false);
}

}  // namespace
