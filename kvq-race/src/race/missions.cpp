/*
 * Follows a car through numbered mission targets and judges the result against the mission's
 * goals. mission_targets_tick moves MissionState on by at most one target per call until it is
 * finished or given up; the two goal functions share goals_met and differ in which time_goal
 * values switch the time test on.
 */
#include "kvq_race/race/missions.hpp"

#include <cmath>
#include <limits>

namespace kvq_game::race::missions {

namespace {

// The partial sum cut toward zero to 32 bits; NaN gives 0.
std::int64_t cut(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(v);
}

GoalsResult goals_met(std::int64_t t, bool time_test, const MissionGoals& g, std::uint64_t place, std::uint64_t hits,
                      const ScoreRecord& scores) {
  // A place goal decides alone; time, score and hits are then ignored.
  if (g.place_goal == 1) return {place <= g.max_place, t};
  bool ok = true;
  if (time_test && t != 0) {
    if ((g.hit_mode & 1u) != 0) {
      // Each hit adds hits_allowed * 64 to the time: 3 hits at 5 add 960. The raised time is also
      // what the caller gets back.
      t = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + hits * g.hits_allowed * 64u);
    }
    ok = t <= std::int64_t{g.time_limit} * 64;
  }
  if (g.total_goal == 1) {
    std::int64_t s = 0;
    // The sum is cut after every score, so fractions never build up: 0.6 and 0.6 give 0.
    for (float v : scores) s = cut(static_cast<double>(s) + static_cast<double>(v));
    ok = ok && s / 10 <= g.total_limit;
  }
  if (g.hit_mode == 2) return {ok, t};
  // Hits are limited only when the low byte of hit_mode is 0.
  return {ok && ((g.hit_mode & 0xFFu) != 0 || hits <= g.hits_allowed), t};
}

}  // namespace

MissionState new_mission_state(std::vector<MissionTarget> targets) {
  MissionState s;
  s.targets = std::move(targets);
  if (!s.targets.empty()) s.next = s.targets.front().number;
  return s;
}

MissionTick mission_targets_tick(MissionState& s, std::uint64_t tick, const TriggerProbe& probe, bool give_up) {
  // A finished event keeps its time: a late give-up does nothing.
  if (give_up && !s.gave_up && !s.keep_going && !s.finished) {
    s.gave_up = true;
    s.time = kGaveUpTime;
    return {GaveUp{}, true};
  }
  if (s.gave_up || s.finished) return {};
  const MissionTarget* target = nullptr;
  for (const MissionTarget& t : s.targets) {
    // Only the target numbered next counts, so driving through a later one early does nothing.
    if (t.number == s.next && t.role != 2) {
      target = &t;
      break;
    }
  }
  if (target == nullptr) return {};
  const cameras::TriggerShape shape{target->shape,      target->centre,     target->radius,
                                    target->line_start, target->line_end,   target->heading_dir,
                                    target->facing_dir, target->min_speed,  target->max_speed};
  if (!cameras::shape_hit(shape, probe)) return {};
  if (target->role == 1) {
    s.finished = true;
    // The first 448 ticks are not counted: tick 1000 gives 552, and earlier ticks give 0 instead
    // of wrapping.
    const std::uint64_t time = tick > 448 ? tick - 448 : 0;
    s.time = time;
    return {Finish{time}, true};
  }
  const std::uint32_t reached = s.next;
  // Advances by one, so a gap in the target numbers would leave nothing to match.
  s.next += 1;
  if (target->reward) s.last_reward = target->reward;
  return {Checkpoint{target->tag, reached}, true};
}

GoalsResult mission_goals_met(std::optional<std::uint64_t> time, const MissionGoals& goals, std::uint64_t place,
                              std::uint64_t hits, const ScoreRecord& scores) {
  const auto t = static_cast<std::int64_t>(time.value_or(kGaveUpTime));
  return goals_met(t, goals.time_goal == 1, goals, place, hits, scores);
}

GoalsResult mission_goals_met_stored(std::int64_t time, const MissionGoals& goals, std::uint64_t place,
                                     std::uint64_t hits, const ScoreRecord& scores) {
  return goals_met(time, (goals.time_goal & 0xFFu) != 0, goals, place, hits, scores);
}

}  // namespace kvq_game::race::missions
