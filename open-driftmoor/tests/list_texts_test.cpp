// The front end's small texts: grouped numbers, race times, network list
// rows, wrapped lines, poses, lamp tints and the car lookup.
#include "open_driftmoor/app/list_texts.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace list_texts_test {
namespace {

namespace lt = open_driftmoor::app::list_texts;
namespace fl = open_driftmoor::app::fe_lists;

// Joins each cell's element and text, so one comparison covers column, wording and order. std::get
// throws if the item is not a row.
std::vector<std::string> cell_texts(const fl::ListItem& item) {
  std::vector<std::string> out;
  for (const auto& c : std::get<fl::RowItem>(item).row.cells) out.push_back(c.element + ":" + c.text);
  return out;
}

// Times count 64 ticks a second, 3840 a minute, and hundredths are cut, not rounded: 3839 is 59 s
// and 63 ticks, and 63 * 100 / 64 gives 98. Minutes are not carried into hours, so 234240 shows as
// 61:00.00.
TEST(ListTexts, GroupedNumbersAndRaceTimes) {
  EXPECT_EQ(lt::format_grouped_number(0), "0");
  EXPECT_EQ(lt::format_grouped_number(999), "999");
  EXPECT_EQ(lt::format_grouped_number(1000), "1,000");
  EXPECT_EQ(lt::format_grouped_number(-1000), "-1,000");
  EXPECT_EQ(lt::format_grouped_number(-1234567), "-1,234,567");
  // The lowest value has no positive counterpart in 64 bits, so its digits cannot be had by simply
  // negating it.
  EXPECT_EQ(lt::format_grouped_number(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  EXPECT_EQ(lt::race_time_text(3839), "00:59.98");
  EXPECT_EQ(lt::race_time_text(3840), "01:00.00");
  EXPECT_EQ(lt::race_time_text(1), "00:00.01");
  EXPECT_EQ(lt::race_time_text(234240), "61:00.00");
  // 4294967295 is 1118481 minutes and 255 ticks, which is 3 s and 63 ticks. The largest input must
  // not overflow on the way.
  EXPECT_EQ(lt::race_time_text(0xFFFFFFFFu), "1118481:03.98");
}

// Sixty letters without a blank are cut at 50, leaving 10, yet 51 stay on one line. Empty text
// gives no lines at all, not one empty line.
TEST(ListTexts, WrappedLines) {
  const std::string letters60(60, 'x');
  EXPECT_EQ(lt::wrap_text_lines(letters60), (std::vector<std::string>{std::string(50, 'x'), std::string(10, 'x')}));
  EXPECT_EQ(lt::wrap_text_lines(std::string(51, 'w')), std::vector<std::string>{std::string(51, 'w')});
  EXPECT_EQ(lt::wrap_text_lines("abc def"), std::vector<std::string>{"abc def"});
  EXPECT_TRUE(lt::wrap_text_lines("").empty());
  // Three spaces across the mark: the line keeps them.
  const std::string first = std::string(48, 'a') + "   ";
  EXPECT_EQ(lt::wrap_text_lines(first + "bbbb"), (std::vector<std::string>{first, "bbbb"}));
  // Characters, not bytes.
  const std::string wide = "é" + std::string(49, 'a') + "zz";
  const auto lines = lt::wrap_text_lines(wide);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "zz");
}

// Each row function appends to the list and advances the counter, which supplies the number in the
// row's first cell. Both are therefore reset between the three lists.
TEST(NetworkRows, GamesServersAndSessions) {
  kvq_formats::fe_strings::FeStringTables texts;
  texts.fe_texts = {{41, "Alps"}, {282, "Knockout"}};
  // Track 1 reads text 41 and mode 1 reads text 282. Track 7 and mode 0 have no text in this table
  // and show Not Found, whereas mode 2 shows an empty cell.
  const std::vector<lt::LobbyGameRecord> games{{"one", 1, 0, "v1"}, {"two", 7, 1, "v2"}, {"three", 1, 2, "v3"}};
  std::uint64_t counter = 0;
  std::vector<fl::ListItem> rows;
  lt::lobby_game_rows(games, texts, counter, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(counter, 3u);
  EXPECT_EQ(cell_texts(rows[0]), (std::vector<std::string>{"ID_GAMEPOS:1", "ID_GAMEPOS:one", "ID_TRACKPOS:1",
                                                            "ID_TRACKPOS:Alps", "ID_MODEPOS:Not Found",
                                                            "ID_VERPOS:v1"}));
  EXPECT_EQ(cell_texts(rows[1])[3], "ID_TRACKPOS:Not Found");
  EXPECT_EQ(cell_texts(rows[1])[4], "ID_MODEPOS:Knockout");
  EXPECT_EQ(cell_texts(rows[2])[4], "ID_MODEPOS:");

  counter = 0;
  rows.clear();
  // The third field decides whether a ping is shown: the first session has 50 but no ping cell.
  // The second is capped, 12000 becoming 9999.
  const std::vector<lt::LanSessionRecord> lan{{"lan", 2, 0, 50}, {"known", 3, 1, 12000}};
  lt::lan_session_rows(lan, counter, rows);
  EXPECT_EQ(cell_texts(rows[0]), (std::vector<std::string>{"ID_SEVERPOS:1", "ID_SEVERPOS:lan", "ID_PLAYERPOS:2"}));
  EXPECT_EQ(cell_texts(rows[1]).back(), "ID_PINGPOS:9999");

  counter = 0;
  rows.clear();
  // One 64-bit value packs three numbers: 4 players from bit 48, 9 games from bit 32 and the ping
  // of 80 in the low half. The operands must be 64 bits wide before the shift.
  const std::vector<lt::LobbyServerRecord> servers{{"srv", (std::uint64_t{4} << 48) | (std::uint64_t{9} << 32) | 80}};
  lt::lobby_server_rows(servers, counter, rows);
  EXPECT_EQ(cell_texts(rows[0]), (std::vector<std::string>{"ID_SEVERPOS:1", "ID_SEVERPOS:srv", "ID_GAMEPOS:9",
                                                            "ID_PLAYERPOS:4", "ID_PINGPOS:80"}));
  const auto& c = std::get<fl::RowItem>(rows[0]).row.cells[0];
  EXPECT_EQ(c.display_a, 0);
  EXPECT_EQ(c.display_b, 255);
  EXPECT_EQ(c.offset, -4.0f);
}

TEST(NetworkRows, PlayersPingsSeatsAndNames) {
  kvq_formats::fe_strings::FeStringTables texts;
  texts.fe_texts = {{280, "Ready"}, {283, "Racing"}, {284, "Waiting"}};
  lt::PlayerListSession session;
  // Byte 0x80 is shown as the euro sign and 0x01 as a question mark. The colour's outer bytes swap
  // places for the marker, 0x00112233 becoming 0x00332211.
  session.seats[0] = {{'C', 0x80, 0x01}, 0x00112233u, true};
  session.seats[1] = {{'D'}, 0, false};
  // Bit 1 belongs to seat 1, so that player reads Racing although the seat's own flag is false.
  session.seat_mask = 0b10;
  session.pings = {{1, 12000}, {2, -1}};
  const std::vector<lt::PlayerRecord> players{
      {{'A', '%', 's', 0x07}, 1, 0}, {{'B'}, 2, 1}, {{'E'}, 3, 8}};
  std::uint64_t counter = 0;
  std::vector<fl::ListItem> rows;
  lt::player_rows(players, session, texts, counter, rows);
  ASSERT_EQ(rows.size(), 3u);
  // Names stay as sent, never formats; control characters show as '?'.
  EXPECT_EQ(cell_texts(rows[0]), (std::vector<std::string>{"ID_NAMEPOS:1", "ID_NAMEPOS:A%s?", "ID_CARPOS:9999",
                                                            "ID_CARPOS:C€?", "ID_STATUSPOS:Ready"}));
  const auto& first = std::get<fl::RowItem>(rows[0]).row;
  EXPECT_EQ(first.cells[0].number, 1);
  EXPECT_EQ(first.cells[2].number, 2);
  ASSERT_TRUE(first.marker);
  EXPECT_EQ(first.marker->colour, 0x00332211u);
  EXPECT_EQ(first.marker->element, "ID_CARPOS");
  // A negative ping gives no ping cell; the seat's mask bit says racing.
  EXPECT_EQ(cell_texts(rows[1]), (std::vector<std::string>{"ID_NAMEPOS:2", "ID_NAMEPOS:B", "ID_CARPOS:D",
                                                            "ID_STATUSPOS:Racing"}));
  // Seat 8: no car, status or marker.
  EXPECT_EQ(cell_texts(rows[2]).size(), 2u);
  EXPECT_FALSE(std::get<fl::RowItem>(rows[2]).row.marker);

  // With the listing off there is still one row per player, but without cells.
  session.lists_players = false;
  counter = 0;
  lt::player_rows(players, session, texts, counter, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(std::get<fl::RowItem>(rows[0]).row.cells.empty());
}

TEST(Poses, RoundingFixedPointTintAndCarLookup) {
  // Zeroed first, so the conversions read no indeterminate values. 0.125 is exact in binary, so it
  // is a true half and shows rounding away from zero on both sides.
  lt::Pose pose{};
  pose[0] = 0.125f;
  pose[1] = -0.125f;
  pose[2] = 40000.0f;
  pose[3] = -1.5f;
  pose[4] = std::numeric_limits<float>::quiet_NaN();
  pose[5] = -40000.0f;
  const auto r = lt::round_pose_to_hundredths(pose);
  EXPECT_FLOAT_EQ(r[0], 0.13f);
  EXPECT_FLOAT_EQ(r[1], -0.13f);
  // The fixed format has 16 fraction bits: -1.5 * 65536 is -98304. 40000 would need 2621440000 and
  // is held at the 32-bit limit, and NaN becomes 0, as converting either directly to an integer is
  // undefined.
  const auto f = lt::pose_to_fixed(pose);
  EXPECT_EQ(f[2], 2147483647);
  EXPECT_EQ(f[3], -98304);
  EXPECT_EQ(f[4], 0);
  EXPECT_EQ(f[5], -2147483647 - 1);
  const auto white = lt::lamp_tint({1.0f, 1.0f, 1.0f});
  EXPECT_NEAR(white[1], 0.902f, 1e-6);
  EXPECT_NEAR(white[2], 0.734f, 1e-6);
  // A black lamp still gives 0.7 and 0.602 in these channels, so the tint has a floor above zero.
  const auto black = lt::lamp_tint({0.0f, 0.0f, 0.0f});
  EXPECT_NEAR(black[0], 0.7f, 1e-6);
  EXPECT_NEAR(black[1], 0.602f, 1e-6);

  // Case is ignored for ASCII letters only: aBC finds Abc, but the accented capital does not match
  // its small form, and the prefix Ab is no match. The result points into the vector.
  std::vector<kvq_formats::career::CarDbEntry> cars(2);
  cars[0].model_code = "Caf\xc3\xa9";
  cars[1].model_code = "Abc";
  EXPECT_EQ(lt::find_car_by_id(cars, "aBC"), &cars[1]);
  EXPECT_EQ(lt::find_car_by_id(cars, "CAF\xc3\x89"), nullptr);
  EXPECT_EQ(lt::find_car_by_id(cars, "Ab"), nullptr);
}

}  // namespace
}  // namespace list_texts_test
