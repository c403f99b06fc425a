#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kvq_replay/replay/record.hpp"

// The title's replay file read into a ReplayRecord. Texts are single bytes,
// each the character of the same code point.
namespace kvq_game::replay {

// None when the file is shorter than the set-up area; otherwise a record
// whose stream is every byte after the end tick.
std::optional<ReplayRecord> convert_title_rpl(std::span<const std::uint8_t> bytes);

// The car of player slot s (0-8); none when its .TYPE is 0 or the file does
// not hold the slot.
std::optional<ReplayCarRecord> read_title_car_slot(std::span<const std::uint8_t> bytes, std::size_t s);

}  // namespace kvq_game::replay
