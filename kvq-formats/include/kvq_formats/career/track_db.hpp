#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/bytes.hpp"

// kvq5.trk: one 1192-byte record per track with its best-times table of
// eight holder slots. Besides the typed reading, the career keeps the file as
// a byte image and files new times into it in place.
namespace kvq_formats::career {

struct RecordHolder {
  std::string name;
  std::string car;        // the model designation of the car driven
  std::int32_t time = 0;  // ticks of 1/64 s; lower is better
  friend bool operator==(const RecordHolder&, const RecordHolder&) = default;
};

struct TrackRecord {
  std::array<std::uint8_t, 8> head{};  // the first u16 is the track id
  std::string name;                    // matched without regard to ASCII case
  std::string text_28;
  std::string text_48;
  std::string text_68;
  std::string text_88;
  std::uint16_t word_108 = 0;
  bool flag_110 = false;  // the stored value is exactly 1
  std::array<std::uint8_t, 4> word_112{};
  std::uint32_t word_120 = 0;
  std::array<std::uint8_t, 16> raw_124{};
  std::array<std::uint8_t, 8> raw_140{};
  std::uint32_t word_148 = 0;
  std::vector<RecordHolder> holders;  // the stored holder count of them, at most 8
};

using TrackRecordsDb = std::vector<TrackRecord>;

inline constexpr std::size_t kTrackRecordSize = 1192;
inline constexpr std::size_t kTrackHolderSlots = 8;
// The time a normalised empty slot holds, shown as "59:59.99".
inline constexpr std::int32_t kEmptyRecordTime = 359999;

Result<TrackRecordsDb> parse_trk_db(std::span<const std::uint8_t> data);

// A copy of the file whose empty slots (time 0) hold the name n/a and the
// time kEmptyRecordTime.
Result<std::vector<std::uint8_t>> load_trk_raw(std::span<const std::uint8_t> data);

// Appends the holders of slots [first, end) of record `record` of the image.
// The record and the slots must lie inside the image (a caller's invariant).
void read_trk_holders(std::span<const std::uint8_t> image, std::size_t record, std::size_t first,
                      std::size_t end, std::vector<RecordHolder>& out);

// Files a race time into the table of the track with that id and gives the
// 0-based place it took; none when the image holds no such track, no whole
// record, or no slot with a worse time.
std::optional<std::size_t> enter_track_record(std::span<std::uint8_t> image, std::uint16_t track_id,
                                              std::string_view driver, std::string_view car,
                                              std::int32_t time);

}  // namespace kvq_formats::career
