// CRP render-material ("RMth") records.
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the header and, only when that succeeds, gathers the RMth records from its levels and the
// input.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  if (!crp) return;
  kvq_fuzz::keep(crp_rmth_records(crp->levels, in));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
