/*
 * Reads signed whole numbers from text, one at a time or as a comma-separated list, stripping
 * white space around each.
 */
#include "open_driftmoor/app/race_utils/trimmed_numbers.hpp"

#include "kvq_formats/text.hpp"
#include "numbers.hpp"

namespace open_driftmoor::app::race_utils {
namespace {

// Pieces that do not parse are dropped without leaving a gap, so "1, x, 3" gives 1 and 3 and an
// entry's index need not match its place in the text. Text without a comma is one piece.
template <class I>
std::vector<I> parse_list(std::string_view text) {
  std::vector<I> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    if (auto v = detail::parse_signed<I>(kvq_formats::text::strip_white_space(piece))) out.push_back(*v);
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

// Empty when the stripped text does not parse.
std::optional<std::int64_t> parse_trimmed_i64(std::string_view piece) {
  return detail::parse_signed<std::int64_t>(kvq_formats::text::strip_white_space(piece));
}
std::optional<std::int16_t> parse_trimmed_i16(std::string_view piece) {
  return detail::parse_signed<std::int16_t>(kvq_formats::text::strip_white_space(piece));
}

std::vector<std::int64_t> parse_trimmed_i64_list(std::string_view text) { return parse_list<std::int64_t>(text); }
std::vector<std::int16_t> parse_trimmed_i16_list(std::string_view text) { return parse_list<std::int16_t>(text); }

}  // namespace open_driftmoor::app::race_utils
