#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The car catalogue kvq5.car: fixed 1648-byte records, no header.
namespace kvq_formats::career {

using Rgb = std::array<std::uint8_t, 3>;

struct PaintSet {
  std::uint32_t tag = 0;
  // Red in bits 16-23, green in 8-15, blue in 0-7 (stored big-endian).
  std::array<std::uint32_t, 3> colours{};
  // The same colours' three bytes red, green, blue as they stand in the file.
  std::array<Rgb, 3> rgb{};
  friend bool operator==(const PaintSet&, const PaintSet&) = default;
};

struct CarDbEntry {
  std::uint16_t car_id = 0;
  std::string name;
  std::string designation;
  std::string text_77;
  std::string model_code;   // compared without regard to ASCII case
  std::string variant_key;  // empty: skipped by the used-car market and the race set-up
  std::string text_227;
  std::string text_277;
  std::string text_327;
  std::string text_377;
  std::uint32_t text_id = 0;
  std::uint32_t group_text_id = 0;
  std::string text_434;
  bool has_roof_option = false;
  std::uint16_t word_448 = 0;
  std::string text_450;
  std::uint16_t unlisted = 0;  // not zero: out of the dealer and used-car lists
  std::uint16_t word_502 = 0;
  std::uint16_t first_year = 0;  // compared as a signed value
  std::uint16_t last_year = 0;
  std::uint16_t car_class = 0;
  std::uint32_t price = 0;
  std::array<std::uint8_t, 8> raw_524{};
  // Percent of `price`, one per career year from 1950 to 2000.
  std::array<float, 51> value_by_year{};
  bool has_abs = false;
  bool has_traction_control = false;
  std::array<std::uint8_t, 16> raw_752{};
  std::array<std::uint8_t, 36> block_768{};
  std::array<std::uint16_t, 5> compare_values{};
  std::vector<std::uint16_t> part_ids;     // at most 70
  std::vector<std::uint16_t> stock_parts;  // at most 40
  std::vector<PaintSet> paint_sets;        // at most 40
  std::vector<Rgb> interior_colours;       // at most 20
  friend bool operator==(const CarDbEntry&, const CarDbEntry&) = default;
};

inline constexpr std::size_t kCarRecordSize = 1648;

// The whole of kvq5.car, one entry per record in file order.
Result<std::vector<CarDbEntry>> parse_car_db(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::career
