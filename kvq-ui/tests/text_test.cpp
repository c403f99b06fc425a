#include "kvq_ui/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/log_capture.hpp"

namespace text_test {

using kvq_formats::fnt::FntfFont;
using kvq_formats::fnt::FntfGlyph;
using namespace kvq_game::text;

namespace {

FntfGlyph glyph(std::uint16_t code, std::uint8_t w, std::uint8_t h, std::uint16_t ax, std::int8_t advance,
                std::int8_t ox = 0, std::int8_t oy = 0) {
  FntfGlyph g;
  g.char_code = code;
  g.width = w;
  g.height = h;
  g.atlas_x = ax;
  g.atlas_y = 0;
  g.advance = advance;
  g.offset_x = ox;
  g.offset_y = oy;
  return g;
}

// Lower-case a and b, the capital E acute, the euro sign, a space glyph
// (advance 3) and a tall bar; the source atlas is 32 x 8 of nibble 0xF.
FntfFont small_font() {
  FntfFont f;
  f.glyphs = {glyph('a', 4, 6, 0, 5), glyph('b', 5, 7, 4, 6, 1, -1), glyph(0xC9, 4, 8, 9, 5),
              glyph(0x80, 6, 6, 13, 7), glyph(' ', 2, 2, 19, 3), glyph('|', 1, 8, 21, 2)};
  f.atlas_width = 32;
  f.atlas_height = 8;
  f.atlas.assign(32 * 8 / 2, 0xFF);
  f.line_height = 12;
  f.max_glyph_height = 8;
  return f;
}

FeFont loaded(FntfFont f) {
  kvq_renderer::images::HeadlessImageUpload up;
  return load_fe_font(up, std::move(f));
}

TEST(FeText, LayoutCases) {
  const FeFont font = loaded(small_font());
  struct Case {
    const char* what;
    std::string text;
    std::vector<float> widths;  // of the quads in order
    float pen_end_x;
    float min_blank_x;
  };
  const Case cases[] = {
      {"empty", "", {}, 0, 1000},
      {"blanks only", "  \t", {}, 9, 0},
      {"upper falls back to lower", "AB", {4, 5}, 11, 1000},
      {"lower falls back to upper (e acute)", "\xC3\xA9", {4}, 5, 1000},
      {"euro is 0x80", "\xE2\x82\xAC", {6}, 7, 1000},
      {"cyrillic skipped", "a\xD0\x96" "b", {4, 5}, 11, 1000},
      {"NUL ends the text", std::string("a\0b", 3), {4}, 5, 1000},
      {"space glyph never drawn", "a b", {4, 5}, 14, 5},
      {"missing glyph dropped", "azb", {4, 5}, 11, 1000},
      {"no fallback for 0xD7", "\xC3\x97", {}, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextLayout l = layout_text(font, c.text);
    ASSERT_EQ(l.quads.size(), c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(l.quads[i].width, c.widths[i]);
    EXPECT_EQ(l.pen_end_x, c.pen_end_x);
    EXPECT_EQ(l.min_blank_x, c.min_blank_x);
  }
}

TEST(FeText, ExtentCases) {
  const FeFont font = loaded(small_font());
  EXPECT_EQ(measure_text(font, ""), (TextExtent{}));
  EXPECT_EQ(measure_text(font, "   "), (TextExtent{}));
  // b sits 1 right and 1 up: the extent runs from y -1 and ends at the pen.
  EXPECT_EQ(measure_text(font, "ab"), (TextExtent{0, -1, 11, 7}));
  // A leading blank pulls x to 0 even when the first glyph lies right of it.
  EXPECT_EQ(measure_text(font, " b").x, 0.0f);
  EXPECT_EQ(measure_text(font, "b").x, 1.0f);
  // After a line feed the text starts again at x 0, one line lower.
  const TextLayout l = layout_text(font, "aaa\nb");
  ASSERT_EQ(l.quads.size(), 4u);
  EXPECT_EQ(l.quads[3].x, 1.0f);
  EXPECT_EQ(l.quads[3].y, 11.0f);
  const TextExtent e = measure_text(font, "aaa\nb");
  EXPECT_EQ(e.x, 0.0f);
  EXPECT_EQ(e.width, 14.0f);  // the first line's right edge; the pen ended on the second
  EXPECT_EQ(e.height, 18.0f);
}

TEST(FeText, UvAndRepeatability) {
  const FeFont font = loaded(small_font());
  const TextLayout l = layout_text(font, "ab");
  ASSERT_EQ(l.quads.size(), 2u);
  const AtlasPos a = font.glyph_positions.at('a');
  EXPECT_EQ(a, (AtlasPos{1, 1}));
  EXPECT_FLOAT_EQ(l.quads[0].uv_left, 1.0f / 256.0f);
  EXPECT_FLOAT_EQ(l.quads[0].uv_bottom, 7.0f / static_cast<float>(font.atlas_height));
  EXPECT_EQ(layout_text(font, "ab").quads, l.quads);

  // Filling a caller's layout reuses its storage.
  TextLayout reused;
  layout_text(font, "abababab", reused);
  const auto* data = reused.quads.data();
  layout_text(font, "ba", reused);
  EXPECT_EQ(reused.quads.data(), data);
  EXPECT_EQ(reused.quads, layout_text(font, "ba").quads);
}

TEST(FeText, RepackedAtlas) {
  {
    // A glyph exactly W - 2 wide starts its own row.
    FntfFont f;
    f.glyphs = {glyph('a', 4, 3, 0, 5), glyph('b', 254, 5, 0, 5), glyph('c', 4, 4, 0, 5)};
    f.atlas_width = 255;
    f.atlas_height = 5;
    f.atlas.assign(255 * 5 / 2 + 1, 0x12);
    kvq_renderer::images::HeadlessImageUpload up;
    const FeFont font = load_fe_font(up, f);
    EXPECT_EQ(font.atlas_width, 256u);
    EXPECT_EQ(font.glyph_positions.at('a'), (AtlasPos{1, 1}));
    EXPECT_EQ(font.glyph_positions.at('b'), (AtlasPos{1, 6}));
    EXPECT_EQ(font.glyph_positions.at('c'), (AtlasPos{1, 13}));
    EXPECT_EQ(font.atlas_height, 18u);
    ASSERT_EQ(up.uploads().size(), 1u);
    EXPECT_EQ(up.uploads()[0].width, 256u);
    EXPECT_EQ(up.uploads()[0].height, 18u);
    EXPECT_TRUE(font.pixels.empty());
  }
  {
    // Zero-size glyphs are not packed: a 256 x 1 atlas.
    FntfFont f;
    f.glyphs = {glyph('a', 0, 5, 0, 5), glyph('b', 5, 0, 0, 5)};
    const FeFont font = loaded(f);
    EXPECT_EQ(font.atlas_width, 256u);
    EXPECT_EQ(font.atlas_height, 1u);
    EXPECT_TRUE(font.glyph_positions.empty());
  }
}

// The copied pixels: white, alpha = nibble x 17, with a border repeating the
// glyph's edge, and 0 where the glyph reaches outside the source atlas.
TEST(FeText, CopiedPixels) {
  FntfFont f;
  f.glyphs = {glyph('a', 2, 1, 0, 3), glyph('b', 2, 1, 3, 3)};
  f.atlas_width = 4;
  f.atlas_height = 1;
  f.atlas = {0x1F, 0x80};  // nibbles 1, F, 8, 0
  struct Keep final : kvq_renderer::images::ImageUpload {
    kvq_renderer::images::Image image;
    kvq_renderer::scene::TextureId upload_image(const kvq_renderer::images::Image& i) override {
      image = i;
      return 7;
    }
    void update_image_levels(kvq_renderer::scene::TextureId, const kvq_renderer::images::Image&) override {}
  } up;
  const FeFont font = load_fe_font(up, f);
  EXPECT_EQ(font.texture, 7u);
  const auto& px = up.image.levels.at(0);
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return px[(y * 256 + x) * 4 + 3]; };
  // Glyph a at (1, 1): row 0 is the border above, repeating row 1.
  EXPECT_EQ(alpha(0, 0), 17);
  EXPECT_EQ(alpha(1, 1), 17);
  EXPECT_EQ(alpha(2, 1), 255);
  EXPECT_EQ(alpha(3, 2), 255);
  EXPECT_EQ(px[(1 * 256 + 1) * 4], 255);
  // Glyph b at (5, 1) starts at source x 3 (nibble 0); its second column
  // clamps to the atlas's last pixel.
  EXPECT_EQ(alpha(5, 1), 0);
  EXPECT_EQ(alpha(6, 1), 0);
}

// 65,535 glyphs of 255 x 255 would need 16 million rows; the atlas stops at
// 4,096 and says so once.
TEST(FeText, GiantFontStaysBounded) {
  FntfFont f;
  f.glyphs.assign(65535, glyph('a', 255, 255, 0, 1));
  f.atlas_width = 16;
  f.atlas_height = 16;
  f.atlas.assign(128, 0x77);
  kvq_testkit::LogCapture log;
  kvq_renderer::images::HeadlessImageUpload up;
  const FeFont font = load_fe_font(up, f);
  EXPECT_LE(font.atlas_height, kMaxAtlasRows);
  EXPECT_EQ(font.atlas_width, 257u);
  EXPECT_EQ(log.count("font atlas full"), 1u);
  EXPECT_EQ(layout_text(font, "aa").quads.size(), 2u);
}

TEST(FeText, GlyphSprites) {
  const FeFont font = loaded(small_font());
  const kvq_renderer::sprite::Rgba colour{1, 0.5f, 0, 1};
  const auto sprites = text_glyph_quads(font, "ab", 0.25f, 0.5f, 0.08f, colour);
  ASSERT_EQ(sprites.size(), 2u);
  const float s = 0.08f / 8.0f;
  EXPECT_FLOAT_EQ(sprites[1].pos[0], 0.25f + 6.0f * s / (4.0f / 3.0f));
  EXPECT_FLOAT_EQ(sprites[1].pos[1], 0.5f - s);
  EXPECT_FLOAT_EQ(sprites[1].size[0], 5.0f * s);
  EXPECT_FLOAT_EQ(sprites[1].size[1], 7.0f * s);
  EXPECT_EQ(sprites[1].texture, font.texture);
  EXPECT_EQ(sprites[1].colour, colour);
  EXPECT_EQ(sprites[1].kind, 0u);
  EXPECT_FALSE(sprites[1].depth.has_value());
}

}  // namespace

}  // namespace text_test
