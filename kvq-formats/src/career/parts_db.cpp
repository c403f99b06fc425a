#include "kvq_formats/career/parts_db.hpp"

#include <fmt/format.h>

#include "career/fields.hpp"

namespace kvq_formats::career {
namespace {

using detail::raw_field;
using detail::text_field;

constexpr std::int16_t kMaxGeometrySwaps = 16;

// Every catalogue must hold whole records; checked before any is read.
Result<bytes::Records> whole_records(std::span<const std::uint8_t> data, std::size_t size,
                                     std::string_view file) {
  if (data.size() % size != 0) {
    return fail(FormatError::size_mismatch(file, data.size() - data.size() % size, data.size()));
  }
  return ByteReader(data).records(0, size);
}

Result<PartRecord> read_part(const bytes::Record& rec) {
  PartRecord p;
  const std::int16_t swaps = rec.i16(140);
  if (swaps < 0 || swaps > kMaxGeometrySwaps) {
    return fail(FormatError::unexpected_value("kvq5.prt", rec.offset() + 140,
                                              "0..=16 geometry swaps", fmt::format("{}", swaps)));
  }
  p.geometry_swaps.reserve(static_cast<std::size_t>(swaps));
  for (std::size_t i = 0; i < static_cast<std::size_t>(swaps); ++i) {
    const std::size_t at = 142 + 6 * i;
    p.geometry_swaps.push_back({rec.u16(at), rec.u16(at + 2), rec.u16(at + 4)});
  }
  p.part_id = rec.u16(0);
  p.word_4 = rec.u32(4);
  p.name = text_field(rec, 8, 28);
  p.word_36 = rec.u16(36);
  p.part_type = rec.u16(38);
  p.type_name = text_field(rec, 40, 28);
  p.first_year = rec.u16(70);
  p.raw_72 = raw_field<10>(rec, 72);
  p.raw_84 = raw_field<8>(rec, 84);
  p.word_92 = rec.u32(92);
  p.word_96 = raw_field<4>(rec, 96);
  p.raw_192 = raw_field<8>(rec, 192);
  p.word_200 = rec.u32(200);
  p.word_234 = rec.u32(234);
  p.raw_240 = raw_field<112>(rec, 240);
  p.word_352 = raw_field<4>(rec, 352);
  p.default_state = rec.f32(0x164);
  return p;
}

template <class Entry, class ReadFn>
Result<std::vector<Entry>> read_all(std::span<const std::uint8_t> data, std::size_t size,
                                    std::string_view file, ReadFn read) {
  auto records = whole_records(data, size, file);
  if (!records) return fail(records.error());
  std::vector<Entry> out;
  out.reserve(records->size());
  for (const bytes::Record rec : *records) {
    auto entry = read(rec);
    if (!entry) return fail(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

Result<std::vector<PartRecord>> parse_prt_db(std::span<const std::uint8_t> data) {
  return read_all<PartRecord>(data, kPartRecordSize, "kvq5.prt", read_part);
}

}  // namespace kvq_formats::career
