/*
 * Reads an image archive and turns its entries into 8-bit RGBA pixels or text. Parsing walks the
 * directory and each entry's chain of 16-byte block headers but records only positions and fields,
 * so later calls must be given the same bytes again. Decoding takes an entry's first block as the
 * image, loads its pixel bytes into the caller's cache on first use, cuts one mip level out of
 * them and converts it, through a palette block if the pixels are indexes. An optional budget is
 * charged along the way and can stop the work.
 */
#include "kvq_formats/fsh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "kvq_base/panic.hpp"
#include "kvq_base/try.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::fsh {
namespace {

using bytes::le_u16;
using bytes::le_u32;

constexpr std::uint8_t kTextKind = 0x6F;
constexpr std::size_t kMaxChainBlocks = 16;
// Block headers all chains together may list: this many times the headers
// the file could hold, and a few more.
constexpr std::uint64_t kChainShareFactor = 4;
constexpr std::uint64_t kChainAllowance = 256;

using Rgba = std::array<std::uint8_t, 4>;

// Used for positions in error reports, where a sum past the 64-bit range should stay at the
// maximum rather than wrap to a small, misleading number.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return b > kMax - a ? kMax : a + b;
}

// True when `n` bytes at `pos + skip` lie inside the data, without wrapping.
bool fits_after(std::span<const std::uint8_t> data, std::uint64_t pos, std::uint64_t skip,
                std::uint64_t n) {
  const std::uint64_t len = data.size();
  // Each subtraction relies on the test before it, so no difference goes below zero. With 100
  // bytes, `pos` 80 and `skip` 16, `n` may be at most 4.
  return pos <= len && skip <= len - pos && n <= len - pos - skip;
}

struct FormatInfo {
  ShpiPixelFormat format;
  std::uint64_t bytes_per_pixel;
};

// The image kind with bit 7 cleared.
std::optional<FormatInfo> image_format(std::uint8_t kind) {
  switch (kind) {
    case 0x7B: return FormatInfo{ShpiPixelFormat::Indexed8, 1};
    case 0x7D: return FormatInfo{ShpiPixelFormat::Argb32, 4};
    case 0x78: return FormatInfo{ShpiPixelFormat::Rgb565, 2};
    case 0x7E: return FormatInfo{ShpiPixelFormat::Argb1555, 2};
    case 0x6D: return FormatInfo{ShpiPixelFormat::Argb4444, 2};
    case 0x7F: return FormatInfo{ShpiPixelFormat::Rgb24, 3};
    default: return std::nullopt;
  }
}

// Keep this list in step with Palette::colour, which panics on a kind it has no case for, and with
// the colour sizes in find_palette.
bool is_palette_kind(std::uint8_t kind) {
  return kind == 0x24 || kind == 0x29 || kind == 0x2A || kind == 0x2D;
}

// These widen a channel so that 0 stays 0 and the highest value becomes 255, by repeating the top
// bits below: 31 gives 248 + 7 = 255 and 16 gives 128 + 4 = 132.
constexpr std::uint8_t expand5(unsigned x) { return static_cast<std::uint8_t>(x * 8 + x / 4); }
constexpr std::uint8_t expand6(unsigned x) { return static_cast<std::uint8_t>(x * 4 + x / 16); }
constexpr std::uint8_t expand4(unsigned x) { return static_cast<std::uint8_t>(x * 17); }

Rgba from_rgb565(unsigned v) {
  return {expand5((v >> 11) & 0x1F), expand6((v >> 5) & 0x3F), expand5(v & 0x1F), 255};
}
// Alpha is a single bit: 0x7C00 is full red with alpha 0, and 0xFC00 the same red with alpha 255.
Rgba from_argb1555(unsigned v) {
  return {expand5((v >> 10) & 0x1F), expand5((v >> 5) & 0x1F), expand5(v & 0x1F),
          static_cast<std::uint8_t>((v & 0x8000) != 0 ? 255 : 0)};
}
Rgba from_argb4444(unsigned v) {
  return {expand4((v >> 8) & 0xF), expand4((v >> 4) & 0xF), expand4(v & 0xF),
          expand4((v >> 12) & 0xF)};
}

