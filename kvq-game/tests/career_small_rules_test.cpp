#include "kvq_game/career/small_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_formats/career/track_db.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace career_small_rules_test {

namespace sr = kvq_game::career::small_rules;
namespace kb = kvq_input::bindings;

TEST(CareerTrackList, TournamentOnlyTracksFollowTheYear) {
  const std::vector<sr::TrackEntry> tracks = {
      {"alps", 1, 0, true}, {"modernring", 2, 3, false}, {"SkidPad", 3, 0, true}, {"oldloop", 4, 3, true},
      {"unused", 5, 3, false},
  };
  const std::vector<sr::TournamentTracks> tournaments = {
      {{2}, 2, false},  // Modern only
      {{9, 4}, 0, true},  // open in all eras
  };
  const struct {
    std::uint16_t year;
    std::uint8_t mode;
    std::vector<std::string> offered, looped;
  } cases[] = {
      {1995, 0, {"alps", "oldloop"}, {"alps", "oldloop"}},
      {2000, 0, {"alps", "modernring", "oldloop"}, {"alps", "oldloop"}},
      {1950, 3, {"alps", "modernring", "oldloop", "unused"}, {"alps", "oldloop"}},
  };
  for (const auto& c : cases) {
    const auto got = sr::available_track_list(tracks, tournaments, c.year, c.mode);
    EXPECT_EQ(got.tracks, c.offered) << c.year << " mode " << int(c.mode);
    EXPECT_EQ(got.looped, c.looped) << c.year << " mode " << int(c.mode);
  }
}

TEST(CareerTrackList, WhatTheListReadsOfTheTitlesRecords) {
  auto record = kvq_testkit::trk_db_record(12, "Quarry");
  record.poke_u16(108, 3).poke_u16(110, 1);
  const auto db = kvq_formats::career::parse_trk_db(kvq_testkit::db_file({&record}));
  ASSERT_TRUE(db);
  const auto e = sr::track_entry(db->front());
  EXPECT_EQ(e.name, "Quarry");
  EXPECT_EQ(e.track_id, 12);
  EXPECT_EQ(e.kind, 3);
  EXPECT_TRUE(e.second_list);
  kvq_formats::career::TournamentRecord t;
  t.list_12 = {12, 4};
  t.type_column = 1;
  t.word_228[2] = 1;
  const auto tt = sr::tournament_tracks(t);
  EXPECT_EQ(tt.track_ids, (std::vector<std::uint16_t>{12, 4}));
  EXPECT_EQ(tt.era, 1);
  EXPECT_TRUE(tt.all_eras);
}

TEST(CareerTrackList, EraStartYears) {
  const std::vector<sr::TrackEntry> tracks = {{"t", 7, 3, false}};
  for (const auto& [era, year, offered] : {std::tuple{0, 1969, false}, {0, 1970, true}, {1, 1988, false},
                                          {1, 1989, true}, {5, 2000, false}}) {
    const std::vector<sr::TournamentTracks> t = {{{7}, static_cast<std::uint8_t>(era), false}};
    EXPECT_EQ(sr::available_track_list(tracks, t, static_cast<std::uint16_t>(year), 0).tracks.size(),
              offered ? 1u : 0u)
        << era << " " << year;
  }
}

