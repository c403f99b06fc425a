/*
 * Holds the enhancement levels, one byte per table row, and moves them between the KVQ_ENH text,
 * the JSON settings file and the running program. Loading prefers the environment to the file,
 * brings values from older file versions up to date and clamps them; it returns the result without
 * making it current, which is the job of set_enhancement_levels. The current levels sit in a slot
 * behind a mutex, while the flags about how loading went are atomics. Other functions here work
 * out why a row has no effect under given levels, and choose the preset for the graphics adapter.
 */
#include "kvq_settings/enhanced/settings.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_settings/enhanced/panel.hpp"

namespace kvq_game::enhanced::settings {
namespace {

KVQ_LOG_TARGET("kvq_game::enhanced::settings");

using nlohmann::json;

// When the meaning of a stored level changes, this number must rise and migrate_enhancement_value
// needs a step for the lower versions; otherwise old files are read with the new meaning.
constexpr std::uint64_t kWrittenVersion = 7;
constexpr std::string_view kFileName = "enhancements.json";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), kvq_base::ascii::to_lower);
  return out;
}

// Compares address and size, not contents, so a copy of the table counts as a different one. The
// light preset and the FSR shortcut in parse_enhancement_spec apply to the built-in table only.
bool is_builtin(std::span<const EnhancementEntry> table) {
  return table.data() == ENHANCEMENT_TABLE.data() && table.size() == ENHANCEMENT_TABLE.size();
}

std::optional<std::size_t> find_row_in(std::span<const EnhancementEntry> table,
                                       std::string_view id) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].id == id) return i;
  }
  return std::nullopt;
}

// Used for typed specs; keys from the settings file go through find_row_in and must match in case.
std::optional<std::size_t> find_row_ignoring_case(std::span<const EnhancementEntry> table,
                                                  std::string_view id) {
  for (std::size_t i = 0; i < table.size() && i < kLevelBytes; ++i) {
    if (kvq_base::ascii::iequals(table[i].id, id)) return i;
  }
  return std::nullopt;
}

// The highest level is the number of options minus one: with four options a value of 9 becomes 3.
// The test for no options must come first, because size() - 1 would wrap around on an empty list.
std::uint8_t clamp_in(const EnhancementEntry& entry, unsigned value) {
  if (entry.unavailable != 0 || entry.options.empty()) return 0;
  return static_cast<std::uint8_t>(std::min<std::size_t>(value, entry.options.size() - 1));
}

void set_in(std::span<const EnhancementEntry> table, EnhancementLevels& levels, std::size_t row,
            unsigned value) {
  if (row < table.size() && row < kLevelBytes) levels.level[row] = clamp_in(table[row], value);
}

// An id that the table lacks reads as level 0, the same as a row that is off.
std::uint8_t level_in(std::span<const EnhancementEntry> table, const EnhancementLevels& levels,
                      std::string_view id) {
  const auto row = find_row_in(table, id);
  return row && *row < kLevelBytes ? levels.level[*row] : 0;
}

EnhancementLevels defaults_of(std::span<const EnhancementEntry> table) {
  EnhancementLevels levels;
  for (std::size_t i = 0; i < table.size() && i < kLevelBytes; ++i) {
    levels.level[i] = clamp_in(table[i], table[i].default_level);
  }
  return levels;
}

// The parser stores non-negative integers as unsigned, but a json value built in code from an int
// is signed, so both kinds are accepted. Negative numbers and fractions such as 2.0 give nothing.
std::optional<std::uint64_t> non_negative_integer(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// An unsigned decimal of at most 255 with an optional leading '+'.
std::optional<unsigned> parse_spec_level(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stopping at the first value above 255 also keeps a long run of digits from overflowing.
    if (value > 255) return std::nullopt;
  }
  return value;
}

// Bad text gives a discarded value instead of an exception, so callers must test is_discarded()
// before using the result.
json parse_json(std::string_view text) {
  return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Guards g_slot. An empty slot means that no levels have been set yet, and readers then get the
// defaults.
std::mutex g_slot_lock;
std::optional<EnhancementLevels> g_slot;
std::atomic<bool> g_hd_pack_present{false};

}  // namespace

