#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/bytes.hpp"

// BIGF archives (`.viv`): a big-endian directory of named byte ranges.
namespace kvq_formats::bigf {

struct BigfEntry {
  // The name's bytes without the NUL, each byte taken as the character of the
  // same code point; held as read (no case folding, no path splitting).
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;

  friend bool operator==(const BigfEntry&, const BigfEntry&) = default;
};

// The directory only: the caller keeps the archive's bytes beside it.
struct BigfArchive {
  std::vector<BigfEntry> entries;  // directory order, duplicates kept
  std::uint32_t total_size = 0;    // as stored, not compared with anything
  std::uint32_t header_size = 0;   // as stored, not compared with anything

  // The first entry, in directory order, whose name equals `name` without
  // regard to ASCII case; null when there is none.
  const BigfEntry* find(std::string_view name) const;

  friend bool operator==(const BigfArchive&, const BigfArchive&) = default;
};

Result<BigfArchive> parse_bigf(std::span<const std::uint8_t> data);

// The entry's data inside the archive's bytes. The bytes may not be the ones
// the directory was read from, so the range is tested again.
Result<std::span<const std::uint8_t>> entry_data(std::span<const std::uint8_t> archive,
                                                 const BigfEntry& entry);

}  // namespace kvq_formats::bigf
