/*
 * Reduces a mission's packed values to the goals, and the race state to the event clock, that the
 * HUD pass tests and shows.
 */
#include <algorithm>

#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/hud/race/dashboard.hpp"

namespace open_driftmoor::app::hud_pass {

EventGoals mission_event_goals(const race_start::settings::MissionRef& mission) {
  // Joins two bytes with the low one first: 0x2C, 0x01 gives 300.
  const auto word = [&](std::size_t i) {
    return static_cast<std::uint16_t>(mission.values[2 * i] | (mission.values[2 * i + 1] << 8));
  };
  EventGoals g;
  g.presenter = static_cast<std::uint64_t>(std::max<std::int16_t>(mission.signed_value, 0));
  // The result test looks at nothing but the place then.
  if (word(4) == 1) return g;
  if (word(0) == 1) g.time_limit = word(1);
  if (word(2) == 1) g.damage_limit = word(3);
  g.hit_rule = word(6) & 1u;
  g.allowance = word(7);
  return g;
}

std::optional<EventRun> event_run_of(const race_start::race_state::RaceState& race) {
  if (!race.mission) return std::nullopt;
  const auto& course = *race.mission;
  using ::open_driftmoor::hud::race::kStartTicks;
  EventRun run;
  run.running = race.race_tick >= kStartTicks;
  run.stopped = course.finished || course.gave_up;
  // A recorded time wins over the running count. Before kStartTicks the clock holds at 0, because
  // the unsigned subtraction would wrap.
  run.clock_ticks = course.time.value_or(race.race_tick > kStartTicks ? race.race_tick - kStartTicks : 0);
  return run;
}

}  // namespace open_driftmoor::app::hud_pass