void put(std::uint8_t* out, const Rgba& c) { std::memcpy(out, c.data(), 4); }

// Converts `count` stored pixels of a direct-colour format.
void convert_direct(ShpiPixelFormat format, const std::uint8_t* s, std::size_t count,
                    std::uint8_t* out) {
  // Nothing is checked from here on: the caller must supply `count` whole pixels at `s` and room
  // for four bytes per pixel at `out`.
  switch (format) {
    case ShpiPixelFormat::Argb32:
      // B, G, R, A to R, G, B, A: swap bytes 0 and 2 of each word.
      static_assert(std::endian::native == std::endian::little);
      for (std::size_t i = 0; i < count; ++i, s += 4, out += 4) {
        std::uint32_t v;
        // memcpy allows any alignment of `s`. Stored bytes 10 20 30 40 load as 0x40302010, become
        // 0x40102030 and are written as 30 20 10 40.
        std::memcpy(&v, s, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(out, &v, 4);
      }
      return;
    case ShpiPixelFormat::Rgb24:
      for (std::size_t i = 0; i < count; ++i, s += 3, out += 4) {
        // Stored as B, G, R, so the order is turned round; there is no alpha, so the pixel is
        // opaque.
        out[0] = s[2];
        out[1] = s[1];
        out[2] = s[0];
        out[3] = 255;
      }
      return;
    case ShpiPixelFormat::Rgb565:
      for (std::size_t i = 0; i < count; ++i, s += 2, out += 4) {
        // The low byte comes first: 00 F8 makes 0xF800, which is full red.
        put(out, from_rgb565(s[0] | (s[1] << 8)));
      }
      return;
    case ShpiPixelFormat::Argb1555:
      for (std::size_t i = 0; i < count; ++i, s += 2, out += 4) {
        put(out, from_argb1555(s[0] | (s[1] << 8)));
      }
      return;
    case ShpiPixelFormat::Argb4444:
      for (std::size_t i = 0; i < count; ++i, s += 2, out += 4) {
        put(out, from_argb4444(s[0] | (s[1] << 8)));
      }
      return;
    // Indexed pixels need a palette, which this function is not given; decode_shpi_entry calls it
    // for the other formats only.
    case ShpiPixelFormat::Indexed8:
      break;
  }
  kvq_base::panic("convert_direct called for an indexed format");
}

// A palette block's colours, already bounded inside the file.
struct Palette {
  std::uint64_t position;
  std::uint8_t kind;
  std::span<const std::uint8_t> bytes;
  // Counts colours, not bytes. find_palette makes `bytes` exactly this many colours long, which is
  // why colour() checks indexes against `count` alone.
  std::uint64_t count;

  Rgba colour(unsigned index) const {
    if (kind == 0x24) {
      // This kind does not clamp: an index past the end is transparent black. Index 255 keeps its
      // stored colour but gets alpha 0.
      if (index >= count) return {0, 0, 0, 0};
      const std::uint8_t* p = bytes.data() + std::size_t{index} * 3;
      return {p[0], p[1], p[2], static_cast<std::uint8_t>(index == 255 ? 0 : 255)};
    }
    // The other kinds clamp to the last colour; an empty one never gets here.
    if (count == 0) kvq_base::panic("colour lookup in an empty palette");
    // With 16 colours, index 200 reads colour 15.
    const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(index, count - 1));
    switch (kind) {
      case 0x2A: {
        const std::uint8_t* p = bytes.data() + c * 4;
        return {p[2], p[1], p[0], p[3]};
      }
      case 0x29: {
        const unsigned v = le_u16(bytes, c * 2);
        // This layout has no alpha bit, so a stored 0 serves as the transparent colour and each
        // other value is opaque.
        if (v == 0) return {0, 0, 0, 0};
        return from_rgb565(v);
      }
      case 0x2D:
        return from_argb1555(le_u16(bytes, c * 2));
      default:
        kvq_base::panic("colour lookup in a block that is no palette");
    }
  }
};

