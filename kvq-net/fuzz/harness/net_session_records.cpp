// A session description and a leave record as a peer sends them.
#include "kvq_fuzz.hpp"
#include "kvq_net/comm.hpp"

namespace {

namespace c = kvq_net::comm;

void run(std::span<const std::uint8_t> in) {
  const auto d = c::read_session_description(in);
  kvq_fuzz::keep(d);
  if (d) {
    // What was read writes back and reads the same.
    const auto again = c::read_session_description(c::write_session_description(*d));
    if (!again || !(*again == *d)) __builtin_trap();
    kvq_fuzz::keep(c::split_name_suffix(d->game_name));
    kvq_fuzz::keep(c::name_length(d->game_name));
  } else if (in.size() >= c::kSessionDescriptionMinimum || d.error().found != in.size()) {
    __builtin_trap();
  }
  const auto leave = c::read_leave_record(in);
  kvq_fuzz::keep(leave);
  if (leave) {
    std::vector<std::uint8_t> out;
    c::write_leave_record(out, leave->join_id, leave->address, leave->own_slot);
    if (c::read_leave_record(out) != leave) __builtin_trap();
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
