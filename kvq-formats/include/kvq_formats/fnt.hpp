#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/bytes.hpp"

// FNTF bitmap fonts (.ffn): glyph metrics and a 4-bit glyph atlas.
namespace kvq_formats::fnt {

struct FntfGlyph {
  std::uint16_t char_code = 0;  // a Windows-1252 byte value
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::uint16_t atlas_x = 0;
  std::uint16_t atlas_y = 0;
  std::int8_t advance = 0;
  std::int8_t offset_x = 0;
  std::int8_t offset_y = 0;

  friend bool operator==(const FntfGlyph&, const FntfGlyph&) = default;
};

struct FntfFont {
  std::vector<FntfGlyph> glyphs;   // in table order
  std::vector<std::uint8_t> atlas;  // packed 4-bit pixels, as stored
  std::uint16_t atlas_width = 0;
  std::uint16_t atlas_height = 0;
  std::int32_t line_height = 0;
  std::uint8_t max_glyph_height = 0;
  std::uint32_t header_word = 0;
  std::uint16_t header_half = 0;
};

Result<FntfFont> parse_fntf_font(std::span<const std::uint8_t> data);

// The glyph that draws a character (a Unicode scalar value), falling back to
// the other letter case; null when the font has none. Points into `font`.
const FntfGlyph* glyph_for_char(const FntfFont& font, char32_t c);

// Coverage (0-255) of atlas pixel (x, y). Pixels outside the atlas, and the
// last pixel of an odd-sized atlas whose half-byte the file does not store,
// are 0, so glyph rectangles taken from the file can be sampled safely.
std::uint8_t atlas_coverage(const FntfFont& font, std::uint32_t x, std::uint32_t y);

}  // namespace kvq_formats::fnt
