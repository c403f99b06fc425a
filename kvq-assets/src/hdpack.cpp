/*
 * Finds a folder of enlarged replacement textures, lists its contents once and serves pictures
 * from it in place of the title's own. The search opens candidate folders in order and walks them
 * into an HdPack, whose file names are relative and joined with '/'. The key functions build names
 * of that same form, so a lookup is a set test on key plus suffix and needs no disk access. A
 * match is then read, held to exactly scale times the title texture's size, and decoded or kept
 * compressed. A missing, unreadable or wrongly sized file gives an empty result or a refusal code.
 */
#include "kvq_assets/hdpack.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "kvq_assets/hdpack/alpha.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_platform/image/png.hpp"

namespace kvq_assets::hdpack {

KVQ_LOG_TARGET("kvq_assets::hdpack");

namespace fs = std::filesystem;
namespace env = kvq_platform::env;
namespace text = kvq_formats::text;

namespace {

// The length test has to come first: for a name shorter than the tail, the unsigned subtraction
// would wrap and substr would throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The extension after the last dot, when that dot is not the first character.
std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

// Builds the search list in order of preference, three paths for each base, without checking that
// any exists. For an executable folder /Apps/Game.app/Contents/MacOS the bases are that folder,
// then /Apps, then the given folder, then /Apps/Game.app/Contents/Resources, so twelve paths come
// out.
std::vector<fs::path> hd_pack_candidates(const fs::path& folder,
                                         const std::optional<fs::path>& executable_folder) {
  std::vector<fs::path> bases;
  std::optional<fs::path> bundle;
  if (executable_folder) {
    bases.push_back(*executable_folder);
    // Two levels up from the executable folder is where a bundle would be. Only a name ending in
    // ".app" counts as one, so a plain install adds neither the folder beside it nor Resources.
    const fs::path above = executable_folder->parent_path().parent_path();
    if (!above.empty() && extension(above.filename().native()) == "app") {
      bundle = above;
      bases.push_back(above.parent_path());
    }
  }
  bases.push_back(folder);
  if (bundle) bases.push_back(executable_folder->parent_path() / "Resources");
  std::vector<fs::path> out;
  for (const fs::path& base : bases) {
    out.push_back(base / "hd_textures");
    out.push_back(base / "enhanced" / "hd_textures");
    out.push_back(base / "remaster" / "hd_textures");
  }
  return out;
}

std::optional<HdPack> find_hd_pack(const fs::path& folder) {
  return find_hd_pack(folder, env::Environment::process(), env::executable_folder());
}

std::optional<HdPack> find_hd_pack(const fs::path& folder, const env::Environment& vars,
                                   const std::optional<fs::path>& executable_folder) {
  // A folder named by the variable is final: if it does not open as a pack the result is empty,
  // and the usual candidates are not tried.
  if (auto given = vars.get_nonempty("KVQ_HD_TEX_DIR")) return open_hd_pack_dir(fs::path(*given));
  for (const fs::path& candidate : hd_pack_candidates(folder, executable_folder)) {
    if (auto pack = open_hd_pack_dir(candidate)) return pack;
  }
  return std::nullopt;
}

// Accepts two layouts: an "x4" subfolder, or the candidate itself when it holds pack.txt. The
// subfolder is tried first, and once it exists it decides the result, even when it turns out to
// hold no textures.
std::optional<HdPack> open_hd_pack_dir(const fs::path& candidate) {
  std::optional<HdPack> pack = scan_hd_pack_dir(candidate / "x4");
  if (pack) {
    // The folder name settles the scale here, overriding whatever a pack.txt inside "x4" said.
    pack->scale = 4;
  } else {
    std::error_code ec;
    if (!fs::is_regular_file(candidate / "pack.txt", ec) || ec) return std::nullopt;
    pack = scan_hd_pack_dir(candidate);
    // A pack.txt with no usable scale line passes this test, because the scan falls back to 4. One
    // that says 2 is turned down.
    if (!pack || pack->scale != 4) return std::nullopt;
  }
  // One texture file anywhere in the tree is enough. Without any, the folder does not count as a
  // pack, so find_hd_pack goes on to its next candidate.
  for (const std::string& f : pack->files) {
    if (ends_with(f, ".ktx2") || ends_with(f, ".png")) return pack;
  }
  return std::nullopt;
}

std::optional<HdPack> scan_hd_pack_dir(const fs::path& folder) {
  return scan_hd_pack_dir(folder, kMaxPackEntries);
}

// Walks the tree with an explicit stack instead of recursion and records relative names only; no
// texture is opened. Returns nothing only when the folder itself is not a directory. Trouble
// further down just leaves names out.
std::optional<HdPack> scan_hd_pack_dir(const fs::path& folder, std::size_t max_entries) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || ec) return std::nullopt;
  HdPack pack;
  pack.dir = folder;
  const auto scale = read_hd_pack_scale(folder);
  // A scale that is missing or outside 1 to 16 becomes 4; a pack.txt saying 32 therefore gives 4,
  // not 16.
  pack.scale = scale && *scale >= 1 && *scale <= 16 ? *scale : 4;