std::atomic<bool> LEVELS_FROM_ENV{false};
std::atomic<bool> START_TITLE_LOOK{false};
// Set when load_enhancements gets no file contents; loading never clears it again.
std::atomic<bool> FIRST_RUN{false};

std::optional<std::size_t> find_enhancement_row(std::string_view id) {
  return find_row_in(ENHANCEMENT_TABLE, id);
}

EnhancementLevels default_enhancement_levels() { return defaults_of(ENHANCEMENT_TABLE); }

EnhancementLevels light_preset_levels() {
  EnhancementLevels levels;
  for (const PresetPair& pair : LIGHT_PRESET) {
    // The pair names its row by position; the row is found again by that
    // position's id, so a table with a repeated id keeps the first.
    const auto row = find_enhancement_row(ENHANCEMENT_TABLE[pair.row].id);
    // Unavailable rows are passed over, so the preset cannot turn on something the table rules
    // out.
    if (!row || ENHANCEMENT_TABLE[*row].unavailable != 0) continue;
    levels.level[*row] = clamp_level(*row, pair.level);
  }
  return levels;
}

std::uint8_t clamp_level(std::size_t row, unsigned value) {
  return row < ENHANCEMENT_TABLE.size() ? clamp_in(ENHANCEMENT_TABLE[row], value) : 0;
}

EnhancementLevels clamped(const EnhancementLevels& levels) {
  EnhancementLevels out;
  for (std::size_t i = 0; i < kEnhancementCount; ++i) {
    out.level[i] = clamp_level(i, levels.level[i]);
  }
  return out;
}

std::uint8_t level_of(const EnhancementLevels& levels, std::string_view id) {
  return level_in(ENHANCEMENT_TABLE, levels, id);
}

// Returns a copy made under the lock, so callers can go on using it while another thread sets new
// levels.
EnhancementLevels current_enhancement_levels() {
  std::lock_guard lock(g_slot_lock);
  return g_slot.value_or(default_enhancement_levels());
}

// Stores the clamped levels and returns true when the panel's pages would look different, so that
// the caller knows a shown layout needs to be built again.
bool set_enhancement_levels(const EnhancementLevels& levels) {
  // This call takes g_slot_lock itself, so it must stay outside the locked block below; locking a
  // std::mutex twice on one thread is undefined.
  const EnhancementLevels previous = current_enhancement_levels();
  const EnhancementLevels next = clamped(levels);
  {
    std::lock_guard lock(g_slot_lock);
    g_slot = next;
  }
  return panel::enhancement_pages_differ(previous, next);
}

// The acquire here pairs with the release in the setter: a thread that sees the pack as present
// also sees what the setting thread wrote before that.
bool hd_pack_present() { return g_hd_pack_present.load(std::memory_order_acquire); }
void set_hd_pack_present(bool present) {
  g_hd_pack_present.store(present, std::memory_order_release);
}

SettingsEnvironment settings_environment(const kvq_platform::env::Environment& env) {
  SettingsEnvironment out;
  out.kvq_enh = env.get_utf8("KVQ_ENH");
  // Any bytes name a folder; an empty value is the current one.
  if (auto dir = env.get("KVQ5_SAVE_DIR")) out.save_dir = std::filesystem::path(*dir);
  out.user_dir = kvq_assets::user_data_dir(env);
  return out;
}

// The save folder from the environment wins over the user folder whenever it is set, even to an
// empty value, which leaves just the bare file name.
std::filesystem::path settings_file_path(const SettingsEnvironment& env) {
  const std::filesystem::path& folder = env.save_dir ? *env.save_dir : env.user_dir;
  return folder / kFileName;
}

