/*
 * Builds a car's texture pages from an INI description and the image files it names. The counts
 * are read first, then blank pages are allocated within fixed limits, and compose_car_pages draws
 * file entries onto them, either tinted through a palette or as decoded pixels. When twin pages
 * are wanted, each draw is repeated there with a high-resolution image or with a copy of the
 * finished region. Files and pages are numbered from 1 in the INI and from 0 in the vectors.
 * Broken limits, global file read errors and bad directories fail the call, while many smaller
 * problems only skip an entry.
 */
#include "kvq_world/world/car_model/pages.hpp"

#include <algorithm>
#include <set>

#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_world/world/car_model/twins.hpp"

namespace kvq_game::world::car_model::pages {
namespace {

namespace car = kvq_assets::car;
namespace fsh = kvq_formats::fsh;
namespace ini = kvq_formats::ini;
using kvq_assets::AssetError;
using kvq_formats::bytes::FormatError;

// The INI key global picks one of these, counting from 1.
constexpr std::array<std::string_view, 5> kGlobalFiles{"Shadow.fsh", "INTGLASS.FSH", "Suit.fsh",
                                                       "Head.fsh", "Cabrio.fsh"};

// Builds section names such as tpage3.details.
std::string details(std::string_view kind, std::int64_t n) {
  return std::string(kind) + std::to_string(n) + ".details";
}

std::optional<std::int64_t> int_key(const ini::IniSection* s, std::string_view key) {
  if (!s) return std::nullopt;
  return ini::ini_get_int(*s, key);
}

// Tells a missing key from one whose value is not a number; int_key gives an empty result for
// both.
bool present(const ini::IniSection* s, std::string_view key) {
  return s && ini::ini_get(*s, key).has_value();
}

std::string_view trim_end(std::string_view s) {
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

AssetError limit_error(const std::filesystem::path& crp_path, std::string what, std::string expected,
                       std::int64_t found) {
  return AssetError::format(crp_path, FormatError::unexpected_value(what, 0, std::move(expected),
                                                                    std::to_string(found)));
}

std::uint32_t bpp_code(const ini::IniSection* s) {
  const auto v = int_key(s, "bpp");
  if (!v) return kDefaultBpp;
  // Codes that do not fit are some other code: the pixels stay as drawn.
  return *v >= 0 && *v <= 0xFFFFFFFF ? static_cast<std::uint32_t>(*v) : 0;
}

bool is_palette_code(std::uint8_t code) {
  switch (code) {
    case 0x22: case 0x23: case 0x24: case 0x29: case 0x2A: case 0x2C: case 0x2D: case 0x2E:
      return true;
    default:
      return false;
  }
}

// A global file's bytes, read at most once per load.
struct GlobalSlot {
  // Remembers a failed search too, so that a missing file is not looked up again for every page
  // that names it.
  bool tried = false;
  std::optional<std::vector<std::uint8_t>> bytes;
};

// The lowest byte comes first: 0xFF302010 becomes 10 20 30 FF.
std::vector<std::uint8_t> rgba_bytes(std::span<const std::uint32_t> pixels) {
  std::vector<std::uint8_t> out;
  out.reserve(pixels.size() * 4);
  for (std::uint32_t p : pixels) {
    out.insert(out.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                           static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)});
  }
  return out;
}

// Passed to the palette expansion because the colours are already tinted by then.
std::uint32_t keep_pixel(std::uint32_t p) { return p; }

// Flipping bit 11 and subtracting 0x800 turns 0xFFF into -1 and leaves 5 as 5.
std::int32_t sign_extend_12(std::uint32_t v) {
  return static_cast<std::int32_t>((v & 0xFFF) ^ 0x800) - 0x800;
}

}  // namespace

kvq_assets::Result<PageCounts> read_page_counts(const ini::IniFile& file,
                                                const std::filesystem::path& crp_path) {
  const ini::IniSection* header = ini::ini_section(file, "header");
  PageCounts c;
  for (auto [key, out] : {std::pair{"numfiles", &c.files}, std::pair{"numtpages", &c.pages}}) {
    // A missing, unreadable or negative count becomes 0, which means no work rather than an error.
    const std::int64_t v = std::max<std::int64_t>(int_key(header, key).value_or(0), 0);
    if (v > kMaxPageCount) {
      return std::unexpected(limit_error(crp_path, std::string("header ") + key,
                                         "at most " + std::to_string(kMaxPageCount), v));
    }
    *out = v;
  }
  return c;
}

