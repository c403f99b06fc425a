#pragma once

// Phase 17 of the race tick, on even ticks: the police are told where the
// player, the opponents and the traffic are, judge the player's driving
// and run their state machine for the tick.

#include <cstdint>
#include <span>

#include "kvq_race/police.hpp"
#include "kvq_race/race/track.hpp"
#include "open_driftmoor/app/simulate/context.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct OpponentCar;
}

namespace open_driftmoor::app::simulate {

// The police module's own call, whose cost its benchmark budgets; the
// race-step benchmark swaps it for a no-op to time the phase's own work.
struct PoliceCalls {
  decltype(&kvq_game::police::police_update) update = &kvq_game::police::police_update;
};

void police_step(state::AppState& app, TickContext& ctx, const PoliceCalls& calls);

// Entry `id` of the racer id table; an id past its end stands for itself.
std::uint64_t racer_id(std::span<const std::uint64_t> table, std::uint64_t id);

// A race car's current slice.
std::uint64_t car_slice(const race_start::race_state::OpponentCar& car);
// The player's slice: its race progress's, 0 without one (no route).
std::uint64_t player_slice(const race_start::race_state::OpponentCar& car);

// At least two slices, and the second has no lanes on the side the race
// drives against (its left side, the right one on a reversed track).
bool one_way_road(const kvq_game::race::RaceTrack& track);

// What the alert level is judged from.
struct AlertInputs {
  std::uint64_t tick = 0;
  std::uint8_t current = 0;
  bool on_route = false;     // the player keeps a race progress
  bool finished = false;
  float speed = 0.0f;        // along the track, units per second
  std::int32_t lane = 7;     // of the player's centre
  bool one_way = false;
  bool cop_active = false;
};

// 0 none, 1 speeding (above 22), 2 on the wrong side (above 4). Judged on
// ticks 0-15 and on ticks with (t AND 6) = 6; a level once raised stays
// until the finish clears it; any change, the clearing too, only from tick
// 512 with a cop on the road.
std::uint8_t alert_level(const AlertInputs& in);

}  // namespace open_driftmoor::app::simulate
