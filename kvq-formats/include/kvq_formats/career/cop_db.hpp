#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The police and traffic files of a race: a `.cop` file's counted records and
// the traffic scripts of scripts.bin.
namespace kvq_formats::career {

// Record types 1 and 2 (`cop_type` holds which).
struct CopKind0 {
  std::uint32_t cop_type = 0;
  std::uint32_t order = 0;
  bool flag_16 = false;
  friend bool operator==(const CopKind0&, const CopKind0&) = default;
};
// Record type 3.
struct CopKind1 {
  std::uint32_t order = 0;
  std::uint32_t word_8 = 0;
  std::uint32_t word_12 = 0;
  std::uint32_t word_16 = 0;
  std::uint32_t word_20 = 0;
  std::uint32_t word_60 = 0;
  std::uint32_t word_68 = 0;
  friend bool operator==(const CopKind1&, const CopKind1&) = default;
};
// Record type 5, whose `item_count` 20-byte items are skipped.
struct CopKind2 {
  std::uint32_t order = 0;
  std::uint32_t item_count = 0;
  friend bool operator==(const CopKind2&, const CopKind2&) = default;
};

struct CopRecord {
  std::variant<CopKind0, CopKind1, CopKind2> value;
  std::size_t kind() const noexcept { return value.index(); }
  std::uint32_t order() const noexcept {
    return std::visit([](const auto& v) { return v.order; }, value);
  }
  friend bool operator==(const CopRecord&, const CopRecord&) = default;
};

// Sorted by `order` as a signed value; equal orders keep their file order.
Result<std::vector<CopRecord>> parse_cop_records(std::span<const std::uint8_t> data);

// 63 entries of 8 bytes (9 scripts of 7 entries).
struct ScriptsTable {
  static constexpr std::size_t kEntries = 63;
  std::array<std::array<std::uint8_t, 8>, kEntries> entries{};
  friend bool operator==(const ScriptsTable&, const ScriptsTable&) = default;
};

Result<ScriptsTable> parse_scripts_bin(std::span<const std::uint8_t> data);
// The table the traffic starts from and keeps when scripts.bin is unreadable.
ScriptsTable default_scripts_table();

}  // namespace kvq_formats::career