Result<Palette> find_palette(const ShpiEntry& entry, std::span<const std::uint8_t> data) {
  // The entry must have at least one block; decode_shpi_entry has checked that before it gets
  // here.
  const ShpiBlock& image = entry.blocks.front();
  const auto it = std::find_if(entry.blocks.begin(), entry.blocks.end(),
                               [](const ShpiBlock& b) { return is_palette_kind(b.kind); });
  if (it == entry.blocks.end()) {
    // The error lists the kinds that were found, in decimal: a lone 0x7B block shows as "blocks
    // [123]".
    std::string kinds = "blocks [";
    for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
      if (i != 0) kinds += ", ";
      kinds += fmt::format("{}", entry.blocks[i].kind);
    }
    kinds += "]";
    return fail(FormatError::unexpected_value("SHPI indexed image", image.position,
                                              "a 0x2A/0x29/0x2D/0x24 palette block",
                                              std::move(kinds)));
  }
  Palette pal{it->position, it->kind, {}, 0};
  std::uint64_t bytes_per_colour = 0;
  if (it->kind == 0x24) {
    pal.count = it->width;
    bytes_per_colour = 3;
  } else {
    // A height of 0 counts as one row, so 256 x 0 means 256 colours. A width of 0 still gives
    // none, which decode_shpi_entry has to handle.
    pal.count = std::uint64_t{it->width} * std::max<std::uint64_t>(it->height, 1);
    bytes_per_colour = it->kind == 0x2A ? 4 : 2;
  }
  const std::uint64_t n = pal.count * bytes_per_colour;
  if (!fits_after(data, it->position, 16, n)) {
    return fail(FormatError::truncated("SHPI palette", sat_add(it->position, 16), n));
  }
  pal.bytes =
      data.subspan(static_cast<std::size_t>(it->position + 16), static_cast<std::size_t>(n));
  return pal;
}

// Fills the cache with the entry's pixel data, unpacking it when compressed.
Result<void> load_cache(const ShpiFile& file, const ShpiEntry& entry,
                        std::span<const std::uint8_t> data, ShpiPixelCache& cache,
                        ShpiFileBudget* budget) {
  const ShpiBlock& image = entry.blocks.front();
  // Bit 7 marks compressed data, so 0xFB is a 0x7B image that must be unpacked. 0xFF is the
  // exception: it is read as plain 0x7F pixels.
  if (image.kind >= 0x80 && image.kind != 0xFF) {
    // The link counts from the start of this header, so the span includes the 16 header bytes and
    // the packed data is 16 shorter.
    std::uint64_t span = image.next;
    if (span == 0) {
      // Without a link the data runs to the next entry of the file, or its end.
      const auto it = std::upper_bound(file.sorted_offsets.begin(), file.sorted_offsets.end(),
                                       entry.offset);
      // upper_bound finds the first offset strictly greater, so entries that share this offset are
      // passed over. With offsets 100, 100 and 300, an entry at 100 spans 200 bytes, of which 184
      // are packed data.
      const std::uint64_t end = it != file.sorted_offsets.end() ? *it : data.size();
      span = end >= entry.offset ? end - entry.offset : 0;
    }
    if (span < 16 || !fits_after(data, image.position, 0, span)) {
      return fail(FormatError::truncated("SHPI compressed pixel data",
                                         sat_add(image.position, 16), span));
    }
    const auto packed = data.subspan(static_cast<std::size_t>(image.position + 16),
                                     static_cast<std::size_t>(span - 16));
    // Charged by the packed size and before unpacking, so a spent budget stops the call before the
    // decompressor runs.
    if (budget != nullptr) KVQ_TRY_VOID(budget->take(packed.size()));
    KVQ_TRY(auto unpacked, refpack::refpack_decompress(packed));
    // The state is set only after success. A failed load leaves the cache empty, and a later call
    // tries again.
    cache.state = ShpiPixelCache::Unpacked{std::move(unpacked)};
    return {};
  }
  // Asks only that the header fit; how many pixel bytes are needed depends on the level, so
  // decode_shpi_entry checks that.
  if (!fits_after(data, image.position, 16, 0)) {
    return fail(FormatError::truncated("SHPI pixel data", sat_add(image.position, 16), 1));
  }
  // The span runs to the end of the file, as the image's own size is not worked out yet. It points
  // into `data`, so the cache must not be used after those bytes are gone.
  cache.state = ShpiPixelCache::InFile{data.subspan(static_cast<std::size_t>(image.position + 16))};
  return {};
}

