#include "kvq_formats/text.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/bytes.hpp"

using namespace kvq_formats::text;

TEST(Cp1252, DecodesEveryRangeAndAppends) {
  std::string out = "x";
  const std::vector<std::uint8_t> in = {0x41, 0x00, 0x80, 0x81, 0x9F, 0xA0, 0xE9, 0xFF};
  decode_cp1252(in, out);
  using namespace std::string_literals;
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
