/*
 * Keeps player profiles as one file per slot and name in a save folder, along with player.lst and
 * the HUD copies. File names are built from a ProfileId and taken apart again when the folder is
 * listed, so the two directions have to stay in step. Names are checked before the read, write,
 * delete and existence calls turn them into a path. Writing a profile creates the folder, flushes
 * the track records, replaces the profile file and only then sets player.lst to that slot and
 * name.
 */
#include "kvq_game/career/save_folder.hpp"

#include <algorithm>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_game/career/track_records.hpp"

namespace kvq_game::career::save_folder {
namespace {

KVQ_LOG_TARGET("kvq_game::career::save_folder");

// The span borrows the text's storage, so the text has to outlive it.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each byte from 0x80 up becomes two bytes, so 0xE9 turns into 0xC3 0xA9; the reserve covers the
// worst case of doubling.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

std::expected<void, std::error_code> create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // create_directories returns false when the folder is already there, so only the error code
  // tells a failure.
  if (ec) return std::unexpected(ec);
  return {};
}

ProfileWriteError io_error(std::error_code code, std::string_view what, const std::filesystem::path& path) {
  return {code, std::string(what) + " " + path.string() + ": " + code.message()};
}

}  // namespace

// The environment variable names the save folder itself; SaveData is appended only to the default.
std::filesystem::path save_dir(const kvq_platform::env::Environment& env) {
  if (auto dir = env.get("KVQ5_SAVE_DIR")) return std::filesystem::path(*dir);
  return kvq_assets::user_data_dir(env) / "SaveData";
}

// Slot 3 with the name Ann gives 3Ann.sav. list_profiles reads the slot back as a single digit, so
// slots 0 to 9 survive the round trip.
std::string profile_file_name(const ProfileId& id) { return std::to_string(id.slot) + id.name + ".sav"; }

std::filesystem::path profile_file_path(const std::filesystem::path& save_folder, const ProfileId& id) {
  return save_folder / profile_file_name(id);
}

// Any file number other than 1 selects the second copy.
std::filesystem::path hud_copy_path(const std::filesystem::path& save_folder, std::string_view name, int file) {
  return save_folder / (std::string(name) + (file == 1 ? "1.hud" : "2.hud"));
}

// Takes exactly one digit: 12Bob yields 1 and 2Bob, and a lone 7 yields 7 with an empty name.
std::optional<std::pair<std::uint8_t, std::string>> parse_leading_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char first = text[0];
  // A byte of 0x80 or more starts a character of several bytes: no digit.
  if (first < '0' || first > '9') return std::nullopt;
  return std::pair{static_cast<std::uint8_t>(first - '0'), std::string(text.substr(1))};
}

// Rejects names that start with a dot, contain a path separator or control character, or are too
// long. Bytes from 0x80 up pass, so UTF-8 names work. The empty name passes too, which is why
// write_sav_profile refuses it separately.
bool profile_name_is_safe(std::string_view name) {
  if (name == "." || name == ".." || (!name.empty() && name.front() == '.')) return false;
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || ch == '/' || ch == '\\') return false;
  }
  // A slot digit, the name and ".sav".
  return 1 + name.size() + 4 < kMaxListedNameBytes;
}

bool profile_file_exists(const std::filesystem::path& save_folder, std::string_view name, std::uint8_t slot) {
  if (!profile_name_is_safe(name)) return false;
  std::error_code ec;
  // With the error code overload a failed lookup doesn't throw; it reads as not existing.
  return std::filesystem::exists(profile_file_path(save_folder, {std::string(name), slot}), ec);
}

// An empty name is reported as taken without looking at the folder.
bool profile_slot_exists(const std::filesystem::path& save_folder, std::string_view name) {
  if (name.empty()) return true;
  for (std::uint8_t slot = 0; slot <= 9; ++slot)
    if (profile_file_exists(save_folder, name, slot)) return true;
  return false;
}

