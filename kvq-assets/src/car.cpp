/*
 * Loads a car's geometry, texture and ini files from a folder into one CarFiles value, and answers
 * questions about the styles written in the ini text. The geometry and ini files are required,
 * while the two texture sets may stand in for each other. A style section is first turned into
 * switch maps, and other sections are then tested against those maps entry by entry. Reading and
 * testing share the same entry walk and the same defaults for absent keys, so a change to one has
 * to be made in the other. Two further functions rewrite particular geometry switches in place,
 * and the simulation records and driver camera have their own fallback chains.
 */
#include "kvq_assets/car.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_assets::car {

KVQ_LOG_TARGET("kvq_assets::car");

namespace fs = std::filesystem;
namespace ini = kvq_formats::ini;
namespace files = kvq_formats::files;

namespace {

std::string with_suffix(std::string_view name, std::string_view suffix) {
  std::string s(name);
  s += suffix;
  return s;
}

// The size test comes first so that an empty or one-byte file is never indexed. The mask ignores
// bits 0, 6 and 7 of the first byte, so 0x10, 0x11 and 0x90 all pass when followed by 0xFB.
bool is_refpack(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[1] == 0xFB && (bytes[0] & 0x3E) == 0x10;
}

// A texture file decoded, or nothing: a missing, unreadable or malformed file
// only means the other set stands in.
TextureList decode_optional_textures(const fs::path& folder, const std::string& file_name) {
  auto path = files::find_file_nocase(folder, file_name);
  if (!path) return nullptr;
  auto bytes = read_file_unpacked(*path);
  if (!bytes) return nullptr;
  auto decoded = texture::decode_fsh_textures(*path, *bytes);
  if (!decoded) return nullptr;
  return std::make_shared<const std::vector<texture::DecodedTexture>>(std::move(*decoded));
}

}  // namespace

// Packed and plain files can be mixed freely, because the leading bytes decide and not the
// extension. A plain file is handed on unchanged. A failed read becomes an io error and a failed
// unpack a format error, both carrying the path.
Result<std::vector<std::uint8_t>> read_file_unpacked(const fs::path& path) {
  auto bytes = files::read_file(path);
  if (!bytes) return std::unexpected(AssetError::io(path, bytes.error()));
  if (!is_refpack(*bytes)) return std::move(*bytes);
  auto unpacked = kvq_formats::refpack::refpack_decompress(*bytes);
  if (!unpacked) return std::unexpected(AssetError::format(path, std::move(unpacked.error())));
  return std::vector<std::uint8_t>(unpacked->begin(), unpacked->end());
}

// Failures are reported in order: the .crp is found, read and parsed before the .tpg is looked
// for. The .tpg lookup precedes the texture decoding, so a folder without one returns before that
// work is done.
Result<CarFiles> load_car_files(const fs::path& folder, std::string_view name) {
  const std::string crp_name = with_suffix(name, ".crp");
  auto crp_path = files::find_file_nocase(folder, crp_name);
  if (!crp_path) return std::unexpected(AssetError::missing_file(folder, crp_name));
  KVQ_TRY(auto crp_bytes, read_file_unpacked(*crp_path));
  auto crp = kvq_formats::crp::parse_crp_header(crp_bytes);
  if (!crp) return std::unexpected(AssetError::format(*crp_path, std::move(crp.error())));

  const std::string tpg_name = with_suffix(name, ".tpg");
  auto tpg_path = files::find_file_nocase(folder, tpg_name);
  if (!tpg_path) return std::unexpected(AssetError::missing_file(folder, tpg_name));

  TextureList d = decode_optional_textures(folder, with_suffix(name, "D.fsh"));
  TextureList l = decode_optional_textures(folder, with_suffix(name, "L.fsh"));

  // Unlike the .crp, the .tpg is read as it stands, with no unpacking step. The lossy decode below
  // means that bad bytes in the text do not fail the load.
  auto tpg_bytes = files::read_file(*tpg_path);
  if (!tpg_bytes) return std::unexpected(AssetError::io(*tpg_path, tpg_bytes.error()));
  const std::string tpg_text = kvq_formats::text::decode_utf8_lossy(*tpg_bytes);

  // After this block neither pointer is null. If one set is absent both pointers share the other
  // list, and if both are absent they share one empty list, so users can dereference either
  // without a test.
  if (!d && !l) {
    d = std::make_shared<const std::vector<texture::DecodedTexture>>();
    l = d;
  } else if (!l) {
    l = d;
  } else if (!d) {
    d = l;
  }

  CarFiles car;
  car.name = std::string(name);
  car.crp_bytes = std::move(crp_bytes);
  car.crp = std::move(*crp);
  car.tpg = ini::parse_ini(tpg_text);
  car.d_textures = std::move(d);
  car.l_textures = std::move(l);
  car.folder = folder;
  return car;
}

