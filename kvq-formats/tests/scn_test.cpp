/*
 * Parses .scn texts with parse_scn and checks the elements or the fault that come back. An element
 * is a header line, a position line, for some kinds an orientation line, and then rows of numbers
 * mixed with text lines up to a blank line or the next header. Rows are kept twice, as floats and
 * as their words, and text_table_cell_u32 reads the words. The float reader behind the rows,
 * text::read_float_word, is tested directly as well.
 */
#include "kvq_formats/scn.hpp"
#include "kvq_formats/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace scn = kvq_formats::scn;
namespace text = kvq_formats::text;
using kvq_formats::FormatError;

namespace {

// Returns an empty list on failure, since a function with a result cannot use ASSERT macros.
// Callers therefore assert the size before they index.
std::vector<scn::ScnElement> scn_parse_ok(std::string_view text) {
  auto r = scn::parse_scn(text);
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().message());
  return r ? std::move(*r) : std::vector<scn::ScnElement>{};
}

std::vector<std::string> words(std::initializer_list<const char*> w) { return {w.begin(), w.end()}; }

constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// The nine numbers go to orientation and are not repeated in rows, so rows[0] is the line after
// them.
TEST(Scn, ACameraTakesItsSecondLineAsOrientation) {
  const auto e = scn_parse_ok("CAMERA_ELEMENT 2\n1 2 3\n1 0 0 0 1 0 0 0 1\n4 5\n");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, scn::ScnKind(scn::Camera{}));
  EXPECT_EQ(e[0].version, 2u);
  EXPECT_EQ(e[0].line, 1u);
  EXPECT_EQ(e[0].position, (std::array<float, 3>{1, 2, 3}));
  ASSERT_TRUE(e[0].orientation);
  EXPECT_EQ(*e[0].orientation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(e[0].rows, (std::vector<std::vector<float>>{{4, 5}}));
  EXPECT_EQ(e[0].row_tokens, (std::vector<std::vector<std::string>>{words({"4", "5"})}));
  EXPECT_FALSE(e[0].text);
}

// The same body as for the camera above, but here the nine numbers become rows[0] and the later
// line moves to rows[1]. Tables of an audio element are therefore indexed one line earlier.
TEST(Scn, AnAudioElementHasNoOrientation) {
  const auto e = scn_parse_ok("AUDIO_ELEMENT 2\n1 2 3\n1 0 0 0 1 0 0 0 1\n4 5");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, scn::ScnKind(scn::Audio{}));
  EXPECT_FALSE(e[0].orientation);
  ASSERT_EQ(e[0].rows.size(), 2u);
  EXPECT_EQ(e[0].rows[0].size(), 9u);
  EXPECT_EQ(e[0].rows[1], (std::vector<float>{4, 5}));
}

TEST(Scn, ASecondLineOfOtherThanNineNumbersIsARow) {
  const auto e = scn_parse_ok("GEOM_ELEMENT 1\n0 0 0\n1 2 3 4 5 6 7 8\n");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_FALSE(e[0].orientation);
  ASSERT_EQ(e[0].rows.size(), 1u);
  EXPECT_EQ(e[0].rows[0].size(), 8u);
}

TEST(Scn, HeadWordsGiveTheirKinds) {
  struct Case {
    const char* head;
    scn::ScnKind kind;
  };
  // Unknown heads are no fault as long as they end in _ELEMENT; Other keeps the whole head word,
  // even when nothing precedes the suffix.
  const Case cases[] = {
      {"CAMERA_ELEMENT", scn::Camera{}},
      {"TRIGGER_ELEMENT", scn::Trigger{}},
      {"GEOM_ELEMENT", scn::Geom{}},
      {"AUDIO_ELEMENT", scn::Audio{}},
      {"PARTICLE_ELEMENT", scn::Particle{}},
      {"FOO_ELEMENT", scn::Other{"FOO_ELEMENT"}},
      {"camera_ELEMENT", scn::Other{"camera_ELEMENT"}},  // compared exactly
      {"_ELEMENT", scn::Other{"_ELEMENT"}},
  };
  for (const auto& c : cases) {
    const auto e = scn_parse_ok(std::string(c.head) + " 1\n0 0 0");
    ASSERT_EQ(e.size(), 1u) << c.head;
    EXPECT_EQ(e[0].kind, c.kind) << c.head;
  }
}

