/*
 * Reads a bitmap font from its file bytes and answers lookups on it. Parsing checks the table and
 * atlas against the data's length and copies glyphs and packed pixels into the font, which then no
 * longer needs the file bytes. A lookup turns a character into a one-byte code and searches the
 * glyphs; the glyph's atlas position then tells the caller which pixels to ask atlas_coverage for.
 */
#include "kvq_formats/fnt.hpp"

#include <algorithm>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::fnt {
namespace {

constexpr std::uint64_t kGlyphSize = 11;
constexpr std::uint8_t kAtlasBlock = 0x7A;

std::int8_t signed_byte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

// The byte of the other letter case, where Windows-1252 has one.
std::optional<std::uint8_t> case_partner(std::uint8_t b) {
  // 0xD7 and 0xF7 are the multiplication and division signs, not letters, so the ranges leave them
  // out. 0xC9 gives 0xE9 and back.
  if ((b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xD6) || (b >= 0xD8 && b <= 0xDE)) {
    return static_cast<std::uint8_t>(b + 0x20);
  }
  if ((b >= 0x61 && b <= 0x7A) || (b >= 0xE0 && b <= 0xF6) || (b >= 0xF8 && b <= 0xFE)) {
    return static_cast<std::uint8_t>(b - 0x20);
  }
  return std::nullopt;
}

const FntfGlyph* find_code(const FntfFont& font, std::uint8_t code) {
  // With several glyphs of one code the first wins. The pointer leads into `font.glyphs` and lasts
  // only while that vector is unchanged.
  auto it = std::find_if(font.glyphs.begin(), font.glyphs.end(),
                         [code](const FntfGlyph& g) { return g.char_code == code; });
  return it == font.glyphs.end() ? nullptr : &*it;
}

}  // namespace

Result<FntfFont> parse_fntf_font(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  KVQ_TRY_VOID(r.expect_magic("FNTF", "FNTF"));
  if (r.len() < 12) return fail(FormatError::truncated("FNTF glyph count", 10, 2));
  if (r.len() < 24) return fail(FormatError::truncated("FNTF table offset", 20, 4));
  // With this test passed, the fixed header reads below, up to byte 31, need no checks of their
  // own.
  if (r.len() < 32) return fail(FormatError::truncated("FNTF atlas offset", 28, 4));

  FntfFont font;
  const std::uint16_t count = bytes::le_u16(data, 10);
  font.header_word = bytes::le_u32(data, 12);
  font.header_half = bytes::le_u16(data, 16);
  // Both bytes are signed: 0x0C and 0xFE give 12 - 2 = 10.
  font.line_height = std::int32_t{signed_byte(data[18])} + std::int32_t{signed_byte(data[19])};
  const std::uint64_t table = bytes::le_u32(data, 20);
  const std::uint64_t atlas = bytes::le_u32(data, 28);

  // Reserve no more records than the bytes after the table can hold.
  const std::uint64_t room = table <= r.len() ? (r.len() - table) / kGlyphSize : 0;
  font.glyphs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, room)));
  for (std::uint64_t i = 0; i < count; ++i) {
    // The offset has 32 bits and the count 16, so this cannot wrap in 64 bits.
    const std::uint64_t at = table + kGlyphSize * i;
    if (!r.fits(at, kGlyphSize)) return fail(FormatError::truncated("FNTF glyph", at, kGlyphSize));
    const auto rec = data.subspan(static_cast<std::size_t>(at), kGlyphSize);
    FntfGlyph g;
    g.char_code = bytes::le_u16(rec, 0);
    g.width = rec[2];
    g.height = rec[3];
    g.atlas_x = bytes::le_u16(rec, 4);
    g.atlas_y = bytes::le_u16(rec, 6);
    g.advance = signed_byte(rec[8]);
    g.offset_x = signed_byte(rec[9]);
    g.offset_y = signed_byte(rec[10]);
    font.max_glyph_height = std::max(font.max_glyph_height, g.height);
    font.glyphs.push_back(g);
  }

  if (atlas >= r.len()) return fail(FormatError::truncated("FNTF atlas", atlas, 16));
  const std::uint8_t kind = data[static_cast<std::size_t>(atlas)];
  if (kind != kAtlasBlock) {
    return fail(FormatError::unknown_record_type("FNTF atlas block", atlas, kind));
  }
  if (!r.fits(atlas, 6)) return fail(FormatError::truncated("FNTF atlas width", atlas + 4, 2));
  if (!r.fits(atlas, 8)) return fail(FormatError::truncated("FNTF atlas height", atlas + 6, 2));
  font.atlas_width = bytes::le_u16(data, static_cast<std::size_t>(atlas + 4));
  font.atlas_height = bytes::le_u16(data, static_cast<std::size_t>(atlas + 6));

  // Two pixels share a byte and rows have no padding: 64 x 32 pixels take 1024 bytes.
  const std::uint64_t n = std::uint64_t{font.atlas_width} * font.atlas_height / 2;
  if (!r.fits(atlas + 16, n)) return fail(FormatError::truncated("FNTF atlas pixels", atlas + 16, n));
  const auto pixels = data.subspan(static_cast<std::size_t>(atlas + 16), static_cast<std::size_t>(n));
  font.atlas.assign(pixels.begin(), pixels.end());
  return font;
}

const FntfGlyph* glyph_for_char(const FntfFont& font, char32_t c) {
  std::uint8_t byte = 0;
  if (c < 0x100) {
    // Below U+0100 every character is its own byte, U+0080-U+009F included.
    byte = static_cast<std::uint8_t>(c);
  } else {
    const auto mapped = text::cp1252_byte(c);
    if (!mapped) return nullptr;
    byte = *mapped;
  }
  // The exact code goes first, so a font with both cases keeps them apart, while one with only
  // capitals still shows 'A' (0x41) for 'a' (0x61).
  if (const FntfGlyph* g = find_code(font, byte)) return g;
  const auto partner = case_partner(byte);
  return partner ? find_code(font, *partner) : nullptr;
}

std::uint8_t atlas_coverage(const FntfFont& font, std::uint32_t x, std::uint32_t y) {
  if (x >= font.atlas_width || y >= font.atlas_height) return 0;
  const std::uint64_t i = std::uint64_t{y} * font.atlas_width + x;
  // With an odd number of pixels the stored size was rounded down, and the last pixel reads as 0
  // here.
  if (i / 2 >= font.atlas.size()) return 0;
  const std::uint8_t b = font.atlas[static_cast<std::size_t>(i / 2)];
  // The even pixel sits in the high half. Byte 0xF8 holds 15 and 8, which times 17 become 255 and
  // 136.
  const std::uint8_t v = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
  return static_cast<std::uint8_t>(v * 17);
}

}  // namespace kvq_formats::fnt
