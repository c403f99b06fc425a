#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/bytes.hpp"

// CRDl tables: up to eight entries of an id and two 512-byte fields, an id
// of 0xFF ending the list. The engine sound reads each entry as one layer:
// the first field its level by rpm bin, the id its bank slot.
namespace kvq_formats::crdl {

struct CrdlEntry {
  std::array<std::uint8_t, 512> table_a{};
  std::array<std::uint8_t, 512> table_b{};
  std::uint8_t id = 0;  // never 0xFF
  friend bool operator==(const CrdlEntry&, const CrdlEntry&) = default;
};

struct CrdlFile {
  std::vector<CrdlEntry> entries;  // at most 8, file order
  std::uint8_t version = 2;
  friend bool operator==(const CrdlFile&, const CrdlFile&) = default;
};

// A 4-byte file has no version byte: Truncated ("CRDl version", 4, 1).
Result<CrdlFile> parse_crdl(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::crdl
