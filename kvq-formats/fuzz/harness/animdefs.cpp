// Animation definitions, taken as UTF-8 whatever their bytes.
#include <string_view>

#include "kvq_formats/animdefs.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  kvq_fuzz::keep(kvq_formats::animdefs::parse_animdefs(text));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
