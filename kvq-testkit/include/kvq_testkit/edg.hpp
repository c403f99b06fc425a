#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Synthetic edge files: a 4-byte header value and 28-byte records.
namespace kvq_testkit {

struct EdgRow {
  std::uint32_t tag = 0;
  std::array<std::uint32_t, 6> point_bits{};  // the floats' bits, written as given
};

std::vector<std::uint8_t> edg_file(std::uint32_t header_value, std::span<const EdgRow> rows);

// A row from float coordinates.
EdgRow edg_row(std::uint32_t tag, const std::array<float, 6>& points);

}  // namespace kvq_testkit