Result<CarFiles> load_car_by_name(const GameDataRoot& root, std::string_view name) {
  return load_car_files(car_model_dir(root), name);
}

// The initialiser is positional, so the order here has to follow the member order of
// CarFilesRequest. Folder and name allow the files to be read again, and the rest are settings
// that the files do not supply.
CarFilesRequest car_files_request(const CarFiles& car) {
  return CarFilesRequest{car.folder,      car.name,          car.switch_overrides,
                         car.plate,       car.variant,       car.variant_plain,
                         car.variant_alt, car.style,         car.dress_flag,
                         car.no_hd,       car.switch_58};
}

// Reads the files afresh and then puts back the nine settings that load_car_files leaves at their
// defaults. A new setting of this sort must be added both here and in car_files_request, or the
// reloaded car loses it.
Result<CarFiles> load_car_for_twins(const CarFilesRequest& request) {
  auto car = load_car_files(request.folder, request.name);
  if (!car) return car;
  car->switch_overrides = request.switch_overrides;
  car->plate = request.plate;
  car->variant = request.variant;
  car->variant_plain = request.variant_plain;
  car->variant_alt = request.variant_alt;
  car->style = request.style;
  car->dress_flag = request.dress_flag;
  car->no_hd = request.no_hd;
  car->switch_58 = request.switch_58;
  return car;
}

// The new list replaces the old one whole; nothing is merged.
CarFiles set_switch_overrides(CarFiles car, std::vector<SwitchOverride> overrides) {
  car.switch_overrides = std::move(overrides);
  return car;
}

Result<kvq_formats::career::SimRecord> load_car_sim_data(const GameDataRoot& root,
                                                         std::string_view name) {
  const fs::path folder = car_data_dir(root);
  auto path = files::find_file_nocase(folder, with_suffix(name, ".sim"));
  // The fallback covers a file that is not found. A .sim that exists but cannot be read or parsed
  // returns its error and does not fall back to the default.
  if (!path) {
    KVQ_WARN("no such .sim; falling back to default.sim (0x49C7D4)", field("variant", name));
    path = files::find_file_nocase(folder, "default.sim");
    if (!path) return std::unexpected(AssetError::missing_file(folder, "default.sim"));
  }
  auto bytes = files::read_file(*path);
  if (!bytes) return std::unexpected(AssetError::io(*path, bytes.error()));
  auto record = kvq_formats::career::parse_sim_record(*bytes);
  if (!record) return std::unexpected(AssetError::format(*path, std::move(record.error())));
  return std::move(*record);
}

Result<kvq_formats::career::AiCarRecord> load_ai_car_data(const GameDataRoot& root,
                                                          std::string_view name) {
  const fs::path folder = game_data_dir(root) / "Simulation" / "AICarData";
  const std::string own = with_suffix(name, ".ais");
  auto path = files::find_file_nocase(folder, own);
  if (!path) path = files::find_file_nocase(folder, "default.ais");
  // When both lookups fail the error names the car's own .ais file, whereas load_car_sim_data
  // names the default file.
  if (!path) return std::unexpected(AssetError::missing_file(folder, own));
  auto bytes = files::read_file(*path);
  if (!bytes) return std::unexpected(AssetError::io(*path, bytes.error()));
  auto record = kvq_formats::career::parse_ais_record(*bytes);
  if (!record) return std::unexpected(AssetError::format(*path, std::move(record.error())));
  return std::move(*record);
}

// ---- styles ----

