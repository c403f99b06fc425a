#include "kvq_formats/crp/materials.hpp"

#include <algorithm>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::crp {
namespace {

using bytes::le_f32;
using bytes::le_u16;
using bytes::le_u32;

template <std::size_t N>
std::array<std::uint8_t, N> copy_array(std::span<const std::uint8_t> d, std::size_t pos) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(pos), N, out.begin());
  return out;
}

// The text of a name field: its bytes up to the first NUL, or all of them.
std::string name_text(std::span<const std::uint8_t> field) {
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  std::string out;
  text::decode_latin1(field.first(static_cast<std::size_t>(nul - field.begin())), out);
  return out;
}

std::vector<std::uint8_t> copy_bytes(std::span<const std::uint8_t> d, std::uint64_t pos,
                                     std::uint64_t n) {
  const auto s = d.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
  return {s.begin(), s.end()};
}

// A pool reference of a string or block, already known to lie inside the data.
struct PoolRef {
  std::uint32_t code;
  std::uint64_t start;
  std::uint64_t len;
};

// The list and whole-file bounds a record's copies are charged to, before
// they are made: data length plus the copies go to the list's limit, and
// the same plus kCrpRecordCost to the file's budget.
struct OuterBounds {
  CrpCopyLimit* list = nullptr;
  CrpFileBudget* file = nullptr;
  std::string_view label;
};

// `items` is what the record's list entries themselves take (their headers
// and vectors), which a file of many empty strings would otherwise not pay.
Result<void> charge(const OuterBounds& outer, std::uint64_t len, std::uint64_t copies,
                    std::uint64_t items) {
  if (outer.list != nullptr) KVQ_TRY_VOID(outer.list->take(len + copies));
  if (outer.file != nullptr) {
    KVQ_TRY_VOID(outer.file->take(len + copies + items + kCrpRecordCost, outer.label));
  }
  return {};
}

Result<CrpMaterial> parse_mt(std::span<const std::uint8_t> data, std::uint64_t data_start,
                             const OuterBounds& outer);
Result<RmthRecord> parse_rmth(std::span<const std::uint8_t> data, std::uint64_t data_start,
                              const OuterBounds& outer);

}  // namespace

Result<CrpBaseMaterial> parse_crp_material(std::span<const std::uint8_t> data,
                                           std::uint64_t data_start) {
  const std::uint64_t len = data.size();
  if (len < 100) return bytes::fail(FormatError::truncated("CRP Base", data_start, 100 - len));

  CrpBaseMaterial m;
  m.flags = le_u32(data, 0);
  m.item_count = le_u32(data, 12);
  m.block_20 = copy_array<16>(data, 20);
  m.block_36 = copy_array<16>(data, 36);
  m.value_52 = le_f32(data, 52);
  m.value_60 = le_f32(data, 60);
  m.value_68 = le_u32(data, 68);
  m.byte_72 = data[72];
  m.byte_75 = data[75];
  m.code_76 = static_cast<std::uint16_t>((data[76] << 8) | data[77]);
  m.value_78 = le_u32(data, 78);
  m.value_82 = le_u16(data, 82);

  // Items that do not fit are left out: a short record shortens the list.
  const std::uint64_t n = std::min<std::uint64_t>(m.item_count, (len - 100) / 12);
  m.items.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t k = 0; k < n; ++k) {
    const auto pos = static_cast<std::size_t>(100 + 12 * k);
    m.items.push_back(CrpBaseItem{{le_u16(data, pos + 4), le_u16(data, pos + 6),
                                   le_u16(data, pos + 8), le_u16(data, pos + 10)}});
  }
  return m;
}

