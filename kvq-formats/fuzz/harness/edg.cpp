// Edge files.
#include "kvq_formats/edg.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the input as an edge file and keeps the result if accepted.
void run(std::span<const std::uint8_t> in) {
  auto file = kvq_formats::edg::parse_edg(in);
  if (file) kvq_fuzz::keep(*file);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
