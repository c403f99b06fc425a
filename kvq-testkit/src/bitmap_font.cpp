/*
 * Draws a built-in font of 5 by 7 dots for characters 32 to 126 and packs it as a font file. Each
 * shape is one 35-bit number, which bitmap_glyph_rows gives out raw. bitmap_ascii_font blows every
 * dot up to a square of pixels in a 16-column atlas, adds a glyph record per character and hands
 * both to fntf_font.
 */
#include "kvq_testkit/bitmap_font.hpp"

#include <array>

#include "kvq_testkit/fnt.hpp"

namespace kvq_testkit {
namespace {

// Characters 32..126: seven 5-bit rows each, the top row in the highest bits.
constexpr std::array<std::uint64_t, 95> kShapes{
    0x000000000, 0x108420004, 0x294A00000, 0x295F57D4A, 0x11F4717C4, 0x632222263,
    0x32544564D, 0x308800000, 0x088842082, 0x208210888, 0x009575480, 0x0084F9080,
    0x000003088, 0x0000F8000, 0x00000018C, 0x002222200, 0x3A33AE62E, 0x11842108E,
    0x3A211111F, 0x7C441062E, 0x08CA97C42, 0x7E1E0862E, 0x1910F462E, 0x7C2222108,
    0x3A317462E, 0x3A317844C, 0x018C03180, 0x018C03088, 0x088882082, 0x001F07C00,
    0x208208888, 0x3A2111004, 0x3A216D6AE, 0x3A318FE31, 0x7A31F463E, 0x3A308422E,
    0x72518C65C, 0x7E10F421F, 0x7E10F4210, 0x3A30BC62F, 0x4631FC631, 0x38842108E,
    0x1C4210A4C, 0x4654C5251, 0x42108421F, 0x4775AC631, 0x4639ACE31, 0x3A318C62E,
    0x7A31F4210, 0x3A318D64D, 0x7A31F5251, 0x3E107043E, 0x7C8421084, 0x46318C62E,
    0x46318C544, 0x4631AD6AA, 0x462A22A31, 0x463151084, 0x7C222221F, 0x39084210E,
    0x020820820, 0x38421084E, 0x115100000, 0x00000001F, 0x208200000, 0x000E0BE2F,
    0x4216CC63E, 0x000E8422E, 0x042D9C62F, 0x000E8FE0E, 0x1928E2108, 0x01F18BC2E,
    0x4216CC631, 0x100C2108E, 0x080610A4C, 0x4212A6292, 0x30842108E, 0x001AAD631,
    0x0016CC631, 0x000E8C62E, 0x001E8FA10, 0x000D9BC21, 0x0016CC210, 0x000E8383E,
    0x211C42126, 0x00118C66D, 0x00118C544, 0x00118D6AA, 0x001151151, 0x00118BC2E,
    0x001F1111F, 0x088441082, 0x108421084, 0x208411088, 0x00006C800,
};

constexpr int kColumns = 16;

}  // namespace

// 'A' is 65, so entry 33. Characters outside the table give 0, which is also the shape of the
// space.
std::uint64_t bitmap_glyph_rows(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 32 && u < 127 ? kShapes[u - 32] : 0;
}

// Scale 0 counts as 1. Sizes are stored in single bytes, and the signed 6 * s field holds scales
// up to 21 (126).
std::vector<std::uint8_t> bitmap_ascii_font(std::uint8_t scale) {
  const int s = scale == 0 ? 1 : scale;
  // One dot of spacing right of and below each cell.
  const int cell_w = 5 * s + 1, cell_h = 7 * s + 1;
  // Rounds up: 95 shapes in 16 columns take 6 rows, the last with 15.
  const int rows = (static_cast<int>(kShapes.size()) + kColumns - 1) / kColumns;
  FntAtlas atlas;
  // Keeps the width even for packing two pixels to a byte. With 16 columns the product is even
  // already, so the remainder adds nothing.
  atlas.width = static_cast<std::uint16_t>(kColumns * cell_w + (kColumns * cell_w) % 2);
  atlas.height = static_cast<std::uint16_t>(rows * cell_h);
  std::vector<std::uint8_t> coverage(std::size_t{atlas.width} * atlas.height, 0);
  std::vector<FntGlyph> glyphs;
  for (int i = 0; i < static_cast<int>(kShapes.size()); ++i) {
    const int x0 = (i % kColumns) * cell_w, y0 = (i / kColumns) * cell_h;
    for (int y = 0; y < 7 * s; ++y)
      for (int x = 0; x < 5 * s; ++x) {
        // The top left dot is bit 34, the bottom right bit 0. At scale 2, pixel x 3, y 5 lies in
        // dot column 1, row 2: 4 * 5 + 3 = bit 23.
        const int bit = (6 - y / s) * 5 + (4 - x / s);
        if ((kShapes[static_cast<std::size_t>(i)] >> bit) & 1)
          coverage[static_cast<std::size_t>(y0 + y) * atlas.width + static_cast<std::size_t>(x0 + x)] = 15;
      }
    glyphs.push_back({static_cast<std::uint16_t>(32 + i), static_cast<std::uint8_t>(5 * s), static_cast<std::uint8_t>(7 * s),
                      static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), static_cast<std::int8_t>(6 * s), 0, 0});
  }
  atlas.pixels = pack_nibbles(coverage);
  FntOptions options;
  // Line height: the glyph and a gap of two dots.
  options.byte18 = static_cast<std::uint8_t>(7 * s);
  options.byte19 = static_cast<std::uint8_t>(2 * s);
  return fntf_font(glyphs, atlas, options);
}

}  // namespace kvq_testkit
