/*
 * Checks the FNTF font parser, the character lookup and the atlas reader on font files built in
 * memory. Glyph records, an atlas and a set of options go into the test kit's writer, and the
 * bytes it returns go to the parser. Options override stored offsets, counts and kind bytes, which
 * yields files whose fields disagree with their contents. Good files are checked field by field,
 * bad ones by their exact message, so the tests also fix the order in which the parser looks at
 * its fields.
 */
#include "kvq_formats/fnt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/fnt.hpp"

using kvq_formats::fnt::atlas_coverage;
using kvq_formats::fnt::FntfFont;
using kvq_formats::fnt::glyph_for_char;
using kvq_formats::fnt::parse_fntf_font;
using kvq_testkit::FntAtlas;
using kvq_testkit::FntGlyph;
using kvq_testkit::FntOptions;
using kvq_testkit::fntf_font;

namespace {

// Builds a glyph whose code, height and advance can be chosen. The other values are fixed fillers,
// and the tests that use this helper do not check them.
FntGlyph glyph(std::uint16_t code, std::uint8_t height = 8, std::int8_t advance = 6) {
  return FntGlyph{code, 5, height, 1, 2, advance, -1, 3};
}

// Eight pixels at half a byte each fill exactly these four bytes.
FntAtlas atlas_4x2() { return FntAtlas{4, 2, {0x01, 0x23, 0x45, 0x67}}; }

// Folds success and failure into one string, so a table of cases can hold either "parsed" or the
// expected message in the same column.
std::string fnt_error(const std::vector<std::uint8_t>& file) {
  auto r = parse_fntf_font(file);
  return r ? std::string("parsed") : r.error().message();
}

// Works on its own copy, so one built file can be cut many times. The length must not exceed the
// file's size, since resize would then append zero bytes instead of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t len) {
  file.resize(len);
  return file;
}

}  // namespace

TEST(FntfFont, RoundTripsHeaderGlyphsAndAtlas) {
  // The records put fields at the ends of their ranges: 255 for a byte, 65535 for a 16-bit
  // position, -128 and 127 for signed bytes. A field read with the wrong width or sign would come
  // back different.
  const std::vector<FntGlyph> glyphs = {
      FntGlyph{0x41, 7, 9, 0, 0, 8, 0, -2},
      FntGlyph{0xE9, 6, 12, 300, 17, -5, -128, 127},
      FntGlyph{0x80, 255, 3, 65535, 1024, 127, 1, 0},
  };
  FntOptions opt;
  opt.header_word = 0xCAFEBABE;
  opt.header_half = 0xBEEF;
  opt.byte18 = 20;
  opt.byte19 = 0xFB;  // -5
  auto font = parse_fntf_font(fntf_font(glyphs, atlas_4x2(), opt));
  ASSERT_TRUE(font) << font.error().message();

  ASSERT_EQ(font->glyphs.size(), 3u);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const auto& want = glyphs[i];
    const auto& got = font->glyphs[i];
    EXPECT_EQ(got.char_code, want.char_code);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.atlas_x, want.atlas_x);
    EXPECT_EQ(got.atlas_y, want.atlas_y);
    EXPECT_EQ(got.advance, want.advance);
    EXPECT_EQ(got.offset_x, want.offset_x);
    EXPECT_EQ(got.offset_y, want.offset_y);
  }
  // The tallest of 9, 12 and 3. The line height below is 20 + (-5) = 15, from the two signed
  // header bytes.
  EXPECT_EQ(font->max_glyph_height, 12);
  EXPECT_EQ(font->line_height, 15);
  EXPECT_EQ(font->header_word, 0xCAFEBABEu);
  EXPECT_EQ(font->header_half, 0xBEEF);
  EXPECT_EQ(font->atlas_width, 4);
  EXPECT_EQ(font->atlas_height, 2);
  EXPECT_EQ(font->atlas, (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67}));
}

TEST(FntfFont, TableAndAtlasAreFoundThroughTheirOffsets) {
  // The atlas sits before the table, with gaps on both sides.
  const std::vector<FntGlyph> glyphs = {glyph('x'), glyph('y', 10)};
  FntOptions opt;
  // The header ends at 32. The atlas block takes 16 + 4 bytes from 40 to 60, and two glyphs of 11
  // bytes run from 80 to 102, which leaves unused bytes at 32 to 40 and at 60 to 80.
  opt.atlas_offset = 40;
  opt.table_offset = 80;
  auto font = parse_fntf_font(fntf_font(glyphs, atlas_4x2(), opt));
  ASSERT_TRUE(font) << font.error().message();
  ASSERT_EQ(font->glyphs.size(), 2u);
  EXPECT_EQ(font->glyphs[1].char_code, 'y');
  EXPECT_EQ(font->max_glyph_height, 10);
  EXPECT_EQ(font->atlas, (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67}));
}

