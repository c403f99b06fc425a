// packages.ini's text through the catalogue's package count.
#include <cstdint>
#include <limits>
#include <string_view>

#include "kvq_formats/ini.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_game/career/small_rules.hpp"

namespace {

namespace ini = kvq_formats::ini;

void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto n = kvq_game::career::small_rules::packages_ini_count_of(text);
  // No header section: 0 (a "[header" line opens one, closed or not); a
  // header without a count: 1; else the count as a signed decimal, where
  // a negative or unreadable one gives 0.
  const ini::IniFile file = ini::parse_ini(text);
  const ini::IniSection* header = ini::ini_section(file, "header");
  if (!header) {
    if (n != 0) __builtin_trap();
  } else if (!ini::ini_get(*header, "count")) {
    if (n != 1) __builtin_trap();
  } else if (const auto v = ini::ini_get_int(*header, "count"); !v || *v < 0) {
    if (n != 0) __builtin_trap();
  } else if (*v <= std::numeric_limits<std::uint32_t>::max() && n != *v) {
    __builtin_trap();
  }
  kvq_fuzz::keep(n);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
