// The hooks whose own work is still to come: empty, so that the tick runs
// its whole order now. Each moves to its own file when it is built.
#include "open_driftmoor/app/simulate/phases.hpp"

namespace open_driftmoor::app::simulate {

void trace_remote_car(state::AppState&, std::uint64_t, std::uint64_t, const kvq_physics::vehicle::Vehicle&,
                      const services::NetRaceSession&) {}

}  // namespace open_driftmoor::app::simulate
