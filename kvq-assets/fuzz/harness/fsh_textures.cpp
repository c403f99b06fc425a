// A whole FSH file decoded into textures, on the calling thread and on
// workers, with and without mip levels.
#include "kvq_assets/texture.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_assets::texture;
  auto plain = decode_fsh_textures("fuzz.fsh", in, 1);
  if (plain) {
    for (const auto& t : *plain) kvq_fuzz::keep(quantize_texture_levels(t));
  }
  kvq_fuzz::keep(plain);
  kvq_fuzz::keep(decode_fsh_mip_textures("fuzz.fsh", in, 4));
}
}  // namespace

// The decoder's own bound: four bytes of RGBA per packed 8-bit pixel at the
// packer's largest expansion, twice for the copies the quantisation makes.
const kvq_fuzz::Harness kvq_fuzz_harness{8 * 4 * kvq_formats::refpack::kRefPackMaxExpansion, run};
