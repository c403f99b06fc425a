// packages.ini's text through the package count.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "kvq_race/opponents.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto n = kvq_game::opponents::package_count(text);
  // A count comes only from a "count=" line.
  if (n != 0 && text.find("count=") == std::string_view::npos) __builtin_trap();
  kvq_fuzz::keep(n);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
