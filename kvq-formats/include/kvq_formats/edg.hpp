#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/bytes.hpp"

// Edge files (.edg) of a track folder: a header value and 28-byte records.
namespace kvq_formats::edg {

struct EdgRecord {
  std::uint32_t tag = 0;
  std::array<float, 6> points{};  // in file order, bit for bit
};

struct EdgFile {
  std::uint32_t header_value = 0;
  std::vector<EdgRecord> records;  // in file order
};

Result<EdgFile> parse_edg(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::edg
