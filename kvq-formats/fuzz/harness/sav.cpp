// .sav profiles: whatever reads must write out as a profile that reads back.
#include <cstdlib>

#include "kvq_formats/sav.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  namespace s = kvq_formats::sav;
  auto sav = s::parse_sav(in);
  if (!sav) return;
  const auto bytes = s::serialize_sav(*sav);
  auto again = s::parse_sav(bytes);
  if (!again) std::abort();
  kvq_fuzz::keep(*again);
}
}  // namespace

// An empty text or a one-byte list item costs a string object: a file of
// them holds well over 64 times its size while the list grows.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
