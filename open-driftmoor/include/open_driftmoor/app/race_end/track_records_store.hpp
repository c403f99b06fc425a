#pragma once

// The track records the race files the player's time into: the kvq5.trk
// image and its tracks, reloaded before each filing, with a staged image
// that is written later over the old file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/track_db.hpp"

namespace open_driftmoor::app::race_end {

// The records file is small (one 1192-byte record a track); more is no
// records file.
inline constexpr std::size_t kMaxTrackRecordsBytes = 1u << 20;

struct TrackRecordsEntry {
  const kvq_formats::career::TrackRecord* record = nullptr;
  std::uint8_t kind = 0;  // 0 a table of race times, 1 of best laps
};

class TrackRecordsStore {
 public:
  explicit TrackRecordsStore(std::filesystem::path path) : path_(std::move(path)) {}

  // Replaces the image and tracks with the file's, or with the image staged
  // and not yet written (its new times are this store's latest). On an error
  // the old state stays.
  std::expected<void, std::string> reload();
  // The same from bytes in hand (the file reader's core).
  std::expected<void, std::string> load_bytes(std::span<const std::uint8_t> bytes);

  std::optional<TrackRecordsEntry> find(std::string_view track) const;
  // The 16-bit track index of a listed track, ASCII case ignored.
  std::optional<std::uint16_t> track_index(std::string_view track) const;
  // The 0-based rank the time took; none when it entered no table.
  std::optional<std::size_t> enter(std::uint16_t track_index, std::string_view driver, std::string_view car,
                                   std::int32_t time);
  // Puts the image into the pending-save slot.
  void stage();
  bool staged() const { return staged_.has_value(); }
  // Writes the staged image through a temporary file renamed over the old one.
  std::expected<void, std::string> flush();

  const std::filesystem::path& path() const { return path_; }
  std::span<const std::uint8_t> image() const { return image_; }
  const kvq_formats::career::TrackRecordsDb& tracks() const { return db_; }

 private:
  std::filesystem::path path_;
  std::vector<std::uint8_t> image_;
  kvq_formats::career::TrackRecordsDb db_;
  std::optional<std::vector<std::uint8_t>> staged_;
};

}  // namespace open_driftmoor::app::race_end
