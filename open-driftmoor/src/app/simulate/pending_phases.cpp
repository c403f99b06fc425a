// The phases whose own work is still to come: empty, so that the tick runs
// its whole order now. Each moves to its own file when it is built.
#include "open_driftmoor/app/simulate/phases.hpp"

namespace open_driftmoor::app::simulate {

void collision_pass(state::AppState&, TickContext&) {}
void cop_traffic_contacts(state::AppState&, TickContext&) {}
void smackable_contacts(state::AppState&, TickContext&) {}
void contact_effects(state::AppState&, TickContext&) {}

void skid_marks(state::AppState&, TickContext&) {}
void trace_remote_car(state::AppState&, std::uint64_t, std::uint64_t, const kvq_physics::vehicle::Vehicle&,
                      const services::NetRaceSession&) {}

}  // namespace open_driftmoor::app::simulate
