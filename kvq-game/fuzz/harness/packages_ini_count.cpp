// packages.ini's text through the catalogue's package count.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "kvq_game/career/small_rules.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto n = kvq_game::career::small_rules::packages_ini_count_of(text);
  // Anything but 0 needs a header section.
  if (n != 0 && text.find(']') == std::string_view::npos) __builtin_trap();
  kvq_fuzz::keep(n);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