// A usable KVQ_ENH value decides alone and the file is not even opened; a blank one is reported
// and the file is used after all. The flags are set on each way out, so they describe the latest
// load.
EnhancementLoad load_enhancements(const SettingsEnvironment& env) {
  if (env.kvq_enh) {
    std::vector<std::string> unrecognised;
    auto levels = parse_enhancement_spec(ENHANCEMENT_TABLE, *env.kvq_enh, unrecognised);
    if (!levels) {
      KVQ_WARN("KVQ_ENH: empty value ignored", field("value", *env.kvq_enh));
    } else {
      for (const std::string& token : unrecognised) {
        KVQ_WARN("KVQ_ENH: no such enhancement", field("token", token));
      }
      const std::string word = lower(kvq_formats::text::strip_white_space(*env.kvq_enh));
      LEVELS_FROM_ENV.store(true);
      START_TITLE_LOOK.store(false);
      // The second member is true only when the whole value is "off" or "none", not when a list
      // happens to leave each row at 0, as "E8=0" does.
      return EnhancementLoad{*levels, word == "off" || word == "none"};
    }
  }

  const auto bytes = kvq_formats::files::read_file(settings_file_path(env));
  if (!bytes) {
    // Only failing to read the file counts as a first run. A file that is read but cannot be
    // parsed also gives the defaults, but leaves this flag as it was.
    FIRST_RUN.store(true, std::memory_order_release);
    LEVELS_FROM_ENV.store(false);
    START_TITLE_LOOK.store(false);
    return EnhancementLoad{default_enhancement_levels(), false};
  }
  START_TITLE_LOOK.store(settings_view_is_title_look(*bytes));
  LEVELS_FROM_ENV.store(false);
  return EnhancementLoad{parse_enhancement_settings(*bytes), false};
}

EnhancementLoad load_enhancements() { return load_enhancements(settings_environment()); }

void save_enhancements(const EnhancementLevels& levels, bool title_look) {
  save_enhancements(settings_environment(), levels, title_look);
}

void save_enhancements(const SettingsEnvironment& env, const EnhancementLevels& levels,
                       bool title_look) {
  save_enhancements_to(settings_file_path(env), levels, title_look);
}

// Failures are logged and not returned, so callers cannot tell from the call whether the file was
// written.
void save_enhancements_to(const std::filesystem::path& file, const EnhancementLevels& levels,
                          bool title_look) {
  namespace fs = std::filesystem;
  const auto fail = [&](const std::string& error) {
    KVQ_WARN("enhancements.json not saved", field("path", file.string()), field("error", error));
  };

  std::error_code ec;
  // A bare file name has no parent folder to create.
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(ec.message());
  }

  // The old file is replaced only by a complete new one: a crash or a full
  // disk while writing leaves at most a stray temporary file.
  const std::string text = write_enhancement_settings(levels, title_look);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = kvq_formats::files::write_file_replacing(file, bytes); !written) {
    return fail(written.error().message());
  }
}

std::string write_enhancement_settings(const EnhancementLevels& levels, bool title_look) {
  json doc = json::object();
  json& rows = doc["levels"] = json::object();
  for (std::size_t i = 0; i < kEnhancementCount; ++i) {
    // Clamped once more on writing, so the file holds only levels that the table allows, whatever
    // the caller passed in.
    rows[std::string(ENHANCEMENT_TABLE[i].id)] = clamp_level(i, levels.level[i]);
  }
  doc["version"] = kWrittenVersion;
  // The member is left out for the other view, and settings_view_is_title_look reads a missing
  // member as false.
  if (title_look) doc["view"] = "original";
  // json objects keep their keys in byte order, which is the written order.
  return doc.dump(2) + "\n";
}

EnhancementLevels parse_enhancement_settings(std::span<const std::uint8_t> bytes) {
  return parse_enhancement_settings(as_text(bytes));
}

// Falls back to the defaults as a whole when the text is not JSON, is not an object, is empty or
// has no object of levels. Single bad entries do not cause this; levels_from_settings skips them
// one by one.
EnhancementLevels parse_enhancement_settings(std::string_view text) {
  const json doc = parse_json(text);
  if (doc.is_discarded() || !doc.is_object() || doc.empty()) return default_enhancement_levels();
  auto member = doc.find("levels");
  // "switches" is looked up only when "levels" is missing. If "levels" is there but is not an
  // object, the result is the defaults.
  if (member == doc.end()) member = doc.find("switches");
  if (member == doc.end() || !member->is_object()) return default_enhancement_levels();
  std::uint64_t version = 1;
  if (const auto v = doc.find("version"); v != doc.end()) {
    // A missing or malformed version counts as 1, so the migration steps for older files all
    // apply.
    version = non_negative_integer(*v).value_or(1);
  }
  return levels_from_settings(*member, version, ENHANCEMENT_TABLE);
}

