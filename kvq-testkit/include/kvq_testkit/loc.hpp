#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Synthetic `.loc` string files: header, id table and one string table per
// language, strings stored as the given bytes with a NUL after each.
namespace kvq_testkit {

struct LocContents {
  // Flag bit 0: ids map to string numbers through the id table.
  bool mapped = true;
  std::uint16_t default_table = 0;
  // Entries of the id table (id, string number), written in the given order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
  // Per language, its strings (Windows-1252 bytes).
  std::vector<std::vector<std::string>> tables;
};

// Layout: 16-byte header, table offsets, id table, then the string tables.
std::vector<std::uint8_t> loc_file(const LocContents& contents);

}  // namespace kvq_testkit
