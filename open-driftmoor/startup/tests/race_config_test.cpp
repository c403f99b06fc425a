/*
 * Checks how build_race_config merges its sources into one RaceConfig: command line options,
 * environment switches, the front end's text table and a recorded replay. Each check builds a
 * fresh config through one helper and looks at which source won and how out-of-range counts were
 * raised. The last test follows the trace file from opening to its written rows.
 */
#include "open_driftmoor/main/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace cfg = open_driftmoor::main::config;
using open_driftmoor::main::CommandLineOptions;

// The inputs hold plain pointers to the arguments and to a local, which stay valid for the length
// of the call.
cfg::RaceConfig race_config_for(const CommandLineOptions& o, bool fe_start,
                                const kvq_platform::env::Environment::Map& env = {},
                                const kvq_formats::fetxt::FeTextTable& fe = {},
                                const kvq_game::replay::ReplayRecord* replay = nullptr) {
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map(env);
  cfg::ConfigInputs in;
  in.options = &o;
  in.replay = replay;
  in.front_end_start = fe_start;
  in.fe_txt = &fe;
  in.switches = &switches;
  return cfg::build_race_config(in);
}

TEST(RaceConfig, StartScreenCountsAndSwitches) {
  CommandLineOptions plain;
  auto c = race_config_for(plain, true);
  EXPECT_EQ(c.fe_start_screen, "gamesetup");
  EXPECT_EQ(c.opponents, 0u);
  EXPECT_EQ(c.laps, 2u);
  EXPECT_TRUE(c.damage);

  CommandLineOptions fe;
  fe.fe_screen = "QuickRace";
  EXPECT_EQ(race_config_for(fe, true).fe_start_screen, "QuickRace");
  CommandLineOptions debug;
  // The debug menu takes the place of a start screen, so none is set even in a front-end start.
  debug.debug_menu = true;
  EXPECT_EQ(race_config_for(debug, true).fe_start_screen, std::nullopt);
  // A session of the command line: the menus start in its room.
  for (const auto& [address, screen] : {std::pair{"host", "creategame"}, {"host:9500", "creategame"},
                                        {"join:127.0.0.1", "joingame"}}) {
    CommandLineOptions room;
    room.net = true;
    room.net_address = address;
    EXPECT_EQ(race_config_for(room, true).fe_start_screen, screen) << address;
    // A screen named on the command line beats the one derived from the session's address.
    room.fe_screen = "QuickRace";
    EXPECT_EQ(race_config_for(room, true).fe_start_screen, "QuickRace") << address;
  }
  CommandLineOptions sweep;
  // The layout sweep opens QuickRace although this is not a front-end start.
  sweep.layout_sweep = true;
  EXPECT_EQ(race_config_for(sweep, false).fe_start_screen, "QuickRace");

  CommandLineOptions qk;
  qk.quick_knockout = true;
  // No opponents would leave no race to run, so the count is raised to 1.
  qk.opponents = 0;
  EXPECT_EQ(race_config_for(qk, false).race_count, 1u);
  CommandLineOptions net;
  net.net = true;
  EXPECT_EQ(race_config_for(net, false).opponents, 1u);
  CommandLineOptions laps;
  laps.laps = 0;
  EXPECT_EQ(race_config_for(laps, false).laps, 1u);

  // The switches beat the text table: KVQ_COPS "0" turns off the police that police=1 asks for.
  // The seed has no switch here and comes from the table, and "+4" shows that a plus sign is
  // accepted.
  c = race_config_for(plain, false, {{"KVQ_TRAFFIC", "9"}, {"KVQ_COPS", "0"}, {"KVQ_CAMERA", "+4"}},
                      {{"police", "1"}, {"rand_seed", "123"}});
  EXPECT_EQ(c.traffic_level, 9u);  // kept as read
  EXPECT_EQ(cfg::traffic_for_level(c.traffic_level), 7u);
  EXPECT_FALSE(c.police);
  EXPECT_EQ(c.start_camera, 4);
  EXPECT_EQ(c.seed, 123u);
  // With KVQ_PA_FE0 present, though empty, damage=0 in the table turns off the damage that is
  // otherwise on.
  EXPECT_EQ(race_config_for(plain, false, {{"KVQ_PA_FE0", ""}}, {{"damage", "0"}}).damage, false);
}

// The recorded setup beats the command line: 3 opponents and not 7. Its lap count of 0 also wins
// over 4 and is only then raised to 1.
TEST(RaceConfig, ReplaySetUpWins) {
  kvq_game::replay::ReplayRecord replay;
  replay.opponent_count = 3;
  replay.laps = 0;
  replay.reverse = true;
  replay.damage = false;
  replay.camera_list = std::vector<std::int32_t>{2, 5};
  CommandLineOptions o;
  o.opponents = 7;
  o.laps = 4;
  const auto c = race_config_for(o, false, {}, {}, &replay);
  EXPECT_EQ(c.opponents, 3u);
  EXPECT_EQ(c.laps, 1u);
  EXPECT_TRUE(c.backwards);
  EXPECT_FALSE(c.damage);
  EXPECT_EQ(c.camera_cycle, (std::vector<std::uint16_t>{2, 5}));
}

TEST(RaceConfig, TraceFileHeaderAndUncreatableFile) {
  kvq_testkit::TempDir dir;
  CommandLineOptions o;
  o.record = (dir.path() / "trace.csv").string();
  {
    // Opening the trace already writes the header line, so the row below is the second line of the
    // file.
    auto c = race_config_for(o, false);
    ASSERT_TRUE(c.trace);
    c.trace->stream() << "0,1\n";
  }  // closing flushes the buffered rows
  std::ifstream in(*o.record);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, std::string(cfg::kTraceHeader) + "\n0,1\n");
  // Missing parent folders are not created; the config is still built, just without a trace.
  o.record = (dir.path() / "no" / "such" / "trace.csv").string();
  EXPECT_FALSE(race_config_for(o, false).trace);
}

}  // namespace
