/*
 * Checks two independent helpers: breaking text into lines by measured width, and cutting the
 * moving glint on a box's border into coloured strips. Wrapping gets its widths from a callable,
 * so the tests can set the width of a character freely and count the measurements. The glint runs
 * along two paths from one corner, and a strip that crosses a path's corner is split in two.
 */
#include "kvq_ui/layout/wrap_glint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layout_wrap_glint_test {

using namespace kvq_game::layout::wrap_glint;

namespace {

// Width = characters x `unit`; counts its calls.
struct CharMeasure {
  float unit = 1.0f;
  // Mutable because the call operator is const and still has to count.
  mutable int calls = 0;
  float operator()(std::string_view s) const {
    ++calls;
    return static_cast<float>(s.size()) * unit;
  }
};

using Lines = std::vector<std::string>;

TEST(WordWrap, Cases) {
  struct Case {
    const char* what;
    std::string text;
    float max;
    float unit;
    Lines lines;
  };
  // A line has to be narrower than the limit, not equal to it: "aaaa bbbb" measures 9 x 10 = 90 at
  // a limit of 90 and is broken. A word that is too wide stays whole on its line, and a one-letter
  // first word keeps the following word with it even beyond the limit.
  const Case cases[] = {
      {"spaces only", "    ", 100, 1, {}},
      {"leading spaces stay, trailing go", "  ab cd  ", 100, 1, {"  ab cd"}},
      {"a word wider than the line", "abcdefghij", 20, 8, {"abcdefghij"}},
      {"strictly narrower", "aaaa bbbb", 90, 10, {"aaaa", "bbbb"}},
      {"runs of spaces skipped", "aaaa    bbbb", 50, 10, {"aaaa", "bbbb"}},
      {"line feed is no break", "ab\ncd ef", 100, 1, {"ab\ncd ef"}},
      {"one-letter first word taken whole", "a bbbbbbbb", 8, 10, {"a bbbbbbbb"}},
      {"one-letter first word, later break", "a bbbbbbbbbbbbbbbbbbbbb cc", 8, 10,
       {"a bbbbbbbbbbbbbbbbbbbbb", "cc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CharMeasure m{c.unit};
    EXPECT_EQ(wrap_text_lines(c.text, c.max, m), c.lines);
  }
}

// Eight units a character are assumed: at 80 a line holds at most 20
// characters however narrow the font.
TEST(WordWrap, EstimateWindow) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "ab ";
  // At 0.1 a character the whole text of 120 characters is 12 wide and would fit either limit, so
  // the breaks come from the estimate alone: 80 / 8 = 10 and 160 / 8 = 20, with ten characters on
  // top.
  for (const auto& [max, bound] : {std::pair{80.0f, 20u}, std::pair{160.0f, 30u}}) {
    const CharMeasure m{0.1f};
    const Lines lines = wrap_text_lines(text, max, m);
    ASSERT_GT(lines.size(), 1u);
    for (const auto& l : lines) EXPECT_LE(l.size(), bound);
    // Words repeat every three characters, so a break between words falls at most two short of the
    // bound.
    EXPECT_GE(lines[0].size(), bound - 2);
    // Fewer than three measurements per line on average rules out measuring prefix after prefix.
    EXPECT_LT(m.calls, 3 * static_cast<int>(lines.size()));
  }
}

TEST(WordWrap, ExtentOfLines) {
  kvq_formats::fnt::FntfFont f;
  kvq_formats::fnt::FntfGlyph g;
  g.char_code = 'a';
  g.width = 3;
  g.height = 9;
  g.advance = 4;
  f.glyphs = {g};
  kvq_renderer::images::HeadlessImageUpload up;
  const auto font = kvq_game::text::load_fe_font(up, f);
  EXPECT_EQ(wrapped_text_extent(font, {}), (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(wrapped_text_extent(font, {"aa", "a", ""}), (std::pair{2.0f, 24.0f}));
}

using Rgba8 = std::array<std::uint8_t, 4>;
constexpr Rgba8 kWhite221{255, 255, 255, 221};

TEST(Glint, Segments) {
  // Nothing is drawn for a box one unit wide, for a band of length 0, or for a band that has not
  // entered yet: from -20 with length 20 it ends exactly at 0.
  EXPECT_TRUE(glint_segments(1, 50, 0, 10, 1).empty());
  EXPECT_TRUE(glint_segments(50, 50, 0, 0, 1).empty());
  EXPECT_TRUE(glint_segments(100, 100, -20, 20, 1).empty());

  // Before both corners: one strip on each path's first edge.
  const auto before = glint_segments(100, 100, 10, 20, 1);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0], (GlintSegment{0, 10, 1, 20, Rgba8{0, 0, 20, 0}, kWhite221, 0}));
  EXPECT_EQ(before[1], (GlintSegment{10, 0, 20, 1, Rgba8{0, 0, 20, 0}, kWhite221, 1}));

  // From the opposite corner the strips run left and up.
  const auto shape4 = glint_segments(100, 60, 10, 20, 4);
  ASSERT_EQ(shape4.size(), 2u);
  // Mirrored from the far corner of a 100 by 60 box: the vertical strip sits at x = 100 - 1 and
  // starts at y = 60 - 10 - 20 = 30, the horizontal one at x = 100 - 10 - 20 = 70 and y = 60 - 1.
  EXPECT_EQ(shape4[0].x, 99.0f);
  EXPECT_EQ(shape4[0].y, 30.0f);
  EXPECT_EQ(shape4[1].x, 70.0f);
  EXPECT_EQ(shape4[1].y, 59.0f);

  // pos = h: the first path's whole band lies on its horizontal edge from 0.
  const auto at_corner = glint_segments(200, 50, 50, 20, 1);
  ASSERT_EQ(at_corner.size(), 2u);
  EXPECT_EQ(at_corner[0], (GlintSegment{0, 49, 20, 1, Rgba8{255, 255, 255, 0}, kWhite221, 1}));
  EXPECT_EQ(at_corner[1].x, 50.0f);
  EXPECT_EQ(at_corner[1].y, 0.0f);

  // Straddling the corner: split alphas.
  const auto straddle = glint_segments(200, 50, 40, 20, 1);
  ASSERT_EQ(straddle.size(), 3u);
  // The band covers 40 to 60 and the corner lies at 50, so half of it falls on either edge. The
  // alpha at the split is 221 x 10 / 20, cut to 110, and both strips use it there, which keeps the
  // fade continuous. The other path is still on its first edge and adds the third strip.
  EXPECT_EQ(straddle[0], (GlintSegment{0, 40, 1, 10, Rgba8{255, 255, 255, 0}, Rgba8{255, 255, 255, 110}, 0}));
  EXPECT_EQ(straddle[1], (GlintSegment{0, 49, 10, 1, Rgba8{255, 255, 255, 110}, kWhite221, 1}));
}

}  // namespace

}  // namespace layout_wrap_glint_test
