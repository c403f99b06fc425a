#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The fixed-record catalogues of parts (kvq5.prt), factory missions
// (kvq5.fac), tournaments (kvq5.trn) and opponent personalities (kvq5.per).
// Values whose meaning lies with their users are named by their offset.
namespace kvq_formats::career {

struct GeometrySwap {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint16_t third = 0;
  friend bool operator==(const GeometrySwap&, const GeometrySwap&) = default;
};

struct PartRecord {
  std::uint16_t part_id = 0;
  std::uint32_t word_4 = 0;
  std::string name;
  std::uint16_t word_36 = 0;
  std::uint16_t part_type = 0;  // type 10 named "Body" is the body kit
  std::string type_name;
  std::uint16_t first_year = 0;  // offered from this career year on
  std::array<std::uint8_t, 10> raw_72{};
  std::array<std::uint8_t, 8> raw_84{};
  std::uint32_t word_92 = 0;  // the shop's second sort key
  std::array<std::uint8_t, 4> word_96{};
  std::vector<GeometrySwap> geometry_swaps;  // at most 16
  std::array<std::uint8_t, 8> raw_192{};
  std::uint32_t word_200 = 0;
  std::uint32_t word_234 = 0;
  std::array<std::uint8_t, 112> raw_240{};
  std::array<std::uint8_t, 4> word_352{};
  float default_state = 0.0f;  // a garage car's own value replaces it
};

inline constexpr std::size_t kPartRecordSize = 360;

Result<std::vector<PartRecord>> parse_prt_db(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::career