  struct Pending {
    fs::path path;
    std::string rel;
    unsigned depth;
  };
  std::vector<Pending> stack;
  stack.push_back({folder, {}, 0});
  std::size_t entries = 0;
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(item.path, ec);
    // A subfolder that cannot be opened is passed over, and what was found elsewhere is kept.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Counts each entry seen, including those skipped below, over the whole tree and not per
      // folder. At the limit the pack is returned with the names gathered so far, so later lookups
      // may miss files that do exist.
      if (++entries > max_entries) {
        KVQ_WARN("HD texture pack walk stopped: too many entries (ENHANCEMENT E41)",
                 field("dir", display(display_path(folder))), field("entries", max_entries));
        return pack;
      }
      const std::string name = it->path().filename().native();
      if (!env::is_valid_utf8(name)) continue;
      // Joined with '/' by hand, because these names are compared as plain strings with the keys.
      // The file "body.png" in "car/abc/f3" is stored as "car/abc/f3/body.png".
      std::string rel = item.rel.empty() ? name : item.rel + "/" + name;
      std::error_code sec;
      // This status call follows symbolic links, so a linked folder is walked like a real one. The
      // depth limit below is what ends a link that leads back to its own parent.
      const fs::file_status st = fs::status(it->path(), sec);
      if (sec) continue;
      const unsigned depth = item.depth + 1;
      if (fs::is_directory(st)) {
        // A folder at the depth limit is still listed in dirs but not entered. The stack entry
        // copies rel, so it has to be made before the next line moves rel away.
        if (depth < kMaxPackDepth) stack.push_back({it->path(), rel, depth});
        pack.dirs.insert(std::move(rel));
      } else if (fs::is_regular_file(st)) {
        pack.files.insert(std::move(rel));
      }
    }
  }
  return pack;
}

