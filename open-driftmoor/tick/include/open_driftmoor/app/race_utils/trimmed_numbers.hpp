#pragma once

// Comma-separated number lists of fe.txt and the switches: each piece
// trimmed of white space and read as a signed decimal (optional "+" or "-",
// digits only); a piece that is empty, not a number or out of range is
// skipped and the others keep their order.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace open_driftmoor::app::race_utils {

std::optional<std::int64_t> parse_trimmed_i64(std::string_view piece);
std::optional<std::int16_t> parse_trimmed_i16(std::string_view piece);

// The text split at every comma, the pieces that read kept in order.
std::vector<std::int64_t> parse_trimmed_i64_list(std::string_view text);
std::vector<std::int16_t> parse_trimmed_i16_list(std::string_view text);

}  // namespace open_driftmoor::app::race_utils