TEST(CareerPackagesIni, CountOfTheHeaderSection) {
  const struct {
    const char* text;
    std::uint32_t count;
  } cases[] = {
      {"[header]\ncount=+12\n", 12},
      {"[HEADER]\ncount = 7 \n", 7},
      {"[header]\ncount=-3\n", 0},
      {"[header]\ncount=abc\n", 0},
      {"[header]\ncount=+\n", 0},
      {"[header]\ncount=99999999999999999999\n", 0},
      {"[header]\nother=4\n", 1},
      {"[header", 1},  // the closing bracket is optional
      {"[package1]\ncount=4\n", 0},
      {"count=4\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sr::packages_ini_count_of(c.text), c.count) << c.text;
}

TEST(CareerPackagesIni, FileFoundWithoutRegardToCase) {
  kvq_testkit::TempDir dir;
  EXPECT_EQ(sr::packages_ini_count(dir.path()), 0u);
  dir.write("PACKAGES.INI", "[header]\r\ncount=5\r\n");
  EXPECT_EQ(sr::packages_ini_count(dir.path()), 5u);
}

kvq_formats::career::PersonalityRecord personality(std::uint16_t id, std::uint32_t group) {
  kvq_formats::career::PersonalityRecord p;
  p.word_0 = id;
  for (int i = 0; i < 4; ++i) p.raw_4[4 + i] = static_cast<std::uint8_t>(group >> (8 * i));
  return p;
}

TEST(CareerPersonalities, DrawsWithoutRepeatsFromTheGroup) {
  const std::vector<kvq_formats::career::PersonalityRecord> all = {
      personality(10, 1), personality(11, 2), personality(12, 1), personality(13, 1), personality(14, 0xFFFFFFFF)};
  std::uint32_t seed = 1;
  auto ids = sr::pick_random_personalities(all, 1, 9, seed);
  EXPECT_EQ(ids.size(), 3u);  // more asked than candidates: all of them
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{10, 12, 13}));
  EXPECT_NE(seed, 1u);
  seed = 1;
  EXPECT_EQ(sr::pick_random_personalities(all, -1, 3, seed), (std::vector<std::uint16_t>{14}));
  seed = 1;
  EXPECT_EQ(sr::pick_random_personalities(all, std::nullopt, 5, seed).size(), 5u);
  // The first step from 1 draws 41: index 41 mod 5 = 1.
  seed = 1;
  EXPECT_EQ(sr::pick_random_personalities(all, std::nullopt, 1, seed), (std::vector<std::uint16_t>{11}));
}

TEST(CareerBindingRows, NamesRowsAndMovesAnInputToItsRow) {
  kb::ActionInput input;
  const kb::Binding space = kb::key_binding(0x39);
  const std::uint16_t horn = kb::kInputActions[kb::action::C1_HORN].code;
  const std::uint16_t brake = kb::kInputActions[kb::action::C1_BRAKE].code;
  input.binding_map[horn] = space;
  std::array<kb::Binding, sr::kBindingRowCount> rows{};
  rows[1] = space;  // the brake row
  sr::BindingRowsRecord record;
  sr::set_binding_rows(record, input, rows);
  EXPECT_EQ(record.names.front(), "Controller.Accel");
  EXPECT_EQ(record.names.back(), "Controller.LookForward");
  EXPECT_EQ(input.binding_map.at(brake), space);
  EXPECT_EQ(input.binding_map.at(horn), kb::Binding{});
  // A row whose name maps to no action is skipped.
  kb::ActionInput other;
  sr::set_binding_rows(record, other, rows, [](std::string_view n) -> std::optional<std::size_t> {
    if (n == "Controller.Brake") return std::nullopt;
    return sr::row_action(n);
  });
  EXPECT_FALSE(other.binding_map.contains(brake));
}

TEST(CareerScreenStack, LevelsBottomFirst) {
  const std::vector<sr::StackLevel> levels = {{{"Main", "Options"}, "root"}, {{}, std::nullopt}, {{"Car"}, "x"}};
  EXPECT_EQ(sr::screen_stack_text(levels), "[Main Options] *root | [] *- | [Car] *x");
  EXPECT_EQ(sr::screen_stack_text({}), "");
}

TEST(CareerSkyLevelSwitch, NumberTest) {
  const struct {
    std::optional<const char*> value;
    bool number;
  } cases[] = {
      {"+7", true},   {"7", true},    {"18446744073709551615", true}, {"18446744073709551616", false},
      {"-7", false},  {"7a", false},  {"", false},                    {"+", false},
      {" 7", false},  {std::nullopt, false},
  };
  for (const auto& c : cases) {
    kvq_platform::env::Environment::Map map;
    if (c.value) map["KVQ_SKY_LEVEL"] = *c.value;
    EXPECT_EQ(sr::debug_switch_is_number(kvq_game::enhanced::EnvSwitches::from_map(map)), c.number)
        << c.value.value_or("(unset)");
  }
}

TEST(CareerFamilyName, TheTableIsEmpty) {
  kvq_formats::career::CarDbEntry car;
  car.designation = "GT";
  EXPECT_EQ(sr::car_family_name(car), std::nullopt);
}

}  // namespace career_small_rules_test