namespace {

std::string numbered(std::string_view key, std::int64_t i) { return std::string(key) + std::to_string(i); }

std::int64_t int_or_zero(const ini::IniSection& section, std::string_view key) {
  return ini::ini_get_int(section, key).value_or(0);
}

// The geometry switch an entry names, when it names one (present, not negative).
std::optional<std::int64_t> entry_geometry(const ini::IniSection& section, std::int64_t i) {
  auto g = ini::ini_get_int(section, numbered("geometry", i));
  // Zero is a valid switch number. A negative value counts as no geometry, which sends the callers
  // to the texture key instead.
  if (g && *g >= 0) return g;
  return std::nullopt;
}

// The number after one of the entry words, written as std::to_string would
// (no sign, no leading zero), so that the lookup of that number finds the key.
std::optional<std::int64_t> entry_number(std::string_view key) {
  for (std::string_view word : {"type", "geometry", "texture"}) {
    if (key.size() <= word.size()) continue;
    if (!kvq_formats::text::equals_ascii_nocase(key.substr(0, word.size()), word)) continue;
    const std::string_view digits = key.substr(word.size());
    // Rejects "type0" and "type01". The latter would parse as 1, but the lookups build the key
    // "type1" and would not find it.
    if (digits[0] == '0') return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The end test rejects trailing characters such as "type1x", and the error code catches a
    // number too large for 64 bits. A minus sign does parse here, and the caller's range check
    // drops the result.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

}  // namespace

// An absent switch reads as 0, so it cannot be told from one stored as 0, and an entry asking for
// type 0 matches both.
std::int32_t switch_value(const std::map<std::uint32_t, std::int32_t>& switches,
                          std::uint32_t number) {
  auto it = switches.find(number);
  return it == switches.end() ? 0 : it->second;
}

// The count comes from the file and may be huge, so the walk does not step through every number.
// Entries without keys all read alike, as type 0 on texture switch 0, so the first of each run
// stands for the whole run. With keys for 2 and 5 and a count of 9 the result is 1, 2, 3, 5, 6.
// The result ascends, which matters because later entries overwrite earlier ones in
// read_car_style.
std::vector<std::int64_t> style_entries_to_visit(const ini::IniSection& section,
                                                 std::int64_t count) {
  std::vector<std::int64_t> held;
  for (const auto& [key, value] : section.entries) {
    if (auto n = entry_number(key); n && *n >= 1 && *n <= count) held.push_back(*n);
  }
  // One entry can appear several times, for example through both "type3" and "geometry3", and the
  // keys need not come in numeric order. The gap search below relies on sorted, unique numbers.
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  std::vector<std::int64_t> out;
  std::int64_t next = 1;  // the first entry not yet covered
  for (std::int64_t n : held) {
    if (n > next) out.push_back(next);  // one of the run of entries it does not hold
    out.push_back(n);
    // At the largest value n + 1 would overflow, and no entry can follow it anyway.
    if (n == std::numeric_limits<std::int64_t>::max()) return out;
    next = n + 1;
  }
  // Covers the run after the last held entry. With a count of zero or less, nothing is held and
  // next is 1, so the result is empty.
  if (count >= next) out.push_back(next);
  return out;
}

// A missing section yields a default style rather than an error, and a missing count yields a
// style without switches.
CarStyle read_car_style(const ini::IniFile& tpg, std::uint64_t style_number) {
  CarStyle style;
  const ini::IniSection* section = ini::ini_section(tpg, "style" + std::to_string(style_number));
  if (!section) return style;
  if (auto name = ini::ini_get(*section, "name")) style.name = std::string(*name);
  const std::int64_t count = int_or_zero(*section, "count");
  for (std::int64_t i : style_entries_to_visit(*section, count)) {
    // Going through unsigned types makes large values wrap to 32 bits: 4294967295 in the file is
    // stored as -1.
    const auto type = static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(int_or_zero(*section, numbered("type", i)))));
    if (auto g = entry_geometry(*section, i)) {
      style.geometry_switches[static_cast<std::uint32_t>(*g)] = type;
    } else {
      const auto t = static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(int_or_zero(*section, numbered("texture", i))));
      style.texture_switches[t] = type;
    }
  }
  return style;
}

// Mirrors the decoding in read_car_style, including the preference for geometry over texture. Both
// sides are compared as unsigned 32-bit values, so a written 4294967295 equals a stored -1.
bool style_entry_matches(const ini::IniSection& section, const CarStyle& style, std::int64_t i) {
  const auto type = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(int_or_zero(section, numbered("type", i))));
  std::int32_t value;
  if (auto g = entry_geometry(section, i)) {
    value = switch_value(style.geometry_switches, static_cast<std::uint32_t>(*g));
  } else {
    const auto t =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(int_or_zero(section, numbered("texture", i))));
    value = switch_value(style.texture_switches, t);
  }
  return static_cast<std::uint32_t>(value) == type;
}

