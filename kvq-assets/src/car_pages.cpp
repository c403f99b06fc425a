// The car's texture pages: loading the title's page images, the working page
// set and the writes into it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_assets/car.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/try.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_formats/stl_sort.hpp"

namespace kvq_assets::car {

namespace fs = std::filesystem;
namespace fsh = kvq_formats::fsh;

namespace {

// The match is exact, and the last digit later becomes the page number, which is why "0000" to
// "0009" are the names accepted.
bool is_page_name(std::string_view name) {
  return name.size() == 4 && name[0] == '0' && name[1] == '0' && name[2] == '0' && name[3] >= '0' &&
         name[3] <= '9';
}

// c reduced to `bits` bits (4 to 7), the top bits repeated into the freed
// low bits.
constexpr std::uint8_t reduce(std::uint8_t c, unsigned bits) {
  // For 0xAB at 5 bits v is 0x15, which shifts up to 0xA8 and fills the low bits with 5, giving
  // 0xAD. Repeating the top bits keeps 0 at 0 and 255 at 255. Fewer than 4 bits would make the
  // second shift count wrap.
  const unsigned v = c >> (8 - bits);
  return static_cast<std::uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}
static_assert(reduce(0xAB, 4) == 0xAA);
static_assert(reduce(0xFF, 5) == 0xFF && reduce(0xFF, 6) == 0xFF && reduce(0x08, 5) == 0x08);

struct Px {
  std::uint8_t r, g, b, a;
};

// The band tint: the source red byte is the intensity of the band colour its
// alpha selects; alphas 0, about half and full copy the pixel unchanged.
Px tint(Px s, const BandColours& bands) {
  // Splits alpha into steps 0 to 20. Alphas 0 to 11 give step 0, 127 to 139 give step 10, and 255
  // alone gives step 20; these are the copied pixels.
  const unsigned s_band = (unsigned{s.a} * 20 + 20) >> 8;
  if (s_band == 0 || s_band == 10 || s_band == 20) return s;
  // Higher alpha selects a lower band. The extra 1 above 126 closes the gap left by the skipped
  // step 10, so steps 1 to 9 give bands 17 to 9 and steps 11 to 19 give bands 8 to 0. Alpha 200 is
  // step 15 and selects band 4.
  const unsigned b = 18 + (s.a > 126 ? 1u : 0u) - s_band;
  const Rgb& band = bands.bands[b];
  // The alpha has served as the band selector and is replaced by full opacity. Dividing by 256
  // rounds down, so even 255 times 255 gives 254.
  return Px{static_cast<std::uint8_t>(band[0] * unsigned{s.r} / 256),
            static_cast<std::uint8_t>(band[1] * unsigned{s.r} / 256),
            static_cast<std::uint8_t>(band[2] * unsigned{s.r} / 256), 255};
}

// Takes a byte offset and checks nothing. Callers first compare the buffer size with the
// dimensions and clip the coordinates.
Px load(std::span<const std::uint8_t> px, std::size_t i) {
  return Px{px[i], px[i + 1], px[i + 2], px[i + 3]};
}
void store(std::vector<std::uint8_t>& px, std::size_t i, Px p) {
  px[i] = p.r;
  px[i + 1] = p.g;
  px[i + 2] = p.b;
  px[i + 3] = p.a;
}

// The clipped overlap of an image placed at (x, y) on a page: the first
// source column and row, the first page column and row, and the extent.
struct Clip {
  std::uint32_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
};
// Works in signed 64 bits so that a placement left of or above the page is representable. An image
// 10 wide at x = -3 on a page 8 wide gives source column 3, page column 0 and width 7.
Clip clip(std::int64_t x, std::int64_t y, std::uint32_t iw, std::uint32_t ih, std::uint32_t pw,
          std::uint32_t ph) {
  Clip c;
  std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  std::int64_t x1 = std::min<std::int64_t>(x + std::int64_t{iw}, pw);
  std::int64_t y1 = std::min<std::int64_t>(y + std::int64_t{ih}, ph);
  // Without overlap the extents stay 0, so the callers' loops do not run and need no test of their
  // own.
  if (x1 <= x0 || y1 <= y0) return c;
  c.sx = static_cast<std::uint32_t>(x0 - x);
  c.sy = static_cast<std::uint32_t>(y0 - y);
  c.dx = static_cast<std::uint32_t>(x0);
  c.dy = static_cast<std::uint32_t>(y0);
  c.w = static_cast<std::uint32_t>(x1 - x0);
  c.h = static_cast<std::uint32_t>(y1 - y0);
  return c;
}

// True when the view really holds width × height pixels.
bool whole(const RgbaView& v) {
  return std::uint64_t{v.width} * v.height * 4 <= v.pixels.size();
}

// Returns null both for an index past the end and for a page whose pixels were released, so
// callers treat the two alike. The pointer is into set.pages and lasts until that vector changes.
CarPage* page_at(CarPageSet& set, std::size_t page) {
  if (page >= set.pages.size()) return nullptr;
  CarPage& p = set.pages[page];
  if (!p.pixels) return nullptr;
  return &p;
}

// Saturating scale of a float factor into 0-255.
std::uint32_t damage_strength(float level) {
  // A level of 20 gives 70, and 100 gives 350, which is held at 255. The negated comparison below
  // also turns NaN into 0, before the cast that could not represent it.
  const float v = std::nearbyint(level * 3.5f);
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint32_t>(v);
}

std::uint8_t cap(std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); }

}  // namespace

