// The dot font: every printable character has a glyph whose atlas pixels
// are its 5 x 7 shape, each dot a scale x scale block.
#include "kvq_testkit/bitmap_font.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/fnt.hpp"
#include "kvq_testkit/dash_hud.hpp"
#include "kvq_testkit/demo.hpp"

namespace bitmap_font_test {
namespace {

namespace fnt = kvq_formats::fnt;

TEST(BitmapFont, EveryPrintableCharacterDrawsItsShape) {
  for (const std::uint8_t scale : {1, 2}) {
    const auto font = fnt::parse_fntf_font(kvq_testkit::bitmap_ascii_font(scale));
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->glyphs.size(), 95u);
    EXPECT_EQ(font->line_height, 9 * scale);
    for (char c = 32; c < 127; ++c) {
      const auto* g = fnt::glyph_for_char(*font, static_cast<char32_t>(c));
      ASSERT_NE(g, nullptr) << c;
      EXPECT_EQ(g->char_code, static_cast<std::uint8_t>(c));
      EXPECT_EQ(g->width, 5 * scale);
      EXPECT_EQ(g->height, 7 * scale);
      EXPECT_EQ(g->advance, 6 * scale);
      const auto rows = kvq_testkit::bitmap_glyph_rows(c);
      for (std::uint32_t y = 0; y < g->height; ++y)
        for (std::uint32_t x = 0; x < g->width; ++x) {
          const bool lit = (rows >> ((6 - y / scale) * 5 + (4 - x / scale))) & 1;
          ASSERT_EQ(fnt::atlas_coverage(*font, g->atlas_x + x, g->atlas_y + y), lit ? 255 : 0)
              << c << " at " << x << "," << y << " scale " << int{scale};
        }
    }
  }
}

TEST(BitmapFont, ShapesOfAFewCharacters) {
  EXPECT_EQ(kvq_testkit::bitmap_glyph_rows(' '), 0u);
  EXPECT_EQ(kvq_testkit::bitmap_glyph_rows('\x7F'), 0u);
  // "A": a rounded top, a bar across the fifth row.
  EXPECT_EQ(kvq_testkit::bitmap_glyph_rows('A') >> 30, 0x0Eu);
  EXPECT_EQ((kvq_testkit::bitmap_glyph_rows('A') >> 10) & 0x1F, 0x1Fu);
  // Every letter and digit is lit somewhere, and no two look the same.
  std::set<std::uint64_t> shapes;
  for (const char* set : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789"})
    for (const char* c = set; *c != 0; ++c) {
      EXPECT_NE(kvq_testkit::bitmap_glyph_rows(*c), 0u) << *c;
      EXPECT_TRUE(shapes.insert(kvq_testkit::bitmap_glyph_rows(*c)).second) << *c;
    }
}

// The demo's texts and names only use characters the dot font draws, and
// the race HUD's fonts (the results' driver names) draw its letters too.
TEST(BitmapFont, TheDemoTextsAndTheHudFontsHaveTheirGlyphs) {
  std::vector<std::string> texts = kvq_testkit::demo::demo_fe_strings().tables.front();
  texts.emplace_back(kvq_testkit::demo::kDemoCarName);
  texts.emplace_back(kvq_testkit::demo::kDemoDealerCarName);
  for (const char* name : kvq_testkit::demo::kDemoOpponents) texts.push_back(std::string("'99 Demo ") + name);
  texts.emplace_back("DEMO");
  for (const auto& t : texts)
    for (const char c : t) EXPECT_TRUE(c == ' ' || kvq_testkit::bitmap_glyph_rows(c) != 0) << t << ": '" << c << "'";

  // Square dots, and the tables' font: dots one wide and two high, each
  // character cut to its set columns.
  struct Case {
    std::vector<std::uint8_t> bytes;
    unsigned dw, dh;
    bool cut;
  };
  const std::vector<Case> cases{{kvq_testkit::dash_hud::hud_font(1), 1, 1, false},
                                {kvq_testkit::dash_hud::hud_font(2), 2, 2, false},
                                {kvq_testkit::dash_hud::hud_table_font(), 1, 2, true}};
  for (const Case& k : cases) {
    const auto hud = fnt::parse_fntf_font(k.bytes);
    ASSERT_TRUE(hud.has_value());
    for (const char c : std::string_view("Demoopa")) {
      const auto* g = fnt::glyph_for_char(*hud, static_cast<char32_t>(c));
      ASSERT_NE(g, nullptr) << c;
      const auto rows = kvq_testkit::bitmap_glyph_rows(c);
      const auto dot = [&](unsigned col, unsigned row) { return ((rows >> ((6 - row) * 5 + (4 - col))) & 1) != 0; };
      unsigned first = 0, last = 4;
      if (k.cut) {
        const auto used = [&](unsigned col) {
          for (unsigned r = 0; r < 7; ++r)
            if (dot(col, r)) return true;
          return false;
        };
        while (!used(first)) ++first;
        while (!used(last)) --last;
      }
      ASSERT_EQ(g->width, (last - first + 1) * k.dw) << c;
      ASSERT_EQ(g->height, 7 * k.dh) << c;
      for (std::uint32_t y = 0; y < g->height; ++y)
        for (std::uint32_t x = 0; x < g->width; ++x)
          ASSERT_EQ(fnt::atlas_coverage(*hud, g->atlas_x + x, g->atlas_y + y) != 0, dot(first + x / k.dw, y / k.dh))
              << c << " at " << x << "," << y << " dots " << k.dw << "x" << k.dh;
    }
  }
}

// The results tables draw at size 14 in the demo's "unviers9b.ffn" at its own
// size, text 4 units into a cell (26 beside a swatch), never clipped: a time
// has to fit the narrowest time column (80) and a car's 15 characters the
// car column (140) beside its swatch, or they run into the next column.
TEST(BitmapFont, TheDemoTableFontKeepsTimesAndCarNamesInTheirColumns) {
  const auto files = kvq_testkit::dash_hud::dash_hud_files();
  const auto it = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first == "unviers9b.ffn"; });
  ASSERT_NE(it, files.end());
  const auto font = fnt::parse_fntf_font(it->second);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->glyphs.front().height, 14u);  // drawn at size 14 unscaled
  const auto width = [&](std::string_view text) {
    int w = 0;
    for (const char c : text) {
      const auto* g = fnt::glyph_for_char(*font, static_cast<char32_t>(c));
      if (g == nullptr) return 1000;
      w += g->advance;
    }
    return w;
  };
  EXPECT_LE(width("00:00.00"), 80 - 4);
  EXPECT_LE(width("--------------"), 80 - 4);
  EXPECT_LE(width("Demo Coupe Wide"), 140 - 26);
  EXPECT_LE(width("8th"), 30 - 4);
}

}  // namespace
}  // namespace bitmap_font_test