// For an unpacked image the result points into the cache itself, which must stay alive and
// unchanged while the span is in use.
std::span<const std::uint8_t> cached_bytes(const ShpiPixelCache& cache) {
  if (const auto* f = std::get_if<ShpiPixelCache::InFile>(&cache.state)) return f->bytes;
  if (const auto* u = std::get_if<ShpiPixelCache::Unpacked>(&cache.state)) return u->bytes;
  kvq_base::panic("SHPI pixel cache read before it was loaded");
}


}  // namespace

Result<ShpiFile> parse_shpi_directory(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  KVQ_TRY_VOID(r.expect_magic("SHPI", "SHPI"));
  ShpiFile file;
  KVQ_TRY(file.size, r.u32_at(4, "SHPI size"));
  KVQ_TRY(const std::uint32_t count, r.u32_at(8, "SHPI count"));
  KVQ_TRY(file.directory_id, r.u32_at(12, "SHPI directory id"));

  const std::uint64_t len = data.size();
  // A directory row takes 8 bytes, so a huge count reserves no more rows than the data could hold.
  file.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, len / 8)));
  // Entries may share one chain, so a directory could list far more blocks
  // than the file holds; honest entries list each 16-byte header once.
  const std::uint64_t block_limit = kChainShareFactor * (len / 16) + kChainAllowance;
  std::uint64_t blocks_read = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Rows follow the 16-byte file header, each with four name bytes and a 32-bit offset: row 2
    // starts at byte 32.
    const std::uint64_t p = 16 + 8 * i;
    if (!r.fits(p, 4)) return fail(FormatError::truncated("SHPI directory", p, 8));
    ShpiEntry entry;
    text::decode_latin1(data.subspan(static_cast<std::size_t>(p), 4), entry.name);
    if (!r.fits(p, 8)) return fail(FormatError::truncated("SHPI entry offset", p + 4, 4));
    entry.offset = le_u32(data, static_cast<std::size_t>(p + 4));
    // This row ends at byte 24 or later, so `len - 16` cannot wrap.
    if (entry.offset > len - 16) {
      return fail(FormatError::invalid_offset("SHPI entry", entry.offset, len));
    }
    std::uint64_t b = entry.offset;
    // Follows the chain: `next` is the distance from one header to the following one, and 0 ends
    // it. The distance is unsigned, so `b` only moves forward and a chain cannot loop.
    for (;;) {
      if (!r.fits(b, 16)) return fail(FormatError::truncated("SHPI block header", b, 16));
      const auto pos = static_cast<std::size_t>(b);
      ShpiBlock block;
      block.position = b;
      block.kind = data[pos];
      // A 24-bit number, low byte first: 20 01 00 is 0x120, or 288 bytes on.
      block.next = static_cast<std::uint32_t>(data[pos + 1] | (data[pos + 2] << 8) |
                                              (data[pos + 3] << 16));
      block.width = le_u16(data, pos + 4);
      block.height = le_u16(data, pos + 6);
      for (std::size_t k = 0; k < 4; ++k) block.misc[k] = le_u16(data, pos + 8 + 2 * k);
      // The count runs over all entries, not just this one. For 1600 bytes of data the limit is 4
      // * 100 + 256 = 656 headers.
      if (++blocks_read > block_limit) {
        return fail(FormatError::size_mismatch("SHPI block chains", blocks_read, block_limit));
      }
      entry.blocks.push_back(block);
      if (block.next == 0) break;
      // Tested after the end of the chain, so exactly 16 blocks pass and only a link to a
      // seventeenth is refused.
      if (entry.blocks.size() == kMaxChainBlocks) {
        return fail(FormatError::unexpected_value("SHPI block chain", b, "at most 16 blocks",
                                                  "a longer chain"));
      }
      b += block.next;
    }
    file.entries.push_back(std::move(entry));
  }

  file.sorted_offsets.reserve(file.entries.size());
  for (const auto& e : file.entries) file.sorted_offsets.push_back(e.offset);
  // load_cache searches these by halving, so they must stay sorted; `entries` itself keeps the
  // order of the directory, which indexes refer to.
  std::sort(file.sorted_offsets.begin(), file.sorted_offsets.end());
  return file;
}

