/*
 * Lays out a bitmap font file: a 32-byte header, the glyph table, then an optional atlas block,
 * the last two placed by offsets the options may override.
 */
#include "kvq_testkit/fnt.hpp"

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {

std::vector<std::uint8_t> fntf_font(std::span<const FntGlyph> glyphs, const FntAtlas& atlas,
                                    const FntOptions& options) {
  const std::uint32_t table = options.table_offset.value_or(32);
  // A glyph record takes 11 bytes, so by default the atlas follows the table at once: 3 glyphs
  // give 32 + 33 = 65.
  const std::uint32_t atlas_at =
      options.atlas_offset.value_or(table + static_cast<std::uint32_t>(11 * glyphs.size()));

  ByteBuilder b;
  b.str("FNTF").zeros(6);
  b.u16(options.glyph_count.value_or(static_cast<std::uint16_t>(glyphs.size())));
  b.u32(options.header_word).u16(options.header_half);
  b.u8(options.byte18).u8(options.byte19);
  b.u32(table).zeros(4).u32(atlas_at);

  ByteBuilder t;
  for (const FntGlyph& g : glyphs) {
    t.u16(g.char_code).u8(g.width).u8(g.height).u16(g.atlas_x).u16(g.atlas_y);
    t.i8(g.advance).i8(g.offset_x).i8(g.offset_y);
  }
  if (t.size() != 0) b.poke_bytes(table, t.span());
  // The header keeps its atlas offset even when no atlas is written.
  if (!options.atlas_block) return b.take();

  ByteBuilder a;
  a.u8(options.atlas_kind).zeros(3).u16(atlas.width).u16(atlas.height).zeros(8);
  a.bytes(atlas.pixels);
  b.poke_bytes(atlas_at, a.span());
  return b.take();
}

// The first value goes in the high half: {1, 2, 3} gives 0x12, 0x30.
std::vector<std::uint8_t> pack_nibbles(std::span<const std::uint8_t> values) {
  std::vector<std::uint8_t> out((values.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto v = static_cast<std::uint8_t>(values[i] & 0x0F);
    out[i / 2] |= (i % 2 == 0) ? static_cast<std::uint8_t>(v << 4) : v;
  }
  return out;
}

}  // namespace kvq_testkit
