#include "kvq_race/scripts.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/traffic.hpp"

namespace kvq_game::scripts {
namespace {

using kvq_testkit::traffic::uniform_scripts;

TrafficScript pending(std::uint8_t state, std::uint64_t row = 0, std::int32_t target = 3) {
  TrafficScript s;
  s.row = row;
  s.pending_state = state;
  s.trigger_target = target;
  return s;
}

struct Case {
  const char* name;
  kvq_testkit::traffic::ScriptRow row;
  std::int32_t ticks;
  std::uint8_t running;   // after the entering call
  std::uint32_t actions;
  std::int32_t step_ticks;
  std::int32_t step;
};

TEST(TrafficScriptStep, EnteringAState) {
  const Case cases[] = {
      // a step of negative duration ends the state in the call that enters it
      {"negative duration", {4, 1, 1, 1, static_cast<std::uint8_t>(-2), 0, 0, 0}, 1, kNoState, (1u << 4) | 1u, -32, 0},
      // action 0 without duration: ends at once with nothing collected
      {"empty step", {0, 1, 1, 1, 0, 0, 0, 0}, 1, kNoState, 1, 0, 0},
      // zero-duration steps pass their bits on to the next lasting one
      {"passed through", {9, 5, 2, 1, 0, 0, 3, 0}, 4, 2, (1u << 9) | (1u << 5) | (1u << 2) | 1u, 44, 2},
      // the default table's rows (actions 1) never advance: nothing happens
      {"default row", {1, 1, 1, 1, 0, 0, 0, 0}, 1, kNoState, 1, 0, -1},
      // a walk stuck on a step of no duration ends, keeping its bits
      {"stuck walk", {9, 1, 1, 1, 0, 0, 0, 0}, 1, kNoState, (1u << 9) | 1u, 0, 0},
      {"stuck at the last step", {7, 7, 7, 7, 0, 0, 0, 0}, 1, kNoState, (1u << 7) | 1u, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = uniform_scripts(c.row);
    TrafficScript s = pending(2);
    traffic_script_step(s, table, c.ticks);
    EXPECT_EQ(s.running_state, c.running);
    EXPECT_EQ(s.pending_state, kNoState);
    EXPECT_EQ(s.actions, c.actions);
    EXPECT_EQ(s.step_ticks, c.step_ticks);
    EXPECT_EQ(s.step, c.step);
    EXPECT_EQ(s.cursors[2], c.step);
    EXPECT_EQ(s.running_target, 3);
  }
}

TEST(TrafficScriptStep, CountsDownAndEnds) {
  const auto table = uniform_scripts({2, 2, 1, 1, 1, 1, 0, 0});
  TrafficScript s = pending(0);
  traffic_script_step(s, table, 4);
  EXPECT_EQ(s.running_state, 0);
  EXPECT_EQ(s.step_ticks, 12);
  s.pending_state = 5;  // pending while another runs: dropped at the end
  traffic_script_step(s, table, 4);
  traffic_script_step(s, table, 4);
  EXPECT_EQ(s.running_state, 0);
  EXPECT_EQ(s.step_ticks, 4);
  traffic_script_step(s, table, 4);
  EXPECT_EQ(s.running_state, kNoState);
  EXPECT_EQ(s.pending_state, kNoState);
  // Nothing pending: nothing happens.
  const TrafficScript before = s;
  traffic_script_step(s, table, 4);
  EXPECT_EQ(s, before);
}

TEST(TrafficScriptStep, RepeatedEntriesWalkTheRowThenStay) {
  const auto table = uniform_scripts({2, 5, 9, 1, 1, 1, 1, 0});
  TrafficScript s;
  std::vector<std::int32_t> steps;
  for (int k = 0; k < 4; ++k) {
    s.pending_state = 6;
    traffic_script_step(s, table, 100);
    steps.push_back(s.cursors[6]);
  }
  EXPECT_EQ(steps, (std::vector<std::int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(s.actions, (1u << 9) | 1u);
}

TEST(TrafficScriptStep, ScriptsPastTheTableReadActionOneDurationZero) {
  auto table = uniform_scripts({2, 1, 1, 1, 3, 0, 0, 0});
  for (std::uint64_t row : {9ull, 10ull, 1ull << 60, ~0ull}) {
    TrafficScript s = pending(3, row);
    traffic_script_step(s, table, 1);
    EXPECT_EQ(s.running_state, kNoState);
    EXPECT_EQ(s.actions, 1u) << row;
    EXPECT_EQ(s.step, -1) << row;
  }
  // Row 8, state 6 is the table's last row.
  TrafficScript s = pending(6, 8);
  traffic_script_step(s, table, 1);
  EXPECT_EQ(s.running_state, 6);
  EXPECT_EQ(s.actions, (1u << 2) | 1u);
}

TEST(TrafficScriptStep, RunsAParsedScriptsFile) {
  const auto parsed =
      kvq_formats::career::parse_scripts_bin(kvq_testkit::traffic::scripts_bytes(kvq_testkit::traffic::acting_scripts()));
  ASSERT_TRUE(parsed.has_value());
  TrafficScript s = pending(1, 4);
  traffic_script_step(s, *parsed, 8);
  EXPECT_EQ(s.running_state, 1);
  EXPECT_EQ(s.actions, (1u << 2) | 1u);  // the stronger throttle
  EXPECT_EQ(s.step_ticks, 56);
  s.step_ticks = 0;
  traffic_script_step(s, *parsed, 8);
  s.pending_state = 1;
  traffic_script_step(s, *parsed, 8);
  EXPECT_EQ(s.actions, (1u << 9) | (1u << 5) | 1u);  // both lane terms, 9 passed through to 5
  EXPECT_EQ(s.step_ticks, 120);
}

}  // namespace
}  // namespace kvq_game::scripts