// The cache carries one entry's pixel bytes from call to call, so a second level needs no second
// unpacking. Nothing here ties it to `index`: the caller must use a fresh cache for each entry and
// keep `data` the same.
Result<ShpiImage> decode_shpi_entry(const ShpiFile& file, std::span<const std::uint8_t> data,
                                    std::uint64_t index, std::uint32_t level,
                                    ShpiPixelCache& cache, ShpiFileBudget* budget) {
  if (index >= file.entries.size()) {
    return fail(FormatError::unexpected_value("SHPI entry index", 0,
                                              fmt::format("< {}", file.entries.size()),
                                              fmt::format("{}", index)));
  }
  const ShpiEntry& entry = file.entries[static_cast<std::size_t>(index)];
  if (entry.blocks.empty()) {
    return fail(FormatError::truncated("SHPI entry blocks", entry.offset, 16));
  }
  const ShpiBlock& image = entry.blocks.front();
  const auto info = image_format(image.kind & 0x7F);
  if (!info) {
    return fail(FormatError::unknown_record_type("SHPI pixel format", image.position, image.kind));
  }
  // The top four bits count the levels beyond the first, so there are 1 to 16: 0x3000 means 4
  // levels, numbered 0 to 3.
  const std::uint32_t levels = (image.misc[3] >> 12) + 1u;
  if (level >= levels) {
    return fail(FormatError::unexpected_value("SHPI mip level", image.position,
                                              fmt::format("< {}", levels),
                                              fmt::format("{}", level)));
  }
  if (std::holds_alternative<ShpiPixelCache::Empty>(cache.state)) {
    KVQ_TRY_VOID(load_cache(file, entry, data, cache, budget));
  }
  const auto stored = cached_bytes(cache);

  // Levels are packed one after another with no padding. With 16-bit sides,
  // at most 16 levels and 4 bytes a pixel the sums stay far below 2^64.
  const std::uint64_t bpp = info->bytes_per_pixel;
  std::uint64_t w = image.width;
  std::uint64_t h = image.height;
  std::uint64_t start = 0;
  // Adds up the levels before the wanted one; sides halve but stop at 1. For an indexed 8 x 2
  // image, level 0 takes 16 bytes and level 1 (4 x 1) takes 4, so level 2 starts at 20 and is 2 x
  // 1.
  for (std::uint32_t k = 0; k < level; ++k) {
    start += bpp * w * h;
    w = std::max<std::uint64_t>(1, w / 2);
    h = std::max<std::uint64_t>(1, h / 2);
  }
  const std::uint64_t size = bpp * w * h;
  if (start > stored.size() || size > stored.size() - start) {
    return fail(FormatError::truncated("SHPI pixel data",
                                       sat_add(sat_add(image.position, 16), start), size));
  }
  // Stored levels are charged one by one; an unpacked image was charged whole.
  if (budget != nullptr && std::holds_alternative<ShpiPixelCache::InFile>(cache.state)) {
    KVQ_TRY_VOID(budget->take(size));
  }
  const auto src = stored.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(size));
  const auto pixel_count = static_cast<std::size_t>(w * h);

  ShpiImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixel_format = info->format;

  if (info->format != ShpiPixelFormat::Indexed8) {
    out.pixels.resize(pixel_count * 4);
    convert_direct(info->format, src.data(), pixel_count, out.pixels.data());
    return out;
  }

  KVQ_TRY(const Palette palette, find_palette(entry, data));
  // Palette::colour panics on an empty palette of the clamping kinds, so it is refused first. A
  // level without pixels looks nothing up and passes.
  if (pixel_count != 0 && palette.count == 0) {
    return fail(FormatError::unexpected_value("SHPI indexed image", palette.position,
                                              "a palette with at least one colour", "0 colours"));
  }
  out.pixels.resize(pixel_count * 4);
  std::uint8_t* dst = out.pixels.data();
  // Above 256 pixels it pays to look up each possible index once and then copy; below that, the
  // table would take more lookups than the pixels do.
  if (pixel_count > 256) {
    std::array<Rgba, 256> table;
    for (unsigned i = 0; i < 256; ++i) table[i] = palette.colour(i);
    for (std::size_t i = 0; i < pixel_count; ++i) put(dst + 4 * i, table[src[i]]);
  } else {
    for (std::size_t i = 0; i < pixel_count; ++i) put(dst + 4 * i, palette.colour(src[i]));
  }
  return out;
}

