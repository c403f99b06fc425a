// Texture data as the uploads take it from decoded files: byte 0 and 1 give
// the width and height (1 to 256), byte 2 the mode and alpha reference; the
// rest is level 0 (shorter than its size or not), then the same bytes as
// BC7 levels for the minimum-alpha scan.
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_gfxdata/mip.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  if (in.size() < 3) return;
  const std::uint32_t w = std::uint32_t{in[0]} + 1;
  const std::uint32_t h = std::uint32_t{in[1]} + 1;
  const bool keep_coverage = (in[2] & 1) != 0;
  const auto level = in.subspan(3);
  kvq_fuzz::keep(kvq_gfxdata::mip::build_mip_chain(level, w, h, keep_coverage, in[2]));
  const std::vector<std::vector<std::uint8_t>> levels{std::vector<std::uint8_t>(level.begin(), level.end())};
  kvq_fuzz::keep(kvq_gfxdata::mip::rgba_levels_min_alpha(levels));
  kvq_fuzz::keep(kvq_gfxdata::mip::bc7_levels_min_alpha(levels));
}
}  // namespace

// A 256 x 256 chain (about 350 KB) stays within the fixed allowance.
const kvq_fuzz::Harness kvq_fuzz_harness{8, run};
