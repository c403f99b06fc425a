#pragma once

// A traffic car's script runner: a state asked for by a trigger is entered
// at the car's next step, the state's row is walked to the next step that
// lasts, its action bits are collected and its duration counted down.
//
// The table has 63 rows of 8 bytes: row script x 7 + state, bytes 0-3 the
// steps' action codes, bytes 4-7 their signed durations in 16 ticks.

#include <array>
#include <cstdint>

#include "kvq_formats/career/cop_db.hpp"

namespace kvq_game::scripts {

using kvq_formats::career::ScriptsTable;

inline constexpr std::uint8_t kNoState = 7;
inline constexpr std::int64_t kLongAgo = -2305843009213693952;

struct TrafficScript {
  std::uint64_t row = 0;                  // the car's script number
  std::int64_t last_trigger_tick = kLongAgo;
  std::int32_t trigger_target = -1;       // named by the pending trigger
  std::int32_t running_target = -1;      // named by the running state
  std::int32_t step = -1;
  std::uint32_t actions = 1;              // bit 0 always set
  std::int32_t step_ticks = 0;
  std::array<std::int32_t, 7> cursors{-1, -1, -1, -1, -1, -1, -1};  // per state, the step reached
  std::uint8_t pending_state = kNoState;
  std::uint8_t running_state = kNoState;

  friend bool operator==(const TrafficScript&, const TrafficScript&) = default;
};

// One call per update of the car; ticks is the time the update stands for.
void traffic_script_step(TrafficScript& script, const ScriptsTable& table, std::int32_t ticks);

}  // namespace kvq_game::scripts
