/*
 * Checks three text functions against tables of inputs and expected results: tick counts as times,
 * signed tick differences, and key codes as labels. One loop per test walks its table and prints
 * the input, so a failing row can be told from its neighbours.
 */
#include "kvq_game/career/texts.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace career_texts_test {

namespace tx = kvq_game::career::texts;

// 64 ticks make a second, so 63 ticks are 98.4 hundredths and print as 98. Minutes may pass 59:
// 234239 still gives 60:59.98, but from 234240, a full 61 minutes, the text stays at 59:59.99.
TEST(CareerTexts, TicksTimeAndTheCap) {
  const struct {
    std::uint64_t ticks;
    const char* text;
  } cases[] = {
      {0, "00:00.00"},      {32, "00:00.50"},     {63, "00:00.98"},  // hundredths truncated
      {64, "00:01.00"},     {230400, "60:00.00"}, {234239, "60:59.98"},
      {234240, "59:59.99"}, {~std::uint64_t{0}, "59:59.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::format_ticks_time(c.ticks), c.text) << c.ticks;
}

// The cap applies to the magnitude. The lowest int32 has no positive int32 counterpart, so it must
// not be negated in that type.
TEST(CareerTexts, SignedDifferences) {
  const struct {
    std::int32_t d;
    bool sign;
    const char* text;
  } cases[] = {
      {-96, true, "-00:01.50"},
      {0, true, "+00:00.00"},
      {-96, false, "00:01.50"},
      {300000, true, "+59:59.99"},
      {-234239, true, "-60:59.98"},
      {std::numeric_limits<std::int32_t>::min(), true, "-59:59.99"},
      {std::numeric_limits<std::int32_t>::min(), false, "59:59.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::format_signed_ticks_time(c.d, c.sign), c.text) << c.d << " " << c.sign;
}

TEST(CareerTexts, KeyLabels) {
  kvq_formats::fe_strings::FeStringTables tables;
  // The two texts come from different tables: code 32 reads fe_texts, 0x4700 reads all_texts.
  tables.fe_texts[207] = "SPACE";
  tables.all_texts[201] = "HOME";
  const struct {
    std::int32_t code;
    tx::KeyLabel label;
  } cases[] = {
      {113, {"Q", false, 0}},
      {53, {"", false, 0}},         // digits have no label
      {0x4B00, {"", true, 6}},
      {0x4800, {"", true, 0}},
      {'M', {"M", false, 0}},
      {59, {";", false, 0}},
      {228, {"\xC3\x84", false, 0}},  // small a with diaeresis shows as the capital
      {214, {"\xC3\x96", false, 0}},
      {233, {"", false, 0}},          // other Latin-1 letters: none
      {32, {"SPACE", false, 0}},
      {0x4700, {"HOME", false, 0}},
      {0x5300, {"", false, 0}},       // text 206 missing from the tables
      {0x4C00, {"", false, 0}},
      {-1, {"", false, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::key_display_text(c.code, tables), c.label) << c.code;
}

}  // namespace career_texts_test
