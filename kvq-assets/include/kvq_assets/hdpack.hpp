#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/ktx2.hpp"
#include "kvq_platform/env.hpp"

// HD texture packs (ENHANCEMENT E41): a folder of PNG and KTX2 files that
// replace the title's textures by versions `scale` times as wide and high.
// The pack is found and indexed once; lookups never touch the file system
// unless the key is in the pack. Texture names come from data and peers:
// each name component is sanitised into a-z, 0-9, "_", "-" and "~" escapes,
// so no key can name a file outside the pack.
namespace kvq_assets::hdpack {

struct HdPack {
  std::filesystem::path dir;                // the folder scanned
  std::unordered_set<std::string> files;    // relative paths, "/" separated, case as listed
  std::unordered_set<std::string> dirs;
  std::uint32_t scale = 4;
};

enum class HdFormat { Ktx2, Png };

struct HdFile {
  std::filesystem::path path;
  HdFormat format = HdFormat::Png;
  friend bool operator==(const HdFile&, const HdFile&) = default;
};

// Folders up to this depth below the pack are listed.
inline constexpr unsigned kMaxPackDepth = 8;
// A folder linking back to itself would be listed again at every depth; the
// walk stops after this many entries.
inline constexpr std::size_t kMaxPackEntries = 1'000'000;

// KVQ_HD_TEX_DIR alone when set and not empty, else the first pack among
// the candidates below the executable's folder, a bundle's folders and
// `folder`.
std::optional<HdPack> find_hd_pack(const std::filesystem::path& folder);
std::optional<HdPack> find_hd_pack(const std::filesystem::path& folder,
                                   const kvq_platform::env::Environment& env,
                                   const std::optional<std::filesystem::path>& executable_folder);
// The candidate folders in the order they are tried (without KVQ_HD_TEX_DIR).
std::vector<std::filesystem::path> hd_pack_candidates(
    const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& executable_folder);

std::optional<HdPack> open_hd_pack_dir(const std::filesystem::path& candidate);
std::optional<HdPack> scan_hd_pack_dir(const std::filesystem::path& folder);
// The same with another entry limit (tests, benchmarks).
std::optional<HdPack> scan_hd_pack_dir(const std::filesystem::path& folder, std::size_t max_entries);
std::optional<std::uint32_t> read_hd_pack_scale(const std::filesystem::path& folder);
// The first `scale=` line of a pack.txt's bytes that parses; none for bytes
// that are not UTF-8.
std::optional<std::uint32_t> parse_hd_pack_scale(std::string_view bytes);

// The process-wide pack: the first call searches with its folder and logs
// the outcome; every later call gives that result.
const std::optional<HdPack>& global_hd_pack(const std::filesystem::path& folder);

std::string sanitize_hd_key(std::string_view text);
std::string hd_key_car(std::string_view car, std::uint64_t file_number, std::string_view texture);
std::string hd_key_car_damage(std::string_view car, bool light, std::uint64_t entry_index,
                              std::string_view texture);
std::string hd_key_car_global(std::string_view stem, std::string_view texture);
std::string hd_key_sky(std::string_view sky, std::string_view texture);
std::string hd_key_track(std::string_view track, std::string_view texture);

std::optional<HdFile> hd_find_file(const HdPack& pack, std::string_view key);

// ---- replacement images ----

struct HdImage {
  std::vector<std::uint8_t> pixels;  // width × height × 4, RGBA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const HdImage&, const HdImage&) = default;
};

struct HdTwinRgba {
  HdImage image;
};
struct HdTwinBc7 {
  ktx2::Ktx2Texture texture;
};
struct HdTwinRgbaLevels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> levels;  // largest first
};
using HdTwinImage = std::variant<HdTwinRgba, HdTwinBc7, HdTwinRgbaLevels>;

// A decoded pack file.
struct HdDecoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The size a pack file must have, and the key its refusal is logged with.
struct HdWant {
  std::uint32_t scale = 4;
  std::string_view key;
  std::uint32_t title_width = 0;
  std::uint32_t title_height = 0;
};

enum class HdRefusal {
  Unreadable,  // not yet logged
  WrongSize,   // the wrong-size line was logged
};

// Both decoders read the file's size first and refuse a wrong size before
// decoding a single pixel, so a header claiming a huge picture never sizes
// an allocation.
std::expected<HdDecoded, HdRefusal> decode_hd_png(const std::filesystem::path& path,
                                                  const HdWant& want);
std::expected<HdDecoded, HdRefusal> decode_hd_ktx2_top(const std::filesystem::path& path,
                                                       const HdWant& want);

bool check_hd_size(std::uint32_t scale, std::string_view key, std::uint32_t width,
                   std::uint32_t height, std::uint32_t title_width, std::uint32_t title_height);

std::optional<HdImage> decode_hd_file(std::uint32_t scale, std::string_view key, const HdFile& file,
                                      std::span<const std::uint8_t> title_pixels,
                                      std::uint32_t title_width, std::uint32_t title_height);
std::optional<HdImage> hd_replace_texture(const HdPack& pack, std::string_view key,
                                          std::span<const std::uint8_t> title_pixels,
                                          std::uint32_t title_width, std::uint32_t title_height);
std::optional<HdTwinImage> load_hd_twin(const HdPack& pack, std::string_view key,
                                        std::span<const std::uint8_t> title_pixels,
                                        std::uint32_t title_width, std::uint32_t title_height,
                                        bool keep_compressed);

// The pages, same order, each flagged one (flag at its centre_x) enlarged by
// the pack's scale: from the pack, else by pixel repetition.
std::vector<car::CarPageImage> attach_hd_car_damage_pages(std::vector<car::CarPageImage> pages,
                                                          const std::vector<bool>& flags,
                                                          std::string_view car_name, bool light,
                                                          const HdPack& pack);

// Level 0 enlarged by pixel repetition; none when the sizes do not fit.
std::optional<std::vector<std::uint8_t>> enlarge_by_repetition(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::uint32_t scale);

}  // namespace kvq_assets::hdpack
