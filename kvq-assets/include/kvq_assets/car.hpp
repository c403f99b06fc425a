#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/error.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_formats/career.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_formats/ini.hpp"

// A car's files (geometry, style file, texture sets, physics and opponent
// records), its styles and switches, its texture pages, colours and decals.
// Car names come from data, profiles and peers: every file they name is found
// through find_file_nocase, which refuses names that leave their folder.
namespace kvq_assets::car {

// ---- the car file set ----

using TextureList = std::shared_ptr<const std::vector<texture::DecodedTexture>>;

// A switch value the caller forces on the car's style.
struct SwitchOverride {
  std::uint16_t kind = 0;
  std::uint16_t switch_ = 0;
  std::int16_t value = 0;
  friend bool operator==(const SwitchOverride&, const SwitchOverride&) = default;
};

// The licence-plate text (one character code per byte) and the race number.
struct CarPlate {
  std::vector<std::uint8_t> text;
  std::int32_t race_number = 0;
  friend bool operator==(const CarPlate&, const CarPlate&) = default;
};

struct CarFiles {
  std::string name;
  std::vector<std::uint8_t> crp_bytes;  // RefPack-unpacked when it was packed
  kvq_formats::crp::CrpFile crp;
  kvq_formats::ini::IniFile tpg;
  // One list may serve as both (a car with one texture file), and copies of
  // the record share them without decoding again.
  TextureList d_textures;
  TextureList l_textures;
  std::filesystem::path folder;
  // The per-race dressing; all empty, zero or false after loading.
  std::vector<SwitchOverride> switch_overrides;
  std::optional<CarPlate> plate;
  std::int32_t variant = 0;
  bool variant_plain = false;
  bool variant_alt = false;
  std::uint64_t style = 0;  // from 0; the style section read is style + 1
  bool dress_flag = false;
  bool no_hd = false;
  std::uint8_t switch_58 = 0;
  bool track_object = false;  // a track's object loaded as a car (the track wall)
};

// Which car to load and how it is dressed.
struct CarFilesRequest {
  std::filesystem::path folder;
  std::string name;
  std::vector<SwitchOverride> switch_overrides;
  std::optional<CarPlate> plate;
  std::int32_t variant = 0;
  bool variant_plain = false;
  bool variant_alt = false;
  std::uint64_t style = 0;
  bool dress_flag = false;
  bool no_hd = false;
  std::uint8_t switch_58 = 0;
  friend bool operator==(const CarFilesRequest&, const CarFilesRequest&) = default;
};

// The whole file, RefPack-decompressed when it starts as a RefPack stream.
// A read failure is Io, a broken stream Format, both with the path.
Result<std::vector<std::uint8_t>> read_file_unpacked(const std::filesystem::path& path);

Result<CarFiles> load_car_files(const std::filesystem::path& folder, std::string_view name);
Result<CarFiles> load_car_by_name(const GameDataRoot& root, std::string_view name);
CarFilesRequest car_files_request(const CarFiles& car);
Result<CarFiles> load_car_for_twins(const CarFilesRequest& request);
CarFiles set_switch_overrides(CarFiles car, std::vector<SwitchOverride> overrides);

// The car's .sim record, else default.sim with one WARN line.
Result<kvq_formats::career::SimRecord> load_car_sim_data(const GameDataRoot& root,
                                                         std::string_view name);
// The car's .ais record, else default.ais, silently.
Result<kvq_formats::career::AiCarRecord> load_ai_car_data(const GameDataRoot& root,
                                                          std::string_view name);

// ---- styles, switches and section rules ----

struct CarStyle {
  std::string name;
  std::map<std::uint32_t, std::int32_t> geometry_switches;  // absent reads 0
  std::map<std::uint32_t, std::int32_t> texture_switches;
  bool frontend = false;
  bool night = false;
  std::uint8_t testdrive = 2;  // 0 no, 1 yes, 2 not set
  friend bool operator==(const CarStyle&, const CarStyle&) = default;
};

std::int32_t switch_value(const std::map<std::uint32_t, std::int32_t>& switches,
                          std::uint32_t number);

struct DriverCamera {
  std::array<float, 3> position{};
  std::array<float, 3> rotation{};
  friend bool operator==(const DriverCamera&, const DriverCamera&) = default;
};

// Section "style" + N of the car's style file.
CarStyle read_car_style(const kvq_formats::ini::IniFile& tpg, std::uint64_t style_number);
bool style_entry_matches(const kvq_formats::ini::IniSection& section, const CarStyle& style,
                         std::int64_t entry);
bool car_section_applies(const CarStyle& style, const kvq_formats::ini::IniSection& section);
void remap_car_switch_37(CarStyle& style, bool flag);
void set_car_switches_by_index(CarStyle& style, std::uint32_t index, bool variant_plain,
                               bool variant_alt);
// `style` is the car's 0-based style number.
std::optional<DriverCamera> read_driver_camera(const kvq_formats::ini::IniFile& tpg,
                                               std::uint64_t style);

// The entry numbers from 1 to `count` worth visiting: every numbered entry
// the section holds ("type", "geometry" or "texture" followed by the number)
// and one entry of each run of entries it does not hold, since those all act
// alike (type 0, texture switch 0). Visiting these in order gives the result
// of visiting 1 to count, however large count is.
std::vector<std::int64_t> style_entries_to_visit(const kvq_formats::ini::IniSection& section,
                                                 std::int64_t count);

// ---- texture pages ----

// Page kinds by their code number; pixels are always stored as R, G, B, A.
inline constexpr std::uint32_t kKind565 = 565;
inline constexpr std::uint32_t kKind1555 = 1555;
inline constexpr std::uint32_t kKind4444 = 4444;
inline constexpr std::uint32_t kKind32 = 32;

struct CarPageImage {
  std::string entry_name;
  std::vector<std::vector<std::uint8_t>> levels;  // RGBA; one level when loaded
  std::optional<std::vector<std::vector<std::uint8_t>>> alpha_levels;
  std::uint16_t centre_x = 0;
  std::int32_t centre_x_signed = 0;
  std::int16_t centre_y = 0;
  float centre_y_f = 0;
  std::array<std::uint32_t, 2> size{};      // width, height
  std::array<std::uint32_t, 2> position{};  // x, y, low 12 bits each
  bool decoded = true;
  std::uint8_t entry_kind = 0;
  std::uint64_t entry_index = 0;
  std::uint8_t page = 0;
  friend bool operator==(const CarPageImage&, const CarPageImage&) = default;
};

// What the car model build says of one page.
struct CarPageDescriptor {
  std::uint32_t kind = kKind32;
  std::uint32_t width = 0;  // in the title's page units
  std::uint32_t height = 0;
  std::uint16_t tag = 0;
};

struct CarPage {
  std::optional<std::vector<std::uint8_t>> pixels;  // 4 bytes per pixel
  std::uint32_t kind = kKind32;
  std::uint32_t width = 0;  // already multiplied by the scale
  std::uint32_t height = 0;
  std::uint16_t tag = 0;
  std::uint8_t stamp = 0;
};

// A car model's HD twin pages. The model (kvq_game's car_model) holds the
// page descriptors and the texture scale and hands both to
// alloc_car_texture_pages; the set keeps the scale by value.
struct CarPageSet {
  std::vector<CarPage> pages;
  std::vector<bool> used;
  std::uint32_t scale = 1;
};

using Rgb = std::array<std::uint8_t, 3>;

struct BandColours {
  std::array<Rgb, 18> bands{};
  friend bool operator==(const BandColours&, const BandColours&) = default;
};

// An RGBA picture held by the caller.
struct RgbaView {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The car's D (or, with `light`, L) page file, ordered as the title ordered
// it; an absent file gives an empty list.
Result<std::vector<CarPageImage>> load_car_texture_pages(const GameDataRoot& root,
                                                         std::string_view name, bool light);
// From a folder, for callers holding the file set's folder.
Result<std::vector<CarPageImage>> load_car_texture_pages_in(const std::filesystem::path& folder,
                                                            std::string_view name, bool light);
// The pages of one page file's bytes (already unpacked when the whole file
// was packed), `path` naming it in errors. Level 0 of each page entry is
// decoded under one budget for the file (fsh::ShpiFileBudget), so entries
// sharing one image cannot multiply the file; an entry that does not decode,
// or does not fit the budget, is passed over.
Result<std::vector<CarPageImage>> decode_car_texture_pages(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes);

// Zero-filled pages of (width × scale) × (height × scale) pixels. None when a
// page's size does not fit in memory terms (checked 64-bit arithmetic).
std::optional<CarPageSet> alloc_car_texture_pages(std::uint32_t scale,
                                                  std::span<const CarPageDescriptor> descriptors);

// Writes `image` at (x × scale, y × scale) of page `page`, clipped; marks it
// used. Mode 2 copies, any other tints by the band colours.
void copy_texture_page_block(CarPageSet& set, std::size_t page, std::int64_t x, std::int64_t y,
                             const RgbaView& image, std::uint32_t mode, const BandColours& bands);
// Copies a width × height region of `source` from its pixel (x, y) into the
// page, each source pixel filling a scale × scale block. Not marked used.
void copy_texture_page_region(CarPageSet& set, std::size_t page, std::int64_t x, std::int64_t y,
                              std::uint32_t width, std::uint32_t height, const RgbaView& source);
// Writes `image` at pixel (x, y) of the page in the page's own kind, clipped;
// mode 0 plain, 1 tinted, 2 plain with alpha from all channels.
void blit_tinted_rgba(CarPage& page, std::int64_t x, std::int64_t y, const RgbaView& image,
                      std::uint32_t mode, const BandColours& bands);
// The pages in order, the unused ones without pixels, each stamped with its
// record byte. Shorter lists than the pages are a broken invariant.
std::vector<CarPage> filter_car_texture_pages(CarPageSet set, std::span<const std::uint8_t> records,
                                              std::size_t expected);
// The pixels as the title showed them; pages of other kinds come back as
// they are, without a copy.
std::span<const std::uint8_t> page_pixels_at_title_precision(const CarPage& page,
                                                             std::vector<std::uint8_t>& scratch);
// One pixel (R, G, B, A from the low byte up) at the kind's precision.
std::uint32_t convert_pixel_to_argb(std::uint32_t kind, std::uint32_t pixel);

struct DamageImage {
  std::vector<std::uint8_t> pixels;  // RGBA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct DamageRecord {
  std::vector<DamageImage> images;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float threshold = 0;
};
void paint_damage_texture(CarPage& page, const DamageRecord& damage, float level);

// Width × height 8-bit pixel indices of entry `index`; none when out of range
// or when the data run past the file.
std::optional<std::vector<std::uint8_t>> unpack_car_entry(const kvq_formats::fsh::ShpiFile& file,
                                                          std::span<const std::uint8_t> bytes,
                                                          std::uint64_t file_len,
                                                          std::uint64_t index);
using ColourTransform = std::uint32_t (*)(std::uint32_t);
// One pixel (R, G, B, A from the low byte up) through the band tint that
// copy_texture_page_block and blit_tinted_rgba's mode 1 apply.
std::uint32_t tint_band_pixel(std::uint32_t pixel, const BandColours& bands);
std::vector<std::uint32_t> expand_indexed_image(std::span<const std::uint32_t, 255> palette,
                                                std::span<const std::uint8_t> indices,
                                                ColourTransform transform);

// ---- colours, band colours and decals ----

struct CarColours {
  std::uint32_t package = 0;
  Rgb body{};
  Rgb stripe1{};
  Rgb stripe2{};
  Rgb interior{};
  friend bool operator==(const CarColours&, const CarColours&) = default;
};
// Colour 0 body, 1 stripe1, 2 stripe2, 3 interior.
Rgb colour_by_number(const CarColours& colours, std::uint32_t number);

struct ColourOverrides {
  std::optional<std::uint32_t> body;  // 0xRRGGBB
  std::optional<std::uint32_t> interior;
  std::optional<std::uint32_t> stripe1;
  std::optional<std::uint32_t> stripe2;
};

struct DecalColours {
  std::uint32_t text = 0;  // ARGB
  std::uint32_t background = 0;
  std::uint32_t outline = 0;
};

struct DecalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// Where each decal goes on the page.
struct DecalPlacement {
  DecalRect license;
  DecalRect racedecal;
  DecalRect flyer;
};

CarColours pick_car_colours(const kvq_formats::career::CarDbEntry& entry, std::uint32_t paint,
                            std::uint32_t interior, std::uint32_t stripe1, std::uint32_t stripe2,
                            std::uint32_t package);
CarColours apply_colour_overrides(CarColours colours, const ColourOverrides& overrides);
BandColours read_car_packages_ini(const CarColours& colours, const GameDataRoot& root);
// The same with packages.ini looked up in `folder`.
BandColours read_car_packages_ini_in(const CarColours& colours,
                                     const std::filesystem::path& folder);

void read_car_decals(CarPage& page, const GameDataRoot& root, const std::optional<CarPlate>& plate,
                     const kvq_formats::ini::IniSection& keys, const DecalPlacement& placement,
                     const CarColours& colours);
void draw_car_decal_text(CarPage& page, const GameDataRoot& root, std::string_view font_file,
                         std::string_view text, const DecalRect& rect, const DecalColours& colours,
                         bool half_height);
// The drawing itself, with the font already read.
void draw_decal_text_with_font(CarPage& page, const kvq_formats::fnt::FntfFont& font,
                               std::string_view text, const DecalRect& rect,
                               const DecalColours& colours, bool half_height);

}  // namespace kvq_assets::car
