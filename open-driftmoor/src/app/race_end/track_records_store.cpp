/*
 * Keeps a track records file in memory in two forms: the raw image, which new times are entered
 * into, and the typed records parsed from it, which the lookups read. A new time reaches the disk
 * in three steps that the caller must take in order: enter changes the image, stage takes a copy
 * of it, and flush writes that copy. While a staged copy waits, reload reads it instead of the
 * file.
 */
#include "open_driftmoor/app/race_end/track_records_store.hpp"

#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"

namespace open_driftmoor::app::race_end {
namespace {

namespace kc = kvq_formats::career;

std::uint16_t track_id(const kc::TrackRecord& r) {
  // Low byte first: head bytes 2 and 1 give 2 + 256 = 258.
  return static_cast<std::uint16_t>(r.head[0] | (r.head[1] << 8));
}

}  // namespace

std::expected<void, std::string> TrackRecordsStore::load_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxTrackRecordsBytes) return std::unexpected(std::string("track records file too large"));
  auto image = kc::load_trk_raw(bytes);
  if (!image) return std::unexpected(image.error().message());
  auto db = kc::parse_trk_db(*image);
  if (!db) return std::unexpected(db.error().message());
  // Both members are replaced after both steps have succeeded, so a bad file leaves the earlier
  // records in place.
  image_ = std::move(*image);
  db_ = std::move(*db);
  return {};
}

std::expected<void, std::string> TrackRecordsStore::reload() {
  if (staged_) {
    // Not yet written: reading the file would lose the times staged in it.
    const std::vector<std::uint8_t> pending = *staged_;
    return load_bytes(pending);
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}", path_.string()));
  std::vector<std::uint8_t> bytes;
  char buf[4096];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and ends the loop, but its bytes still count.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > kMaxTrackRecordsBytes) return std::unexpected(std::string("track records file too large"));
    bytes.insert(bytes.end(), buf, buf + got);
  }
  return load_bytes(bytes);
}

// The entry points into db_, so it must not be kept across a load or an enter, which replace the
// records.
std::optional<TrackRecordsEntry> TrackRecordsStore::find(std::string_view track) const {
  for (const auto& r : db_) {
    if (kvq_formats::text::equals_ascii_nocase(r.name, track)) return TrackRecordsEntry{&r, static_cast<std::uint8_t>(r.flag_110 ? 1 : 0)};
  }
  return std::nullopt;
}

std::optional<std::uint16_t> TrackRecordsStore::track_index(std::string_view track) const {
  for (const auto& r : db_) {
    if (kvq_formats::text::equals_ascii_nocase(r.name, track)) return track_id(r);
  }
  return std::nullopt;
}

std::optional<std::size_t> TrackRecordsStore::enter(std::uint16_t index, std::string_view driver,
                                                     std::string_view car, std::int32_t time) {
  const auto rank = kc::enter_track_record(image_, index, driver, car, time);
  if (rank) {
    // Keep the typed view in step with the image.
    if (auto db = kc::parse_trk_db(image_)) db_ = std::move(*db);
  }
  return rank;
}

void TrackRecordsStore::stage() { staged_ = image_; }

std::expected<void, std::string> TrackRecordsStore::flush() {
  if (!staged_) return {};
  // A kill or a full disk keeps the previous records whole.
  if (auto written = kvq_formats::files::write_file_replacing(path_, *staged_); !written)
    return std::unexpected(fmt::format("cannot replace {}: {}", path_.string(), written.error().message()));
  // Cleared after a successful write, so a failed flush keeps the times for another try.
  staged_.reset();
  return {};
}

}  // namespace open_driftmoor::app::race_end
