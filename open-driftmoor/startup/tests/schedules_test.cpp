/*
 * Covers the parsers that turn short texts into scripted events for a race: key and pause actions,
 * hovers and presses on the replay bar, driving input, and the opponent car number. Single items
 * are parsed to an optional, and the list functions drop what does not parse and keep the rest.
 * Further checks cover the order of input ticks, the size limit of a script file and which
 * variable supplies the schedule of a given race.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/glue/scripted/schedules.hpp"

namespace schedules_test {
namespace {

namespace sc = open_driftmoor::app::glue::scripted;
using sc::RaceActionKind;
using sc::ScriptedRaceAction;
using Env = kvq_platform::env::Environment;
using kvq_game::enhanced::EnvSwitches;

TEST(ScriptedSchedules, HudKeysText) {
  // Items are split at commas and trimmed, and "x:cam" is dropped because its tick is no number.
  // "horn" and "hornoff" are the down and up of the same key, 11.
  const auto actions = sc::race_actions_from("300:F5,600:horn, 900:hornoff ,x:cam,1200:pausequit");
  EXPECT_EQ(actions, (std::vector<ScriptedRaceAction>{{300, RaceActionKind::hud_key, 25},
                                                      {600, RaceActionKind::key_down, 11},
                                                      {900, RaceActionKind::key_up, 11},
                                                      {1200, RaceActionKind::pause_quit, 0}}));
  EXPECT_TRUE(sc::race_actions_from(std::nullopt).empty());
  EXPECT_TRUE(sc::race_actions_from(",,").empty());
}

TEST(ScriptedSchedules, RaceActionItems) {
  struct Case {
    const char* item;
    std::optional<ScriptedRaceAction> expected;
  };
  // The words are matched by exact case, so "PAUSE" and "Horn" fail, while the function keys take
  // either case. The tick may carry a plus but no minus, and the split is at the first colon only.
  const Case cases[] = {
      {"10:PAUSE", std::nullopt},
      {"10:Horn", std::nullopt},
      {"10:f6", ScriptedRaceAction{10, RaceActionKind::hud_key, 26}},
      {"10:F6", ScriptedRaceAction{10, RaceActionKind::hud_key, 26}},
      {"+40:cam", ScriptedRaceAction{40, RaceActionKind::key_tap, 7}},
      {"-40:cam", std::nullopt},
      {" 5 : reset ", ScriptedRaceAction{5, RaceActionKind::key_down, 10}},
      {"7:2", ScriptedRaceAction{7, RaceActionKind::hud_key, 32}},
      {"8:P", ScriptedRaceAction{8, RaceActionKind::pause, 0}},
      {"9:pauserestart", ScriptedRaceAction{9, RaceActionKind::pause_restart, 0}},
      {"cam", std::nullopt},
      {":cam", std::nullopt},
      {"+:cam", std::nullopt},
      {"18446744073709551616:cam", std::nullopt},  // past 64 bits
      {"1:cam:2", std::nullopt},                   // the word is "cam:2"
  };
  for (const Case& c : cases) EXPECT_EQ(sc::parse_race_action(c.item), c.expected) << c.item;
}

TEST(ScriptedSchedules, ReplayBarItems) {
  // Two kinds of empty must be kept apart: an event without a position means the pointer is off
  // the bar, while an empty result means the text did not parse.
  EXPECT_EQ(sc::parse_replay_hover("100:off"), (sc::ReplayHoverEvent{100, std::nullopt}));
  EXPECT_EQ(sc::parse_replay_hover("100:+12"), (sc::ReplayHoverEvent{100, 12}));
  EXPECT_EQ(sc::parse_replay_hover("100:"), std::nullopt);
  EXPECT_EQ(sc::parse_replay_hover("100:OFF"), std::nullopt);
  EXPECT_EQ(sc::parse_replay_hover("x:off"), std::nullopt);
  EXPECT_EQ(sc::parse_replay_press(" 64 : 3 "), (sc::ReplayPressEvent{64, 3}));
  EXPECT_EQ(sc::parse_replay_press("64"), std::nullopt);
  EXPECT_EQ(sc::parse_replay_press("64:-3"), std::nullopt);
  // One bad item does not spoil the list.
  EXPECT_EQ(sc::replay_presses_from("1:2,bad,3:4"), (std::vector<sc::ReplayPressEvent>{{1, 2}, {3, 4}}));
  EXPECT_EQ(sc::replay_hovers_from("5:off, 6:7"),
            (std::vector<sc::ReplayHoverEvent>{{5, std::nullopt}, {6, 7}}));
}

TEST(ScriptedSchedules, InputLines) {
  struct Case {
    const char* line;
    std::optional<sc::ScriptedInput> expected;
  };
  // The first two values after the tick are limited to 0..126 and the third to -63..63, so -100
  // becomes -63 and 300 becomes 126. Words that are not numbers are skipped before the fields are
  // counted: "64 a 10 20 30" leaves four, enough for a line without the flag. Any nonzero fifth
  // number sets the flag, as 4 does in the tab-separated line, and later ones are ignored.
  const Case cases[] = {
      {"64 126 0 -100 1 # full left", sc::ScriptedInput{64, 126, 0, -63, true}},
      {"64 200 5", std::nullopt},
      {"64 a 10 20 30", sc::ScriptedInput{64, 10, 20, 30, false}},
      {"-5 1 2 3", sc::ScriptedInput{-5, 1, 2, 3, false}},
      {"7\t1\r2\u00a03\u30004 0 9 9", sc::ScriptedInput{7, 1, 2, 3, true}},  // Unicode white space splits
      {"1 2 # 3 4", std::nullopt},
      {"9 -7 300 63 0", sc::ScriptedInput{9, 0, 126, 63, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(sc::parse_input_line(c.line), c.expected) << c.line;
}

TEST(ScriptedSchedules, InputScriptKeepsNegativeTicksFirstAndEqualTicksInOrder) {
  // Ticks are sorted as signed numbers, giving -3, 0, 10, 10. The two lines for tick 10 keep their
  // order in the file, so throttle 1 comes before 3.
  const auto inputs = sc::input_script_from("10 1 0 0\n-3 2 0 0\n10 3 0 0\n0 4 0 0\n");
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].tick, -3);
  EXPECT_EQ(inputs[1].tick, 0);
  EXPECT_EQ(inputs[2].throttle, 1);
  EXPECT_EQ(inputs[3].throttle, 3);
}

TEST(ScriptedSchedules, InputScriptFileIsReadUpToTheLimit) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "input.txt";
  {
    // The inner scope closes the file, so all its bytes are written before it is read.
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 100; ++i) out << i << " 10 0 0 1\n";
  }
  EXPECT_EQ(sc::read_input_script(path).size(), 100u);
  // Created after the full read, so the one message counted below belongs to the cut read.
  kvq_testkit::LogCapture log;
  // Lines 0-9 take 11 bytes each; line 10 cut at byte 120 would read with
  // its flag lost, so it goes with the rest.
  const auto cut = sc::read_input_script(path, 120);
  ASSERT_EQ(cut.size(), 10u);
  EXPECT_EQ(cut.back().tick, 9);
  EXPECT_TRUE(cut.back().handbrake);
  EXPECT_EQ(log.count("KVQ_PA_INPUT"), 1u);
  EXPECT_TRUE(sc::read_input_script(dir.path() / "missing.txt").empty());
}

TEST(ScriptedSchedules, OppcarBothWidths) {
  struct Case {
    std::optional<std::string> text;
    std::uint32_t wide;
    std::uint8_t narrow;
  };
  // A number too large for the narrow form gives 0 and is not wrapped: 300 would otherwise become
  // 44. Unlike the schedule items, the text is not trimmed, so " 12" gives 0, as does 4294967296,
  // one past the 32-bit range.
  const Case cases[] = {{"300", 300, 0}, {"+12", 12, 12}, {" 12", 0, 0}, {"-1", 0, 0},
                        {std::nullopt, 0, 0}, {"4294967296", 0, 0}, {"255", 255, 255}};
  for (const Case& c : cases) {
    EnvSwitches sw = c.text ? EnvSwitches::from_map({{"KVQ_OPPCAR", *c.text}}) : EnvSwitches{};
    EXPECT_EQ(sc::oppcar_u32(sw), c.wide) << c.text.value_or("unset");
    EXPECT_EQ(sc::oppcar_u8(sw), c.narrow) << c.text.value_or("unset");
  }
  EXPECT_EQ(sc::oppcar_u32(EnvSwitches::from_map({{"KVQ_OPPCAR", "\xff"}})), 0u);  // not UTF-8
}

TEST(ScriptedSchedules, ScheduleOfEachRace) {
  // The first race's own variable is taken from the switches, so "2:cam" wins over the "9:reset"
  // that the environment holds under the same name. Race 2 finds its variable in the environment,
  // and race 3 has none and falls back to KVQ_HUD_KEYS.
  const auto sw = EnvSwitches::from_map({{"KVQ_HUD_KEYS", "1:horn"}, {"KVQ_HUD_KEYS_1", "2:cam"}});
  const Env env = Env::from_map({{"KVQ_HUD_KEYS_2", "3:P"}, {"KVQ_HUD_KEYS_1", "9:reset"}});
  EXPECT_EQ(sc::race_action_schedule(1, env, sw), (std::vector<ScriptedRaceAction>{{2, RaceActionKind::key_tap, 7}}));
  EXPECT_EQ(sc::race_action_schedule(2, env, sw), (std::vector<ScriptedRaceAction>{{3, RaceActionKind::pause, 0}}));
  EXPECT_EQ(sc::race_action_schedule(3, env, sw), (std::vector<ScriptedRaceAction>{{1, RaceActionKind::key_down, 11}}));
  // Without its own variable the first race falls back too; nothing set gives nothing.
  const auto plain = EnvSwitches::from_map({{"KVQ_HUD_KEYS", "1:horn"}});
  EXPECT_EQ(sc::race_action_schedule(1, env, plain).size(), 1u);
  EXPECT_TRUE(sc::race_action_schedule(2, Env::from_map({}), EnvSwitches{}).empty());
}

}  // namespace
}  // namespace schedules_test