// Sizes every page before allocating any, so a bad description fails without using much memory.
// Pages with no section or size get 256 by 256.
kvq_assets::Result<std::vector<TexturePage>> create_texture_pages(const ini::IniFile& file,
                                                                  std::int64_t count,
                                                                  const std::filesystem::path& crp_path) {
  std::vector<TexturePage> pages;
  std::uint64_t total = 0;
  for (std::int64_t n = 1; n <= count; ++n) {
    const std::string name = details("tpage", n);
    const ini::IniSection* s = ini::ini_section(file, name);
    const std::int64_t w = int_key(s, "width").value_or(256);
    const std::int64_t h = int_key(s, "height").value_or(256);
    for (std::int64_t side : {w, h}) {
      // Each side is checked before the two are multiplied, which bounds the product below.
      if (side < 1 || side > kMaxPageSide) {
        return std::unexpected(limit_error(crp_path, name + " page size",
                                           "1 to " + std::to_string(kMaxPageSide), side));
      }
    }
    total += static_cast<std::uint64_t>(w * h * 4);
    if (total > kMaxPageBytes) {
      return std::unexpected(limit_error(crp_path, name + " pages in all",
                                         "at most " + std::to_string(kMaxPageBytes) + " bytes",
                                         static_cast<std::int64_t>(total)));
    }
    TexturePage page;
    page.image.kind = bpp_code(s);
    page.image.width = static_cast<std::uint32_t>(w);
    page.image.height = static_cast<std::uint32_t>(h);
    page.window = int_key(s, "window") == 1;
    pages.push_back(std::move(page));
  }
  // Allocated only once the whole set is known to fit.
  for (TexturePage& p : pages) p.image.pixels.emplace(std::size_t{p.image.width} * p.image.height * 4, 0);
  return pages;
}

std::vector<car::CarPageDescriptor> page_descriptors(std::span<const TexturePage> pages) {
  std::vector<car::CarPageDescriptor> out;
  out.reserve(pages.size());
  for (const TexturePage& p : pages) {
    out.push_back({p.image.kind, p.image.width, p.image.height, static_cast<std::uint16_t>(p.window)});
  }
  return out;
}

// Gives, for each page, the number of the file drawn on it, or nothing. If two files name the same
// page, the later one wins.
std::vector<std::optional<std::int64_t>> page_files(const ini::IniFile& file, const PageCounts& counts) {
  std::vector<std::optional<std::int64_t>> slots(static_cast<std::size_t>(counts.pages));
  for (std::int64_t i = 1; i <= counts.files; ++i) {
    const auto t = int_key(ini::ini_section(file, details("file", i)), "tpage");
    if (t && *t >= 1 && *t <= counts.pages) slots[static_cast<std::size_t>(*t - 1)] = i;
  }
  // Pages are resolved in rising order, so chains work only backwards: if page 2 copies page 1 and
  // page 3 copies page 2, both get page 1's file, while a page that copies a later one sees that
  // page's own file before any redirection. An empty source also empties the copy.
  for (std::int64_t n = 1; n <= counts.pages; ++n) {
    const auto s = int_key(ini::ini_section(file, details("tpage", n)), "sourcetpage");
    if (s && *s >= 1 && *s <= counts.pages && *s != n) {
      slots[static_cast<std::size_t>(n - 1)] = slots[static_cast<std::size_t>(*s - 1)];
    }
  }
  return slots;
}

std::optional<std::uint8_t> entry_class(std::uint8_t code) {
  // The top bit is ignored, so 0xFB is treated like 0x7B.
  switch (code & 0x7F) {
    case 0x7B: return 0;
    case 0x7D: return 1;
    case 0x78: return 2;
    case 0x7E: return 3;
    case 0x6D: return 4;
    case 0x7F: return 5;
    default: return std::nullopt;
  }
}

// Mode 0 is tinted class 0, drawn through its palette; mode 1 is tinted class 1 on a 1555 or
// 32-bit page; everything else is mode 2. The flag is set only for tinted class 0 on a 565 page,
// where it turns off the high-resolution lookup.
DrawMode entry_draw_mode(std::uint8_t cls, bool tint, std::uint32_t bpp) {
  std::uint32_t a = 2, b = 2;
  bool bit = false;
  if (cls == 0) {
    a = tint ? 0 : 2;
    b = tint ? 0 : 2;
    bit = tint;
  } else if (cls == 1 && tint && (bpp == car::kKind1555 || bpp == car::kKind32)) {
    a = b = 1;
  }
  if (bpp == car::kKind565) return DrawMode{a, bit};
  return DrawMode{b, false};
}