TEST(Scn, VersionsAreUnsigned32BitWithAnOptionalPlus) {
  struct Case {
    const char* header;
    std::uint32_t version;
  };
  // The largest value is 2^32 - 1; one more is a fault in the test below. The last literal is
  // split so that the digit 5 is not read as part of the hex escape.
  const Case cases[] = {
      {"GEOM_ELEMENT +7", 7},
      {"GEOM_ELEMENT 0", 0},
      {"GEOM_ELEMENT 007", 7},
      {"GEOM_ELEMENT 4294967295", 4294967295u},
      {"GEOM_ELEMENT   12", 12},               // stripped after the first blank
      {"GEOM_ELEMENT \xE3\x80\x80" "5", 5},   // ideographic space
  };
  for (const auto& c : cases) {
    const auto e = scn_parse_ok(std::string(c.header) + "\n0 0 0");
    ASSERT_EQ(e.size(), 1u) << c.header;
    EXPECT_EQ(e[0].version, c.version) << c.header;
  }
}

TEST(Scn, FaultsNameTheFieldTheLineAndWhatWasFound) {
  struct Case {
    const char* text;
    const char* what;
    std::uint64_t line;
    const char* expected;
    const char* found;
  };
  const Case cases[] = {
      {"GEOM_ELEMENT\t3\n0 0 0", ".scn", 1, "<KIND>_ELEMENT <version>", "GEOM_ELEMENT\t3"},
      // The trailing blank is stripped with the line, so the line has none.
      {"GEOM_ELEMENT \n0 0 0", ".scn", 1, "<KIND>_ELEMENT <version>", "GEOM_ELEMENT"},
      {"FOO 1\n0 0 0", ".scn", 1, "<KIND>_ELEMENT", "FOO"},
      {"ELEMENT 1\n0 0 0", ".scn", 1, "<KIND>_ELEMENT", "ELEMENT"},
      {"FOO x\n0 0 0", ".scn", 1, "<KIND>_ELEMENT", "FOO"},  // head before version
      {"GEOM_ELEMENT -1\n0 0 0", ".scn version", 1, "integer", "-1"},
      {"GEOM_ELEMENT 4294967296\n0 0 0", ".scn version", 1, "integer", "4294967296"},
      {"GEOM_ELEMENT +\n0 0 0", ".scn version", 1, "integer", "+"},
      {"GEOM_ELEMENT 1.0\n0 0 0", ".scn version", 1, "integer", "1.0"},
      {"GEOM_ELEMENT 1 2\n0 0 0", ".scn version", 1, "integer", "1 2"},
      {"CAMERA_ELEMENT 2\n\n1 2 3", ".scn position", 2, "3 floats", ""},
      {"CAMERA_ELEMENT 2", ".scn position", 2, "3 floats", ""},
      {"CAMERA_ELEMENT 2\n1 2", ".scn position", 2, "3 floats", "1 2"},
      {"CAMERA_ELEMENT 2\n1 2 3 4", ".scn position", 2, "3 floats", "1 2 3 4"},
      {"CAMERA_ELEMENT 2\n1 2 x", ".scn position", 2, "3 floats", "1 2 x"},
      {"\n\n\n\nGEOMELEMENT", ".scn", 5, "<KIND>_ELEMENT <version>", "GEOMELEMENT"},
      // Only lines outside a body must be headers.
      {"GEOM_ELEMENT 1\n0 0 0\n\nstray line", ".scn", 4, "<KIND>_ELEMENT", "stray"},
      {"GEOM_ELEMENT 1\n0 0 0\nLAMP_ELEMENT 3\n", ".scn position", 4, "3 floats", ""},
  };
  for (const auto& c : cases) {
    const auto r = scn::parse_scn(c.text);
    ASSERT_FALSE(r) << c.text;
    // Null when the error is of another kind, so it is checked before the fields are read.
    const auto* v = r.error().as<FormatError::UnexpectedValue>();
    ASSERT_NE(v, nullptr) << r.error().debug();
    EXPECT_EQ(v->what, c.what) << c.text;
    EXPECT_EQ(v->offset, c.line) << c.text;
    EXPECT_EQ(v->expected, c.expected) << c.text;
    EXPECT_EQ(v->found, c.found) << c.text;
  }
}

