// Sky description texts and the level choice for each detail word.
#include <string_view>

#include "kvq_formats/sky/description.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::sky;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  auto desc = parse_sky(text);
  if (!desc) return;
  for (std::string_view word : kSkyDetailWords) kvq_fuzz::keep(collect_sky_matches(*desc, word));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
