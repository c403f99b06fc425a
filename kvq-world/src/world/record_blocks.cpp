/*
 * Reads a block of path keys from an entry: a head with the key count at byte 40, then records of
 * fixed size, giving nothing if the block is too short or over budget.
 */
#include "kvq_world/world/record_blocks.hpp"

#include "kvq_formats/bytes.hpp"

namespace kvq_game::world::record_blocks {

std::optional<std::vector<RecordKey>> read_record_block(std::span<const std::uint8_t> file,
                                                        const kvq_formats::crp::CrpEntry& entry,
                                                        kvq_formats::crp::CrpFileBudget* budget) {
  using kvq_formats::bytes::le_u32;
  const auto data = kvq_formats::crp::crp_entry_data(entry, file);
  if (!data || data->size() < kBlockHeadSize) return std::nullopt;
  const std::uint64_t count = le_u32(*data, 40);
  // A single key makes no path.
  if (count <= 1 || data->size() < kBlockHeadSize + kBlockRecordSize * count) return std::nullopt;
  // Charged before the vector is allocated, so a large count is refused before it takes memory.
  if (budget && !budget->take(kvq_formats::crp::kCrpRecordCost + kBlockRecordSize * count,
                              "CRP record block")) {
    return std::nullopt;
  }
  std::vector<RecordKey> keys(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t at = kBlockHeadSize + kBlockRecordSize * i;
    RecordKey& k = keys[i];
    // The words are not contiguous: seven come from bytes 0 to 27, the eighth from byte 32, and
    // bytes 28 to 31 are passed over. The value follows at 36, low half first.
    for (std::size_t w = 0; w < 7; ++w) k.words[w] = le_u32(*data, at + 4 * w);
    k.words[7] = le_u32(*data, at + 32);
    k.value = std::uint64_t{le_u32(*data, at + 36)} | (std::uint64_t{le_u32(*data, at + 40)} << 32);
  }
  return keys;
}

}  // namespace kvq_game::world::record_blocks
