#pragma once

#include <cstdint>
#include <string>

#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/netplay/race_link_state.hpp"

// The network trace: the remote cars of a car-state race record by record,
// so that two machines' runs can be compared line by line. Off unless
// KVQ_NET_REMOTE_DUMP names a file; every line is flushed as written.
namespace open_driftmoor::netplay::trace {

// One per process, opened on first use and never replaced; absent when the
// switch is unset, not UTF-8 or the file cannot be created.
using TraceWriter = app::glue::pa_trace::trace_files::TraceFile;
TraceWriter& process_writer();

// The three lines of a received state, after the entry was updated.
void trace_state_in_line(TraceWriter& w, std::uint64_t tick, const race_link::RemoteCar& car,
                         std::uint32_t sender_tick, bool taken, const kvq_net::car_state::CarStateRecord& state);
void trace_state_now_line(TraceWriter& w, std::uint64_t tick);
void trace_state_out_line(TraceWriter& w, std::uint64_t tick, const race_link::RemoteCar& car);

// The car before and after it is placed, and its body.
void trace_inputs_line(TraceWriter& w, std::uint64_t tick, std::uint64_t key, const kvq_physics::vehicle::Vehicle& car,
                       const race_link::RemoteCar& entry, std::uint32_t race_value);
void trace_outputs_line(TraceWriter& w, std::uint64_t tick, std::uint64_t key, const kvq_physics::vehicle::Vehicle& car,
                        const race_link::RemoteCar& entry, std::uint32_t race_value);
void trace_body_line(TraceWriter& w, std::uint64_t tick, const kvq_physics::vehicle::Vehicle& car);

// The text of an "AI" or "AO" record, without its line end.
std::string format_car_trace_record(std::string_view tag, std::uint64_t tick, std::uint64_t key,
                                    const kvq_physics::vehicle::Vehicle& car, const race_link::RemoteCar& entry,
                                    std::uint32_t race_value);

// The entry's stored state packed again, as the 36 bytes went out.
kvq_net::car_state::CarStateRecord repacked_state(const race_link::RemoteCar& entry);

}  // namespace open_driftmoor::netplay::trace