TEST(Scn, TheMessageWritesTheLineNumberAsTheOffset) {
  const auto r = scn::parse_scn("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nFOO 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            ".scn: unexpected value at offset 0x12: expected <KIND>_ELEMENT, found FOO");
}

TEST(Scn, BodiesEndAtABlankLineOrAHeaderLine) {
  const auto e = scn_parse_ok(
      "GEOM_ELEMENT 1\r\n"
      "0 0 0\r\n"
      "name_ELEMENT x\r\n"   // its version is not a number: a body line
      "first text\r\n"
      "second text\r\n"
      "LAMP_ELEMENT 1\r\n"   // starts the next element
      "1 1 1\r\n"
      "\r\n"
      "\r\n"
      "TRIGGER_ELEMENT 9\r\n"
      "2 2 2");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].text, "second text");
  EXPECT_TRUE(e[0].rows.empty());
  EXPECT_EQ(e[1].kind, scn::ScnKind(scn::Other{"LAMP_ELEMENT"}));
  EXPECT_EQ(e[1].line, 6u);
  EXPECT_EQ(e[1].position, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(e[2].line, 10u);
  EXPECT_EQ(e[2].version, 9u);
}

// One word that is not a float turns the whole line into text, as 0x10 does to "7 0x10". Text
// lines take no row index, so 1e3 is rows[1] although it stands on the fourth body line.
TEST(Scn, RowsAndTextsMixInAnyOrder) {
  const auto e = scn_parse_ok("TRIGGER_ELEMENT 1\n0 0 0\n+1 -inf NaN\nlabel one\n7 0x10\n1e3\n");
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].rows.size(), 2u);
  EXPECT_EQ(e[0].rows[0][0], 1.0f);
  EXPECT_EQ(e[0].rows[0][1], -kInf);
  EXPECT_TRUE(std::isnan(e[0].rows[0][2]));
  EXPECT_EQ(e[0].row_tokens[0], words({"+1", "-inf", "NaN"}));
  EXPECT_EQ(e[0].rows[1], (std::vector<float>{1000.0f}));
  EXPECT_EQ(e[0].text, "7 0x10");
}

// White space inside a text line is kept as written; trimming touches the ends alone. In number
// lines the same characters separate words, so the em space and the tab split the position into
// three floats.
TEST(Scn, LinesAreStrippedAndSplitAtUnicodeWhiteSpace) {
  // No-break space, em space, ideographic space, line separator.
  const auto e = scn_parse_ok(
      "\xC2\xA0" "GEOM_ELEMENT 4\xE3\x80\x80\n"
      "1\xE2\x80\x83" "2\t3\xE2\x80\xA8\n"
      "\xC2\xA0\xE3\x80\x80\n"  // blank: ends the body
      "CAMERA_ELEMENT 1\n"
      "0 0 0\n"
      "\xC2\xA0" "named\xC2\xA0thing\xC2\xA0\n");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].version, 4u);
  EXPECT_EQ(e[0].position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(e[1].text, "named\xC2\xA0thing");
}

TEST(Scn, EmptyAndBlankTextsHoldNoElements) {
  for (const char* text : {"", "\n", "\n\n\n", " \t\r\n\xC2\xA0\n\xE2\x80\x8A"}) {
    const auto r = scn::parse_scn(text);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
  }
}