Result<std::vector<CarPageImage>> load_car_texture_pages(const GameDataRoot& root,
                                                         std::string_view name, bool light) {
  return load_car_texture_pages_in(car_model_dir(root), name, light);
}

// A missing file is an empty list and not an error, so a car may lack either set. A file that is
// found but cannot be read or parsed does return an error.
Result<std::vector<CarPageImage>> load_car_texture_pages_in(const fs::path& folder,
                                                            std::string_view name, bool light) {
  std::string file_name(name);
  file_name += light ? "L.fsh" : "D.fsh";
  auto path = kvq_formats::files::find_file_nocase(folder, file_name);
  if (!path) return std::vector<CarPageImage>{};
  KVQ_TRY(auto bytes, read_file_unpacked(*path));
  return decode_car_texture_pages(*path, bytes);
}

// Entries that are not named as pages, have no blocks or fail to decode are skipped, so the result
// may be shorter than the directory. A directory that does not parse fails the whole call.
Result<std::vector<CarPageImage>> decode_car_texture_pages(const fs::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  auto dir = fsh::parse_shpi_directory(bytes);
  if (!dir) return std::unexpected(AssetError::format(path, std::move(dir.error())));

  // Page entries may all name one image: together they read no more of the
  // file than it holds, and the entries past that are passed over as any
  // entry that does not decode.
  fsh::ShpiFileBudget budget(bytes.size());
  std::vector<CarPageImage> out;
  for (std::size_t i = 0; i < dir->entries.size(); ++i) {
    const fsh::ShpiEntry& entry = dir->entries[i];
    if (!is_page_name(entry.name) || entry.blocks.empty()) continue;
    fsh::ShpiPixelCache cache;
    auto image = fsh::decode_shpi_entry(*dir, bytes, i, 0, cache, &budget);
    if (!image) continue;
    // The placement data comes from the entry's first block. The same word is kept both raw and as
    // a signed 16-bit value, and the sort below uses the signed form.
    const fsh::ShpiBlock& block = entry.blocks.front();
    CarPageImage page;
    page.entry_name = entry.name;
    page.size = {image->width, image->height};
    page.levels.push_back(std::move(image->pixels));
    page.centre_x = block.misc[0];
    page.centre_x_signed = static_cast<std::int16_t>(block.misc[0]);
    page.centre_y = static_cast<std::int16_t>(block.misc[1]);
    page.centre_y_f = static_cast<float>(page.centre_y);
    // Keeps the low 12 bits of each word, so 0x1234 becomes 0x234.
    page.position = {block.misc[2] & 0x0FFFu, block.misc[3] & 0x0FFFu};
    page.decoded = true;
    page.entry_kind = block.kind;
    page.entry_index = i;
    page.page = static_cast<std::uint8_t>(entry.name[3] - '0');
    out.push_back(std::move(page));
  }
  // Equal keys land where the title's sort put them, which decides the order
  // of pages sharing a centre word.
  kvq_formats::stl_sort::stl_sort(out, [](const CarPageImage& a, const CarPageImage& b) {
    // Sign-extending and then comparing as unsigned places negative centres after all the others:
    // 5, -1, 3 sorts to 3, 5, -1. A plain signed comparison would put -1 first.
    return static_cast<std::uint32_t>(a.centre_x_signed) < static_cast<std::uint32_t>(b.centre_x_signed);
  });
  return out;
}