bool settings_view_is_title_look(std::span<const std::uint8_t> bytes) {
  return settings_view_is_title_look(as_text(bytes));
}

bool settings_view_is_title_look(std::string_view text) {
  const json doc = parse_json(text);
  if (doc.is_discarded() || !doc.is_object()) return false;
  const auto view = doc.find("view");
  return view != doc.end() && view->is_string() &&
         view->get_ref<const std::string&>() == "original";
}

// Brings one stored value up to the present numbering, without clamping it to the table. For
// example, E34 = 2 from version 2 becomes 6, E8 = 1 from version 4 becomes 2 and E41 = 3 from
// version 6 becomes 1. Values that are neither booleans nor non-negative integers give nothing.
std::optional<MigratedValue> migrate_enhancement_value(std::string_view key, const json& value,
                                                       std::uint64_t version) {
  if (value.is_boolean()) {
    // A boolean only says on or off; the flag tells levels_from_settings to turn true into the
    // row's default level instead of level 1.
    return MigratedValue{std::string(key), true, static_cast<std::uint8_t>(value.get<bool>())};
  }
  const auto n = non_negative_integer(value);
  if (!n) return std::nullopt;
  // Capped before narrowing, so 256 becomes 255 and later the highest option, where a plain cast
  // to a byte would make it 0.
  unsigned v = static_cast<unsigned>(std::min<std::uint64_t>(*n, 255));
  // The three levels of the earlier MetalFX scaler are now its "simple" ones.
  if (key == "E34" && *n >= 1 && *n <= 3 && version <= 2) v += 4;
  // Clear coat: "new" and "normal" swapped places in version 5.
  if (key == "E8" && (v == 1 || v == 2) && version <= 4) v = 3 - v;
  // Enhanced textures lost their extra levels in version 7.
  if (key == "E41" && *n > 1 && version < 7) v = 1;
  return MigratedValue{std::string(key), false, static_cast<std::uint8_t>(v)};
}

EnhancementLevels levels_from_settings(const json& levels_object, std::uint64_t version,
                                       std::span<const EnhancementEntry> table) {
  // Starting from the defaults means that a row the file does not name gets its default level
  // rather than off.
  EnhancementLevels levels = defaults_of(table);
  if (!levels_object.is_object()) return levels;
  // Members come in ascending key order.
  for (const auto& [key, value] : levels_object.items()) {
    const auto migrated = migrate_enhancement_value(key, value, version);
    if (!migrated) continue;
    const auto row = find_row_in(table, migrated->key);
    if (!row || *row >= kLevelBytes) continue;
    const EnhancementEntry& entry = table[*row];
    if (migrated->was_bool) {
      // A stored true gives the default level, which may itself be 0.
      levels.level[*row] = migrated->value != 0 ? clamp_in(entry, entry.default_level) : 0;
    } else {
      levels.level[*row] = clamp_in(entry, migrated->value);
    }
  }
  // Before version 4 the FSR scale switched the upscaler on by itself.
  if (version <= 3 && level_in(table, levels, "E37") != 0) {
    if (const auto e38 = find_row_in(table, "E38"); e38 && *e38 < kLevelBytes) {
      set_in(table, levels, *e38, 2);
    }
    // The sharpness is raised to 2 only when it stands at 0, so a level taken from the file is
    // kept. set_in still clamps both values to what the table offers.
    if (const auto e39 = find_row_in(table, "E39"); e39 && *e39 < kLevelBytes &&
                                                    levels.level[*e39] == 0) {
      set_in(table, levels, *e39, 2);
    }
  }
  return levels;
}

// A recognised word overrides what was found out about the adapter: a weak adapter with "Full"
// still gets the defaults. Any other word, including one with spaces around it, leaves the
// adapter's result in force.
GpuClassPreset apply_gpu_class(bool weak_adapter, std::optional<std::string_view> gpu_class) {
  bool light = weak_adapter;
  if (gpu_class) {
    const std::string word = lower(*gpu_class);
    if (word == "light" || word == "weak" || word == "lite") light = true;
    if (word == "full" || word == "strong") light = false;
  }
  if (light) return GpuClassPreset{light_preset_levels(), true};
  return GpuClassPreset{default_enhancement_levels(), false};
}

