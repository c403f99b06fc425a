#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// Synthetic .sav profiles, written by hand field by field: sections by name,
// car records and accessor rows of each kind. Texts are given as the bytes
// the file holds (ISO 8859-1).
namespace kvq_testkit {

using SavPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A section's name and its terminator; the body follows.
ByteBuilder& sav_section(ByteBuilder& b, std::string_view name);

// A car record: the block cut or padded with zeros to 1880 bytes, both pair
// counts, then both lists.
ByteBuilder& sav_car_record(ByteBuilder& b, std::span<const std::uint8_t> block,
                            const SavPairs& first = {}, const SavPairs& second = {});
// A car record whose 1880-byte block holds `seed`, `seed + 1`, ... (mod 256).
ByteBuilder& sav_patterned_car(ByteBuilder& b, std::uint8_t seed, const SavPairs& first = {},
                               const SavPairs& second = {});

// Accessor rows: the name, its terminator and the value of its kind.
ByteBuilder& sav_row_value(ByteBuilder& b, std::string_view name, std::uint32_t value);
ByteBuilder& sav_row_text(ByteBuilder& b, std::string_view name, std::string_view text);
// With items: the list form (count, texts, value); without: the value alone.
ByteBuilder& sav_row_text_list(ByteBuilder& b, std::string_view name,
                               const std::optional<std::vector<std::string>>& items,
                               std::uint32_t value);
// Colour and CarList rows.
ByteBuilder& sav_row_pair(ByteBuilder& b, std::string_view name, std::uint32_t first,
                          std::uint32_t second);
// The value, then seven patterned car records.
ByteBuilder& sav_row_opponents(ByteBuilder& b, std::string_view name, std::uint32_t value);
// AxisBound (17 values), ControllerBinding (6) and Data (none) rows.
ByteBuilder& sav_row_values(ByteBuilder& b, std::string_view name,
                            std::span<const std::uint32_t> values);

// The "accessor" section around a block of rows.
ByteBuilder& sav_accessor_section(ByteBuilder& b, std::span<const std::uint8_t> rows);

// A profile holding every section once in the writer's order, with a car in
// each car list and accessor rows of every kind sorted by name.
std::vector<std::uint8_t> full_sav_profile(std::size_t owned_cars = 2);

}  // namespace kvq_testkit
