#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Synthetic FNTF fonts, written from the file layout.
namespace kvq_testkit {

struct FntGlyph {
  std::uint16_t char_code = 0;
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::uint16_t atlas_x = 0;
  std::uint16_t atlas_y = 0;
  std::int8_t advance = 0;
  std::int8_t offset_x = 0;
  std::int8_t offset_y = 0;
};

struct FntAtlas {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;  // packed bytes, written as given
};

struct FntOptions {
  std::uint32_t header_word = 0;   // bytes 12-15
  std::uint16_t header_half = 0;   // bytes 16-17
  std::uint8_t byte18 = 12;        // line height = (int8)byte18 + (int8)byte19
  std::uint8_t byte19 = 4;
  std::optional<std::uint16_t> glyph_count;    // default: the glyphs given
  std::optional<std::uint32_t> table_offset;   // default: 32, right after the header
  std::optional<std::uint32_t> atlas_offset;   // default: right after the table
  std::uint8_t atlas_kind = 0x7A;
  bool atlas_block = true;  // false: write no atlas block at all
};

// A whole font file: header, glyph table, atlas block. Explicit offsets place
// the table and the atlas there (gaps are zeros; later parts overwrite earlier).
std::vector<std::uint8_t> fntf_font(std::span<const FntGlyph> glyphs, const FntAtlas& atlas,
                                    const FntOptions& options = {});

// Packs 4-bit values two to a byte, the first in the high half; an odd count
// leaves the low half of the last byte 0.
std::vector<std::uint8_t> pack_nibbles(std::span<const std::uint8_t> values);

}  // namespace kvq_testkit