GpuClassPreset apply_gpu_class(bool weak_adapter) {
  const auto value = kvq_platform::env::Environment::process().get_utf8("KVQ_GPU_CLASS");
  if (!value) return apply_gpu_class(weak_adapter, std::nullopt);
  return apply_gpu_class(weak_adapter, std::string_view(*value));
}

// Returns the first record for this id whose condition holds, so the order of INACTIVE_REASONS
// decides which reason is shown when several apply.
std::optional<UnmetRequirement> find_unmet_requirement(const EnhancementLevels& levels,
                                                       std::string_view id) {
  const unsigned upscaler = level_of(levels, "E38");
  const unsigned hdr = level_of(levels, "E7");
  const auto code = static_cast<std::uint8_t>(std::min(upscaler, 2u));
  const bool fsr = upscaler == 2;
  for (std::size_t r = 0; r < INACTIVE_REASONS.size(); ++r) {
    const InactiveRecord& record = INACTIVE_REASONS[r];
    if (record.applies_to != id) continue;
    bool holds = false;
    std::uint8_t result_code = code;
    if (const auto* needs = std::get_if<Needs>(&record.reason)) {
      const auto row = find_enhancement_row(needs->id);
      holds = row && levels.level[*row] == 0;
      // A missing row has nothing to do with the upscaler, so the code is 0 here whatever the
      // upscaler level is.
      result_code = 0;
    } else if (std::holds_alternative<UpscalerSetsRenderSize>(record.reason) ||
               std::holds_alternative<TemporalReplacesAntiAliasing>(record.reason)) {
      // This and the next branch exclude each other: with E38 at 2, a nonzero E7 makes this one
      // hold and E7 at 0 makes the next one hold.
      holds = fsr && hdr != 0;
    } else if (std::holds_alternative<TemporalNeedsHdr>(record.reason)) {
      holds = fsr && hdr == 0;
    } else {
      // Catches every remaining kind of reason as a need for the HD pack, so a new kind needs its
      // own branch above this one.
      holds = !hd_pack_present();
    }
    if (holds) return UnmetRequirement{r, result_code};
  }
  return std::nullopt;
}

std::optional<InactiveRow> enhancement_inactive_reason(const EnhancementLevels& levels,
                                                       std::string_view id) {
  const auto unmet = find_unmet_requirement(levels, id);
  if (!unmet) return std::nullopt;
  const std::uint8_t upscaler = level_of(levels, "E38");
  // The kind is taken from the upscaler level again rather than from the code found above, which
  // is 0 for a plain missing row. It must stay below 3, because the panel reserves three help
  // texts per record and a larger kind would run into the next record's texts.
  return InactiveRow{unmet->record, std::min(upscaler, std::uint8_t{2})};
}

