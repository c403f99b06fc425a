/*
 * Pins the exact results of the text helpers on small hand-made inputs, with non-ASCII text
 * written as byte values or escapes so the source encoding plays no part. The cp1252 and UTF-16
 * decoders write into a string the caller passes, while the lossy UTF-8 decoder returns a new one.
 * Bad text is not expected to stop a conversion: it comes out as U+FFFD when decoding UTF-8 or
 * UTF-16 and as a question mark when encoding Latin-1.
 */
#include "kvq_formats/text.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/bytes.hpp"

using namespace kvq_formats::text;

TEST(Cp1252, DecodesEveryRangeAndAppends) {
  std::string out = "x";
  const std::vector<std::uint8_t> in = {0x41, 0x00, 0x80, 0x81, 0x9F, 0xA0, 0xE9, 0xFF};
  decode_cp1252(in, out);
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the expected text; a plain literal would compare as just xA.
  EXPECT_EQ(out, "xA\0\u20AC\u0081\u0178\u00A0\u00E9\u00FF"s);
  std::string empty;
  decode_cp1252({}, empty);
  EXPECT_TRUE(empty.empty());
}

TEST(Cp1252, HighBytesFollowTheCodePage) {
  std::vector<std::uint8_t> in;
  for (int b = 0x80; b <= 0x9F; ++b) in.push_back(static_cast<std::uint8_t>(b));
  std::string out;
  decode_cp1252(in, out);
  EXPECT_EQ(out,
            "\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021"
            "\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F"
            "\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014"
            "\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178");
}

TEST(Cp1252, UnassignedBytesBecomeControlCharacters) {
  for (std::uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(cp1252_code_point(b), b);
}

TEST(Cp1252, ByteOfCharacterInvertsTheTable) {
  // An int counter can reach 256; a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(cp1252_byte(cp1252_code_point(static_cast<std::uint8_t>(b))), b);
  }
  EXPECT_EQ(cp1252_byte(0x100), std::nullopt);
  EXPECT_EQ(cp1252_byte(U'\u20AC'), 0x80);
}

TEST(Latin1, EveryByteIsItsOwnCodePoint) {
  std::string out;
  decode_latin1(std::vector<std::uint8_t>{0x80, 0xE9}, out);
  EXPECT_EQ(out, "\u0080\u00E9");
}

namespace {
std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(Latin1, EncodesWhatItCanHoldAndQuestionMarksTheRest) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {"Zo\u00EB \u00FF", {'Z', 'o', 0xEB, ' ', 0xFF}},
      {"\u20AC\U0001F600", {'?', '?'}},     // above 255
      {"a\0b"s, {'a', '?', 'b'}},            // a NUL would end the text early
      {"\xC3", {'?'}},                       // a cut sequence
      {"\xE9t", {'?', 't'}},                 // a stray Latin-1 byte
  };
  for (const auto& c : cases) EXPECT_EQ(encode_latin1(c.in), c.want) << c.in;
  std::vector<std::uint8_t> out;
  // The limit counts bytes written, not bytes read: U+00E9 takes two UTF-8 bytes but yields one,
  // so the letter a still fits.
  EXPECT_EQ(encode_latin1("\u00E9abc", [&](std::uint8_t b) { out.push_back(b); }, 2), 2u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xE9, 'a'}));
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPiece) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The literal after \x80 is split because b is a hex digit and would be read as part of the
  // escape. E0 80 makes two pieces since 80 cannot follow E0, while E2 82 is a proper start and
  // counts as one.
  const Case cases[] = {
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"a\x80" "b", "a\uFFFD" "b"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},          // overlong lead
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82" "x", "\uFFFD" "x"},        // truncated sequence is one piece
      {"\xF0\x9F\x98", "\uFFFD"},            // truncated at the end
      {"\xFF\xFE", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(text_bytes(c.in)), c.out) << c.in;
    // A real U+FFFD in the input is valid, so validity means that decoding changes nothing, not
    // that the character is absent.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf16le, PairsSurrogatesAndReplacesLoneOnes) {
  // In hex, D83D then DE00 gives 10000 + (3D << 10) + 200 = 1F600. The second D83D meets B, so
  // only the surrogate is replaced and B survives.
  const std::vector<std::uint8_t> in = {'A', 0,    0xE9, 0,    0x3D, 0xD8, 0x00, 0xDE,
                                        0x3D, 0xD8, 'B',  0,    0x00, 0xDC, 'C'};
  std::string out;
  decode_utf16le(in, out);
  EXPECT_EQ(out, "A\u00E9\U0001F600\uFFFD" "B\uFFFD");  // odd last byte ignored
}

TEST(Words, WhiteSpaceSetAndLowering) {
  EXPECT_EQ(strip_white_space("\xE3\x80\x80 a b\t\xC2\x85"), "a b");
  EXPECT_EQ(split_white_space(" a\xE2\x80\xA8" "b  c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_FALSE(is_white_space(0x200B));
  // The largest 32-bit value parses, even with a leading plus; one more overflows and gives no
  // value.
  EXPECT_EQ(read_u32_word("+4294967295"), 4294967295u);
  EXPECT_FALSE(read_u32_word("4294967296"));
  // U+0130 lowers to two code points, i and U+0307, so the result can hold more characters than
  // the input.
  EXPECT_EQ(unicode_lower("ABC\u00C9\u0130\u03A3X"), "abc\u00E9i\u0307\u03C3x");
  EXPECT_EQ(ascii_lower("AbC\u00C9"), "abc\u00C9");
  EXPECT_TRUE(equals_ascii_nocase("HKEY_x", "hkey_X"));
  EXPECT_FALSE(equals_ascii_nocase("\u00C9", "\u00E9"));
}
