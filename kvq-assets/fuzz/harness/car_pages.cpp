// A car's texture page file: the page entries' level 0 under one budget for
// the file, sorted as the title sorted them.
#include "kvq_assets/car.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  auto pages = kvq_assets::car::decode_car_texture_pages("fuzz.fsh", in);
  if (pages) {
    for (const auto& page : *pages) kvq_fuzz::keep(page.levels);
  }
  kvq_fuzz::keep(pages);
}
}  // namespace

// The budget charges the packed bytes read, which unpack by at most the
// packer's largest expansion and become four bytes of RGBA per 8-bit pixel,
// with the unpacked bytes held beside them while an entry decodes.
const kvq_fuzz::Harness kvq_fuzz_harness{5 * kvq_formats::refpack::kRefPackMaxExpansion, run};
