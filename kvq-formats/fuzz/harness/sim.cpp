// Car simulation records.
#include "kvq_formats/career/sim_db.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the input as one car simulation record and keeps it when accepted.
void run(std::span<const std::uint8_t> in) {
  auto parsed = kvq_formats::career::parse_sim_record(in);
  if (parsed) kvq_fuzz::keep(*parsed);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