TEST(Scn, FloatWordsReadOnlyTheDecimalAndNamedForms) {
  struct Case {
    const char* word;
    float value;
  };
  // Values out of range are accepted: too large gives infinity, too small gives zero. A zero
  // mantissa stays zero even with an exponent that fits no integer type, and a long run of digits
  // without an exponent must overflow in the same way as 1e999.
  const Case accepted[] = {
      {"1", 1.0f},         {"-1", -1.0f},        {"+1", 1.0f},         {"1.", 1.0f},
      {".5", 0.5f},        {"-.5", -0.5f},       {"007.250", 7.25f},   {"1e3", 1000.0f},
      {"1E+3", 1000.0f},   {"25e-1", 2.5f},      {"inf", kInf},        {"-Infinity", -kInf},
      {"+INF", kInf},      {"1e999", kInf},      {"-1e999", -kInf},    {"1e-999", 0.0f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"3.4028236e38", kInf},  // nearer to infinity than to the largest single
      {"1e-40", 1e-40f},       // a denormal is kept
      {"0.1", 0.1f},
      {"0e999999999999999999999", 0.0f},
      {"1000000000000000000000000000000000000000", kInf},
      {"0.000000000000000000000000000000000000000000000000001", 0.0f},
  };
  for (const auto& c : accepted) {
    const auto v = text::read_float_word(c.word);
    ASSERT_TRUE(v) << c.word;
    EXPECT_EQ(*v, c.value) << c.word;
  }
  // Checked by sign bit because -0 and 0 compare equal.
  EXPECT_TRUE(std::signbit(*text::read_float_word("-1e-999")));
  EXPECT_TRUE(std::signbit(*text::read_float_word("-0")));
  for (const char* nan : {"nan", "NaN", "-nan", "+nAn"}) {
    const auto v = text::read_float_word(nan);
    ASSERT_TRUE(v) << nan;
    EXPECT_TRUE(std::isnan(*v)) << nan;
  }

  // The whole word must match, so a valid start such as the 1 in "1f" is not enough. Blanks are
  // refused here because splitting the line is the caller's work.
  const char* rejected[] = {"",      "+",     "-",      ".",      "e3",     "1e",    "1e+",
                            "1.e",   "0x1p3", "0x10",   "nan(1)", "infin",  "inff",  "1.2.3",
                            "1,5",   " 1",    "1 ",     "++1",    "+-1",    "1f",    "1e3.5",
                            "-.e1",  "\xD9\xA1" /* Arabic-Indic digit one */};
  for (const char* w : rejected) EXPECT_FALSE(text::read_float_word(w)) << "'" << w << "'";
}

// The words are read, not the floats: as a single, 4294967295 would round to 4294967296. Cells
// such as -1, 7.0 and 1e3 are valid in a row but are no unsigned words, so they give no value.
TEST(Scn, TableCellsReadExactUnsignedWords) {
  const auto e = scn_parse_ok(
      "GEOM_ELEMENT 1\n0 0 0\n"
      "7 +7 0007 4294967295 4294967296 -1 7.0 1e3\n"
      "3 +0\n");
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].row_tokens.size(), 2u);
  struct Case {
    std::uint64_t row, column;
    std::optional<std::uint32_t> expected;
  };
  // Row and column are 64-bit and may lie far outside the table; the largest values must give no
  // value rather than wrap round to a valid index.
  const Case cases[] = {
      {0, 0, 7u}, {0, 1, 7u}, {0, 2, 7u}, {0, 3, 4294967295u}, {0, 4, std::nullopt},
      {0, 5, std::nullopt}, {0, 6, std::nullopt}, {0, 7, std::nullopt},
      {0, 8, std::nullopt},  // the row's word count
      {1, 0, 3u}, {1, 1, 0u}, {1, 2, std::nullopt},
      {2, 0, std::nullopt}, {std::numeric_limits<std::uint64_t>::max(), 0, std::nullopt},
      {0, std::numeric_limits<std::uint64_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scn::text_table_cell_u32(e[0], c.row, c.column), c.expected)
        << c.row << "," << c.column;
  }
  // Words that a row cannot hold, tried on a hand-made element.
  scn::ScnElement made;
  made.row_tokens = {{"", " 7", "7 ", "+", "-", "++7", "+-7"}};
  for (std::uint64_t col = 0; col < 7; ++col) {
    EXPECT_FALSE(scn::text_table_cell_u32(made, 0, col)) << col;
  }
}