// Creates zeroed pages of each descriptor's size times the scale. A 256 by 256 descriptor at scale
// 2 takes 512 * 512 * 4 = 1048576 bytes. One descriptor that is too large fails the whole set.
std::optional<CarPageSet> alloc_car_texture_pages(std::uint32_t scale,
                                                  std::span<const CarPageDescriptor> descriptors) {
  CarPageSet set;
  set.scale = scale;
  for (const CarPageDescriptor& d : descriptors) {
    std::uint64_t w = 0, h = 0, bytes = 0;
    // Each product is checked before the next one uses it, and all before anything is allocated.
    // The byte limit applies to each page by itself, not to the set's total.
    if (__builtin_mul_overflow(std::uint64_t{d.width}, scale, &w) ||
        __builtin_mul_overflow(std::uint64_t{d.height}, scale, &h) ||
        __builtin_mul_overflow(w, h, &bytes) || __builtin_mul_overflow(bytes, 4u, &bytes) ||
        w > std::numeric_limits<std::uint32_t>::max() ||
        h > std::numeric_limits<std::uint32_t>::max() || bytes > kvq_formats::files::kMaxFileBytes) {
      return std::nullopt;
    }
    CarPage page;
    page.pixels.emplace(static_cast<std::size_t>(bytes), 0);
    page.kind = d.kind;
    page.width = static_cast<std::uint32_t>(w);
    page.height = static_cast<std::uint32_t>(h);
    page.tag = d.tag;
    set.pages.push_back(std::move(page));
  }
  // The flags run parallel to the pages. copy_texture_page_block sets them and
  // filter_car_texture_pages reads them, so both vectors must keep the same order.
  set.used.assign(set.pages.size(), false);
  return set;
}

// The position is in unscaled page units and is multiplied by the set's scale, but the image is
// copied pixel for pixel. It therefore has to be supplied at the scaled size already.
void copy_texture_page_block(CarPageSet& set, std::size_t page_index, std::int64_t x,
                             std::int64_t y, const RgbaView& image, std::uint32_t mode,
                             const BandColours& bands) {
  CarPage* page = page_at(set, page_index);
  if (!page) return;
  // Set before the image is checked, so a page counts as used even if the image is too short or
  // lands wholly outside it.
  set.used[page_index] = true;
  if (!whole(image)) return;
  const Clip c = clip(x * std::int64_t{set.scale}, y * std::int64_t{set.scale}, image.width,
                      image.height, page->width, page->height);
  auto& dst = *page->pixels;
  for (std::uint32_t row = 0; row < c.h; ++row) {
    for (std::uint32_t col = 0; col < c.w; ++col) {
      const std::size_t si = (std::size_t{c.sy + row} * image.width + c.sx + col) * 4;
      const std::size_t di = (std::size_t{c.dy + row} * page->width + c.dx + col) * 4;
      const Px s = load(image.pixels, si);
      // Mode 2 copies the pixels and every other mode tints them. blit_tinted_rgba reads its mode
      // differently, so the numbers cannot be carried over.
      Px p = mode == 2 ? s : tint(s, bands);
      // Only alpha is fitted to the page's kind here; the colour channels keep all 8 bits, unlike
      // in blit_tinted_rgba.
      if (page->kind == kKind565) {
        p.a = 255;
      } else if (page->kind == kKind1555) {
        p.a = s.a != 0 ? 255 : 0;
      }
      store(dst, di, p);
    }
  }
}

// Reads and writes the same unscaled position, enlarging each source pixel to a square of scale by
// scale: at scale 2, source column 3 fills page columns 6 and 7. It does not set the used flag, so
// a page written here still needs that flag to keep its pixels through the filter.
void copy_texture_page_region(CarPageSet& set, std::size_t page_index, std::int64_t x,
                              std::int64_t y, std::uint32_t width, std::uint32_t height,
                              const RgbaView& source) {
  CarPage* page = page_at(set, page_index);
  if (!page || !whole(source)) return;
  const std::int64_t s = set.scale;
  auto& dst = *page->pixels;
  for (std::uint32_t j = 0; j < height; ++j) {
    const std::int64_t sy = y + j;
    if (sy < 0 || sy >= source.height) continue;
    for (std::uint32_t i = 0; i < width; ++i) {
      const std::int64_t sx = x + i;
      if (sx < 0 || sx >= source.width) continue;
      const Px p = load(source.pixels, (static_cast<std::size_t>(sy) * source.width +
                                        static_cast<std::size_t>(sx)) * 4);
      const Clip c = clip(sx * s, sy * s, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s),
                          page->width, page->height);
      for (std::uint32_t r = 0; r < c.h; ++r) {
        for (std::uint32_t k = 0; k < c.w; ++k) {
          store(dst, (std::size_t{c.dy + r} * page->width + c.dx + k) * 4, p);
        }
      }
    }
  }
}

