/*
 * Checks the mission rules in two halves: targets crossed tick by tick, and goals judged from
 * time, place, hits and score. course() builds a state that holds its own targets, and crossing()
 * builds a probe whose step straddles one line. Successive mission_targets_tick calls change the
 * same state, so the order of calls within a test matters. The time left in a state can be handed
 * to mission_goals_met, as the give-up test does.
 */
#include "kvq_race/race/missions.hpp"

#include <gtest/gtest.h>

namespace kvq_game::race::missions {
namespace {

// The step runs from x - 1 to x + 1: crossing(10) goes from 9 to 11. The lines of course() are at
// least 5 apart, so one probe cuts a single line.
TriggerProbe crossing(float x) {
  TriggerProbe p;
  p.previous = {x - 1.0f, 0.0f, 0.0f};
  p.current = {x + 1.0f, 0.0f, 0.0f};
  p.second_previous = p.previous;
  p.second_current = p.current;
  p.velocity = {64.0f, 0.0f, 0.0f};
  p.speed = 30.0f;
  return p;
}

// Lines across the road at x = 10 (number 1), 20 (number 2), a skipped one and the finish at 30.
MissionState course() {
  std::vector<MissionTarget> t;
  for (auto [x, number, role, reward] : {std::tuple<float, std::uint32_t, std::uint8_t, std::optional<std::uint64_t>>{
                                             10.0f, 1, 0, 7},
                                         {20.0f, 2, 0, std::nullopt},
                                         {25.0f, 3, 2, std::nullopt},
                                         {30.0f, 3, 1, std::nullopt}}) {
    MissionTarget m;
    m.shape = 1;
    m.line_start = {x, 0.0f, -5.0f};
    m.line_end = {x, 0.0f, 5.0f};
    m.number = number;
    m.role = role;
    m.reward = reward;
    // The tag lets an event tell which target fired: number 1 gives Checkpoint{10, 1}. The skipped
    // line and the finish share number 3, and so tag 30.
    m.tag = static_cast<std::uint8_t>(number * 10);
    t.push_back(m);
  }
  return new_mission_state(std::move(t));
}

TEST(MissionTargets, OnlyTheExpectedTargetCounts) {
  MissionState s = course();
  EXPECT_EQ(s.next, 1u);
  EXPECT_FALSE(mission_targets_tick(s, 500, crossing(20.0f), false).changed);  // out of order
  const MissionTick a = mission_targets_tick(s, 500, crossing(10.0f), false);
  EXPECT_TRUE(a.changed);
  EXPECT_EQ(a.event, MissionEvent{(Checkpoint{10, 1})});
  EXPECT_EQ(s.last_reward, 7u);
  EXPECT_EQ(mission_targets_tick(s, 501, crossing(20.0f), false).event, MissionEvent{(Checkpoint{20, 2})});
  EXPECT_FALSE(mission_targets_tick(s, 502, crossing(25.0f), false).changed);  // role 2 is passed over
  // The mission clock runs 448 ticks behind the tick count, 7 s at 64 ticks a second: 1000 - 448 =
  // 552.
  EXPECT_EQ(mission_targets_tick(s, 1000, crossing(30.0f), false).event, MissionEvent{Finish{552}});
  EXPECT_TRUE(s.finished);
  // A give-up after the finish does nothing.
  EXPECT_FALSE(mission_targets_tick(s, 1001, crossing(30.0f), true).changed);
  EXPECT_EQ(s.time, 552u);
}

TEST(MissionTargets, FinishInTheStartGivesZeroAndGiveUpGives99999) {
  MissionState s = course();
  s.next = 3;
  // Tick 300 lies before tick 448, so the time is held at 0 instead of wrapping below zero.
  EXPECT_EQ(mission_targets_tick(s, 300, crossing(30.0f), false).event, MissionEvent{Finish{0}});
  MissionState g = course();
  g.keep_going = true;
  EXPECT_FALSE(mission_targets_tick(g, 10, {}, true).changed);
  g.keep_going = false;
  EXPECT_EQ(mission_targets_tick(g, 10, {}, true).event, MissionEvent{GaveUp{}});
  EXPECT_EQ(g.time, kGaveUpTime);
  EXPECT_FALSE(mission_targets_tick(g, 11, crossing(10.0f), false).changed);
  MissionGoals goals;
  goals.time_goal = 1;
  goals.time_limit = 60;
  goals.hit_mode = 2;
  // The limit counts seconds of 64 ticks: 60 s is 3840 ticks, less than the 99999 of a give-up.
  // 1600 s is 102400 ticks and lets even that time through.
  EXPECT_FALSE(mission_goals_met(g.time, goals, 1, 0, {}).met);
  goals.time_limit = 1600;  // 102 400 ticks
  EXPECT_TRUE(mission_goals_met(g.time, goals, 1, 0, {}).met);
}

TEST(MissionGoals, Table) {
  struct Case {
    const char* name;
    MissionGoals goals;
    std::optional<std::uint64_t> time;
    std::uint64_t place, hits;
    ScoreRecord scores;
    bool met;
    std::int64_t used;
  };
  // In hit mode 1 hits cost time: three hits at 5 s of 64 ticks add 960, so 2880 becomes 3840,
  // exactly the 60 s limit, and 2881 becomes 3841, just past it. In the two hit limit rows the
  // last goal value is the most hits allowed: 3 hits fail against 2 and pass against 3.
  const Case cases[] = {
      {"place goal ignores the time", {1, 10, 0, 0, 1, 1, 0, 0}, 100000, 1, 9, {}, true, 100000},
      {"place goal: second is out", {1, 10, 0, 0, 1, 1, 0, 0}, 10, 2, 0, {}, false, 10},
      {"hit mode 1: 45 s is in", {1, 60, 0, 0, 0, 0, 1, 5}, 2880, 1, 3, {}, true, 3840},
      {"hit mode 1: one tick more is out", {1, 60, 0, 0, 0, 0, 1, 5}, 2881, 1, 3, {}, false, 3841},
      {"hit limit", {0, 0, 0, 0, 0, 0, 0, 2}, 10, 1, 3, {}, false, 10},
      {"hit limit kept", {0, 0, 0, 0, 0, 0, 0, 3}, 10, 1, 3, {}, true, 10},
      {"no result time", {1, 60, 0, 0, 0, 0, 2, 0}, std::nullopt, 1, 0, {}, false, 99999},
      {"partial sums cut: 1.5 + 1.5 is 2", {0, 0, 1, 0, 0, 0, 2, 0}, 10, 1, 0, {1.5f, 1.5f}, true, 10},
      {"score 2.0 over 0.1", {0, 0, 1, 0, 0, 0, 2, 0}, 10, 1, 0, {1.0f, 1.0f}, true, 10},
      {"score over the limit", {0, 0, 1, 1, 0, 0, 2, 0}, 10, 1, 0, {10.0f, 10.0f}, false, 10},
  };
  for (const Case& c : cases) {
    const GoalsResult r = mission_goals_met(c.time, c.goals, c.place, c.hits, c.scores);
    EXPECT_EQ(r.met, c.met) << c.name;
    EXPECT_EQ(r.time, c.used) << c.name;
  }
  // A stored time: no 99999 default, and the time goal by its low byte.
  const MissionGoals g{0x101, 60, 0, 0, 0, 0, 2, 0};
  // 0x101 has the low byte 1, which turns the time goal on for a stored time, so 3841 misses 60 x
  // 64 = 3840. mission_goals_met compares the whole value, 257, and applies no limit.
  EXPECT_TRUE(mission_goals_met_stored(3840, g, 1, 0, {}).met);
  EXPECT_FALSE(mission_goals_met_stored(3841, g, 1, 0, {}).met);
  EXPECT_TRUE(mission_goals_met(3841, g, 1, 0, {}).met);  // time_goal is not 1
}

}  // namespace
}  // namespace kvq_game::race::missions