TEST(FntfFont, ZeroGlyphsGiveHeightZeroButStillNeedAnAtlas) {
  auto font = parse_fntf_font(fntf_font({}, atlas_4x2()));
  ASSERT_TRUE(font) << font.error().message();
  EXPECT_TRUE(font->glyphs.empty());
  EXPECT_EQ(font->max_glyph_height, 0);

  // Header only: the atlas offset (32) equals the file length.
  EXPECT_EQ(fnt_error(cut(fntf_font({}, atlas_4x2()), 32)),
            "FNTF atlas: file truncated at offset 0x20 (needed 16 bytes)");
}

TEST(FntfFont, LineHeightIsTheSumOfTwoSignedBytes) {
  struct Case {
    std::uint8_t a, b;
    std::int32_t want;
  };
  // 0xFE is -2 as a signed byte, so the first case is -2 + 16 = 14. The sums -256 and 254 do not
  // fit a signed byte, so the addition has to be done in a wider type.
  for (const Case& c : {Case{0xFE, 0x10, 14}, Case{0x80, 0x80, -256}, Case{0x7F, 0x7F, 254},
                        Case{0, 0, 0}}) {
    FntOptions opt;
    opt.byte18 = c.a;
    opt.byte19 = c.b;
    auto font = parse_fntf_font(fntf_font({}, atlas_4x2(), opt));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->line_height, c.want) << int{c.a} << " " << int{c.b};
  }
}

TEST(FntfFont, AtlasTakesHalfABytePerPixelRoundedDown) {
  struct Case {
    std::uint16_t w, h;
    std::size_t stored;  // pixel bytes written to the file
    std::string want;    // "parsed" or the message
  };
  // One glyph: table at 32, atlas block at 43, pixels at 59 (0x3b).
  const Case cases[] = {
      {3, 3, 4, "parsed"},
      {3, 3, 3, "FNTF atlas pixels: file truncated at offset 0x3b (needed 4 bytes)"},
      {0, 5, 0, "parsed"},
      {4, 2, 4, "parsed"},
      {4, 2, 3, "FNTF atlas pixels: file truncated at offset 0x3b (needed 4 bytes)"},
      {65535, 65535, 0,
       "FNTF atlas pixels: file truncated at offset 0x3b (needed 2147418112 bytes)"},
  };
  for (const Case& c : cases) {
    const std::vector<FntGlyph> glyphs = {glyph('a')};
    const auto file = fntf_font(glyphs, FntAtlas{c.w, c.h, std::vector<std::uint8_t>(c.stored, 0x5A)});
    EXPECT_EQ(fnt_error(file), c.want) << c.w << "x" << c.h;
    if (c.want == "parsed") {
      // The accepted cases store exactly the size the formula gives, so the stored count is also
      // the expected one.
      EXPECT_EQ(parse_fntf_font(file)->atlas.size(), c.stored);
    }
  }
}

