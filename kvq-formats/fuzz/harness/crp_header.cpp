// The CRP header and its directory entries.
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the header, then reads entries 0 to 3 and one at index size / 16 from the raw input, even
// when the header is refused.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  if (crp) kvq_fuzz::keep(*crp);
  for (std::uint64_t i = 0; i < 4; ++i) kvq_fuzz::keep(read_crp_entry(in, i));
  kvq_fuzz::keep(read_crp_entry(in, in.size() / 16));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