// Follows the entry's chain of blocks until one has a palette code. The visited set stops chains
// that loop, which can happen because links may point backwards.
std::optional<std::array<std::uint32_t, 255>> find_entry_palette(std::span<const std::uint8_t> bytes,
                                                                 std::uint64_t offset) {
  std::set<std::uint64_t> visited;
  const std::uint64_t len = bytes.size();
  for (std::uint64_t step = 0; step <= len / 4; ++step) {
    if (offset + 4 > len || !visited.insert(offset).second) return std::nullopt;
    const std::uint8_t code = bytes[static_cast<std::size_t>(offset)];
    if (is_palette_code(code)) {
      std::array<std::uint32_t, 255> palette{};
      for (std::size_t i = 0; i < 255; ++i) {
        const std::uint64_t at = offset + 16 + 4 * i;
        // The colours start after a 16-byte header. File bytes 10 20 30 FF become 0xFF102030, with
        // the first and third bytes swapped so that red ends up lowest, as rgba_bytes expects.
        if (at + 4 > len) break;  // colours past the end stay 0
        const auto* p = bytes.data() + at;
        palette[i] = std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16) |
                     (std::uint32_t{p[3]} << 24);
      }
      return palette;
    }
    // The low byte is the code and the upper 24 bits are a signed distance from this block:
    // 0x0000107B leads 16 bytes on. Zero ends the chain.
    const std::int32_t next = static_cast<std::int32_t>(kvq_formats::bytes::le_u32(bytes, static_cast<std::size_t>(offset))) >> 8;
    if (next == 0) return std::nullopt;
    const std::int64_t to = static_cast<std::int64_t>(offset) + next;
    if (to < 0 || static_cast<std::uint64_t>(to) >= len) return std::nullopt;
    offset = static_cast<std::uint64_t>(to);
  }
  return std::nullopt;
}

