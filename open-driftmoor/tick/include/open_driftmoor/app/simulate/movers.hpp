#pragma once

// Phase 29 of the race tick, on every tick: the cops' and traffic cars'
// poses kept for drawing, their movement along the road, the traffic's
// wheel angles, every race car's per-tick bookkeeping and the remote cars'
// received states; and, at the end of phase 30, the awake smackables'
// orientations.

#include "kvq_race/police/tracking.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "open_driftmoor/app/simulate/context.hpp"

namespace open_driftmoor::app::simulate {

// The police's and traffic's own movers, whose costs their benchmarks
// budget; the race-step benchmark swaps them for no-ops.
struct MoverCalls {
  decltype(&kvq_game::police::update_cop_progress) cop_progress = &kvq_game::police::update_cop_progress;
  decltype(&kvq_game::traffic::traffic_move) traffic_move = &kvq_game::traffic::traffic_move;
};

void police_traffic_movement(state::AppState& app, TickContext& ctx, const MoverCalls& calls);

inline constexpr float kWheelRadius = 0.32f;  // units; a traffic car's drawn wheel

// The angle turned on by one tick at `speed` (units per second), wrapped
// into [0, 2 pi) so that a long race keeps the float's steps fine.
float advance_wheel_angle(float angle, float speed);

}  // namespace open_driftmoor::app::simulate
