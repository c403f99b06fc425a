/*
 * Turns raw part records into physics entries, using a text file that says which 32-bit word of a
 * record holds which field. The file has a "sim" and a "prt" section with lines such as "level =
 * 12:f32"; parse_field_maps reads both into FieldMaps. field_maps loads them once for the whole
 * process, and part_catalogue applies the "prt" map to each record of a parts database. Bad lines
 * and incompletely mapped parts are skipped with a warning instead of stopping the load.
 */
#include "open_driftmoor/main/player_car/field_maps.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/ini.hpp"

namespace open_driftmoor::main::player_car::field_maps {
namespace {

KVQ_LOG_TARGET("open_driftmoor::main::player_car");

namespace specs = kvq_physics::specs;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool same_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds only the letters A to Z, whatever the locale.
           auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return l(x) == l(y);
         });
}

// "12:f32" -> word 12 as a float; none when malformed or past `words`.
std::optional<SimWord> parse_word(std::string_view text, std::size_t words) {
  text = trim(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view num = trim(text.substr(0, colon));
  const std::string_view kind = trim(text.substr(colon + 1));
  unsigned index = 0;
  const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), index);
  // The whole text before the colon must be a plain number: "12x", "-1" and an empty index are
  // refused, as is an index equal to the word count.
  if (ec != std::errc() || end != num.data() + num.size() || num.empty() || index >= words) return std::nullopt;
  SimWord w;
  w.index = static_cast<std::uint8_t>(index);
  if (same_ci(kind, "u32")) {
    w.kind = SimWordKind::U32;
  } else if (same_ci(kind, "f32")) {
    w.kind = SimWordKind::F32;
  } else {
    return std::nullopt;
  }
  return w;
}

// Fills out at the position each name has in names. Field names must match in case, unlike the
// word kinds. A missing section or a skipped line leaves the slot as it was, and a repeated field
// takes the last valid value read.
template <std::size_t N>
void read_section(const kvq_formats::ini::IniSection* section, std::string_view name,
                  const std::array<std::string_view, N>& names, std::size_t words,
                  std::array<std::optional<SimWord>, N>& out) {
  if (!section) return;
  for (const auto& [key, value] : section->entries) {
    const auto it = std::find(names.begin(), names.end(), trim(key));
    const auto word = parse_word(value, words);
    if (it == names.end() || !word) {
      KVQ_WARN("field map line skipped", field("section", name), field("field", key), field("value", value));
      continue;
    }
    out[static_cast<std::size_t>(it - names.begin())] = word;
  }
}

// Builds the value byte by byte, so the host's byte order doesn't matter: 00 00 80 3F gives
// 0x3F800000, which is 1.0 as a float. The caller must make sure that at + 4 bytes exist.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A double holds every 32-bit integer and every float exactly, so both kinds can share one array
// without loss.
double word_value(std::uint32_t bits, SimWordKind kind) {
  return kind == SimWordKind::U32 ? static_cast<double>(bits) : static_cast<double>(std::bit_cast<float>(bits));
}

// Converting a double that doesn't fit the integer type is undefined in C++, so the ends are
// clamped first and NaN becomes 0. For a 16-bit unsigned target, 70000 gives 65535, -3 gives 0 and
// 2.9 gives 2.
template <class I>
I saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

}  // namespace

// The order is a contract with part_entry_from_record, which reads the values by position and not
// by name. A field added or moved here must be added or moved there as well; torque[0], for one,
// has to stay at index 17 after 3 + 10 + 4 earlier fields.
const std::array<std::string_view, kPartFieldCount> kPartFieldNames{
    "kind",          "condition",      "damage_constant", "zones[0]",       "zones[1]",       "zones[2]",
    "zones[3]",      "zones[4]",       "zones[5]",        "zones[6]",       "zones[7]",       "zones[8]",
    "zones[9]",      "mass_change",    "top_speed_pct",   "level",          "second_value",   "torque[0]",
    "torque[1]",     "torque[2]",      "torque[3]",       "torque[4]",      "torque[5]",      "torque[6]",
    "torque[7]",     "torque[8]",      "torque[9]",       "torque[10]",     "torque[11]",     "torque[12]",
    "torque[13]",    "torque[14]",     "torque[15]",      "torque[16]",     "torque[17]",     "torque[18]",
    "torque[19]",    "torque[20]",     "gear_ratios[0]",  "gear_ratios[1]", "gear_ratios[2]", "gear_ratios[3]",
    "gear_ratios[4]", "gear_ratios[5]", "gear_ratios[6]", "gear_ratios[7]", "gear_count",     "shift_ticks",
    "tyre_class"};