TEST(FntfFont, EachFieldReportsItsOwnTruncation) {
  // One glyph, table at 32 (0x20), atlas block at 43 (0x2b), 4×2 pixels, 63 bytes.
  const std::vector<FntGlyph> glyphs = {glyph('a')};
  const auto file = fntf_font(glyphs, atlas_4x2());
  // 32 header bytes + 11 for the glyph + 16 for the atlas block's header + 4 for the pixels.
  ASSERT_EQ(file.size(), 63u);
  struct Case {
    std::size_t len;
    std::string want;
  };
  // The lengths bracket each field, mostly with the first length that reaches it and the last that
  // is still too short. With no byte of the atlas block left, at 43, the whole 16-byte header is
  // reported missing. From 44 on the kind byte is there, and the error names the width at 43 + 4 =
  // 0x2f, then the height at 43 + 6 = 0x31.
  const Case cases[] = {
      {0, "FNTF: unknown magic at offset 0x0: expected [70, 78, 84, 70], found []"},
      {2, "FNTF: unknown magic at offset 0x0: expected [70, 78, 84, 70], found [70, 78]"},
      {4, "FNTF glyph count: file truncated at offset 0xa (needed 2 bytes)"},
      {11, "FNTF glyph count: file truncated at offset 0xa (needed 2 bytes)"},
      {12, "FNTF table offset: file truncated at offset 0x14 (needed 4 bytes)"},
      {23, "FNTF table offset: file truncated at offset 0x14 (needed 4 bytes)"},
      {24, "FNTF atlas offset: file truncated at offset 0x1c (needed 4 bytes)"},
      {31, "FNTF atlas offset: file truncated at offset 0x1c (needed 4 bytes)"},
      {42, "FNTF glyph: file truncated at offset 0x20 (needed 11 bytes)"},
      {43, "FNTF atlas: file truncated at offset 0x2b (needed 16 bytes)"},
      {44, "FNTF atlas width: file truncated at offset 0x2f (needed 2 bytes)"},
      {48, "FNTF atlas width: file truncated at offset 0x2f (needed 2 bytes)"},
      {49, "FNTF atlas height: file truncated at offset 0x31 (needed 2 bytes)"},
      {50, "FNTF atlas height: file truncated at offset 0x31 (needed 2 bytes)"},
      {51, "FNTF atlas pixels: file truncated at offset 0x3b (needed 4 bytes)"},
      {62, "FNTF atlas pixels: file truncated at offset 0x3b (needed 4 bytes)"},
      {63, "parsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(fnt_error(cut(file, c.len)), c.want) << c.len;

  // The block's kind is checked before its width and height are bounded.
  auto wrong_kind = cut(file, 44);
  // Index 43 is the last byte kept. With the right kind this length fails on the width, as in the
  // table, so the kind error shows which check comes first.
  wrong_kind[43] = 0x7B;
  EXPECT_EQ(fnt_error(wrong_kind), "FNTF atlas block: unknown record type 0x7b at offset 0x2b");
}

TEST(FntfFont, StoredValuesThatPointNowhereFailInFieldOrder) {
  struct Case {
    const char* name;
    FntOptions opt;
    std::size_t glyphs;
    std::string want;
  };
  FntOptions bad_kind;
  bad_kind.atlas_kind = 0x7B;
  FntOptions far_table;
  // The reported offset stays 0xffffffff: adding the 11 bytes of a glyph to it must not wrap round
  // to a small, valid-looking position.
  far_table.table_offset = 0xFFFFFFFF;
  far_table.atlas_offset = 32;
  far_table.glyph_count = 65535;
  FntOptions far_atlas;
  far_atlas.atlas_offset = 0xFFFFFFFF;
  far_atlas.atlas_block = false;
  // Five glyphs claimed, two written: the glyph fault comes before the atlas
  // fault, after glyph 2 was read from the atlas block's bytes.
  FntOptions missing_glyphs = bad_kind;
  // The two real glyphs sit at 32 and 43. The third is read at 54 from the atlas block, which ends
  // the file at 70. The fourth would start at 65 (0x41) and need bytes up to 76, so it fails
  // before the bad atlas kind is looked at.
  missing_glyphs.glyph_count = 5;
  const Case cases[] = {
      {"kind", bad_kind, 0, "FNTF atlas block: unknown record type 0x7b at offset 0x20"},
      {"far table", far_table, 0,
       "FNTF glyph: file truncated at offset 0xffffffff (needed 11 bytes)"},
      {"far atlas", far_atlas, 0,
       "FNTF atlas: file truncated at offset 0xffffffff (needed 16 bytes)"},
      {"count", missing_glyphs, 2, "FNTF glyph: file truncated at offset 0x41 (needed 11 bytes)"},
  };
  for (const Case& c : cases) {
    const std::vector<FntGlyph> glyphs(c.glyphs, glyph('q'));
    EXPECT_EQ(fnt_error(fntf_font(glyphs, FntAtlas{1, 1, {}}, c.opt)), c.want) << c.name;
  }
  auto wrong = fntf_font({}, atlas_4x2());
  wrong[3] = 'G';
  EXPECT_EQ(fnt_error(wrong),
            "FNTF: unknown magic at offset 0x0: expected [70, 78, 84, 70], found [70, 78, 84, 71]");
}

TEST(FntfFont, GlyphLookupMapsCharactersAndFallsBackToTheOtherCase) {
  std::vector<FntGlyph> glyphs;
  // These glyphs have the default advance 6, which tells them apart from the later 'q' with 99 and
  // the second 'A' with 42.
  for (std::uint16_t c = 'A'; c <= 'Z'; ++c) glyphs.push_back(glyph(c));
  glyphs.push_back(glyph(0xC9));  // É
  glyphs.push_back(glyph(0x80));  // the euro sign's byte
  glyphs.push_back(glyph(0xF7));  // ÷, which is not the other case of ×
  glyphs.push_back(glyph(0x9A));  // š
  glyphs.push_back(glyph('q', 8, 99));  // exact matches win over the other case
  glyphs.push_back(glyph('A', 8, 42));  // a later duplicate loses to the first
  auto font = parse_fntf_font(fntf_font(glyphs, atlas_4x2()));
  ASSERT_TRUE(font);

  struct Case {
    char32_t c;
    int want_code;  // -1: none
    // The default equals the helper's default advance, so only the 'q' case has to spell it out.
    int want_advance = 6;
  };
  // A character is first mapped to a Windows-1252 byte, then looked up exactly, then in the other
  // case. U+00E9 has no glyph of its own and falls back to 0xC9, while U+0161 maps to 0x9A
  // directly. U+0100 has no byte in the code page, so it finds nothing.
  const Case cases[] = {
      {U'A', 'A'},       {U'a', 'A'},       {U'z', 'Z'},    {U'q', 'q', 99}, {U'Q', 'Q'},
      {U'\u00E9', 0xC9}, {U'\u00C9', 0xC9}, {U'\u20AC', 0x80},
      {U'\u0080', 0x80},  // below U+0100 every character is its own byte
      {U'\u0100', -1},   {U'\u00D7', -1},   {U'\u00F7', 0xF7},
      {U'\u0161', 0x9A}, {U'\u0160', -1},  // Š (0x8A) has no case partner
      {U' ', -1},        {U'1', -1},        {U'\u0081', -1}, {U'\U0001F600', -1},
  };
  for (const Case& c : cases) {
    const auto* g = glyph_for_char(*font, c.c);
    if (c.want_code < 0) {
      EXPECT_EQ(g, nullptr) << std::hex << static_cast<std::uint32_t>(c.c);
    } else {
      ASSERT_NE(g, nullptr) << std::hex << static_cast<std::uint32_t>(c.c);
      EXPECT_EQ(g->char_code, c.want_code);
      EXPECT_EQ(g->advance, c.want_advance);
    }
  }
}

TEST(FntfFont, LowerCaseOnlyFontsServeUpperCaseLetters) {
  const std::vector<FntGlyph> glyphs = {glyph('a'), glyph(0xE0), glyph(0xFE)};
  auto font = parse_fntf_font(fntf_font(glyphs, atlas_4x2()));
  ASSERT_TRUE(font);
  EXPECT_EQ(glyph_for_char(*font, U'A')->char_code, 'a');
  EXPECT_EQ(glyph_for_char(*font, U'\u00C0')->char_code, 0xE0);
  EXPECT_EQ(glyph_for_char(*font, U'\u00DE')->char_code, 0xFE);
  // The sharp s has no capital in this code page and no glyph here, so there is nothing to fall
  // back to.
  EXPECT_EQ(glyph_for_char(*font, U'\u00DF'), nullptr);
}

TEST(FntfFont, AtlasCoverageReadsHalfBytesAndIsZeroOutsideTheStoredPixels) {
  // 3×3 pixels of values 0..8, of which the file stores the first eight.
  const std::uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 15};
  auto packed = kvq_testkit::pack_nibbles(values);
  packed.pop_back();
  const std::vector<FntGlyph> glyphs = {glyph('a')};
  auto font = parse_fntf_font(fntf_font(glyphs, FntAtlas{3, 3, packed}));
  ASSERT_TRUE(font);
  for (std::uint32_t i = 0; i < 8; ++i) {
    // Pixels run on across rows without padding: pixel 3, the first of row 1, is the low half of
    // the second byte. Multiplying by 17 spreads 0 to 15 over 0 to 255.
    EXPECT_EQ(atlas_coverage(*font, i % 3, i / 3), values[i] * 17) << i;
  }
  EXPECT_EQ(atlas_coverage(*font, 2, 2), 0);
  // Column 3 is outside the width. Without that check, 0 * 3 + 3 would address the first pixel of
  // the next row, whose coverage is 51.
  EXPECT_EQ(atlas_coverage(*font, 3, 0), 0);
  EXPECT_EQ(atlas_coverage(*font, 0, 3), 0);
  EXPECT_EQ(atlas_coverage(*font, 0xFFFFFFFF, 0xFFFFFFFF), 0);

  auto full = parse_fntf_font(fntf_font(glyphs, FntAtlas{2, 1, {0xF7}}));
  ASSERT_TRUE(full);
  // The high half of a byte is the left pixel: 0xF7 gives 15 * 17 = 255 and then 7 * 17 = 119.
  EXPECT_EQ(atlas_coverage(*full, 0, 0), 255);
  EXPECT_EQ(atlas_coverage(*full, 1, 0), 7 * 17);
}
