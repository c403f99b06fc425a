// The network race preparation's receiving side: the input is one option
// message (0xBC) as a peer sends it, its records filed through
// apply_option_record into the session's option set, then the launch plan
// built from that set, the seat map and this machine's own event options.
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_net/options.hpp"
#include "open_driftmoor/app/net/launch_prepare.hpp"

namespace {

namespace ko = kvq_net::options;
namespace nl = open_driftmoor::app::net::launch;

void run(std::span<const std::uint8_t> in) {
  ko::OptionStore store;
  for (const auto& r : ko::split_option_message(in)) ko::apply_option_record(store, r);
  nl::EventInputs event;
  event.track_name = "alps";
  event.laps = 3;
  const auto own = nl::build_event_options(event);
  const std::vector<std::pair<std::int32_t, std::uint32_t>> seats{{0, 0}, {1, 1}};
  for (const bool deciding : {false, true}) {
    nl::PlanInputs p;
    p.options = &store;
    p.seat_map = seats;
    p.own_id = 1;
    p.event = deciding ? &own : nullptr;
    p.setup_laps = 2;
    p.players = 2;
    const auto plan = nl::build_launch_plan(p);
    if (plan.option_values.size() > 4 || plan.players != 2) __builtin_trap();
    if (store.track_name && !store.track_name->empty() && plan.track != store.track_name) __builtin_trap();
    if (!store.num_laps && plan.laps != (deciding ? own.laps : 2u)) __builtin_trap();
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
