/*
 * Reads the track number that follows kKnockoutTrackKey in a text, and returns nothing unless the
 * whole token is a decimal number that fits in 32 bits.
 */
#include "kvq_race/race/knockout.hpp"

#include <charconv>

namespace kvq_game::race {
namespace {

bool ends_token(char c) {
  return c == ')' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::uint32_t> knockout_track_number(std::string_view text) {
  const auto at = text.find(kKnockoutTrackKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kKnockoutTrackKey.size());
  std::size_t end = 0;
  while (end < rest.size() && !ends_token(rest[end])) ++end;
  std::string_view token = rest.substr(0, end);
  // One plus sign is dropped by hand because from_chars does not accept it.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  // from_chars takes no sign for unsigned types, so "-" and "+-1" fail here.
  if (token.empty() || token.front() < '0' || token.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The pointer test refuses trailing characters as in "12x", the error code a number such as
  // 4294967296.
  if (ec != std::errc{} || ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

}  // namespace kvq_game::race
