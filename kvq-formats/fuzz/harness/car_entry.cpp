// A car texture file's entries as 8-bit pixel indices, packed or plain,
// with the file length as given and one byte short of it.
#include <algorithm>

#include "kvq_assets/car.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  auto file = kvq_formats::fsh::parse_shpi_directory(in);
  if (!file) return;
  const std::size_t n = std::min<std::size_t>(file->entries.size(), 16);
  for (std::size_t i = 0; i <= n; ++i) {
    kvq_fuzz::keep(kvq_assets::car::unpack_car_entry(*file, in, in.size(), i));
    if (!in.empty()) kvq_fuzz::keep(kvq_assets::car::unpack_car_entry(*file, in, in.size() - 1, i));
  }
}
}  // namespace

// RefPack-packed pixels expand by at most the decoder's own bound.
const kvq_fuzz::Harness kvq_fuzz_harness{kvq_formats::refpack::kRefPackMaxExpansion, run};