// A refused name, a failed read and a failed parse all come back as nullopt, so the caller can't
// tell them apart.
std::optional<kvq_formats::sav::SavFile> read_sav_profile(const std::filesystem::path& save_folder,
                                                          const ProfileId& id) {
  if (!profile_name_is_safe(id.name)) {
    // Such a name (from player.lst, say) would leave the save folder.
    KVQ_WARN("profile name skipped: not usable as a file name", field("name", id.name));
    return std::nullopt;
  }
  auto bytes = kvq_formats::files::read_file(profile_file_path(save_folder, id), kMaxSavBytes);
  if (!bytes) return std::nullopt;
  auto file = kvq_formats::sav::parse_sav(*bytes);
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::vector<ProfileId> list_profiles(const std::filesystem::path& save_folder) {
  std::vector<ProfileId> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(save_folder, ec);
  if (ec) return out;
  std::vector<std::string> names;
  // An error partway ends the scan but keeps the names gathered so far.
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  // The folder's order is the file system's; a fixed one keeps equal names
  // in the same order on every start.
  std::sort(names.begin(), names.end());
  for (const std::string& file : names) {
    // The lower bound keeps size() - 4 below from wrapping around on short names.
    if (file.size() >= kMaxListedNameBytes || file.size() < 4) continue;
    if (!kvq_formats::text::equals_ascii_nocase(std::string_view(file).substr(file.size() - 4), ".sav")) continue;
    const std::string stem = file.substr(0, file.find('.'));
    if (stem == "XXDefXX") continue;
    auto split = parse_leading_number(stem);
    if (!split) continue;
    if (!profile_name_is_safe(split->second) || !kvq_formats::text::is_valid_utf8(split->second)) {
      KVQ_WARN("profile name skipped: not usable as a file name", field("file", file));
      continue;
    }
    out.push_back({std::move(split->second), split->first});
  }
  // Comparing names alone relies on the earlier sort: 2Bob, 1Bob and 2Ann end as Ann in slot 2,
  // then Bob in slots 1 and 2.
  std::stable_sort(out.begin(), out.end(), [](const ProfileId& a, const ProfileId& b) { return a.name < b.name; });
  return out;
}

// A failure on player.lst is returned as an error even though the profile file has already been
// replaced by then.
std::expected<void, ProfileWriteError> write_sav_profile(const std::filesystem::path& save_folder,
                                                         const ProfileId& id, const kvq_formats::sav::SavFile& file) {
  if (id.name.empty())
    return std::unexpected(ProfileWriteError{std::make_error_code(std::errc::invalid_argument),
                                             "SaveInfo refuses the empty name (0x4DEDB9)"});
  // The name check allows for a one-digit slot; measuring the whole file name also covers a longer
  // number. The limit is the one list_profiles applies, so a longer file would not be listed.
  if (!profile_name_is_safe(id.name) || profile_file_name(id).size() >= kMaxListedNameBytes)
    return std::unexpected(ProfileWriteError{std::make_error_code(std::errc::invalid_argument),
                                             "profile name not usable as a file name"});
  if (auto made = create_folder(save_folder); !made)
    return std::unexpected(io_error(made.error(), "cannot create", save_folder));
  // A failed records save is only logged, so it doesn't stop the profile from being written.
  if (auto flushed = track_records::flush_track_records_save(); !flushed)
    KVQ_WARN("records save failed", field("error", flushed.error().message()));
  const auto path = profile_file_path(save_folder, id);
  const std::vector<std::uint8_t> bytes = kvq_formats::sav::serialize_sav(file);
  if (auto written = kvq_formats::files::write_file_replacing(path, bytes); !written)
    return std::unexpected(io_error(written.error(), "cannot write", path));
  // Comes after the profile write, so player.lst is not pointed at a profile whose write failed.
  if (auto listed = write_player_list(save_folder, std::to_string(id.slot) + id.name); !listed)
    return std::unexpected(io_error(listed.error(), "cannot write", save_folder / "player.lst"));
  return {};
}

std::expected<void, std::error_code> delete_profile_files(const std::filesystem::path& save_folder,
                                                          const ProfileId& id) {
  if (!profile_name_is_safe(id.name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // The HUD copies are named by the name alone: another slot of the same
  // name still uses them.
  bool shared = false;
  for (std::uint8_t slot = 0; slot <= 9; ++slot)
    if (slot != id.slot && profile_file_exists(save_folder, id.name, slot)) shared = true;
  // Errors from removing the HUD copies are dropped; only the profile file decides the result.
  std::error_code ignored;
  if (!shared) {
    std::filesystem::remove(hud_copy_path(save_folder, id.name, 1), ignored);
    std::filesystem::remove(hud_copy_path(save_folder, id.name, 2), ignored);
  }
  std::error_code ec;
  if (!std::filesystem::remove(profile_file_path(save_folder, id), ec)) {
    // remove returns false without an error when the file was not there; this makes it one, so
    // success means that a file was deleted.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(ec);
  }
  return {};
}

std::optional<std::string> read_player_list(const std::filesystem::path& save_folder) {
  auto bytes = kvq_formats::files::read_file(save_folder / "player.lst", kPlayerListMaxBytes);
  if (!bytes) return std::nullopt;
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Written as UTF-8 here; the title's files are one byte a character.
  if (kvq_formats::text::is_valid_utf8(raw)) return std::string(raw);
  return latin1_to_utf8(raw);
}

std::expected<void, std::error_code> write_player_list(const std::filesystem::path& save_folder,
                                                       std::string_view text) {
  if (auto made = create_folder(save_folder); !made) return made;
  return kvq_formats::files::write_file_replacing(save_folder / "player.lst", as_bytes(text));
}

}  // namespace kvq_game::career::save_folder
