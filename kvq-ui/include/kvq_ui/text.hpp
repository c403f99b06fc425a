#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_formats/fnt.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_renderer/sprite.hpp"

// Front-end bitmap fonts: an FNTF font repacked into one texture, texts laid
// out into glyph rectangles, measured, and turned into sprites.
namespace kvq_game::text {

struct AtlasPos {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend bool operator==(const AtlasPos&, const AtlasPos&) = default;
};

// The repacked atlas stops at this many rows: a font of many tall glyphs
// would otherwise ask for gigabytes.
inline constexpr std::uint32_t kMaxAtlasRows = 4096;

struct FeFont {
  kvq_formats::fnt::FntfFont fntf;
  std::vector<std::uint8_t> pixels;  // repacked RGBA8; empty once uploaded
  // Top-left of each packed glyph's pixels, by character code.
  std::unordered_map<std::uint16_t, AtlasPos> glyph_positions;
  std::uint32_t atlas_width = 0;
  std::uint32_t atlas_height = 0;
  kvq_renderer::scene::TextureId texture = 0;
  float horizontal_factor = 4.0f / 3.0f;
  // Per byte code, the glyph a character of that code draws (the first glyph
  // of that code, else of the other letter case; -1 none) with its atlas
  // position, so a layout finds glyphs without a search.
  struct CodeSlot {
    std::int32_t glyph = -1;
    AtlasPos pos;
  };
  std::array<CodeSlot, 256> code_slots{};
  float space_advance = 0.0f;
};

struct GlyphQuad {
  float uv_left = 0, uv_top = 0, uv_right = 0, uv_bottom = 0;
  float x = 0, y = 0;           // top-left relative to the text's origin, font pixels
  float width = 0, height = 0;  // font pixels
  friend bool operator==(const GlyphQuad&, const GlyphQuad&) = default;
};

struct TextLayout {
  std::vector<GlyphQuad> quads;
  float pen_end_x = 0.0f;
  float min_blank_x = 1000.0f;  // smallest pen x at a blank or control; 1000 when none
};

struct TextExtent {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const TextExtent&, const TextExtent&) = default;
};

// Repacks the glyphs into one white RGBA8 atlas, uploads it and keeps the
// font. Glyphs that would push the atlas past kMaxAtlasRows are left out
// (one warning).
FeFont load_fe_font(kvq_renderer::images::ImageUpload& upload, kvq_formats::fnt::FntfFont fntf);

// The text is UTF-8; characters up to U+00FF are their Latin-1 codes, the
// Windows-1252 characters map to 0x80-0x9F and other characters are skipped.
TextLayout layout_text(const FeFont& font, std::string_view text);
// The same into `out`, reusing its storage: a redraw allocates nothing.
void layout_text(const FeFont& font, std::string_view text, TextLayout& out);

// Allocates nothing.
TextExtent measure_text(const FeFont& font, std::string_view text);

// One textured rectangle per glyph: origin in normalised screen units,
// `height` the wanted glyph height in the sprite's vertical units.
std::vector<kvq_renderer::sprite::Sprite> text_glyph_quads(const FeFont& font, std::string_view text,
                                                           float origin_x, float origin_y, float height,
                                                           const kvq_renderer::sprite::Rgba& colour);
// The same appended to `out`: a text screen rebuilt every frame reuses the
// list's storage and allocates nothing once it has grown.
void append_text_glyph_quads(const FeFont& font, std::string_view text, float origin_x, float origin_y, float height,
                             const kvq_renderer::sprite::Rgba& colour, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace kvq_game::text
