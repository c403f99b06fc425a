#pragma once

// The best times per track: the save folder's own copy of kvq5.trk (the
// title's file is never written), loaded as a records image with the
// title's track list beside it; a finished race files its time into the
// image and stages it in the one pending-save slot, which the next profile
// save (or the blocking race loop) flushes. Also the knockout series'
// working form and the fixed form the profile stores.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_formats/sav/file.hpp"
#include "kvq_game/career/standings.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_game::career::track_records {

using kvq_formats::career::RecordHolder;

// One record a track of 1192 bytes; more is no records file.
inline constexpr std::size_t kMaxTrackRecordsBytes = std::size_t{1} << 20;
// Holder and player names are shown cut to this many characters.
inline constexpr std::size_t kShownNameChars = 31;

struct TrackRecordsEntry {
  std::string name;
  std::uint64_t index = 0;   // the record's position in the title's file
  std::uint32_t number = 0;  // the record's first u32; its low 16 bits are the track id
  std::uint8_t kind = 0;     // set: the table holds the race's second time (best laps)
  friend bool operator==(const TrackRecordsEntry&, const TrackRecordsEntry&) = default;
};

struct TrackRecordsState {
  std::vector<std::uint8_t> image;        // a normalised kvq5.trk; empty: none loaded
  std::vector<TrackRecordsEntry> tracks;  // the title's kvq5.trk, file order
};

// The save folder's kvq5.trk.
std::filesystem::path track_records_path(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());
// FEData/Data/kvq5.trk of the title.
std::filesystem::path title_track_records_path(const kvq_assets::GameDataRoot& root);

// The copy when it reads and checks, else the title's file; never fails. An
// image staged for the same path and not yet flushed is the copy's latest
// content and is read in its place (it stays staged).
TrackRecordsState load_track_records(const kvq_assets::GameDataRoot& root, const std::filesystem::path& copy);
// The same from bytes in hand (either may be absent).
TrackRecordsState track_records_from_bytes(const std::optional<std::vector<std::uint8_t>>& title,
                                           const std::optional<std::vector<std::uint8_t>>& copy);
// Drops any staged save, replaces the copy with the title's file ("track
// records not reset" on failure), then loads.
TrackRecordsState reset_track_records(const kvq_assets::GameDataRoot& root, const std::filesystem::path& copy);

// Puts a copy of the image in the pending slot (nothing for an empty image).
void stage_track_records_save(const TrackRecordsState& state, const std::filesystem::path& copy);
// Takes the staged pair out and writes it (temporary file renamed over the
// old one), creating the folder; success when nothing was staged.
std::expected<void, std::error_code> flush_track_records_save();
// Whether a save is staged for `copy`.
bool track_records_save_pending(const std::filesystem::path& copy);
// Empties the slot (tests and a fresh start).
void drop_track_records_save();

struct FoundTrackRecords {
  std::string name;  // as the records spell it
  std::vector<RecordHolder> holders;  // all eight slots, best first
  std::uint32_t number = 0;
  std::uint8_t kind = 0;
  std::uint16_t track_id() const { return static_cast<std::uint16_t>(number); }
};
// The first track whose name equals `track` without regard to ASCII case.
std::optional<FoundTrackRecords> find_track_records(const TrackRecordsState& state, std::string_view track);
// Files a time into the image's table of the track (kvq5.trk's rule); the
// 0-based place, none when it entered no table.
std::optional<std::size_t> enter_time(TrackRecordsState& state, std::uint16_t track_id, std::string_view driver,
                                      std::string_view car, std::int32_t time);

struct RecordRow {
  std::string holder;  // at most 31 characters
  std::string car;
  std::int32_t time = 0;
  friend bool operator==(const RecordRow&, const RecordRow&) = default;
};
struct RecordFiling {
  bool found = false;
  std::size_t place = 0;
  std::vector<RecordRow> rows;
  bool first_time = false;
  bool best = false;
  friend bool operator==(const RecordFiling&, const RecordFiling&) = default;
};
// How the table reads with the time filed (for the result pages); changes
// nothing.
RecordFiling file_track_record(std::span<const RecordHolder> holders, bool first_time, std::string_view player,
                               std::string_view car, std::int32_t first, std::int32_t second);

// ---- the knockout series record ----

using standings::KnockoutSeries;

struct KnockoutSeriesForm {
  std::uint32_t round_index = 0;
  std::uint32_t opponents = 0;
  std::array<std::uint8_t, 16> in_series{};
  std::array<std::int32_t, 8> drivers{};
  std::array<std::uint32_t, 9> slots{};
  std::array<std::uint32_t, 9> results{};
  std::uint8_t active = 0;
  friend bool operator==(const KnockoutSeriesForm&, const KnockoutSeriesForm&) = default;
};

KnockoutSeriesForm knockout_series_save_form(const KnockoutSeries& series);
KnockoutSeries knockout_series_from_form(const KnockoutSeriesForm& form);
// The form as the .sav's 132-byte record holds it, and back.
kvq_formats::sav::SavKnockoutRecord knockout_form_record(const KnockoutSeriesForm& form);
KnockoutSeriesForm knockout_form_from_record(const kvq_formats::sav::SavKnockoutRecord& record);

}  // namespace kvq_game::career::track_records
