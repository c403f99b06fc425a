#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_replay/replay/record.hpp"

// The title's replay file written from a ReplayRecord. Texts go out as
// Latin-1, '?' for a character it cannot hold, cut to leave their field's
// terminating zero.
namespace kvq_game::replay {

// A car's two catalogue names (file name, variant name).
using CarNames = std::pair<std::string, std::string>;
// Maps a car_type to its catalogue names, when the catalogue has that car.
using CarNamesLookup = std::function<std::optional<CarNames>(std::int16_t car_type)>;

// The 118,312 bytes of the file. `ramp_flags` holds the local car's three
// input ramp flags in bits 0, 8 and 16; `car_count` the cars of the race.
std::vector<std::uint8_t> encode_title_rpl(const ReplayRecord& record, std::uint64_t end_tick,
                                           std::span<const std::uint8_t> stream, std::uint32_t ramp_flags,
                                           std::uint32_t car_count, const CarNamesLookup& car_names);

// Writes a car into player slot s; nothing for s > 8. `file` holds the whole file.
void write_title_car_slot(std::span<std::uint8_t> file, std::size_t s, const ReplayCarRecord& car,
                          std::uint32_t car_count);

// Writes the names into slot s's .FILENAME and .SPECNAME when both are non-empty.
void write_title_car_names(std::span<std::uint8_t> file, std::size_t s, const std::optional<CarNames>& names);

}  // namespace kvq_game::replay
