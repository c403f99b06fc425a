// An HD pack's KTX2 file: the subset check, then every accepted level decoded.
#include "kvq_assets/ktx2.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  auto t = kvq_assets::ktx2::read_ktx2(in);
  if (!t) return;
  kvq_fuzz::keep(kvq_assets::ktx2::decode_ktx2_levels(*t));
}
}  // namespace

// Each stored 16-byte block becomes 64 bytes of pixels; the copies of the
// levels add one more input's worth.
const kvq_fuzz::Harness kvq_fuzz_harness{8, run};
