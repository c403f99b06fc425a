// The rows of a profile's accessor section.
#include <cstdlib>

#include "kvq_formats/sav/accessors.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  namespace s = kvq_formats::sav;
  auto rows = s::parse_sav_accessors(in);
  if (!rows) return;
  const auto block = s::serialize_sav_accessors(*rows);
  if (block.rows_left_out != 0 || !s::parse_sav_accessors(block.bytes)) std::abort();
  kvq_fuzz::keep(block);
}
}  // namespace

// An empty list item is one byte but a whole string object.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