// Unlike copy_texture_page_block, the position is in real page pixels, no scale is applied, and
// colours are reduced to the depth of the page's kind. Mode 0 leaves a kKind565 page untouched.
void blit_tinted_rgba(CarPage& page, std::int64_t x, std::int64_t y, const RgbaView& image,
                      std::uint32_t mode, const BandColours& bands) {
  if (!page.pixels || !whole(image)) return;
  if (page.kind == kKind565 && mode == 0) return;
  const Clip c = clip(x, y, image.width, image.height, page.width, page.height);
  auto& dst = *page.pixels;
  for (std::uint32_t row = 0; row < c.h; ++row) {
    for (std::uint32_t col = 0; col < c.w; ++col) {
      const std::size_t si = (std::size_t{c.sy + row} * image.width + c.sx + col) * 4;
      const std::size_t di = (std::size_t{c.dy + row} * page.width + c.dx + col) * 4;
      const Px s = load(image.pixels, si);
      // The tint has to precede the reduction, because the band is chosen from the full 8-bit
      // alpha.
      Px p = mode == 1 ? tint(s, bands) : s;
      switch (page.kind) {
        case kKind565:
          p = Px{reduce(p.r, 5), reduce(p.g, 6), reduce(p.b, 5), 255};
          break;
        case kKind4444:
          p = Px{reduce(p.r, 4), reduce(p.g, 4), reduce(p.b, 4), reduce(p.a, 4)};
          break;
        case kKind1555: {
          // In mode 2 any non-zero channel makes the pixel opaque, so a coloured pixel with alpha
          // 0 shows. In the other modes alpha alone decides.
          const bool on = mode == 2 ? (s.r | s.g | s.b | s.a) != 0 : s.a != 0;
          p = Px{reduce(p.r, 5), reduce(p.g, 5), reduce(p.b, 5), static_cast<std::uint8_t>(on ? 255 : 0)};
          break;
        }
        default:
          break;
      }
      store(dst, di, p);
    }
  }
}

// Consumes the set and returns one page for each page in it. An unused page loses its pixels but
// keeps its place, so page indices stay valid. A record is stored for used pages alone, and the
// expected count merely limits the reservation.
std::vector<CarPage> filter_car_texture_pages(CarPageSet set, std::span<const std::uint8_t> records,
                                              std::size_t expected) {
  // Both lists are indexed by page below, so shorter ones stop the program instead of being read
  // past their end. Longer ones are accepted.
  if (set.used.size() < set.pages.size() || records.size() < set.pages.size()) {
    kvq_base::panic("car page records or used flags shorter than the pages");
  }
  std::vector<CarPage> out;
  out.reserve(std::min(expected, set.pages.size()));
  for (std::size_t i = 0; i < set.pages.size(); ++i) {
    CarPage page = std::move(set.pages[i]);
    if (!set.used[i]) {
      page.pixels.reset();
    } else {
      page.stamp = records[i];
    }
    out.push_back(std::move(page));
  }
  return out;
}

// The result points either into scratch or into the page itself, depending on the kind, so it
// lasts only while both stay unchanged. The page's own pixels are not altered.
std::span<const std::uint8_t> page_pixels_at_title_precision(const CarPage& page,
                                                             std::vector<std::uint8_t>& scratch) {
  if (!page.pixels) return {};
  const auto& px = *page.pixels;
  if (page.kind == kKind32) {
    scratch.resize(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) scratch[i] = reduce(px[i], 4);
    return scratch;
  }
  if (page.kind == kKind565) {
    // The zero fill matters: pixels skipped below stay clear black.
    scratch.assign(px.size(), 0);
    for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
      const Px p = load(px, i);
      // The limits are the values that vanish at 5, 6 and 5 bits. So 7, 3, 7 turns clear, while 7,
      // 4, 7 stays as opaque black.
      if (p.r < 8 && p.b < 8 && p.g < 4) continue;  // transparent black
      auto keep = [](std::uint8_t c) { return static_cast<std::uint8_t>((c & 0xF8) | (c >> 5)); };
      store(scratch, i, Px{keep(p.r), keep(p.g), keep(p.b), 255});
    }
    return scratch;
  }
  return px;
}

