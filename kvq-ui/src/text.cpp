/*
 * Turns a parsed font into a texture that can be drawn from, then places text with it.
 * load_fe_font packs the glyphs into a new atlas, uploads it and fills a table with one slot per
 * byte code. Layout, measuring and sprite output all go through walk_text, so they agree on where
 * each glyph stands. Positions stay in font units until append_text_glyph_quads scales them to the
 * wanted height.
 */
#include "kvq_ui/text.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"

KVQ_LOG_TARGET("kvq_game::text");

namespace kvq_game::text {
namespace {

using kvq_formats::fnt::FntfFont;
using kvq_formats::fnt::FntfGlyph;

// The first match in table order wins; -1 means the font has no such glyph, and callers test for a
// negative index.
std::int32_t first_glyph_of(const FntfFont& f, std::uint32_t code) {
  for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
    if (f.glyphs[i].char_code == code) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// The gap at 215 is the multiplication sign, as 247 is the division sign in the lower range;
// neither has a case partner 32 away.
bool is_upper_code(std::uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222);
}
bool is_lower_code(std::uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254);
}

void fill_code_slots(FeFont& font) {
  const FntfFont& f = font.fntf;
  for (std::uint32_t c = 0; c < 256; ++c) {
    std::int32_t g = first_glyph_of(f, c);
    // A letter missing in one case borrows the other. Without an 'A' (65) the slot takes 'a' (97),
    // and without 233 it takes 201.
    if (g < 0 && is_upper_code(c)) g = first_glyph_of(f, c | 0x20u);
    if (g < 0 && is_lower_code(c)) g = first_glyph_of(f, c - 32);
    FeFont::CodeSlot& slot = font.code_slots[c];
    slot.glyph = g;
    if (g >= 0) {
      const auto it = font.glyph_positions.find(f.glyphs[static_cast<std::size_t>(g)].char_code);
      // A glyph that got no place in the atlas, such as an empty one, keeps its index with a
      // default position, so its advance still counts.
      slot.pos = it == font.glyph_positions.end() ? AtlasPos{} : it->second;
    }
  }
  const std::int32_t space = first_glyph_of(f, 32);
  font.space_advance = space < 0 ? 0.0f : static_cast<float>(f.glyphs[static_cast<std::size_t>(space)].advance);
}

// The byte code a code point draws with; none for a skipped character.
int byte_code(char32_t c) {
  // Code points up to 255 serve directly as byte codes; anything above needs a match from
  // cp1252_byte or is skipped by walk_text.
  if (c <= 0xFF) return static_cast<int>(c);
  if (const auto b = kvq_formats::text::cp1252_byte(c)) return *b;
  return -1;
}

// Walks the text as the layout does and hands each glyph quad to `quad`.
template <class Quad>
void walk_text(const FeFont& font, std::string_view text, float& pen_end_x, float& min_blank_x, Quad&& quad) {
  float pen_x = 0.0f;
  float pen_y = 0.0f;
  const float line_height = static_cast<float>(font.fntf.line_height);
  const float aw = static_cast<float>(font.atlas_width);
  const float ah = static_cast<float>(font.atlas_height);
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      cp = lead;
      ++i;
    } else {
      const auto next = kvq_formats::text::next_code_point(text, i);
      cp = next.value;
      i += next.length;
    }
    // A zero character ends the text even when more bytes follow.
    if (cp == 0) break;
    const int code = byte_code(cp);
    if (code < 0) continue;
    // Space, tab and the other control codes are all blanks of one space's width, and a line feed
    // starts a new line. The pen position before the blank is noted first, because measure_text
    // needs it.
    if (code <= 32) {
      min_blank_x = std::min(min_blank_x, pen_x);
      if (code == 10) {
        pen_x = 0.0f;
        pen_y += line_height;
      } else {
        pen_x += font.space_advance;
      }
      continue;
    }
    const FeFont::CodeSlot& slot = font.code_slots[static_cast<std::size_t>(code)];
    // A character without a glyph leaves no gap, since the pen does not move.
    if (slot.glyph < 0) continue;
    const FntfGlyph& g = font.fntf.glyphs[static_cast<std::size_t>(slot.glyph)];
    const float ax = static_cast<float>(slot.pos.x);
    const float ay = static_cast<float>(slot.pos.y);
    GlyphQuad q;
    // Texture coordinates come from the repacked position in the new atlas, not from the font's
    // own atlas_x and atlas_y.
    q.uv_left = ax / aw;
    q.uv_top = ay / ah;
    q.uv_right = (ax + g.width) / aw;
    q.uv_bottom = (ay + g.height) / ah;
    q.x = pen_x + g.offset_x;
    q.y = pen_y + g.offset_y;
    q.width = g.width;
    q.height = g.height;
    quad(q);
    pen_x += g.advance;
  }
  // This is the end of the last line, not of the widest one.
  pen_end_x = pen_x;
}

