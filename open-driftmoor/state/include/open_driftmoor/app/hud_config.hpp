#pragma once

// The race HUD's layout and display options: the title's kvq5-1.hud (480-byte
// records) and kvq5-2.hud (104-byte records), record i of each forming
// section i, read from the profile's copies when it has them; option changes
// wait as pending values until folded into the section of the current
// layout and resolution, and the copies are written back to the save folder.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace open_driftmoor::app::hud_config {

inline constexpr std::size_t kFile1Record = 480;
inline constexpr std::size_t kFile2Record = 104;
inline constexpr std::size_t kOptionSlots = 14;
inline constexpr std::size_t kEntryValues = 26;
// The option slot that names no accessor (driversnapshot) and translucency.
inline constexpr std::size_t kUnappliedSlot = 9;
inline constexpr std::size_t kTranslucencySlot = 10;
// The HUD files are a few sections; more is no HUD file.
inline constexpr std::uint64_t kMaxHudFileBytes = std::uint64_t{1} << 20;

// The profile key and the front-end accessor of each option slot (none: "").
struct HudOption {
  std::string_view key;
  std::string_view accessor;
};
inline constexpr std::array<HudOption, kOptionSlots> kHudOptions{{
    {"speedometer", "Display.Speedometer"},
    {"speedunits", "Display.SpeedUnits"},
    {"hudtachometer", "Display.Tach"},
    {"damagedisplay", "Display.Damage"},
    {"map", "Display.Map"},
    {"mapscale", "Display.MapScale"},
    {"opponentlist", "Display.OppList"},
    {"splittimes", "Display.SplitTimes"},
    {"displaycolors", "Display.DispCols"},
    {"driversnapshot", ""},
    {"translucency", "Display.Translucency"},
    {"rearviewmirrror", "Display.RearView"},
    {"recordtime", "Display.RecordTime"},
    {"gear", "Display.Gear"},
}};

struct HudConfig {
  std::vector<std::uint8_t> file1;
  std::vector<std::uint8_t> file2;
  std::array<std::optional<std::int32_t>, kOptionSlots> pending{};
  bool changed = false;
  bool from_profile = false;  // kvq5-2.hud came from the profile's copy
  friend bool operator==(const HudConfig&, const HudConfig&) = default;
};

using HudEntry = std::array<std::int32_t, kEntryValues>;

std::size_t section_count(const HudConfig& config);

// The profile's copies (save folder and name given), else the game's files
// in `data_dir`; none when a game file cannot be read.
std::optional<HudConfig> load_hud_config(const std::optional<std::pair<std::filesystem::path, std::string>>& profile,
                                         const std::filesystem::path& data_dir);
// The same from bytes in hand.
HudConfig hud_config_from_bytes(std::vector<std::uint8_t> file1, std::vector<std::uint8_t> file2, bool from_profile);

// Writes the whole sections of both files as the profile's copies (each
// through a temporary file renamed over the old one).
std::expected<void, std::error_code> write_hud_config_file(const HudConfig& config,
                                                           const std::filesystem::path& save_folder,
                                                           std::string_view profile_name);

// "Config " and layout + 1 (4 for layouts above 2), at that width and
// height: (found, index); index is the section count when not found.
std::pair<bool, std::size_t> find_hud_config_section(const HudConfig& config, std::uint32_t layout, std::int32_t width,
                                                     std::int32_t height);
// Creates the section from the template min(layout, n - 1) when missing; with
// no section at all, from a zeroed record pair.
std::size_t ensure_hud_config_section(HudConfig& config, std::uint32_t layout, std::int32_t width, std::int32_t height);

// The section's 14 option values; none for a section the bytes do not hold.
std::optional<std::array<std::int32_t, kOptionSlots>> hud_option_values(std::span<const std::uint8_t> file2,
                                                                       std::size_t section);
// The value an option screen shows: the pending value, else the matching
// section's, else section min(layout, n - 1)'s; none without sections.
std::optional<std::int32_t> shown_hud_option(const HudConfig& config, std::size_t slot, std::uint32_t layout,
                                             std::int32_t width, std::int32_t height);

// Folds the pending values into the section (created when missing) and gives
// the translucency byte written.
std::uint8_t apply_pending_hud_options(HudConfig& config, std::uint32_t layout, std::int32_t width,
                                       std::int32_t height);

// The section's 26 element values; none for a section outside the files.
std::optional<HudEntry> hud_config_entry(const HudConfig& config, std::size_t section);

}  // namespace open_driftmoor::app::hud_config
