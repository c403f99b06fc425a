#pragma once

// Names read from the title's files compare without case, in ASCII only:
// the locale never decides whether two file or record names match.

#include <algorithm>
#include <string_view>

namespace kvq_base::ascii {

constexpr char to_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

}  // namespace kvq_base::ascii