FieldMaps parse_field_maps(std::string_view text) {
  const auto ini = kvq_formats::ini::parse_ini(text);
  FieldMaps maps;
  read_section(kvq_formats::ini::ini_section(ini, "sim"), "sim", specs::kSimFieldNames, 66, maps.sim.fields);
  read_section(kvq_formats::ini::ini_section(ini, "prt"), "prt", kPartFieldNames, kPartWordCount, maps.prt.fields);
  return maps;
}

// The first folder with a readable file wins, even if none of its lines are valid; maps from
// several folders are never merged. An unreadable file only moves the search on, and with no file
// at all the maps come back empty.
FieldMaps load_field_maps(std::span<const std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    const auto path = kvq_formats::files::find_file_nocase(folder, kFieldMapsFile);
    if (!path) continue;
    // A field map is a few kilobytes; anything far larger is not one.
    auto bytes = kvq_formats::files::read_file(*path, std::uint64_t{1} << 20);
    if (!bytes) {
      KVQ_WARN("field maps unreadable", field("path", display(kvq_assets::display_path(*path))),
               field("error", bytes.error().message()));
      continue;
    }
    FieldMaps maps = parse_field_maps(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    maps.file = *path;
    return maps;
  }
  return {};
}

// Only the first call loads anything. Its data_root is the one that counts, and later calls get
// the same maps whatever root they pass. call_once makes threads arriving during the load wait for
// it.
const FieldMaps& field_maps(const std::filesystem::path& data_root) {
  static FieldMaps maps;
  static std::once_flag once;
  std::call_once(once, [&] {
    const std::filesystem::path folders[] = {data_root, kvq_assets::user_data_dir()};
    maps = load_field_maps(folders);
  });
  return maps;
}

std::optional<specs::PhysicsPartEntry> part_entry_from_record(std::span<const std::uint8_t> record,
                                                              const kvq_formats::career::PartRecord& parsed,
                                                              const PartFieldMap& map) {
  std::array<double, kPartFieldCount> v{};
  for (std::size_t i = 0; i < kPartFieldCount; ++i) {
    const auto& w = map.fields[i];
    // One unmapped field, or one word past the end of the record, rejects the whole part, so no
    // entry is built from partial data. Word 12 covers bytes 48 to 51 and needs a record of at
    // least 52 bytes.
    if (!w || 4u * w->index + 4u > record.size()) return std::nullopt;
    v[i] = word_value(le32(record, 4u * w->index), w->kind);
  }
  specs::PhysicsPartEntry e;
  e.part_id = parsed.part_id;
  e.name = parsed.type_name.empty() ? parsed.name : parsed.type_name;
  std::size_t at = 0;
  // Each read moves on by one value, so the statements below must stay in the order of
  // kPartFieldNames.
  auto f = [&] { return static_cast<float>(v[at++]); };
  e.kind = saturate<std::uint16_t>(v[at++]);
  e.condition = f();
  e.damage_constant = f();
  for (auto& z : e.zones) z = v[at++] != 0.0 ? 1 : 0;
  e.mass_change = f();
  e.top_speed_pct = f();
  e.level = f();
  e.second_value = f();
  for (auto& t : e.torque) t = f();
  for (auto& g : e.gear_ratios) g = f();
  e.gear_count = saturate<std::uint16_t>(v[at++]);
  e.shift_ticks = saturate<std::int16_t>(v[at++]);
  e.tyre_class = saturate<std::uint32_t>(v[at++]);
  return e;
}

// An unreadable database gives an empty list, and so does an empty map, since every part then
// lacks its fields.
std::vector<specs::PhysicsPartEntry> part_catalogue(std::span<const std::uint8_t> prt_bytes,
                                                    const PartFieldMap& map) {
  std::vector<specs::PhysicsPartEntry> out;
  auto parsed = kvq_formats::career::parse_prt_db(prt_bytes);
  if (!parsed) return out;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    // Stops before a record that the bytes don't hold in full, which keeps the subspan in range.
    if ((i + 1) * kvq_formats::career::kPartRecordSize > prt_bytes.size()) break;
    const auto record = prt_bytes.subspan(i * kvq_formats::career::kPartRecordSize,
                                          kvq_formats::career::kPartRecordSize);
    if (auto e = part_entry_from_record(record, (*parsed)[i], map)) {
      out.push_back(std::move(*e));
    } else {
      ++skipped;
    }
  }
  // One warning with the total, not one for each part.
  if (skipped != 0) KVQ_WARN("parts without a complete field map skipped", field("skipped", skipped));
  return out;
}

}  // namespace open_driftmoor::main::player_car::field_maps
