/*
 * Keeps the track records image in memory, fills it from the player's copy or the title's file,
 * and writes it back through a single staged save. A changed state reaches the disk only when it
 * is staged and then flushed; staging takes a snapshot, so later changes need another staging.
 * Loading looks at the staged snapshot before the file, which keeps the two in step. The last
 * functions convert a knockout series to a fixed-size form and a save record, and back.
 */
#include "kvq_game/career/track_records.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_game/career/save_folder.hpp"

namespace kvq_game::career::track_records {
namespace {

KVQ_LOG_TARGET("kvq_game::career::track_records");

namespace kc = kvq_formats::career;

struct PendingSave {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
};

// The one pending-save slot. No file work happens under the lock.
std::mutex pending_lock;
std::optional<PendingSave> pending_records_save;

std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
  auto bytes = kvq_formats::files::read_file(path, kMaxTrackRecordsBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The first n characters of a UTF-8 text (a character's bytes stay whole).
std::string cut_chars(std::string_view text, std::size_t n) {
  // Counts characters by their lead bytes: "aéb" cut to 2 characters gives 3 bytes, as the second
  // character takes two.
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < n; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

}  // namespace

std::filesystem::path track_records_path(const kvq_platform::env::Environment& env) {
  return save_folder::save_dir(env) / "kvq5.trk";
}

std::filesystem::path title_track_records_path(const kvq_assets::GameDataRoot& root) {
  return kvq_assets::fe_data_dir(root) / "Data" / "kvq5.trk";
}

// The image and the track list have separate sources. The image prefers the copy, while names,
// indexes and numbers are read from the title's file alone, so without a title the list is empty
// even when the copy loads.
TrackRecordsState track_records_from_bytes(const std::optional<std::vector<std::uint8_t>>& title,
                                           const std::optional<std::vector<std::uint8_t>>& copy) {
  TrackRecordsState state;
  // An empty copy counts as none; a damaged one gives way to the title's file.
  if (copy && !copy->empty()) {
    if (auto image = kc::load_trk_raw(*copy)) {
      state.image = std::move(*image);
    } else if (title) {
      if (auto from_title = kc::load_trk_raw(*title)) state.image = std::move(*from_title);
    }
  } else if (title) {
    if (auto image = kc::load_trk_raw(*title)) state.image = std::move(*image);
  }
  if (title) {
    if (auto db = kc::parse_trk_db(*title)) {
      for (std::size_t i = 0; i < db->size(); ++i) {
        const kc::TrackRecord& r = (*db)[i];
        // Little-endian: head bytes 1, 2, 0, 0 give 513. Each byte is widened before its shift.
        const std::uint32_t number = static_cast<std::uint32_t>(r.head[0]) | static_cast<std::uint32_t>(r.head[1]) << 8 |
                                     static_cast<std::uint32_t>(r.head[2]) << 16 |
                                     static_cast<std::uint32_t>(r.head[3]) << 24;
        state.tracks.push_back({r.name, i, number, static_cast<std::uint8_t>(r.flag_110 ? 1 : 0)});
      }
    }
  }
  return state;
}

TrackRecordsState load_track_records(const kvq_assets::GameDataRoot& root, const std::filesystem::path& copy) {
  std::optional<std::vector<std::uint8_t>> staged;
  {
    std::lock_guard lock(pending_lock);
    // A staged image not yet written holds this copy's latest times: a
    // reload before the flush must not lose them.
    if (pending_records_save && pending_records_save->path == copy) staged = pending_records_save->bytes;
  }
  const auto title = read_whole(title_track_records_path(root));
  return track_records_from_bytes(title, staged ? staged : read_whole(copy));
}

TrackRecordsState reset_track_records(const kvq_assets::GameDataRoot& root, const std::filesystem::path& copy) {
  // Must come first: a staged image for this copy would otherwise win over the fresh file in the
  // reload below, and a later flush would write the old times back.
  drop_track_records_save();
  const auto title = read_whole(title_track_records_path(root));
  std::error_code ec;
  // A missing title file leaves the copy untouched; the state is still reloaded from whatever is
  // there.
  if (!title) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (auto written = kvq_formats::files::write_file_replacing(copy, *title); !written) {
    ec = written.error();
  }
  if (ec) KVQ_WARN("track records not reset", field("error", ec.message()));
  return load_track_records(root, copy);
}

void stage_track_records_save(const TrackRecordsState& state, const std::filesystem::path& copy) {
  // An image that never loaded must not replace a file on disk. A save staged earlier stays in
  // place.
  if (state.image.empty()) return;
  PendingSave save{copy, state.image};
  std::lock_guard lock(pending_lock);
  // There is one slot for all paths, so a later staging replaces an earlier one, whichever file
  // that was for.
  pending_records_save = std::move(save);
}

std::expected<void, std::error_code> flush_track_records_save() {
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(pending_lock);
    // Taking the save out empties the slot at once, so the write below runs without the lock and a
    // save staged meanwhile goes into the slot for the next flush. After a failed write the caller
    // has the error and the slot is not refilled.
    save.swap(pending_records_save);
  }
  if (!save) return {};
  if (save->path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(save->path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  return kvq_formats::files::write_file_replacing(save->path, save->bytes);
}

bool track_records_save_pending(const std::filesystem::path& copy) {
  std::lock_guard lock(pending_lock);
  return pending_records_save && pending_records_save->path == copy;
}

void drop_track_records_save() {
  std::lock_guard lock(pending_lock);
  pending_records_save.reset();
}

// The first name that matches without regard to ASCII case wins. The entry's index, taken from the
// title's file, then selects the record in the image; if the image is too short for it, the track
// is still returned, with its holders left unread.
std::optional<FoundTrackRecords> find_track_records(const TrackRecordsState& state, std::string_view track) {
  for (const TrackRecordsEntry& e : state.tracks) {
    if (!kvq_formats::text::equals_ascii_nocase(e.name, track)) continue;
    FoundTrackRecords found{e.name, {}, e.number, e.kind};
    // The image may be another file's (the copy): its record must be whole.
    if ((e.index + 1) * kc::kTrackRecordSize <= state.image.size())
      kc::read_trk_holders(state.image, e.index, 0, kc::kTrackHolderSlots, found.holders);
    return found;
  }
  return std::nullopt;
}

std::optional<std::size_t> enter_time(TrackRecordsState& state, std::uint16_t track_id, std::string_view driver,
                                      std::string_view car, std::int32_t time) {
  return kc::enter_track_record(state.image, track_id, driver, car, time);
}

// Builds the table shown after a race. Only the list chosen by first_time takes the new time, and
// the names move along with it; a time of 0 counts as no time. Holders at 50, 60 and 70 with a new
// 55 become 50, 55 and 60, and the 70 falls off the end.
RecordFiling file_track_record(std::span<const RecordHolder> holders, bool first_time, std::string_view player,
                               std::string_view car, std::int32_t first, std::int32_t second) {
  const std::size_t n = holders.size();
  std::vector<std::int32_t> t1, t2;
  std::vector<std::pair<std::string, std::string>> names;
  for (const RecordHolder& h : holders) {
    t1.push_back(h.time);
    t2.push_back(h.time);
    names.emplace_back(h.name, h.car);
  }
  const std::int32_t h = first_time ? first : second;
  std::vector<std::int32_t>& list = first_time ? t1 : t2;
  if (h != 0 && !list.empty()) {
    // Looks for a strictly slower time, so a new time equal to an old one goes below it.
    const auto at = std::find_if(list.begin(), list.end(), [h](std::int32_t t) { return h < t; });
    if (at != list.end()) {
      // Taken before the insert, which may move the list's storage and invalidate the iterator.
      const auto i = at - list.begin();
      list.insert(at, h);
      list.resize(n);
      names.insert(names.begin() + i, {cut_chars(player, kShownNameChars), std::string(car)});
      names.resize(n);
    }
  }
  RecordFiling out;
  out.first_time = first_time;
  for (std::size_t i = 0; i < n; ++i) {
    if (t1[i] == first || t2[i] == second) {
      out.found = true;
      out.place = i;
      break;
    }
  }
  // Runs after the insertion, so a new best time is itself at the front; equalling the old best
  // counts too.
  out.best = first_time ? first != 0 && !t1.empty() && t1[0] >= first : second != 0 && n != 0 && t2[0] >= second;
  for (std::size_t i = 0; i < std::min(names.size(), list.size()); ++i)
    out.rows.push_back({cut_chars(names[i].first, kShownNameChars), names[i].second, list[i]});
  return out;
}

KnockoutSeriesForm knockout_series_save_form(const KnockoutSeries& s) {
  KnockoutSeriesForm f;
  f.round_index = s.round_index;
  f.opponents = s.opponents;
  f.active = s.active;
  for (std::size_t i = 0; i < std::min(f.in_series.size(), s.in_series.size()); ++i) f.in_series[i] = s.in_series[i] ? 1 : 0;
  for (std::size_t i = 0; i < std::min(f.drivers.size(), s.drivers.size()); ++i) f.drivers[i] = s.drivers[i];
  // Places the series does not cover must read as unset, so the fill comes before the copying of
  // however many entries there are.
  f.slots.fill(0xFFFFFFFFu);
  f.results.fill(0xFFFFFFFFu);
  for (std::size_t i = 0; i < std::min(f.slots.size(), s.slots.size()); ++i) f.slots[i] = s.slots[i];
  for (std::size_t i = 0; i < std::min(f.results.size(), s.results.size()); ++i) f.results[i] = s.results[i];
  return f;
}

KnockoutSeries knockout_series_from_form(const KnockoutSeriesForm& f) {
  KnockoutSeries s;
  s.round_index = f.round_index;
  s.opponents = f.opponents;
  s.active = f.active;
  for (const std::uint8_t b : f.in_series) s.in_series.push_back(b != 0);
  // Keeps the low 16 bits and reads them as signed: 65535 becomes -1.
  for (const std::int32_t d : f.drivers) s.drivers.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(d)));
  s.slots.assign(f.slots.begin(), f.slots.end());
  s.results.assign(f.results.begin(), f.results.end());
  return s;
}

// The values are one flat run: drivers, then slots, then results. knockout_form_from_record reads
// them back in the same order, so a change here needs the same change there. The flag stores only
// zero or non-zero, so any non-zero active value comes back as 1.
kvq_formats::sav::SavKnockoutRecord knockout_form_record(const KnockoutSeriesForm& f) {
  kvq_formats::sav::SavKnockoutRecord r;
  r.flag = f.active != 0;
  r.value_a = f.round_index;
  r.value_b = f.opponents;
  r.entries = f.in_series;
  std::size_t k = 0;
  for (const std::int32_t d : f.drivers) r.values[k++] = d;
  for (const std::uint32_t v : f.slots) r.values[k++] = static_cast<std::int32_t>(v);
  for (const std::uint32_t v : f.results) r.values[k++] = static_cast<std::int32_t>(v);
  return r;
}

KnockoutSeriesForm knockout_form_from_record(const kvq_formats::sav::SavKnockoutRecord& r) {
  KnockoutSeriesForm f;
  f.active = r.flag ? 1 : 0;
  f.round_index = r.value_a;
  f.opponents = r.value_b;
  f.in_series = r.entries;
  std::size_t k = 0;
  for (auto& d : f.drivers) d = r.values[k++];
  for (auto& v : f.slots) v = static_cast<std::uint32_t>(r.values[k++]);
  for (auto& v : f.results) v = static_cast<std::uint32_t>(r.values[k++]);
  return f;
}

}  // namespace kvq_game::career::track_records