// Comparisons that leave out NaN operands.
float min_ignoring_nan(float a, float b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); }
float max_ignoring_nan(float a, float b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b); }

}  // namespace

FeFont load_fe_font(kvq_renderer::images::ImageUpload& upload, FntfFont fntf) {
  FeFont font;
  font.fntf = std::move(fntf);
  const FntfFont& f = font.fntf;

  std::uint32_t widest = 0;
  for (const auto& g : f.glyphs) widest = std::max<std::uint32_t>(widest, g.width);
  // Wide enough for the widest glyph plus a border pixel on each side, so an empty shelf can take
  // any glyph. A widest glyph of 300 gives 302.
  const std::uint32_t w_atlas = std::max<std::uint32_t>(256, widest + 2);

  // Shelf packing in table order; positions first, pixels after.
  struct Placed {
    std::size_t glyph;
    AtlasPos at;
  };
  std::vector<Placed> placed;
  std::uint32_t x = 0, y = 0, row = 0;
  std::size_t left_out = 0;
  for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
    const FntfGlyph& g = f.glyphs[i];
    if (g.width == 0 || g.height == 0) continue;
    const std::uint32_t w = g.width, h = g.height;
    // The new place is worked out in copies and kept only if it fits. A glyph that is too tall
    // leaves the shelf as it was, and a later, lower one may still find room.
    std::uint32_t nx = x, ny = y, nrow = row;
    // With a width of 256 and x at 240, a glyph 20 wide needs 262, so it opens a new shelf below
    // the tallest glyph of this one.
    if (x + w + 2 > w_atlas) {
      ny = y + row;
      nx = 0;
      nrow = h + 2;
    } else {
      nrow = std::max(row, h + 2);
    }
    if (ny + nrow > kMaxAtlasRows) {
      ++left_out;
      continue;
    }
    x = nx;
    y = ny;
    row = nrow;
    // Points at the glyph itself, one pixel inside its border.
    const AtlasPos at{x + 1, y + 1};
    font.glyph_positions.insert_or_assign(g.char_code, at);
    placed.push_back({i, at});
    x += w + 2;
  }
  if (left_out != 0) {
    KVQ_WARN("font atlas full: glyphs left out", field("glyphs", left_out), field("rows", kMaxAtlasRows));
  }
  // A font with nothing to place still gets one row, because walk_text divides by the atlas
  // height.
  std::uint32_t h_atlas = y + row;
  if (h_atlas == 0) h_atlas = 1;
  font.atlas_width = w_atlas;
  font.atlas_height = h_atlas;

  std::vector<std::uint8_t> pixels(std::size_t{w_atlas} * h_atlas * 4, 0);
  const std::uint32_t src_w = f.atlas_width, src_h = f.atlas_height;
  for (const Placed& p : placed) {
    const FntfGlyph& g = f.glyphs[p.glyph];
    const std::int64_t w = g.width, h = g.height;
    // Runs one pixel past each edge and repeats the nearest glyph pixel there. For a height of 3
    // the rows read are 0, 0, 1, 2, 2, so filtering at an edge blends with the glyph's own pixels.
    for (std::int64_t dy = -1; dy <= h; ++dy) {
      std::uint32_t sy = g.atlas_y + static_cast<std::uint32_t>(std::clamp<std::int64_t>(dy, 0, h - 1));
      if (src_h > 0) sy = std::min(sy, src_h - 1);
      const std::uint32_t ty = static_cast<std::uint32_t>(p.at.y + dy);
      for (std::int64_t dx = -1; dx <= w; ++dx) {
        std::uint32_t sx = g.atlas_x + static_cast<std::uint32_t>(std::clamp<std::int64_t>(dx, 0, w - 1));
        if (src_w > 0) sx = std::min(sx, src_w - 1);
        const std::uint32_t tx = static_cast<std::uint32_t>(p.at.x + dx);
        const std::size_t o = (std::size_t{ty} * w_atlas + tx) * 4;
        // The colour is plain white and the shape lives in alpha alone.
        pixels[o] = pixels[o + 1] = pixels[o + 2] = 255;
        pixels[o + 3] = kvq_formats::fnt::atlas_coverage(f, sx, sy);
      }
    }
  }
  font.texture = upload.upload_image(kvq_renderer::images::single_level_image(std::move(pixels), w_atlas, h_atlas));
  // Has to follow the packing, because it copies positions out of glyph_positions.
  fill_code_slots(font);
  return font;
}