// Draws pages in order and, within a page, entries in directory order, so later entries cover
// earlier ones. The pages must come from the same counts, since slots is indexed by page.
kvq_assets::Result<void> compose_car_pages(std::vector<TexturePage>& pages, const PageCounts& counts,
                                           const Composition& c) {
  const ini::IniFile& file = c.files.tpg;
  const auto slots = page_files(file, counts);
  std::array<GlobalSlot, 5> globals;

  for (std::size_t n = 1; n <= pages.size(); ++n) {
    TexturePage& page = pages[n - 1];
    const auto f = slots[n - 1];
    if (!f) continue;
    const ini::IniSection* fs = ini::ini_section(file, details("file", *f));
    if (!fs) continue;
    const bool mirror = int_key(fs, "mirror").value_or(0) != 0;
    // Tinting is on when the key is missing, but off when the key is there without a usable
    // number.
    const bool file_tint = !present(fs, "tint") || int_key(fs, "tint").value_or(0) != 0;
    const std::int64_t mx = int_key(fs, "mirroroffsetx").value_or(0);
    const std::int64_t my = int_key(fs, "mirroroffsety").value_or(0);
    const std::uint32_t bpp = bpp_code(ini::ini_section(file, details("tpage", static_cast<std::int64_t>(n))));

    std::span<const std::uint8_t> bytes;
    std::optional<std::size_t> global;
    if (present(fs, "global")) {
      const std::int64_t g = int_key(fs, "global").value_or(0);
      if (g < 1 || g > 5) continue;
      // The page is marked before the file is searched for, so the mark stays even if the file is
      // missing.
      if (g <= 2) page.global = true;
      GlobalSlot& slot = globals[static_cast<std::size_t>(g - 1)];
      if (!slot.tried) {
        slot.tried = true;
        if (auto path = kvq_formats::files::find_file_nocase(c.model_dir, kGlobalFiles[static_cast<std::size_t>(g - 1)])) {
          // A read error of a file that was found ends the whole composition; a file that is not
          // found only leaves the page undrawn.
          KVQ_TRY(slot.bytes, car::read_file_unpacked(*path));
        }
      }
      if (!slot.bytes) continue;
      bytes = *slot.bytes;
      global = static_cast<std::size_t>(g - 1);
    } else {
      const auto it = std::find_if(c.embedded.begin(), c.embedded.end(), [&](const EmbeddedFile& e) {
        // Embedded indexes count from 0 and INI file numbers from 1.
        return std::int64_t{e.index} + 1 == *f;
      });
      if (it == c.embedded.end()) continue;
      bytes = it->bytes;
    }

    auto dir = fsh::parse_shpi_directory(bytes);
    if (!dir) return std::unexpected(AssetError::format(c.crp_path, std::move(dir.error())));
    // Entries may share their pixels: one budget for the draws of the file,
    // one for the HD lookups' comparisons.
    fsh::ShpiFileBudget budget(bytes.size());
    fsh::ShpiFileBudget lookups(bytes.size());

    for (std::size_t j = 0; j < dir->entries.size(); ++j) {
      const fsh::ShpiEntry& entry = dir->entries[j];
      if (entry.blocks.empty()) continue;
      const std::string name(trim_end(entry.name));
      const ini::IniSection* es = ini::ini_section(file, "file" + std::to_string(*f) + "." + name);
      // An entry without its own section applies to every style.
      if (es && !car::car_section_applies(c.style, *es)) continue;
      const auto cls = entry_class(entry.blocks.front().kind);
      if (!cls) continue;
      // The entry's own tint key overrides the setting of its file.
      const bool tint = present(es, "tint") ? int_key(es, "tint").value_or(0) != 0 : file_tint;
      const DrawMode dm = entry_draw_mode(*cls, tint, bpp);
      bool decal = false;
      for (std::string_view key : {"license", "racedecal", "flyer"}) {
        decal = decal || int_key(es, key).value_or(0) != 0;
      }

      std::vector<std::uint8_t> pixels;
      std::uint32_t w = 0, h = 0;
      if (dm.mode != 0) {
        fsh::ShpiPixelCache cache;
        auto image = fsh::decode_shpi_entry(*dir, bytes, j, 0, cache, &budget);
        if (!image) continue;
        pixels = std::move(image->pixels);
        w = image->width;
        h = image->height;
      } else {
        const fsh::ShpiBlock& block = entry.blocks.front();
        // This path does not go through decode_shpi_entry, so it charges the budget itself, before
        // unpacking.
        if (!budget.take(std::uint64_t{block.width} * block.height)) continue;
        auto indices = car::unpack_car_entry(*dir, bytes, bytes.size(), j);
        if (!indices) continue;
        auto palette = find_entry_palette(bytes, entry.offset);
        if (!palette) continue;
        // Tinting the palette costs at most 255 pixel operations, however large the image is.
        for (std::uint32_t& colour : *palette) colour = car::tint_band_pixel(colour, c.bands);
        pixels = rgba_bytes(car::expand_indexed_image(*palette, *indices, keep_pixel));
        w = block.width;
        h = block.height;
      }

      std::optional<kvq_assets::hdpack::HdImage> hd;
      // Entries that may receive a licence plate or similar decal keep their normal pixels when a
      // plate source exists, so that the twin copy below can include the decal.
      if (c.twins && !dm.indexed_tint && !(es && c.files.plate && decal)) {
        const std::string key = global ? kvq_assets::hdpack::hd_key_car_global(
                                             kGlobalFiles[*global].substr(0, kGlobalFiles[*global].find('.')), name)
                                       : kvq_assets::hdpack::hd_key_car(c.twins->car_name,
                                                                        static_cast<std::uint64_t>(*f), name);
        hd = twins::entry_hd_image(c.twins->pack, key, *dir, bytes, j, name, pixels, w, h, lookups);
      }

      const fsh::ShpiBlock& block = entry.blocks.front();
      // Positions are the low 12 bits and are unsigned for drawing; the decal rectangle below
      // reads the same bits as signed.
      const std::int64_t ex = block.misc[2] & 0xFFF, ey = block.misc[3] & 0xFFF;
      std::vector<std::pair<std::int64_t, std::int64_t>> placements{{0, 0}};
      if (mirror) {
        // A mirrored entry is drawn a second time at the mirror offset. Mode 2 draws use offset 0
        // for it, except class 1 on 32-bit pages.
        const bool flat = dm.mode == 2 && (*cls != 1 || bpp != car::kKind32);
        placements.emplace_back(flat ? 0 : mx, flat ? 0 : my);
      }
      const car::RgbaView view{pixels, w, h};
      for (const auto& [ox, oy] : placements) {
        const std::int64_t x = ox + ex, y = oy + ey;
        car::blit_tinted_rgba(page.image, x, y, view, dm.mode, c.bands);
        // Decals go on after the entry and before the twin copy, because the region copied below
        // is taken from the page as it then stands.
        if (es && c.files.plate) {
          const car::DecalRect rect{sign_extend_12(block.misc[2]), sign_extend_12(block.misc[3]),
                                    static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
          car::read_car_decals(page.image, c.root, c.files.plate, *es, car::DecalPlacement{rect, rect, rect},
                               c.paint);
        }
        if (c.twins) {
          // A high-resolution image is drawn with the same mode and bands as the original; without
          // one, the twin receives the page's own pixels for this area.
          if (hd) {
            car::copy_texture_page_block(c.twins->twins, n - 1, x, y, car::RgbaView{hd->pixels, hd->width, hd->height},
                                         dm.mode, c.bands);
          } else if (page.image.pixels) {
            car::copy_texture_page_region(c.twins->twins, n - 1, x, y, w, h,
                                          car::RgbaView{*page.image.pixels, page.image.width, page.image.height});
          }
        }
      }
    }
  }
  return {};
}

}  // namespace kvq_game::world::car_model::pages