// Reads a single word or a comma-separated list, working from left to right so that later items
// win. A list starts from EnhancementLevels{}, not from the defaults. Only blank text gives
// nothing; items that cannot be used are collected in unrecognised and the others still count.
std::optional<EnhancementLevels> parse_enhancement_spec(std::span<const EnhancementEntry> table,
                                                        std::string_view text,
                                                        std::vector<std::string>& unrecognised) {
  using kvq_formats::text::strip_white_space;
  const std::string_view whole = strip_white_space(text);
  if (whole.empty()) return std::nullopt;
  const bool builtin = is_builtin(table);
  const auto preset = [&] { return builtin ? light_preset_levels() : EnhancementLevels{}; };

  const std::string word = lower(whole);
  if (word == "on" || word == "all") return defaults_of(table);
  // "on", "off" and "none" have their meaning only as the whole text; inside a list they are
  // looked up as row ids.
  if (word == "off" || word == "none") return EnhancementLevels{};
  if (word == "lite" || word == "light") return preset();

  EnhancementLevels levels;
  bool named_upscaler = false;
  bool named_sharpness = false;
  std::size_t start = 0;
  // The last item sets start to size + 1, which ends the loop. A trailing comma leads to one more
  // round with an empty item, which is skipped.
  while (start <= whole.size()) {
    std::size_t comma = whole.find(',', start);
    if (comma == std::string_view::npos) comma = whole.size();
    const std::string_view item = strip_white_space(whole.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;

    const std::string item_word = lower(item);
    if (item_word == "all") {
      // Replaces everything the earlier items set, so "all,E8=0" means the defaults without E8,
      // while in "E8=0,all" the first item has no effect.
      levels = defaults_of(table);
      continue;
    }
    if (item_word == "lite" || item_word == "light") {
      levels = preset();
      continue;
    }
    const std::size_t eq = item.find('=');
    const std::string_view key = strip_white_space(item.substr(0, eq));
    // Noted before the item is checked, so even a rejected one such as "E38=99" counts as naming
    // the upscaler and stops the automatic switch below.
    if (kvq_base::ascii::iequals(key, "E38")) named_upscaler = true;
    if (kvq_base::ascii::iequals(key, "E39")) named_sharpness = true;

    const auto row = find_row_ignoring_case(table, key);
    bool ok = false;
    if (row && table[*row].unavailable == 0) {
      const EnhancementEntry& entry = table[*row];
      if (eq == std::string_view::npos) {
        levels.level[*row] = clamp_in(entry, entry.default_level);
        ok = true;
      } else if (const auto value = parse_spec_level(strip_white_space(item.substr(eq + 1)));
                 value && *value < entry.options.size()) {
        levels.level[*row] = static_cast<std::uint8_t>(*value);
        ok = true;
      }
    }
    if (!ok) unrecognised.emplace_back(item);
  }

  // Asking for an FSR scale alone switches the FSR upscaler on.
  if (builtin && level_of(levels, "E37") != 0 && !named_upscaler) {
    levels.level[*find_enhancement_row("E38")] = 2;
    const std::size_t e39 = *find_enhancement_row("E39");
    if (levels.level[e39] == 0 && !named_sharpness) levels.level[e39] = 2;
  }
  return levels;
}

bool any_enhancement_on(const EnhancementLevels& levels) {
  return std::any_of(levels.level.begin(), levels.level.end(),
                     [](std::uint8_t v) { return v != 0; });
}

// Puts the levels into the notation of KVQ_ENH. A row at its default level is written as its id
// alone, another nonzero level with its number, so with a default of 1 the result is "E8" for
// level 1 and "E8=2" for level 2. The defaults are compared first, so a table whose defaults are
// all 0 gives "all" and not "off".
std::string enhancement_summary(const EnhancementLevels& levels,
                                std::span<const EnhancementEntry> table) {
  if (levels == defaults_of(table)) return "all";
  const bool builtin = table.data() == ENHANCEMENT_TABLE.data() && table.size() == ENHANCEMENT_TABLE.size();
  if (builtin && levels == light_preset_levels()) return "lite";
  std::string out;
  const std::size_t rows = std::min(table.size(), kLevelBytes);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint8_t level = levels.level[i];
    if (level == 0) continue;
    if (!out.empty()) out += ',';
    out += table[i].id;
    if (level != table[i].default_level) out += "=" + std::to_string(level);
  }
  return out.empty() ? "off" : out;
}

namespace {
// Three states, so that "not decided yet" can be told from a decision either way.
enum ForcedOff : int { kForcedOffUnset, kForcedOffNo, kForcedOffYes };
std::atomic<int> g_forced_off{kForcedOffUnset};
}  // namespace

void set_enhancements_forced_off(bool forced_off) {
  int unset = kForcedOffUnset;
  // The exchange succeeds only from the unset state, so the first decision stands and later calls
  // change nothing until a reset.
  g_forced_off.compare_exchange_strong(unset, forced_off ? kForcedOffYes : kForcedOffNo,
                                       std::memory_order_acq_rel);
}

// Reads as forced off until a decision is made, so code that asks too early sees the enhancements
// as off.
bool enhancements_forced_off() { return g_forced_off.load(std::memory_order_acquire) != kForcedOffNo; }

// Lets the next call of set_enhancements_forced_off count again; until then the state reads as
// forced off.
void reset_enhancements_forced_off() { g_forced_off.store(kForcedOffUnset, std::memory_order_release); }

}  // namespace kvq_game::enhanced::settings
