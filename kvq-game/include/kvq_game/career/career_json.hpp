#pragma once

// The career.json of an earlier build, read once to carry it into the
// profile; nothing writes it. The reader is strict: exact keys, duplicate
// keys refused, integers held to their field's width, fixed-length arrays,
// the record-as-array form, enums as names or {"Name": null}.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "kvq_game/career/errors.hpp"
#include "kvq_game/career/record.hpp"

namespace kvq_game::career::career_json {

// Deeper nesting fails (the file itself needs six levels).
inline constexpr std::size_t kMaxNesting = 64;
// Larger files are refused unread ("cannot read"): a career of 80 cars is a
// few hundred kilobytes, and the reader holds up to about 60 bytes per input byte.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 20;

struct CareerJson {
  record::Career career;  // current_mission empty
  record::Promotions promotions;
};

// The text's career and promotions. A fault gives SaveFile with `path` and
// the reader's message; a version above 2 gives SaveVersionTooNew.
std::expected<CareerJson, errors::CareerError> parse_career_json(std::span<const std::uint8_t> text,
                                                                 std::string_view path);

// CannotRead, SaveFile (the reader's message) or SaveVersionTooNew.
std::expected<CareerJson, errors::CareerError> read_career_json(const std::filesystem::path& path);

}  // namespace kvq_game::career::career_json