// Red is the lowest byte in both the input and the result. The reductions match those of
// blit_tinted_rgba.
std::uint32_t convert_pixel_to_argb(std::uint32_t kind, std::uint32_t pixel) {
  const auto r = static_cast<std::uint8_t>(pixel), g = static_cast<std::uint8_t>(pixel >> 8),
             b = static_cast<std::uint8_t>(pixel >> 16), a = static_cast<std::uint8_t>(pixel >> 24);
  auto pack = [](std::uint32_t r_, std::uint32_t g_, std::uint32_t b_, std::uint32_t a_) {
    return r_ | (g_ << 8) | (b_ << 16) | (a_ << 24);
  };
  switch (kind) {
    case kKind565:
      return pack(reduce(r, 5), reduce(g, 6), reduce(b, 5), 0xFF);
    case kKind1555:
      // The whole pixel is tested, not just its alpha, so any non-zero channel makes it opaque.
      return pack(reduce(r, 5), reduce(g, 5), reduce(b, 5), pixel != 0 ? 0xFF : 0);
    case kKind4444:
      return pack(reduce(r, 4), reduce(g, 4), reduce(b, 4), reduce(a, 4));
    default:
      return pixel;
  }
}

// A positive threshold makes the damage appear at full strength once the level exceeds it.
// Otherwise the image is blended in with a strength that grows with the level. The comparisons are
// negated so that a NaN level paints nothing.
void paint_damage_texture(CarPage& page, const DamageRecord& damage, float level) {
  if (damage.threshold > 0 ? !(level > damage.threshold) : !(level > 0)) return;
  if (damage.images.empty() || damage.width == 0 || damage.height == 0 || !page.pixels) return;
  const DamageImage& image = damage.images.front();
  if (std::uint64_t{image.width} * image.height * 4 > image.pixels.size()) return;
  // The smaller of the recorded size and the image's own size is used, so the source index stays
  // within the pixels checked above.
  const Clip c = clip(damage.x, damage.y, std::min(damage.width, image.width),
                      std::min(damage.height, image.height), page.width, page.height);
  auto& dst = *page.pixels;
  const bool replace = damage.threshold > 0;
  const std::uint32_t k = replace ? 0 : damage_strength(level);
  for (std::uint32_t row = 0; row < c.h; ++row) {
    for (std::uint32_t col = 0; col < c.w; ++col) {
      const std::size_t si = (std::size_t{c.sy + row} * image.width + c.sx + col) * 4;
      const std::size_t di = (std::size_t{c.dy + row} * page.width + c.dx + col) * 4;
      const Px s = load(image.pixels, si);
      if (replace) {
        // The replacing pixel, including its alpha, is written without regard to what was on the
        // page.
        const std::uint32_t v = convert_pixel_to_argb(
            page.kind, s.r | (std::uint32_t{s.g} << 8) | (std::uint32_t{s.b} << 16) |
                           (std::uint32_t{s.a} << 24));
        store(dst, di, Px{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
        continue;
      }
      // Strength scales the colour channels directly, without multiplying by the source alpha, so
      // the image is treated as premultiplied. With k = 70 and a source red of 200 at alpha 255, a
      // is 69 and sr is 54; over a red of 100 the result is 100 * 186 / 256 + 54 = 126.
      const std::uint32_t a = k * s.a / 256;
      const std::uint32_t sr = k * s.r / 256, sg = k * s.g / 256, sb = k * s.b / 256;
      const Px d = load(dst, di);
      if (page.kind == kKind32) {
        store(dst, di, Px{cap(d.r * (255 - a) / 256 + sr), cap(d.g * (255 - a) / 256 + sg),
                          cap(d.b * (255 - a) / 256 + sb), 255});
      } else if (page.kind == kKind565 || page.kind == kKind1555) {
        // On the 16-bit kinds a faint pixel leaves the page as it was, and from 252 upwards the
        // page colour is dropped entirely. The highest a can reach is 254.
        if (a < 16) continue;
        Px p = a < 252 ? Px{cap(d.r * (255 - a) / 256 + sr), cap(d.g * (255 - a) / 256 + sg),
                            cap(d.b * (255 - a) / 256 + sb), 255}
                       : Px{cap(sr), cap(sg), cap(sb), 255};
        const unsigned gbits = page.kind == kKind565 ? 6 : 5;
        store(dst, di, Px{reduce(p.r, 5), reduce(p.g, gbits), reduce(p.b, 5), 255});
      } else {
        // The remaining kinds mix with a straight fraction of alpha times strength and keep the
        // page's own alpha.
        const double f = s.a / 255.0 * k / 255.0;
        if (!(f > 0)) continue;
        auto mix = [f](std::uint8_t src, std::uint8_t dstc) {
          const double v = std::nearbyint(src * f + dstc * (1 - f));
          return cap(static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)));
        };
        store(dst, di, Px{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), d.a});
      }
    }
  }
}

