#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "kvq_formats/bytes.hpp"

// A car's AI record (.ais) and simulation record (.sim).
namespace kvq_formats::career {

struct AiCarRecord {
  std::string name;
  std::array<std::uint8_t, 96> raw_32{};
  std::array<float, 40> floats{};  // in file order, bit for bit
  std::array<std::uint8_t, 16> raw_288{};
};

struct SimRecord {
  std::string name;
  // The 66 32-bit values from offset 64, bits as stored; their meaning lies
  // with the physics.
  std::array<std::uint32_t, 66> values{};
};

inline constexpr std::size_t kAisRecordSize = 304;
inline constexpr std::size_t kSimRecordSize = 328;

// Bytes beyond the record are not read.
Result<AiCarRecord> parse_ais_record(std::span<const std::uint8_t> data);
Result<SimRecord> parse_sim_record(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::career