std::optional<std::uint32_t> read_hd_pack_scale(const fs::path& folder) {
  auto bytes = kvq_formats::files::read_file(folder / "pack.txt");
  if (!bytes) return std::nullopt;
  return parse_hd_pack_scale(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Returns the number from the first "scale=" line that has a readable one. A line whose number
// cannot be read does not end the search, so a later line can still supply it. Text that is not
// valid UTF-8 is rejected as a whole.
std::optional<std::uint32_t> parse_hd_pack_scale(std::string_view all) {
  if (!env::is_valid_utf8(all)) return std::nullopt;
  std::size_t pos = 0;
  // The loop runs while pos equals the size, so text ending in a newline has one last empty line.
  // The break below ends it there.
  while (pos <= all.size()) {
    auto end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r' && end < all.size()) line.remove_suffix(1);
    line = text::strip_white_space(line);
    // No space is allowed before the equals sign, though some may follow it: "scale= 4" matches
    // and "scale = 4" does not.
    if (line.starts_with("scale=")) {
      if (auto v = text::read_u32_word(text::strip_white_space(line.substr(6)))) return v;
    }
    if (end == all.size()) break;
    pos = end + 1;
  }
  return std::nullopt;
}

// The folder passed by the first caller decides the result for the whole process; later calls get
// the same answer whatever they pass. An empty result is remembered too, so a pack added while the
// program runs is not picked up.
const std::optional<HdPack>& global_hd_pack(const fs::path& folder) {
  // One search per process; concurrent first callers wait for it.
  static const std::optional<HdPack> pack = [&] {
    std::optional<HdPack> found = find_hd_pack(folder);
    if (found) {
      KVQ_INFO("HD texture pack (ENHANCEMENT E41)", field("dir", display(display_path(found->dir))),
               field("scale", found->scale));
    } else {
      KVQ_INFO("no HD texture pack beside the game (ENHANCEMENT E41): the original textures");
    }
    return found;
  }();
  return pack;
}

// Turns a free-form name into one path component. Bytes other than a-z, 0-9, '_' and '-' become
// '~' and two hex digits, so "Wheel 1" gives "wheel~201" and a '/' gives "~2f" instead of a new
// folder level. Pack files must be named by this exact rule to be found.
std::string sanitize_hd_key(std::string_view raw) {
  const std::string lowered = text::unicode_lower(text::strip_white_space(raw));
  // A lone '~' cannot clash with another name, because an escaped byte has two digits after it and
  // a real '~' comes out as "~7e".
  if (lowered.empty()) return "~";
  std::string out;
  out.reserve(lowered.size());
  // Goes byte by byte, so a character of several UTF-8 bytes yields one escape for each byte.
  for (unsigned char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("~{:02x}", c);
    }
  }
  return out;
}

std::string hd_key_car(std::string_view car, std::uint64_t file_number, std::string_view texture) {
  return fmt::format("car/{}/f{}/{}", sanitize_hd_key(car), file_number, sanitize_hd_key(texture));
}

// The index is padded to three digits but not cut: entry 7 of a light set begins "damage_l/007_",
// and entry 1000 keeps all four digits.
std::string hd_key_car_damage(std::string_view car, bool light, std::uint64_t entry_index,
                              std::string_view texture) {
  return fmt::format("car/{}/damage_{}/{:03}_{}", sanitize_hd_key(car), light ? 'l' : 'd',
                     entry_index, sanitize_hd_key(texture));
}

std::string hd_key_car_global(std::string_view stem, std::string_view texture) {
  return fmt::format("carglobal/{}/{}", sanitize_hd_key(stem), sanitize_hd_key(texture));
}

std::string hd_key_sky(std::string_view sky, std::string_view texture) {
  return fmt::format("sky/{}/{}", sanitize_hd_key(sky), sanitize_hd_key(texture));
}

std::string hd_key_track(std::string_view track, std::string_view texture) {
  return fmt::format("track/{}/{}", sanitize_hd_key(track), sanitize_hd_key(texture));
}

// The KTX2 file wins when both formats exist. The comparison is exact, upper and lower case
// included, against names gathered by the scan, so a file created after that is not seen.
std::optional<HdFile> hd_find_file(const HdPack& pack, std::string_view key) {
  if (pack.files.empty()) return std::nullopt;
  std::string name;
  name.reserve(key.size() + 5);
  name.append(key).append(".ktx2");
  if (pack.files.contains(name)) return HdFile{pack.dir / name, HdFormat::Ktx2};
  // Cuts the name back to the bare key, so the second suffix replaces the first instead of
  // following it.
  name.resize(key.size());
  name.append(".png");
  if (pack.files.contains(name)) return HdFile{pack.dir / name, HdFormat::Png};
  return std::nullopt;
}

// ---- replacement images ----

bool check_hd_size(std::uint32_t scale, std::string_view key, std::uint32_t width,
                   std::uint32_t height, std::uint32_t title_width, std::uint32_t title_height) {
  // Both sides must match exactly: a 64x32 title texture at scale 4 needs 256x128. A larger
  // picture is refused just like a smaller one.
  const std::uint32_t want_w = title_width * scale;
  const std::uint32_t want_h = title_height * scale;
  if (width == want_w && height == want_h) return true;
  KVQ_WARN("HD texture has the wrong size: the original is used (ENHANCEMENT E41)",
           field("key", key), field("got", display(fmt::format("{}x{}", width, height))),
           field("want", display(fmt::format("{}x{}", want_w, want_h))));
  return false;
}

namespace {

void log_unreadable(std::string_view key) {
  KVQ_WARN("HD texture unreadable: the original is used (ENHANCEMENT E41)", field("key", key));
}

}  // namespace

std::expected<HdDecoded, HdRefusal> decode_hd_png(const fs::path& path, const HdWant& want) {
  auto bytes = kvq_formats::files::read_file(path);
  if (!bytes) return std::unexpected(HdRefusal::Unreadable);
  // The header is read before any pixels, so a picture of the wrong size is refused without being
  // decoded.
  const auto header = kvq_platform::image::read_png_header(*bytes);
  if (!header) return std::unexpected(HdRefusal::Unreadable);
  if (!check_hd_size(want.scale, want.key, header->width, header->height, want.title_width,
                     want.title_height)) {
    return std::unexpected(HdRefusal::WrongSize);
  }
  // The picture may be no larger than the size just checked: the pack's
  // scale times the title texture, never the codec's general ceiling.
  const std::uint64_t limit = std::uint64_t{want.title_width} * want.scale *
                              (std::uint64_t{want.title_height} * want.scale) * 4;
  // For a 64x32 title texture at scale 4 the limit is 256 * 128 * 4 = 131072 bytes, unless the
  // codec's own ceiling is lower.
  auto image = kvq_platform::image::decode_png_rgba(
      *bytes, std::min(limit, kvq_platform::image::kMaxPngBytes));
  if (!image) return std::unexpected(HdRefusal::Unreadable);
  return HdDecoded{image->width, image->height, std::move(image->pixels)};
}

std::expected<HdDecoded, HdRefusal> decode_hd_ktx2_top(const fs::path& path, const HdWant& want) {
  auto bytes = kvq_formats::files::read_file(path);
  if (!bytes) return std::unexpected(HdRefusal::Unreadable);
  auto texture = ktx2::read_ktx2(*bytes);
  if (!texture || texture->levels.empty()) return std::unexpected(HdRefusal::Unreadable);
  if (!check_hd_size(want.scale, want.key, texture->width, texture->height, want.title_width,
                     want.title_height)) {
    return std::unexpected(HdRefusal::WrongSize);
  }
  // The first level is the full-size one; smaller levels in the file are not used on this path.
  // read_ktx2 has already matched its length to the size, so the decoder does not run short.
  auto pixels = ktx2::decode_bc7_level(texture->levels.front(), texture->width, texture->height);
  return HdDecoded{texture->width, texture->height, std::move(pixels)};
}

std::optional<HdImage> decode_hd_file(std::uint32_t scale, std::string_view key, const HdFile& file,
                                      std::span<const std::uint8_t> title_pixels,
                                      std::uint32_t title_width, std::uint32_t title_height) {
  const HdWant want{scale, key, title_width, title_height};
  auto decoded = file.format == HdFormat::Png ? decode_hd_png(file.path, want)
                                              : decode_hd_ktx2_top(file.path, want);
  if (!decoded) {
    // A wrong size was already logged by check_hd_size. Logging only the unreadable case here
    // keeps it to one warning per refused file.
    if (decoded.error() == HdRefusal::Unreadable) log_unreadable(key);
    return std::nullopt;
  }
  // The alpha pass and the callers rely on four bytes per pixel, so a buffer of another length is
  // dropped.
  if (decoded->pixels.size() != std::uint64_t{decoded->width} * decoded->height * 4) return std::nullopt;
  // The replacement keeps its own colours, but its alpha is pulled to the values the title texture
  // uses. A pack therefore cannot turn an opaque texture see-through.
  alpha::apply_alpha_profile(alpha::classify_alpha(title_pixels), decoded->pixels);
  return HdImage{std::move(decoded->pixels), decoded->width, decoded->height};
}

std::optional<HdImage> hd_replace_texture(const HdPack& pack, std::string_view key,
                                          std::span<const std::uint8_t> title_pixels,
                                          std::uint32_t title_width, std::uint32_t title_height) {
  auto file = hd_find_file(pack, key);
  if (!file) return std::nullopt;
  return decode_hd_file(pack.scale, key, *file, title_pixels, title_width, title_height);
}

// Chooses among three results: a PNG gives one RGBA image with the title's alpha rules applied,
// and a KTX2 file gives its BC7 levels as stored or all levels decoded. keep_compressed has no
// effect on a PNG.
std::optional<HdTwinImage> load_hd_twin(const HdPack& pack, std::string_view key,
                                        std::span<const std::uint8_t> title_pixels,
                                        std::uint32_t title_width, std::uint32_t title_height,
                                        bool keep_compressed) {
  auto file = hd_find_file(pack, key);
  if (!file) return std::nullopt;
  if (file->format == HdFormat::Png) {
    auto image = decode_hd_file(pack.scale, key, *file, title_pixels, title_width, title_height);
    if (!image) return std::nullopt;
    return HdTwinRgba{std::move(*image)};
  }
  // Twins from KTX2 keep their own alpha: the title texture is not consulted.
  auto bytes = kvq_formats::files::read_file(file->path);
  std::optional<ktx2::Ktx2Texture> texture;
  if (bytes) texture = ktx2::read_ktx2(*bytes);
  if (!texture) {
    log_unreadable(key);
    return std::nullopt;
  }
  if (!check_hd_size(pack.scale, key, texture->width, texture->height, title_width, title_height)) {
    return std::nullopt;
  }
  if (keep_compressed) return HdTwinBc7{std::move(*texture)};
  const std::uint32_t w = texture->width, h = texture->height;
  return HdTwinRgbaLevels{w, h, ktx2::decode_ktx2_levels(*texture)};
}

// Makes each source pixel a scale by scale square. Refuses scale 0, sizes that overflow or exceed
// the file limit, and input shorter than width * height * 4. Longer input is accepted and its tail
// ignored.
std::optional<std::vector<std::uint8_t>> enlarge_by_repetition(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::uint32_t scale) {
  std::uint64_t out_w = 0, out_h = 0, bytes = 0;
  // The order matters: scale 0 is turned away before the loops divide by it, and the final product
  // cannot wrap, because the larger enlarged byte count has already been shown to fit.
  if (scale == 0 || __builtin_mul_overflow(std::uint64_t{width}, scale, &out_w) ||
      __builtin_mul_overflow(std::uint64_t{height}, scale, &out_h) ||
      __builtin_mul_overflow(out_w, out_h, &bytes) || __builtin_mul_overflow(bytes, 4u, &bytes) ||
      out_w > UINT32_MAX || out_h > UINT32_MAX || bytes > kvq_formats::files::kMaxFileBytes ||
      std::uint64_t{width} * height * 4 > rgba.size()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes), 0);
  std::size_t o = 0;
  for (std::uint64_t y = 0; y < out_h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y / scale) * width;
    for (std::uint64_t x = 0; x < out_w; ++x, o += 4) {
      // With scale 4 and a source 2 pixels wide, output pixel (7, 5) comes from column 1 of row 1,
      // which starts at byte (2 + 1) * 4 = 12.
      const std::size_t i = (row + static_cast<std::size_t>(x / scale)) * 4;
      out[o] = rgba[i];
      out[o + 1] = rgba[i + 1];
      out[o + 2] = rgba[i + 2];
      out[o + 3] = rgba[i + 3];
    }
  }
  return out;
}

