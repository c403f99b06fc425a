#pragma once

// Where the player's profiles live: the save folder, a profile's .sav file
// named by its slot and name, the folder's listing, and player.lst naming the
// profile used last. Every file is written through a temporary file renamed
// over the old one, so a kill or a full disk keeps the old file whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kvq_formats/sav/file.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_game::career::save_folder {

struct ProfileId {
  std::string name;
  std::uint8_t slot = 0;  // 0..9
  friend bool operator==(const ProfileId&, const ProfileId&) = default;
};

// KVQ5_SAVE_DIR as given (also when empty), else SaveData in the user folder.
// Never fails; the folder need not exist.
std::filesystem::path save_dir(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

inline constexpr std::size_t kPlayerListMaxBytes = 100;
// A profile file is small (a garage of 80 cars is about 200 KB).
inline constexpr std::uint64_t kMaxSavBytes = std::uint64_t{16} << 20;
// The listing takes file names below this many bytes.
inline constexpr std::size_t kMaxListedNameBytes = 100;

// The slot's digits, the name, ".sav".
std::string profile_file_name(const ProfileId& id);
std::filesystem::path profile_file_path(const std::filesystem::path& save_folder, const ProfileId& id);

// The first character's digit (one UTF-8 character) and the rest; none for
// an empty text or a first character that is no digit.
std::optional<std::pair<std::uint8_t, std::string>> parse_leading_number(std::string_view text);

// Whether a profile name may become a file name: no '/', '\', NUL or other
// control character, not "." or "..", no leading '.', and a file name of a
// slot digit, the name and ".sav" below the listing's 100 bytes.
bool profile_name_is_safe(std::string_view name);

bool profile_file_exists(const std::filesystem::path& save_folder, std::string_view name, std::uint8_t slot);
// True for the empty name; else whether any slot 0..9 has that name.
bool profile_slot_exists(const std::filesystem::path& save_folder, std::string_view name);

// The parsed .sav; none when it cannot be read or parsed (never reported).
std::optional<kvq_formats::sav::SavFile> read_sav_profile(const std::filesystem::path& save_folder,
                                                          const ProfileId& id);

// The folder's profiles sorted by the names' bytes (stable); an unreadable
// folder gives none. Names that are not safe are skipped with a warning.
std::vector<ProfileId> list_profiles(const std::filesystem::path& save_folder);

// The I/O error, or the refusal of a name.
struct ProfileWriteError {
  std::error_code code;
  std::string message;  // what the log and the front end show
};

// Refuses the empty name ("SaveInfo refuses the empty name (0x4DEDB9)") and
// unsafe names; creates the folder; flushes the staged track records (a
// failure is a warning); writes the .sav, then player.lst.
std::expected<void, ProfileWriteError> write_sav_profile(const std::filesystem::path& save_folder,
                                                         const ProfileId& id, const kvq_formats::sav::SavFile& file);

// The HUD copies (only when no other slot holds the name; their errors are
// ignored), then the .sav, whose removal gives the result.
std::expected<void, std::error_code> delete_profile_files(const std::filesystem::path& save_folder,
                                                          const ProfileId& id);

// player.lst as UTF-8 when its bytes are valid UTF-8, else one character per
// byte (Latin-1); none when the file cannot be read or holds more than 100 bytes.
std::optional<std::string> read_player_list(const std::filesystem::path& save_folder);
// Creates the folder, then writes player.lst as UTF-8.
std::expected<void, std::error_code> write_player_list(const std::filesystem::path& save_folder,
                                                       std::string_view text);

// The profile's HUD configuration copies: the name, then "1.hud" / "2.hud".
std::filesystem::path hud_copy_path(const std::filesystem::path& save_folder, std::string_view name, int file);

}  // namespace kvq_game::career::save_folder
