/*
 * Reads two small binary tables: a counted list of records whose length depends on their type, and
 * a script table of fixed shape. The record reader walks a single position through the data, so
 * each case must advance it by the exact length of its record before the next type is read. The
 * list is returned sorted by order, not as stored.
 */
#include "kvq_formats/career/cop_db.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_base/try.hpp"

namespace kvq_formats::career {
namespace {

constexpr std::uint32_t kMaxCopRecords = 1000;
constexpr std::uint64_t kSmallestCopRecord = 20;

}  // namespace

Result<std::vector<CopRecord>> parse_cop_records(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  KVQ_TRY(const std::uint32_t count, r.u32_at(0, ".cop"));
  if (count > kMaxCopRecords) {
    return fail(FormatError::unexpected_value(".cop", 0, "a sane record count", fmt::format("{}", count)));
  }
  std::vector<CopRecord> out;
  // The capacity is also bounded by the data, so a false count cannot reserve more than could fit:
  // a count of 1000 in 104 bytes reserves (104 - 4) / 20 = 5. The read of the count has already
  // shown that four bytes exist.
  out.reserve(std::min<std::uint64_t>(count, (r.len() - 4) / kSmallestCopRecord));
  std::uint64_t p = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    KVQ_TRY(const std::uint32_t type, r.u32_at(p, ".cop"));
    switch (type) {
      case 1:
      case 2: {
        CopKind0 k{type, 0, false};
        KVQ_TRY(k.order, r.u32_at(p + 4, ".cop"));
        KVQ_TRY(const std::uint32_t flag, r.u32_at(p + 16, ".cop"));
        k.flag_16 = flag != 0;
        out.push_back({k});
        p += 20;
        break;
      }
      case 3: {
        CopKind1 k;
        KVQ_TRY(k.order, r.u32_at(p + 4, ".cop"));
        KVQ_TRY(k.word_8, r.u32_at(p + 8, ".cop"));
        KVQ_TRY(k.word_12, r.u32_at(p + 12, ".cop"));
        KVQ_TRY(k.word_16, r.u32_at(p + 16, ".cop"));
        KVQ_TRY(k.word_20, r.u32_at(p + 20, ".cop"));
        KVQ_TRY(k.word_60, r.u32_at(p + 60, ".cop"));
        KVQ_TRY(k.word_68, r.u32_at(p + 68, ".cop"));
        out.push_back({k});
        p += 72;
        break;
      }
      case 5: {
        CopKind2 k;
        KVQ_TRY(k.item_count, r.u32_at(p + 56, ".cop"));
        KVQ_TRY(k.order, r.u32_at(p + 4, ".cop"));
        out.push_back({k});
        // A header of 64 bytes is followed by 20 per item, so 3 items advance by 124. The widening
        // keeps a large count from wrapping in 32 bits.
        p += 64 + 20 * static_cast<std::uint64_t>(k.item_count);
        break;
      }
      default:
        return fail(FormatError::unexpected_value(".cop", p, "record type 1, 2, 3 or 5",
                                                  fmt::format("{}", type)));
    }
  }
  // Orders compare as signed numbers, so 0xFFFFFFFF counts as -1 and comes before 0. The stable
  // sort keeps records of equal order as they were stored.
  std::stable_sort(out.begin(), out.end(), [](const CopRecord& a, const CopRecord& b) {
    return static_cast<std::int32_t>(a.order()) < static_cast<std::int32_t>(b.order());
  });
  return out;
}

Result<ScriptsTable> parse_scripts_bin(std::span<const std::uint8_t> data) {
  // Words at even places go to slots 0 to 3 and those at odd places to slots 4 to 7.
  static constexpr std::size_t kSlotOf[8] = {0, 4, 1, 5, 2, 6, 3, 7};
  const ByteReader r(data);
  ScriptsTable t;
  for (std::size_t n = 0; n < ScriptsTable::kEntries; ++n) {
    for (std::size_t v = 0; v < 8; ++v) {
      // The first four bytes are skipped. Entry 1, word 3 sits at 4 + 32 + 12 = 48 and lands in
      // slot 5.
      KVQ_TRY(const std::uint32_t value, r.u32_at(4 + 32 * n + 4 * v, "scripts.bin"));
      t.entries[n][kSlotOf[v]] = static_cast<std::uint8_t>(value & 0xFF);
    }
  }
  return t;
}

ScriptsTable default_scripts_table() {
  ScriptsTable t;
  for (auto& e : t.entries) e = {1, 1, 1, 1, 0, 0, 0, 0};
  return t;
}

}  // namespace kvq_formats::career
