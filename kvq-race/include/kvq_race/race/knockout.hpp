#pragma once

// The knockout round's track number as a front-end text names it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvq_game::race {

inline constexpr std::string_view kKnockoutTrackKey = "Knockout.TrackNumber(";

// The unsigned decimal (an optional leading "+") right after the key; the
// token ends at ")", "," or white space. None when the key is missing or the
// token is not such a number (empty, a lone sign, "-", a letter, overflow).
std::optional<std::uint32_t> knockout_track_number(std::string_view text);

}  // namespace kvq_game::race