// Each flagged page is brought to the pack's scale, by a replacement if one loads and by
// repetition otherwise, so size and position can be multiplied alike in both cases. Unflagged
// pages pass through unchanged.
std::vector<car::CarPageImage> attach_hd_car_damage_pages(std::vector<car::CarPageImage> pages,
                                                          const std::vector<bool>& flags,
                                                          std::string_view car_name, bool light,
                                                          const HdPack& pack) {
  const std::uint32_t s = pack.scale;
  for (car::CarPageImage& page : pages) {
    // centre_x serves as the index into flags here; a value past the end counts as not flagged.
    const std::size_t flag = page.centre_x;
    if (flag >= flags.size() || !flags[flag] || page.levels.empty()) continue;
    const std::uint32_t w = page.size[0], h = page.size[1];
    const std::string key = hd_key_car_damage(car_name, light, page.entry_index, page.entry_name);
    std::vector<std::uint8_t> level;
    if (auto image = hd_replace_texture(pack, key, page.levels[0], w, h)) {
      level = std::move(image->pixels);
    } else if (auto enlarged = enlarge_by_repetition(page.levels[0], w, h, s)) {
      level = std::move(*enlarged);
    } else {
      continue;  // a level shorter than its size: left as it came
    }
    // Smaller levels no longer fit the new size, so only the new top level remains. At scale 4 a
    // 64x32 page at (10, 20) becomes 256x128 at (40, 80).
    page.levels.clear();
    page.levels.push_back(std::move(level));
    page.size = {w * s, h * s};
    page.position = {page.position[0] * s, page.position[1] * s};
  }
  return pages;
}

}  // namespace kvq_assets::hdpack
