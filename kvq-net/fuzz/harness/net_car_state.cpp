// A car-state message 0xBE as a peer sends it: decoded, then its orientation
// unpacked (and packed again, as a relay would).
#include <cmath>

#include "kvq_fuzz.hpp"
#include "kvq_net/car_state.hpp"

namespace {

namespace cs = kvq_net::car_state;

void run(std::span<const std::uint8_t> in) {
  const auto msg = cs::decode_car_state_message(in);
  kvq_fuzz::keep(msg);
  if (!msg) return;
  const auto fields = cs::car_state_fields(msg->record);
  kvq_fuzz::keep(fields);
  const auto m = cs::unpack_orientation(fields.orientation);
  for (float v : m) {
    if (!std::isfinite(v)) __builtin_trap();
  }
  kvq_fuzz::keep(cs::pack_orientation(m));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
