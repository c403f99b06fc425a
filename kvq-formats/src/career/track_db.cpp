/*
 * Reads track records with their tables of best times, and keeps those tables up to date in a raw
 * image of the file. load_trk_raw makes the image and gives unused slots a placeholder time;
 * enter_track_record relies on that when it ranks a new time. parse_trk_db instead decodes the
 * data into separate structures and lists only the stored number of holders.
 */
#include "kvq_formats/career/track_db.hpp"

#include <fmt/format.h>

#include "career/fields.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::career {
namespace {

using detail::raw_field;
using detail::text_field;

constexpr std::size_t kHolderCountAt = 430;
constexpr std::size_t kSlotsAt = 432;
constexpr std::size_t kSlotSize = 76;
constexpr std::size_t kCarAt = 20;
constexpr std::size_t kTimeAt = 72;
// Covers the driver and car texts together: 20 + 52 = 72, which is also where the time starts.
constexpr std::size_t kNameSpan = 72;
constexpr std::size_t kCarArea = 52;
constexpr std::size_t kCarChars = 17;

// Slot 2 starts at 432 + 152 = 584, with its car at 604 and its time at 656.
RecordHolder holder_at(const bytes::Record& rec, std::size_t slot) {
  const std::size_t at = kSlotsAt + kSlotSize * slot;
  return {text_field(rec, at, 20), text_field(rec, at + kCarAt, kCarArea), rec.i32(at + kTimeAt)};
}

void put_i32(std::span<std::uint8_t> d, std::size_t at, std::int32_t v) {
  // The unsigned copy makes the shifts plain bit moves for negative values too. The low byte goes
  // first, so 258 is stored as 02 01 00 00.
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Copies the bytes of `from` up to its first NUL within `width`, and one NUL
// when the span still has room; the bytes after it keep their old values.
void copy_cut(std::span<std::uint8_t> to, std::span<const std::uint8_t> from) {
  std::size_t n = 0;
  // Only the source length limits the loop, so the target must be at least as long; the calls
  // below pass spans of equal length.
  while (n < from.size() && from[n] != 0) {
    to[n] = from[n];
    ++n;
  }
  if (n < to.size()) to[n] = 0;
}

}  // namespace

Result<TrackRecordsDb> parse_trk_db(std::span<const std::uint8_t> data) {
  if (data.size() % kTrackRecordSize != 0) {
    return fail(FormatError::size_mismatch("kvq5.trk", data.size() - data.size() % kTrackRecordSize,
                                           data.size()));
  }
  const auto records = ByteReader(data).records(0, kTrackRecordSize);
  TrackRecordsDb db;
  db.reserve(records.size());
  for (const bytes::Record rec : records) {
    TrackRecord t;
    const std::uint16_t count = rec.u16(kHolderCountAt);
    // Refused before the loop, since a larger count would read past the holder slots.
    if (count > kTrackHolderSlots) {
      return fail(FormatError::unexpected_value("kvq5.trk", kHolderCountAt, "<= 8 record holders",
                                                fmt::format("{}", count)));
    }
    t.holders.reserve(count);
    for (std::size_t k = 0; k < count; ++k) t.holders.push_back(holder_at(rec, k));
    t.head = raw_field<8>(rec, 0);
    t.name = text_field(rec, 8, 20);
    t.text_28 = text_field(rec, 28, 20);
    t.text_48 = text_field(rec, 48, 20);
    t.text_68 = text_field(rec, 68, 20);
    t.text_88 = text_field(rec, 88, 20);
    t.word_108 = rec.u16(108);
    t.flag_110 = rec.u16(110) == 1;
    t.word_112 = raw_field<4>(rec, 112);
    t.word_120 = rec.u32(120);
    t.raw_124 = raw_field<16>(rec, 124);
    t.raw_140 = raw_field<8>(rec, 140);
    t.word_148 = rec.u32(148);
    db.push_back(std::move(t));
  }
  return db;
}

Result<std::vector<std::uint8_t>> load_trk_raw(std::span<const std::uint8_t> data) {
  if (data.size() % kTrackRecordSize != 0) {
    return fail(FormatError::size_mismatch("kvq5.trk", kTrackRecordSize, data.size() % kTrackRecordSize));
  }
  std::vector<std::uint8_t> image(data.begin(), data.end());
  for (std::size_t r = 0; r < image.size() / kTrackRecordSize; ++r) {
    for (std::size_t k = 0; k < kTrackHolderSlots; ++k) {
      const std::size_t at = r * kTrackRecordSize + kSlotsAt + kSlotSize * k;
      // A time of 0 marks an unused slot. Left alone, it would rank ahead of every positive time
      // in enter_track_record.
      if (bytes::le_u32(image, at + kTimeAt) != 0) continue;
      static constexpr std::uint8_t kNoHolder[4] = {0x6E, 0x2F, 0x61, 0x00};  // "n/a"
      // Overwrites just the first four bytes of the driver text; its NUL hides whatever follows in
      // that field.
      std::copy(std::begin(kNoHolder), std::end(kNoHolder), image.begin() + static_cast<std::ptrdiff_t>(at));
      put_i32(image, at + kTimeAt, kEmptyRecordTime);
    }
  }
  return image;
}

// Appends the slots from first up to but not including end, and keeps what out already holds. If
// first is not below end, nothing is added.
void read_trk_holders(std::span<const std::uint8_t> image, std::size_t record, std::size_t first,
                      std::size_t end, std::vector<RecordHolder>& out) {
  // The division ignores a partial record at the end, so an accepted record lies wholly inside the
  // image.
  if (end > kTrackHolderSlots || record >= image.size() / kTrackRecordSize) {
    kvq_base::panic(fmt::format("holder slots {}..{} of record {} outside an image of {} bytes",
                                first, end, record, image.size()));
  }
  const bytes::Record rec(image.subspan(record * kTrackRecordSize, kTrackRecordSize),
                          record * kTrackRecordSize);
  for (std::size_t k = first; k < end; ++k) out.push_back(holder_at(rec, k));
}

// Returns the zero-based place taken, or nothing when the track is unknown or the time does not
// make the table; in both of those cases the image stays unchanged. The slots are expected in
// ascending order of time.
std::optional<std::size_t> enter_track_record(std::span<std::uint8_t> image, std::uint16_t track_id,
                                              std::string_view driver, std::string_view car,
                                              std::int32_t time) {
  const std::size_t count = image.size() / kTrackRecordSize;
  std::optional<std::size_t> record;
  for (std::size_t r = 0; r < count; ++r) {
    // The first 16-bit word of a record is its track id, and the first match wins.
    if (bytes::le_u16(image, r * kTrackRecordSize) == track_id) {
      record = r;
      break;
    }
  }
  // A time of an unknown track must not land in another track's table.
  if (!record) return std::nullopt;

  std::vector<RecordHolder> holders;
  holders.reserve(kTrackHolderSlots);
  read_trk_holders(image, *record, 0, kTrackHolderSlots, holders);
  // An equal time keeps its place ahead of the new one: 200 entered into 100, 200, 200, 300 takes
  // place 3.
  std::size_t place = 0;
  while (place < kTrackHolderSlots && holders[place].time <= time) ++place;
  if (place == kTrackHolderSlots) return std::nullopt;

  const auto slot = [&](std::size_t k) {
    return image.subspan(*record * kTrackRecordSize + kSlotsAt + kSlotSize * k, kSlotSize);
  };
  // Runs from the last slot down so that each source is read before it is overwritten; the old
  // last entry drops out.
  for (std::size_t s = kTrackHolderSlots - 1; s > place; --s) {
    const auto to = slot(s);
    const auto from = slot(s - 1);
    std::copy_n(from.begin() + kTimeAt, 4, to.begin() + kTimeAt);
    copy_cut(to.first(kNameSpan), from.first(kNameSpan));
    // The copy above stops at the first NUL, normally the end of the driver text, so the car text
    // needs its own copy.
    copy_cut(to.subspan(kCarAt, kCarArea), from.subspan(kCarAt, kCarArea));
  }

  const auto to = slot(place);
  put_i32(to, kTimeAt, time);
  std::size_t n = 0;
  kvq_formats::text::encode_latin1(driver, [&](std::uint8_t b) { to[n++] = b; }, kNameSpan);
  // A text that fills the span gets no NUL, because index 72 is already the first byte of the
  // time.
  if (n < kNameSpan) to[n] = 0;
  // Comes after the driver text, which may run past its 20 bytes into the car area. Clearing 18
  // bytes leaves a NUL behind a car text of up to 17.
  std::fill_n(to.begin() + kCarAt, kCarChars + 1, std::uint8_t{0});
  n = kCarAt;
  kvq_formats::text::encode_latin1(car, [&](std::uint8_t b) { to[n++] = b; }, kCarChars);
  return place;
}

}  // namespace kvq_formats::career
