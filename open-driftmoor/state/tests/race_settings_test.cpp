/*
 * Checks the one-line log record of a race's settings by capturing the log and searching its text.
 * racecfg_line runs the trace and picks out the line, and both tests look for pieces of it. The
 * first goes through absent, empty and playback values; the second fills in many fields and checks
 * their order.
 */
#include "open_driftmoor/app/race_start/settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/log_capture.hpp"

namespace {

namespace rs = open_driftmoor::app::race_start::settings;

// The capture has to exist before the trace runs, or the line would be missed. The first matching
// line is returned, and an empty string says there was none, which the callers treat as fatal.
std::string racecfg_line(const rs::RaceStartSettings& s, const rs::TraceHeader& h) {
  kvq_testkit::LogCapture log;
  rs::trace_race_settings(s, h);
  for (const auto& line : log.lines())
    if (line.find("racecfg: race settings") != std::string::npos) return line;
  return {};
}

TEST(RaceSettingsTrace, CountsAndAbsentValues) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint16_t>> traffic_ids;
    std::optional<std::uint8_t> game_type;
    rs::TraceHeader header;
    std::vector<std::string> expected;
  };
  // An absent list prints None while a present but empty one prints Some(0), so the two stay
  // distinguishable. The header's type 9 replaces the game type 4 in block_game_type only when its
  // first field is true; game_type itself still prints 4.
  const std::vector<Case> cases = {
      {"no traffic ids, no game type", std::nullopt, std::nullopt, {},
       {"traffic_ids=None", "game_type=None", "block_game_type=None"}},
      {"an empty traffic list", std::vector<std::uint16_t>{}, 4, {},
       {"traffic_ids=Some(0)", "game_type=Some(4)", "block_game_type=Some(4)"}},
      {"playback shows the recorded type", std::vector<std::uint16_t>{1, 2}, 4, {true, 9, 2},
       {"traffic_ids=Some(2)", "game_type=Some(4)", "block_game_type=Some(9)",
        "setup_race_type=2"}},
      {"a header type outside playback is ignored", std::nullopt, 1, {false, 9, 0},
       {"block_game_type=Some(1)"}},
  };
  for (const auto& c : cases) {
    rs::RaceStartSettings s;
    s.race.traffic_ids = c.traffic_ids;
    s.game_type = c.game_type;
    const std::string line = racecfg_line(s, c.header);
    ASSERT_FALSE(line.empty()) << c.what;
    for (const auto& piece : c.expected) EXPECT_NE(line.find(piece), std::string::npos) << c.what << ": " << line;
  }
}

TEST(RaceSettingsTrace, FieldsInOrder) {
  rs::RaceStartSettings s;
  s.track = "alps";
  s.car = "abc";
  s.race.paint = {212, 16, 16};
  rs::OpponentEntry ann;
  ann.driver_name = "Ann";
  ann.car_name = "Car A";
  ann.grid = 3;
  s.race.career_opponents = std::vector<rs::OpponentEntry>{ann};
  s.mission = rs::MissionRef{29};
  s.seed = 77;
  const std::string line = racecfg_line(s, {});
  const char* order[] = {"game_type=", "fe_game_type=", "track=\"alps\"", "car=\"abc\"", "car_id=",
                         "sound_set=", "dials=", "laps=", "opponents=", "career_opponents=Some(1)",
                         "career_opponent_cars=Some(", "Ann", "net_seat_grids=", "net_traffic=0",
                         "grid=None", "backwards=", "mirror=", "traffic=", "traffic_ids=", "cops=",
                         "cop_count=", "cops_race=", "damage=", "skill=", "quick_knockout=",
                         "mission=Some(29)", "skill_test=false", "camera_cycle=", "block_game_type=",
                         "setup_race_type=", "paint=[212, 16, 16]", "seed=77"};
  // Each search starts where the last piece was found, so a field that moved ahead of its
  // predecessor is missed. This also keeps similar names apart: "traffic=" sits inside
  // "net_traffic=0" too, but by then the search has already passed on to "grid=None".
  std::size_t at = 0;
  for (const char* piece : order) {
    const auto found = line.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " in " << line;
    at = found;
  }
}

}  // namespace
