#pragma once

// Phase 18 of the race tick, on even ticks: the traffic is told where the
// racers and the cops are and runs its update for the tick.

#include <cstdint>
#include <vector>

#include "kvq_race/race/lane_records.hpp"
#include "kvq_race/traffic.hpp"
#include "open_driftmoor/app/simulate/context.hpp"

namespace open_driftmoor::app::simulate {

// The traffic module's own call, whose cost its benchmark budgets; the
// race-step benchmark swaps it for a no-op to time the phase's own work.
struct TrafficCalls {
  decltype(&kvq_game::traffic::traffic_update) update = &kvq_game::traffic::traffic_update;
};

void traffic_step(state::AppState& app, TickContext& ctx, const TrafficCalls& calls);

// The horn of the tick: whether the horn key is held.
std::uint8_t tick_horn(const state::AppState& app);

// -1 at a forward speed of -3 or less, +1 at 0 or more; between the two the
// sign of forward axis . slice direction (+0 counts as +1), NaN staying NaN.
float direction_sign(float forward_speed, kvq_physics::Vec3 forward_axis, kvq_physics::Vec3 slice_direction);

// The racers in the tick's network car order, as the traffic sees them;
// empty outside a race with network seats. Refilled in place.
void traffic_racer_view(const state::AppState& app, const TickContext& ctx, std::uint8_t horn,
                        std::vector<kvq_game::race::lane_records::RacerViewEntry>& out);

}  // namespace open_driftmoor::app::simulate