Result<bool> crp_has_base_bit15(std::span<const std::uint8_t> file,
                                std::span<const CrpEntry> entries) {
  const bool has_tr0 = std::any_of(entries.begin(), entries.end(), [](const CrpEntry& e) {
    return e.is_part(part_code("tr"), 0);
  });
  if (!has_tr0) return false;
  const auto base = std::find_if(entries.begin(), entries.end(),
                                 [](const CrpEntry& e) { return e.is_tag(tag_code("Base")); });
  if (base == entries.end()) return false;
  KVQ_TRY(auto data, crp_entry_data(*base, file));
  KVQ_TRY(auto material, parse_crp_material(data, base->data_start()));
  return (material.flags & 0x8000) != 0;
}

Result<CrpMaterial> parse_crp_mt_material(std::span<const std::uint8_t> data,
                                          std::uint64_t data_start) {
  return parse_mt(data, data_start, {});
}

namespace {

Result<CrpMaterial> parse_mt(std::span<const std::uint8_t> data, std::uint64_t data_start,
                             const OuterBounds& outer) {
  const std::uint64_t len = data.size();
  if (len < 76) return bytes::fail(FormatError::truncated("CRP material", data_start, 76 - len));

  CrpMaterial m;
  m.head_0 = copy_array<8>(data, 0);
  const std::uint32_t counts = le_u32(data, 8);
  const std::uint64_t a = counts & 0xFFFF;
  const std::uint64_t b = counts >> 16;
  m.head_12 = le_u32(data, 12);
  m.name = name_text(data.subspan(16, 16));
  m.value_32 = le_u32(data, 32);
  m.value_40 = le_u32(data, 40);
  m.value_64 = le_f32(data, 64);
  m.value_68 = copy_array<8>(data, 68);
  if (len >= 312 && le_u32(data, 168) == 0 && le_u32(data, 172) == 24) {
    m.extra_260 = copy_array<24>(data, 260);
  }
  if (len >= 312 && le_u32(data, 248) == 40 && le_u32(data, 252) == 12) {
    m.extra_300 = copy_array<12>(data, 300);
  }
  if (len >= 288) m.value_284 = le_f32(data, 284);

  // String records that do not fit, or whose string does not, are skipped.
  const std::uint64_t table = 32 + 44 * a;
  const std::uint64_t pool = table + 16 * b;
  std::vector<PoolRef> refs;
  CrpCopyLimit limit(len, "CRP material strings");
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < b; ++i) {
    const std::uint64_t rec = table + 16 * i;
    if (rec + 12 > len) break;  // so are all records after it
    const std::uint64_t off = le_u32(data, static_cast<std::size_t>(rec + 4));
    const std::uint64_t n = le_u32(data, static_cast<std::size_t>(rec + 8));
    if (pool + off + n > len) continue;
    refs.push_back({le_u32(data, static_cast<std::size_t>(rec)), pool + off, n});
    total += n;
  }
  // Many records may name the same pool bytes; bound what the copies take.
  KVQ_TRY_VOID(limit.take(total));
  KVQ_TRY_VOID(charge(outer, len, total, refs.size() * sizeof(CrpMaterialString)));
  m.strings.reserve(refs.size());
  for (const PoolRef& r : refs) {
    m.strings.push_back(CrpMaterialString{r.code, copy_bytes(data, r.start, r.len)});
  }
  return m;
}

}  // namespace

Result<std::vector<CrpMaterial>> crp_mt_materials(std::span<const CrpEntry> entries,
                                                  std::span<const std::uint8_t> file,
                                                  CrpFileBudget* file_budget) {
  // Entries may share data; bound what all of them decode together, before
  // each record makes its copies.
  CrpCopyLimit limit(file.size(), "CRP materials");
  const OuterBounds outer{&limit, file_budget, "CRP materials"};
  std::vector<CrpMaterial> out;
  for (const CrpEntry& e : entries) {
    if (!e.is_part(part_code("mt"))) continue;
    KVQ_TRY(auto data, crp_entry_data(e, file));
    KVQ_TRY(auto material, parse_mt(data, e.data_start(), outer));
    out.push_back(std::move(material));
  }
  return out;
}