Result<std::vector<ShpiImage>> decode_shpi_levels(const ShpiFile& file,
                                                  std::span<const std::uint8_t> data,
                                                  std::uint64_t index, std::uint32_t count,
                                                  ShpiFileBudget* budget) {
  std::vector<ShpiImage> images;
  // An entry stores at most 16 levels; a larger count fails at level 16.
  images.reserve(std::min<std::uint32_t>(count, 16));
  // One cache serves all levels, so a compressed image is unpacked once. Any failing level fails
  // the whole call, and a count of 0 gives an empty list without checking `index`.
  ShpiPixelCache cache;
  for (std::uint32_t level = 0; level < count; ++level) {
    KVQ_TRY(auto image, decode_shpi_entry(file, data, index, level, cache, budget));
    images.push_back(std::move(image));
  }
  return images;
}

Result<ShpiImage> decode_shpi_entry_plain(const ShpiFile& file,
                                          std::span<const std::uint8_t> data,
                                          std::uint64_t index, ShpiFileBudget* budget) {
  ShpiPixelCache cache;
  return decode_shpi_entry(file, data, index, 0, cache, budget);
}

// An empty result has several causes that the caller cannot tell apart: an index out of range, no
// text block, text that runs past the data, a spent budget, or nothing but white space.
std::optional<std::string> shpi_entry_text(const ShpiFile& file,
                                           std::span<const std::uint8_t> data,
                                           std::uint64_t index, ShpiFileBudget* budget) {
  if (index >= file.entries.size()) return std::nullopt;
  const auto& blocks = file.entries[static_cast<std::size_t>(index)].blocks;
  const auto it = std::find_if(blocks.begin(), blocks.end(),
                               [](const ShpiBlock& b) { return b.kind == kTextKind; });
  if (it == blocks.end()) return std::nullopt;
  // Text starts 8 bytes into the block, over the bytes that parsing stored in `misc`, and `width`
  // is its length in bytes.
  if (!fits_after(data, it->position, 8, it->width)) return std::nullopt;
  auto text = data.subspan(static_cast<std::size_t>(it->position + 8), it->width);
  // The full stored length is charged, even if a NUL cuts the text short below.
  if (budget != nullptr && !budget->take(text.size())) return std::nullopt;
  const auto nul = std::find(text.begin(), text.end(), std::uint8_t{0});
  // Without a NUL, find returns the end and the whole text stays.
  text = text.first(static_cast<std::size_t>(nul - text.begin()));
  // One character per byte, so the trim can work on the bytes.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text::is_white_space(text::cp1252_code_point(text[first]))) ++first;
  while (last > first && text::is_white_space(text::cp1252_code_point(text[last - 1]))) --last;
  if (first == last) return std::nullopt;
  std::string out;
  text::decode_cp1252(text.subspan(first, last - first), out);
  return out;
}

}  // namespace kvq_formats::fsh
