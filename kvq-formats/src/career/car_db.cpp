/*
 * Turns a car catalogue of fixed-size records into one entry per record. parse_car_db first makes
 * sure the data is a whole number of records, then read_car picks each field from its fixed byte
 * position. Stored list counts are limited to the room allowed for them, so an odd count shortens
 * a list instead of failing the file.
 */
#include "kvq_formats/career/car_db.hpp"

#include "career/fields.hpp"

namespace kvq_formats::career {
namespace {

using detail::clamp_count;
using detail::raw_field;
using detail::text_field;

constexpr std::size_t kMaxPartIds = 70;
constexpr std::size_t kMaxStockParts = 40;
constexpr std::size_t kMaxPaintSets = 40;
constexpr std::size_t kMaxInteriorColours = 20;

Rgb rgb_at(const bytes::Record& rec, std::size_t pos) { return raw_field<3>(rec, pos); }

CarDbEntry read_car(const bytes::Record& rec) {
  CarDbEntry e;
  // The count is read unsigned, so only an upper limit is needed: 65535 becomes 40.
  const std::size_t paint_count = std::min<std::size_t>(rec.u16(998), kMaxPaintSets);
  e.paint_sets.reserve(paint_count);
  for (std::size_t j = 0; j < paint_count; ++j) {
    const std::size_t slot = 1000 + 16 * j;
    PaintSet p;
    p.tag = rec.u32(slot);
    for (std::size_t c = 0; c < 3; ++c) {
      // Both lines read the same four-byte group: the bytes 11 22 33 44 give the colour
      // 0x11223344, and the rgb value takes the last three, 22 33 44.
      p.colours[c] = bytes::be_u32(rec.bytes(), slot + 4 + 4 * c);
      p.rgb[c] = rgb_at(rec, slot + 5 + 4 * c);
    }
    e.paint_sets.push_back(p);
  }
  const std::size_t interior_count = std::min<std::size_t>(rec.u16(1320), kMaxInteriorColours);
  e.interior_colours.reserve(interior_count);
  for (std::size_t j = 0; j < interior_count; ++j) {
    e.interior_colours.push_back(rgb_at(rec, 1329 + 16 * j));
  }

  // The areas overlap: each text is cut within its own width only.
  e.name = text_field(rec, 2, 50);
  e.designation = text_field(rec, 52, 25);
  e.text_77 = text_field(rec, 77, 50);
  e.model_code = text_field(rec, 127, 50);
  e.variant_key = text_field(rec, 177, 50);
  e.text_227 = text_field(rec, 227, 50);
  e.text_277 = text_field(rec, 277, 50);
  e.text_327 = text_field(rec, 327, 50);
  e.text_377 = text_field(rec, 377, 57);
  e.text_434 = text_field(rec, 434, 16);
  e.text_450 = text_field(rec, 450, 16);

  // This count is signed, so the clamp works at both ends: -1 gives no parts and 55 gives 40.
  const std::size_t stock_count = clamp_count(rec.i16(956), kMaxStockParts);
  e.stock_parts.reserve(stock_count);
  for (std::size_t i = 0; i < stock_count; ++i) e.stock_parts.push_back(rec.u16(958 + 2 * i));
  const std::size_t part_count = clamp_count(rec.i16(814), kMaxPartIds);
  e.part_ids.reserve(part_count);
  // The full 70 ids end at byte 955, just before the stock count at 956.
  for (std::size_t i = 0; i < part_count; ++i) e.part_ids.push_back(rec.u16(816 + 2 * i));

  e.car_id = rec.u16(0);
  // Bytes 428 to 433 also lie within the area of text_377, which spans 377 to 433; reading both is
  // harmless to either, as nothing is written to the record.
  e.text_id = rec.u32(428);
  e.group_text_id = rec.u32(432);
  e.has_roof_option = rec.u8(447) != 0;
  e.word_448 = rec.u16(448);
  e.unlisted = rec.u16(500);
  e.word_502 = rec.u16(502);
  e.first_year = rec.u16(504);
  e.last_year = rec.u16(514);
  e.car_class = rec.u16(516);
  e.price = rec.u32(520);
  e.raw_524 = raw_field<8>(rec, 524);
  for (std::size_t y = 0; y < e.value_by_year.size(); ++y) e.value_by_year[y] = rec.f32(532 + 4 * y);
  e.has_abs = rec.u8(738) != 0;
  e.has_traction_control = rec.u8(739) != 0;
  e.raw_752 = raw_field<16>(rec, 752);
  e.block_768 = raw_field<36>(rec, 768);
  for (std::size_t i = 0; i < e.compare_values.size(); ++i) e.compare_values[i] = rec.u16(804 + 2 * i);
  return e;
}

}  // namespace

Result<std::vector<CarDbEntry>> parse_car_db(std::span<const std::uint8_t> data) {
  // Without this test the leftover bytes would be dropped silently, since records are counted in
  // whole strides. Empty data passes and gives an empty list.
  if (data.size() % kCarRecordSize != 0) {
    return fail(FormatError::size_mismatch("kvq5.car", kCarRecordSize, data.size() % kCarRecordSize));
  }
  const ByteReader r(data);
  const auto records = r.records(0, kCarRecordSize);
  std::vector<CarDbEntry> out;
  out.reserve(records.size());
  for (const bytes::Record rec : records) out.push_back(read_car(rec));
  return out;
}

}  // namespace kvq_formats::career
