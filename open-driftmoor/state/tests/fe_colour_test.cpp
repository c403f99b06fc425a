/*
 * Checks how camera settings go to and from key and value rows, and how lobby players become list
 * rows with an optional ping. The camera tests work on one CameraChoice of four numbers and a
 * current value: reading changes it in place, writing gives rows that reading must accept again.
 * The lobby tests append to a row list that may already hold rows, so numbering and the returned
 * count carry on from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_driftmoor/app/fe_colour.hpp"

namespace fe_colour_test {
namespace {

namespace fc = open_driftmoor::app::fe_colour;
using fc::CameraChoice;

TEST(FeCameraRows, EdgeKeysAndValues) {
  struct Case {
    std::string key;
    std::int32_t value;
    bool taken;
    CameraChoice want;
  };
  // Every case starts from this value, and its four numbers differ from each other, so a write to
  // the wrong slot shows up. Refused keys must leave it untouched.
  const CameraChoice start{{11, 12, 13, 14}, 1};
  // Slots run from 1 to 4, and one plus sign or leading zeros are accepted. Negative values keep
  // their bits: -5 is stored as 0xFFFFFFFB. For Camera.Current both 7 and -1 end as 3, so a
  // negative does not become 0. 4294967297 is 2^32 + 1, which would pass for slot 1 if it wrapped.
  const Case cases[] = {
      {"Camera.+2", 7, true, {{11, 7, 13, 14}, 1}},
      {"Camera.1", -5, true, {{0xFFFFFFFBu, 12, 13, 14}, 1}},
      {"Camera.4", 9, true, {{11, 12, 13, 9}, 1}},
      {"Camera.04", 9, true, {{11, 12, 13, 9}, 1}},
      {"Camera.0", 7, false, start},
      {"Camera.5", 7, false, start},
      {"Camera.-1", 7, false, start},
      {"Camera.+", 7, false, start},
      {"Camera.++1", 7, false, start},
      {"Camera.1x", 7, false, start},
      {"camera.1", 7, false, start},
      {"Camera.", 7, false, start},
      {"Camera", 7, false, start},
      {"Camera.Current", 7, true, {{11, 12, 13, 14}, 3}},
      {"Camera.Current", -1, true, {{11, 12, 13, 14}, 3}},
      {"Camera.Current", 2, true, {{11, 12, 13, 14}, 2}},
      {"Camera.current", 2, false, start},
      {"Camera.Current2", 2, false, start},
      {"Camera.000000000001", 7, true, {{7, 12, 13, 14}, 1}},
      {"Camera.100000000001", 7, false, start},  // past 32 bits: never a wrapped slot
      {"Camera.4294967297", 7, false, start},
  };
  for (const auto& c : cases) {
    CameraChoice got = start;
    EXPECT_EQ(fc::read_camera_row(c.key, c.value, got), c.taken) << c.key;
    EXPECT_EQ(got, c.want) << c.key;
  }
}

TEST(FeCameraRows, WrittenRowsReadBackTheSameChoice) {
  const CameraChoice choice{{0, 5, 0xFFFFFFFFu, 0x80000000u}, 2};
  const auto rows = fc::camera_rows(choice);
  EXPECT_EQ(rows[0], (fc::SettingsRow{"Camera.1", 0}));
  // 0xFFFFFFFF is written as the signed value -1, and reading turns it back into the same bits.
  EXPECT_EQ(rows[2], (fc::SettingsRow{"Camera.3", -1}));
  EXPECT_EQ(rows[3].first, "Camera.4");
  EXPECT_EQ(rows[4], (fc::SettingsRow{"Camera.Current", 2}));
  CameraChoice back;
  for (const auto& [key, value] : rows) EXPECT_TRUE(fc::read_camera_row(key, value, back)) << key;
  EXPECT_EQ(back, choice);
}

std::vector<std::string> texts(const fc::ListRow& row) {
  std::vector<std::string> out;
  for (const auto& c : row.cells) out.push_back(c.text);
  return out;
}

TEST(FeLobbyRows, CellsPerPlayerWithTheirPings) {
  // The second member is the id looked up in the ping table. The bytes 0x80 and 0x9F are
  // Windows-1252 and must come out as the euro sign and Y with diaeresis in UTF-8.
  const std::vector<fc::LobbyPlayer> players{
      {{'A', 'n', 'n'}, 3}, {{'B', 0x80, 0x9F}, 5}, {{'C'}, 8}, {{'D'}, 9}, {{}, 4}};
  const fc::PingTable pings{{3, 12000}, {5, 0}, {8, -1}, {4, 9999}};
  std::vector<fc::ListRow> rows(3);  // three rows before
  // Three rows plus five players give 8, and the first new row is numbered 4. A ping of 12000 is
  // shown as 9999, while 0 is a real ping and keeps its cell.
  EXPECT_EQ(fc::lobby_player_rows(players, rows.size(), pings, rows), 8u);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(texts(rows[3]), (std::vector<std::string>{"4", "Ann", "9999"}));
  EXPECT_EQ(texts(rows[4]), (std::vector<std::string>{"5", "B\u20AC\u0178", "0"}));
  EXPECT_EQ(texts(rows[5]), (std::vector<std::string>{"6", "C"})) << "a negative ping has no cell";
  EXPECT_EQ(texts(rows[6]), (std::vector<std::string>{"7", "D"})) << "missing from the table";
  EXPECT_EQ(texts(rows[7]), (std::vector<std::string>{"8", "", "9999"}));
  const auto& r = rows[3].cells;
  EXPECT_EQ(r[0], (fc::ListCell{"ID_SMALLPLAYERNAMETHINGPOS", "4", -4.0f, 0, 255}));
  EXPECT_EQ(r[1], (fc::ListCell{"ID_SMALLPLAYERNAMETHINGPOS", "Ann", 4.0f, 0, 255}));
  EXPECT_EQ(r[2], (fc::ListCell{"ID_SMALLPINGTHINGPOS", "9999", -4.0f, 0, 255}));
}

TEST(FeLobbyRows, AnEmptyTableGivesNamesOnly) {
  const std::vector<fc::LobbyPlayer> players{{{'x'}, 0}, {{'y'}, 1}};
  std::vector<fc::ListRow> rows;
  EXPECT_EQ(fc::lobby_player_rows(players, 0, {}, rows), 2u);
  EXPECT_EQ(texts(rows[0]), (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(texts(rows[1]), (std::vector<std::string>{"2", "y"}));
  EXPECT_EQ(fc::lobby_player_rows({}, 2, {}, rows), 2u) << "no players, nothing added";
}

}  // namespace
}  // namespace fe_colour_test