// The numbered entries are alternatives, and one match is enough; a count below 1 sets no such
// condition. The frontend, night and testdrive conditions must then all hold, and an absent key is
// no condition.
bool car_section_applies(const CarStyle& style, const ini::IniSection& section) {
  const std::int64_t count = int_or_zero(section, "count");
  if (count >= 1) {
    bool matched = false;
    for (std::int64_t i : style_entries_to_visit(section, count)) {
      if (style_entry_matches(section, style, i)) {
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  if (auto fe = ini::ini_get_int(section, "frontend")) {
    if ((*fe != 0) != style.frontend) return false;
  }
  // The night key is ignored for a frontend style.
  if (!style.frontend) {
    if (auto night = ini::ini_get_int(section, "night")) {
      if ((*night != 0) != style.night) return false;
    }
  }
  auto td = ini::ini_get_int(section, "testdrive");
  if (!td) return true;
  // A style value of 2 accepts any section value except 1, so 0 and 2 both apply. Other style
  // values need an exact match.
  if (style.testdrive == 2) return *td != 1;
  return *td == style.testdrive;
}

// Folds switch 37 and the flag into switch 41, then clears 37. A value of 3 gives 6 with the flag
// and 5 without. Running it twice loses the value, since the second pass finds 37 at zero and
// writes 0 or -1.
void remap_car_switch_37(CarStyle& style, bool flag) {
  auto& g = style.geometry_switches;
  auto it = g.find(37);
  // In 32-bit wrapping arithmetic, as the title's ints behaved.
  if (it != g.end()) {
    const std::uint32_t v = static_cast<std::uint32_t>(it->second);
    g[41] = static_cast<std::int32_t>(flag ? 2u * v : 2u * v - 1u);
  } else {
    g[41] = flag ? 0 : -1;
  }
  g[37] = 0;
}

// The cases are tested in order of precedence, and variant_plain wins over any index. The first
// two cases leave switch 56 as it was, and the plain case leaves 43 as well, so earlier values
// there survive.
void set_car_switches_by_index(CarStyle& style, std::uint32_t index, bool variant_plain,
                               bool variant_alt) {
  auto& g = style.geometry_switches;
  if (variant_plain) {
    g[9] = 0;
  } else if (index > 7) {
    g[9] = 1;
    g[43] = 1;
  } else if (variant_alt) {
    if (index < 4) {
      g[9] = 1;
      g[43] = 1;
      g[56] = 2;
    } else {
      g[9] = 6;
      g[43] = 3;
      g[56] = 1;
    }
  } else {
    static constexpr std::int32_t kTable[8] = {2, 3, 4, 5, 10, 8, 9, 7};
    // The index > 7 case above keeps this lookup within the eight elements. Index 5 gives switch 9
    // the value 8, switch 43 the value 4 and switch 56 the value 2.
    g[9] = kTable[index];
    g[43] = static_cast<std::int32_t>((index / 4) * 2 + 2);
    g[56] = static_cast<std::int32_t>(index / 4 + 1);
  }
}

namespace {

std::optional<std::array<float, 3>> three_numbers(const ini::IniSection& section,
                                                  std::string_view key) {
  auto text = ini::ini_get(section, key);
  if (!text) return std::nullopt;
  auto numbers = ini::collect_split_numbers(*text);
  // Fewer than three numbers count as no value, which lets the caller try its next key. Numbers
  // past the third are ignored.
  if (!numbers || numbers->size() < 3) return std::nullopt;
  return std::array<float, 3>{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
}

}  // namespace

// Position and rotation fall back separately, so a style's own position may be paired with the
// shared rotation. Without a usable position there is no camera, while a missing rotation becomes
// zeros. For style 2 the first key tried is "drivercamposstyle2".
std::optional<DriverCamera> read_driver_camera(const ini::IniFile& tpg, std::uint64_t style) {
  const ini::IniSection* header = ini::ini_section(tpg, "header");
  if (!header) return std::nullopt;
  const std::string n = std::to_string(style);
  auto position = three_numbers(*header, "drivercamposstyle" + n);
  if (!position) position = three_numbers(*header, "drivercampos");
  if (!position) return std::nullopt;
  auto rotation = three_numbers(*header, "drivercamrotstyle" + n);
  if (!rotation) rotation = three_numbers(*header, "drivercamrot");
  return DriverCamera{*position, rotation.value_or(std::array<float, 3>{0, 0, 0})};
}

}  // namespace kvq_assets::car
