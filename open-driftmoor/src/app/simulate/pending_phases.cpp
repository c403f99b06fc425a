// The phases whose own work is still to come: empty, so that the tick runs
// its whole order now. Each moves to its own file when it is built.
#include "open_driftmoor/app/simulate/phases.hpp"

namespace open_driftmoor::app::simulate {

void write_physics_trace(state::AppState&, std::int64_t) {}

void net_teleport_hook(state::AppState&) {}
void speedhack_hook(state::AppState&) {}
void race_place_hook(state::AppState&) {}
void smack_ram_hook(state::AppState&, TickContext&) {}

void checkpoints(state::AppState&, TickContext&) {}
void car_resets(state::AppState&, TickContext&) {}
void race_order_step(state::AppState&, TickContext&) {}
void laps_and_finish(state::AppState&, TickContext&) {}

void trace_remote_car(state::AppState&, std::uint64_t, std::uint64_t, const kvq_physics::vehicle::Vehicle&,
                      const services::NetRaceSession&) {}

}  // namespace open_driftmoor::app::simulate
