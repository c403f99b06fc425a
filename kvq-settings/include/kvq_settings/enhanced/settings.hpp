#pragma once

// The enhancement catalogue and the player's choice of enhancements.
//
// ENHANCEMENT_TABLE is the fixed list of the 47 optional enhancements laid
// over the title's own look. EnhancementLevels holds one option index per
// row, in table order; the settings file names rows by id. Every path that
// sets a level goes through clamp_level, so a stored level is always one of
// the row's options and the rows this platform lacks stay at 0.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kvq_platform/env.hpp"

namespace kvq_game::enhanced::settings {

inline constexpr std::size_t kEnhancementCount = 47;
inline constexpr std::size_t kLevelBytes = 64;

// One option of a row: its label in English and in Russian.
struct OptionLabel {
  std::string_view en;
  std::string_view ru;
};

struct EnhancementEntry {
  std::string_view name_en;
  std::string_view name_ru;
  std::string_view help_en;
  std::string_view help_ru;
  std::string_view id;  // "E" and a decimal number
  std::span<const OptionLabel> options;  // option 0 is always "off"
  std::uint8_t default_level;
  // Non-zero for a feature this platform does not offer: never shown, held
  // at level 0.
  std::uint8_t unavailable;
};

extern const std::array<EnhancementEntry, kEnhancementCount> ENHANCEMENT_TABLE;

// A (table position, level) pair of the light preset.
struct PresetPair {
  std::size_t row;
  std::uint8_t level;
};
extern const std::array<PresetPair, 19> LIGHT_PRESET;

// One tab of the enhancements page: the table positions shown under it.
struct EnhancementTab {
  std::string_view name_en;
  std::string_view name_ru;
  std::span<const std::size_t> rows;
};
extern const std::array<EnhancementTab, 5> ENHANCEMENT_TABS;

// A page row that is not a table row.
struct EnhancementExtraRow {
  std::uint8_t key;
  std::string_view accessor;
  std::span<const OptionLabel> options;
};
extern const std::array<EnhancementExtraRow, 4> EXTRA_ROWS;

// Why a row is shown inactive.
struct Needs {
  std::string_view id;  // the row that must be on
  friend bool operator==(const Needs&, const Needs&) = default;
};
struct UpscalerSetsRenderSize {
  friend bool operator==(const UpscalerSetsRenderSize&, const UpscalerSetsRenderSize&) = default;
};
struct TemporalReplacesAntiAliasing {
  friend bool operator==(const TemporalReplacesAntiAliasing&,
                         const TemporalReplacesAntiAliasing&) = default;
};
struct TemporalNeedsHdr {
  friend bool operator==(const TemporalNeedsHdr&, const TemporalNeedsHdr&) = default;
};
struct NoHdTextures {
  friend bool operator==(const NoHdTextures&, const NoHdTextures&) = default;
};
using InactiveReason = std::variant<Needs, UpscalerSetsRenderSize, TemporalReplacesAntiAliasing,
                                    TemporalNeedsHdr, NoHdTextures>;

struct InactiveRecord {
  InactiveReason reason;
  std::string_view applies_to;  // row id
};
// The record positions are part of the inactive texts' string ids.
extern const std::array<InactiveRecord, 24> INACTIVE_REASONS;

// The position of the first row whose id equals `id` exactly.
std::optional<std::size_t> find_enhancement_row(std::string_view id);

// One option index per table row; bytes 47 to 63 are always 0.
struct EnhancementLevels {
  std::array<std::uint8_t, kLevelBytes> level{};
  friend bool operator==(const EnhancementLevels&, const EnhancementLevels&) = default;
};

// Each row's default, 0 for the unavailable rows.
EnhancementLevels default_enhancement_levels();
// LIGHT_PRESET applied to all zeros.
EnhancementLevels light_preset_levels();

// `value` limited to the row's options; 0 for an unavailable row or a
// position past the table.
std::uint8_t clamp_level(std::size_t row, unsigned value);
// Every byte clamped as above.
EnhancementLevels clamped(const EnhancementLevels& levels);
// The level of the row with this id, 0 when no row has it.
std::uint8_t level_of(const EnhancementLevels& levels, std::string_view id);

// The process-wide current levels: the default record until the first store.
EnhancementLevels current_enhancement_levels();
// Stores the levels (clamped); true when the enhancements page built for the
// previous levels differs from the one for the new levels.
bool set_enhancement_levels(const EnhancementLevels& levels);

// Start-up flags, written by load_enhancements.
// The levels of this start came from KVQ_ENH.
extern std::atomic<bool> LEVELS_FROM_ENV;
// The file stores the view "original" and KVQ_ENH gave no levels.
extern std::atomic<bool> START_TITLE_LOOK;
// No settings file could be read and KVQ_ENH gave no levels; its consumer
// clears it with exchange(false).
extern std::atomic<bool> FIRST_RUN;

struct EnhancementLoad {
  EnhancementLevels levels;
  bool all_off = false;  // KVQ_ENH was "off" or "none"
};

// What the start-up read takes from the environment. `kvq_enh` is absent
// when the variable is unset or not valid UTF-8.
struct SettingsEnvironment {
  std::optional<std::string> kvq_enh;
  std::optional<std::filesystem::path> save_dir;  // KVQ5_SAVE_DIR
  std::filesystem::path user_dir;                 // the user folder
};

// KVQ_ENH (as UTF-8 text), KVQ5_SAVE_DIR and the user folder from `env`.
SettingsEnvironment settings_environment(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The folder's "enhancements.json": KVQ5_SAVE_DIR when set, else the user
// folder.
std::filesystem::path settings_file_path(const SettingsEnvironment& env);

// The start-up read: KVQ_ENH levels when it gives some (the file is then not
// read), else the file's levels, else the defaults. Sets the three flags.
EnhancementLoad load_enhancements(const SettingsEnvironment& env);
EnhancementLoad load_enhancements();

// Writes the file through a temporary file in the same folder renamed over
// the old one, so a failed write leaves the previous settings whole. A
// failure is logged once and nothing else happens.
void save_enhancements(const EnhancementLevels& levels, bool title_look);
void save_enhancements(const SettingsEnvironment& env, const EnhancementLevels& levels,
                       bool title_look);
void save_enhancements_to(const std::filesystem::path& file, const EnhancementLevels& levels,
                          bool title_look);

// The file's bytes: version 7, every row's level by id and, with the title's
// look on, "view": "original"; keys in byte order, two blanks of indent.
std::string write_enhancement_settings(const EnhancementLevels& levels, bool title_look);

// Never fails: anything unreadable gives the defaults, member by member.
EnhancementLevels parse_enhancement_settings(std::span<const std::uint8_t> bytes);
EnhancementLevels parse_enhancement_settings(std::string_view text);
bool settings_view_is_title_look(std::span<const std::uint8_t> bytes);
bool settings_view_is_title_look(std::string_view text);

struct MigratedValue {
  std::string key;
  bool was_bool = false;
  std::uint8_t value = 0;
};
// One member of a levels object upgraded from the file's version; none for a
// value of the wrong kind.
std::optional<MigratedValue> migrate_enhancement_value(std::string_view key,
                                                       const nlohmann::json& value,
                                                       std::uint64_t version);
EnhancementLevels levels_from_settings(const nlohmann::json& levels_object, std::uint64_t version,
                                       std::span<const EnhancementEntry> table);

struct GpuClassPreset {
  EnhancementLevels levels;
  bool light = false;
};
// The preset of a first start: KVQ_GPU_CLASS ("light", "weak", "lite" or
// "full", "strong", ASCII case ignored, not trimmed) overrides the caller's
// judgement of the adapter.
GpuClassPreset apply_gpu_class(bool weak_adapter, std::optional<std::string_view> gpu_class);
// The same with KVQ_GPU_CLASS of the process environment.
GpuClassPreset apply_gpu_class(bool weak_adapter);

// Whether an HD texture pack was found at start-up.
bool hd_pack_present();
void set_hd_pack_present(bool present);

// Why a row has no effect under these levels: the position in
// INACTIVE_REASONS of the first record that applies and holds, and a code
// (the upscaler kind for the reasons that depend on it, else 0).
struct UnmetRequirement {
  std::size_t record;
  std::uint8_t code;
  friend bool operator==(const UnmetRequirement&, const UnmetRequirement&) = default;
};
std::optional<UnmetRequirement> find_unmet_requirement(const EnhancementLevels& levels,
                                                       std::string_view id);

// The same record, with the upscaler kind (the level of E38 limited to 2) for
// every reason: the page's inactive help ids are addressed by it.
struct InactiveRow {
  std::size_t record;
  std::uint8_t upscaler_kind;
  friend bool operator==(const InactiveRow&, const InactiveRow&) = default;
};
std::optional<InactiveRow> enhancement_inactive_reason(const EnhancementLevels& levels,
                                                       std::string_view id);

// Reads a written level set (KVQ_ENH): "on"/"all", "off"/"none",
// "lite"/"light" or comma-separated items "id" and "id=level". None for a
// text that is empty after trimming. Items that name no row, an unavailable
// row or a bad level are appended to `unrecognised` and change nothing.
std::optional<EnhancementLevels> parse_enhancement_spec(std::span<const EnhancementEntry> table,
                                                        std::string_view text,
                                                        std::vector<std::string>& unrecognised);

// True when any of the 64 level bytes is not 0.
bool any_enhancement_on(const EnhancementLevels& levels);

// The one-line summary of a level set for log lines: "all" for the default
// set, "lite" for the light preset (built-in table only), else the rows that
// are on as "E9" (at the row's default) or "E1=3", joined by ","; "off" when
// none is on.
std::string enhancement_summary(const EnhancementLevels& levels,
                                std::span<const EnhancementEntry> table);

// Set once at start-up: the player asked for the title's own look through
// KVQ_ENH ("off" or "none"). Only the first store counts; a flag never set
// reads as set, so a track built before start-up finished stays plain.
void set_enhancements_forced_off(bool forced_off);
bool enhancements_forced_off();
// Back to never set, for tests that need the start-up state in a process
// where another test already stored the flag.
void reset_enhancements_forced_off();

}  // namespace kvq_game::enhanced::settings