Result<RmthRecord> parse_rmth_record(std::span<const std::uint8_t> data,
                                     std::uint64_t data_start) {
  return parse_rmth(data, data_start, {});
}

namespace {

Result<RmthRecord> parse_rmth(std::span<const std::uint8_t> data, std::uint64_t data_start,
                              const OuterBounds& outer) {
  const std::uint64_t len = data.size();
  RmthRecord r;
  r.name = name_text(data.first(static_cast<std::size_t>(std::min<std::uint64_t>(16, len))));
  if (len < 20) return bytes::fail(FormatError::truncated("RMth passes", 16, 4));
  if (len < 24) return bytes::fail(FormatError::truncated("RMth ops", 20, 4));
  if (len < 28) return bytes::fail(FormatError::truncated("RMth blocks", 24, 4));
  const std::uint64_t p = le_u32(data, 16);
  const std::uint64_t o = le_u32(data, 20);
  const std::uint64_t b = le_u32(data, 24);
  const std::uint64_t pool = 28 + 16 * (p + o + b);
  if (pool > len) return bytes::fail(FormatError::truncated("RMth record", data_start, pool - len));

  // The tables lie inside the data now, so their counts are bounded by it.
  r.passes.reserve(static_cast<std::size_t>(p));
  for (std::uint64_t k = 0; k < p; ++k) {
    const auto pos = static_cast<std::size_t>(28 + 16 * k);
    r.passes.push_back(RmthPass{{le_u32(data, pos), le_u32(data, pos + 4), le_u32(data, pos + 8)}});
  }
  r.ops.reserve(static_cast<std::size_t>(o));
  for (std::uint64_t k = 0; k < o; ++k) {
    const auto pos = static_cast<std::size_t>(28 + 16 * (p + k));
    r.ops.push_back(RmthOp{{le_u32(data, pos), le_u32(data, pos + 4), le_u32(data, pos + 8),
                            le_u32(data, pos + 12)}});
  }
  std::vector<PoolRef> refs;
  refs.reserve(static_cast<std::size_t>(b));
  CrpCopyLimit limit(len, "RMth block bytes");
  std::uint64_t total = 0;
  for (std::uint64_t k = 0; k < b; ++k) {
    const auto pos = static_cast<std::size_t>(28 + 16 * (p + o + k));
    const std::uint64_t off = le_u32(data, pos + 4);
    const std::uint64_t n = le_u32(data, pos + 8);
    if (pool + off + n > len) {
      return bytes::fail(FormatError::truncated("RMth block", data_start + pool + off, n));
    }
    refs.push_back({le_u32(data, pos), pool + off, n});
    total += n;
  }
  // Many blocks may name the same pool bytes; bound what the copies take.
  KVQ_TRY_VOID(limit.take(total));
  KVQ_TRY_VOID(charge(outer, len, total, refs.size() * sizeof(RmthBlock)));
  r.blocks.reserve(refs.size());
  for (const PoolRef& ref : refs) {
    r.blocks.push_back(RmthBlock{ref.code, copy_bytes(data, ref.start, ref.len)});
  }
  return r;
}

}  // namespace

Result<std::vector<RmthRecord>> crp_rmth_records(std::span<const CrpEntry> entries,
                                                 std::span<const std::uint8_t> file,
                                                 CrpFileBudget* file_budget) {
  // Entries may share data; bound what all of them decode together, before
  // each record makes its copies.
  CrpCopyLimit limit(file.size(), "RMth records");
  const OuterBounds outer{&limit, file_budget, "RMth records"};
  std::vector<RmthRecord> out;
  for (const CrpEntry& e : entries) {
    if (!e.is_tag(tag_code("RMth"))) continue;
    KVQ_TRY(auto data, crp_entry_data(e, file));
    KVQ_TRY(auto record, parse_rmth(data, e.data_start(), outer));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace kvq_formats::crp
