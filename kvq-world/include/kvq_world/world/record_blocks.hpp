#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/crp.hpp"

// CRP entries that hold a table of 52-byte key records behind a 44-byte head
// (the track's "CmAn" camera animations): each record kept as a compact key.
namespace kvq_game::world::record_blocks {

inline constexpr std::uint64_t kBlockHeadSize = 44;  // 40 head bytes, u32 count at 40
inline constexpr std::uint64_t kBlockRecordSize = 52;

struct RecordKey {
  // Record bytes 0-27 as seven words, then the word at 32.
  std::array<std::uint32_t, 8> words{};
  std::uint64_t value = 0;  // record bytes 36-43
  friend bool operator==(const RecordKey&, const RecordKey&) = default;
};

// The entry's keys in record order; none when its data runs past the file,
// is shorter than the head or its records, or holds fewer than two records.
// With a budget (one per file, see kvq_formats::crp::CrpFileBudget) the keys
// take their bytes from it, and none is the result once it is spent.
std::optional<std::vector<RecordKey>> read_record_block(
    std::span<const std::uint8_t> file, const kvq_formats::crp::CrpEntry& entry,
    kvq_formats::crp::CrpFileBudget* budget = nullptr);

}  // namespace kvq_game::world::record_blocks
