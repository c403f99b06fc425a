// The own replay file reader: whatever it accepts writes and reads back to
// the same bytes.
#include "kvq_fuzz.hpp"
#include "kvq_replay/replay/prpl.hpp"

namespace {

using namespace kvq_game::replay;

void run(std::span<const std::uint8_t> in) {
  const auto record = read_prpl_replay(in);
  if (!record) return;
  const auto bytes = write_prpl_replay(*record);
  const auto again = read_prpl_replay(bytes);
  if (!again || write_prpl_replay(*again) != bytes) __builtin_trap();
  kvq_fuzz::keep(again);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