void layout_text(const FeFont& font, std::string_view text, TextLayout& out) {
  out.quads.clear();
  // Stays at 1000 when the text has no blank, so it loses any minimum taken with a smaller glyph
  // position.
  out.min_blank_x = 1000.0f;
  walk_text(font, text, out.pen_end_x, out.min_blank_x, [&](const GlyphQuad& q) { out.quads.push_back(q); });
}

TextLayout layout_text(const FeFont& font, std::string_view text) {
  TextLayout out;
  layout_text(font, text, out);
  return out;
}

TextExtent measure_text(const FeFont& font, std::string_view text) {
  float pen_end_x = 0.0f, min_blank_x = 1000.0f;
  bool any = false;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  walk_text(font, text, pen_end_x, min_blank_x, [&](const GlyphQuad& q) {
    if (!any) {
      min_x = q.x;
      min_y = q.y;
      max_x = q.x + q.width;
      max_y = q.y + q.height;
      any = true;
      return;
    }
    min_x = min_ignoring_nan(min_x, q.x);
    min_y = min_ignoring_nan(min_y, q.y);
    max_x = max_ignoring_nan(max_x, q.x + q.width);
    max_y = max_ignoring_nan(max_y, q.y + q.height);
  });
  // Text without a visible glyph measures as empty, even if it holds spaces.
  if (!any) return {};
  TextExtent e;
  e.x = min_ignoring_nan(min_x, min_blank_x);
  e.y = min_y;
  // Trailing blanks on the last line count. A glyph from 1 to 9 with advance 10, followed by a
  // space of 4, ends the pen at 14 and gives a width of 13.
  e.width = max_ignoring_nan(max_x, pen_end_x) - e.x;
  e.height = max_y - e.y;
  return e;
}

std::vector<kvq_renderer::sprite::Sprite> text_glyph_quads(const FeFont& font, std::string_view text,
                                                           float origin_x, float origin_y, float height,
                                                           const kvq_renderer::sprite::Rgba& colour) {
  std::vector<kvq_renderer::sprite::Sprite> out;
  append_text_glyph_quads(font, text, origin_x, origin_y, height, colour, out);
  return out;
}

void append_text_glyph_quads(const FeFont& font, std::string_view text, float origin_x, float origin_y, float height,
                             const kvq_renderer::sprite::Rgba& colour, std::vector<kvq_renderer::sprite::Sprite>& out) {
  // The tallest glyph is scaled to the given height: 24 over a maximum of 12 gives 2. The lower
  // bound of 1 prevents a division by zero.
  const float s = height / std::max(1.0f, static_cast<float>(font.fntf.max_glyph_height));
  // Applies to horizontal positions only. With s = 2 and a factor of 1.25, a glyph at 10 lands 16
  // from the origin, while a width of 8 still becomes 16.
  const float sx = s / font.horizontal_factor;
  float pen_end_x = 0.0f, min_blank_x = 1000.0f;
  walk_text(font, text, pen_end_x, min_blank_x, [&](const GlyphQuad& q) {
    kvq_renderer::sprite::Sprite sp{};
    sp.kind = 0;
    sp.texture = font.texture;
    sp.pos = {origin_x + q.x * sx, origin_y + q.y * s};
    sp.size = {q.width * s, q.height * s};
    sp.uv = {q.uv_left, q.uv_top, q.uv_right, q.uv_bottom};
    sp.colour = colour;
    out.push_back(sp);
  });
}

}  // namespace kvq_game::text
