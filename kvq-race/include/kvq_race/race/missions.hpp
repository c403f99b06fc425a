#pragma once

// Missions and skill tests: an ordered course of checkpoints and a finish,
// each a line across the road or a sphere, tested with the trackside
// trigger geometry; and the test of a result against the event's goals.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "kvq_race/race/cameras.hpp"

namespace kvq_game::race::missions {

using cameras::TriggerProbe;
using kvq_physics::Vec3;

inline constexpr std::uint64_t kGaveUpTime = 99999;

struct MissionTarget {
  std::optional<std::uint64_t> reward;
  float radius = 0.0f;
  Vec3 centre;
  Vec3 line_start;
  Vec3 line_end;
  std::uint32_t number = 0;
  Vec3 heading_dir;
  Vec3 facing_dir;
  float min_speed = 0.0f;
  float max_speed = 200.0f;
  std::uint8_t tag = 0;
  std::uint8_t role = 0;   // 0 checkpoint, 1 finish, 2 not tested
  std::uint8_t shape = 0;  // 1 line, 0 sphere
};

struct MissionState {
  std::optional<std::uint64_t> time;  // ticks
  std::optional<std::uint64_t> last_reward;
  std::vector<MissionTarget> targets;
  std::uint32_t next = 0;
  bool finished = false;
  bool gave_up = false;
  bool keep_going = false;
};

// Starts at the first target's number.
MissionState new_mission_state(std::vector<MissionTarget> targets);

struct Checkpoint {
  std::uint8_t tag = 0;
  std::uint32_t number = 0;
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};
struct Finish {
  std::uint64_t time = 0;
  friend bool operator==(const Finish&, const Finish&) = default;
};
struct GaveUp {
  friend bool operator==(const GaveUp&, const GaveUp&) = default;
};
using MissionEvent = std::variant<Checkpoint, Finish, GaveUp>;

// At most one event a tick.
struct MissionTick {
  std::optional<MissionEvent> event;
  bool changed = false;
};
MissionTick mission_targets_tick(MissionState& state, std::uint64_t tick, const TriggerProbe& probe, bool give_up);

struct MissionGoals {
  std::uint16_t time_goal = 0;
  std::uint16_t time_limit = 0;   // seconds
  std::uint16_t total_goal = 0;
  std::uint16_t total_limit = 0;  // tenths
  std::uint16_t place_goal = 0;
  std::uint16_t max_place = 0;
  std::uint16_t hit_mode = 0;     // 0 limit, 1 seconds per hit, 2 none
  std::uint16_t hits_allowed = 0;
};

using ScoreRecord = std::array<float, 10>;

struct GoalsResult {
  bool met = false;
  std::int64_t time = 0;  // ticks
};
GoalsResult mission_goals_met(std::optional<std::uint64_t> time, const MissionGoals& goals, std::uint64_t place,
                              std::uint64_t hits, const ScoreRecord& scores);
GoalsResult mission_goals_met_stored(std::int64_t time, const MissionGoals& goals, std::uint64_t place,
                                     std::uint64_t hits, const ScoreRecord& scores);

}  // namespace kvq_game::race::missions
