// The scale line of an HD pack's pack.txt.
#include <string_view>

#include "kvq_assets/hdpack.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  kvq_fuzz::keep(kvq_assets::hdpack::parse_hd_pack_scale(
      std::string_view(reinterpret_cast<const char*>(in.data()), in.size())));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
