#pragma once

// The remote-car trace of phase 29 (trace_remote_car in phases.hpp) into a
// given file: one row for the car when the session's remote-car map has it.

#include <cstdint>

#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/services/net_session.hpp"

namespace open_driftmoor::app::simulate {

void trace_remote_car_into(glue::pa_trace::trace_files::TraceFile& file, std::uint64_t tick, std::uint64_t car,
                           const kvq_physics::vehicle::Vehicle& body, const services::NetRaceSession& session);

}  // namespace open_driftmoor::app::simulate
