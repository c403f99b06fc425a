// The remote-car trace of phase 29: one KVQ_REMOTE_DUMP row for a car whose
// received state was put on its body.
#include "open_driftmoor/app/simulate/remote_car_trace.hpp"

#include "open_driftmoor/app/simulate/phases.hpp"

namespace open_driftmoor::app::simulate {

namespace tf = glue::pa_trace::trace_files;

void trace_remote_car_into(tf::TraceFile& file, std::uint64_t tick, std::uint64_t car,
                           const kvq_physics::vehicle::Vehicle& body, const services::NetRaceSession& session) {
  const auto entry = session.remote_car_entry(car);
  if (!entry) return;
  tf::dump_remote_seat(file, tick, car, body, tf::RemoteSeatEntry{entry->block_tick, entry->lag, entry->lag_avg, entry->stale});
}

void trace_remote_car(state::AppState&, std::uint64_t tick, std::uint64_t car, const kvq_physics::vehicle::Vehicle& body,
                      const services::NetRaceSession& session) {
  // Opened on the first call, whether or not a row follows.
  trace_remote_car_into(tf::remote_dump_file(), tick, car, body, session);
}

}  // namespace open_driftmoor::app::simulate