// Returns exactly width * height bytes of the entry's first block, one byte per pixel, or nothing
// if the file cannot supply them.
std::optional<std::vector<std::uint8_t>> unpack_car_entry(const fsh::ShpiFile& file,
                                                          std::span<const std::uint8_t> bytes,
                                                          std::uint64_t file_len,
                                                          std::uint64_t index) {
  if (index >= file.entries.size() || file.entries[index].blocks.empty()) return std::nullopt;
  const fsh::ShpiEntry& entry = file.entries[index];
  const fsh::ShpiBlock& block = entry.blocks.front();
  // The stated length may differ from the bytes at hand, and the smaller one bounds every read
  // below.
  const std::uint64_t len = std::min<std::uint64_t>(file_len, bytes.size());
  const std::uint64_t pixels = std::uint64_t{block.width} * block.height;
  // Pixel data begins after the 16-byte block header.
  const std::uint64_t start = std::uint64_t{entry.offset} + 16;
  // As a signed byte, kinds 0x80 to 0xFE are below -1 and hold packed data; 0xFF and 0x00 to 0x7F
  // are read as they stand.
  if (static_cast<std::int8_t>(block.kind) < -1) {
    std::uint64_t packed = block.next;
    if (packed == 0) {
      // The distance to the next higher entry (or the file's end) less the
      // header; nothing when that distance is shorter than the header.
      std::uint64_t end = len;
      // Needs sorted_offsets in ascending order. Searching for a strictly greater offset steps
      // past other entries at the same place. An entry at 100 with the next at 500 starts at 116
      // and has 384 packed bytes.
      auto it = std::upper_bound(file.sorted_offsets.begin(), file.sorted_offsets.end(), entry.offset);
      if (it != file.sorted_offsets.end()) end = *it;
      if (end < start) return std::nullopt;
      packed = end - start;
    }
    // Testing start first keeps len - start from wrapping, and comparing against the remainder
    // avoids overflow in a sum.
    if (start > len || packed > len - start) return std::nullopt;
    auto unpacked = kvq_formats::refpack::refpack_decompress(bytes.subspan(start, packed));
    // Unpacked data may be longer than the image, and the surplus is cut off; shorter data is
    // refused.
    if (!unpacked || unpacked->size() < pixels) return std::nullopt;
    return std::vector<std::uint8_t>(unpacked->begin(),
                                     unpacked->begin() + static_cast<std::ptrdiff_t>(pixels));
  }
  if (start > len || pixels > len - start) return std::nullopt;
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(start + pixels));
}

// Applies the page tint to one packed pixel with red in the lowest byte. Red 128 at alpha 200
// selects band 4, and a band colour of 200, 100, 50 then gives 100, 50, 25 at alpha 255.
std::uint32_t tint_band_pixel(std::uint32_t pixel, const BandColours& bands) {
  const Px p = tint(Px{static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                       static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 24)},
                    bands);
  return p.r | (std::uint32_t{p.g} << 8) | (std::uint32_t{p.b} << 16) | (std::uint32_t{p.a} << 24);
}

// The palette has 255 entries, so index 255 has no colour and becomes 0 without passing through
// the transform. Testing for it first also keeps the lookup inside the palette.
std::vector<std::uint32_t> expand_indexed_image(std::span<const std::uint32_t, 255> palette,
                                                std::span<const std::uint8_t> indices,
                                                ColourTransform transform) {
  std::vector<std::uint32_t> out;
  out.reserve(indices.size());
  for (std::uint8_t i : indices) out.push_back(i == 255 ? 0 : transform(palette[i]));
  return out;
}

}  // namespace kvq_assets::car
