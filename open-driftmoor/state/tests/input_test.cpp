/*
 * Checks the name entry box one key at a time: which characters it takes, that its limit counts
 * characters and not bytes, and what backspace removes. The return value says whether the key was
 * consumed, which is a separate matter from whether the text changed.
 */
#include <gtest/gtest.h>

#include "open_driftmoor/app/input.hpp"

namespace {

using open_driftmoor::app::input::input_box_key;

TEST(NameEntry, LimitIsElevenCharacters) {
  std::string name;
  // Twelve letters go in and all report consumed; the twelfth, l, is dropped because eleven are
  // already held.
  for (char c : std::string("abcdefghijkl")) EXPECT_TRUE(input_box_key(name, static_cast<char32_t>(c)));
  EXPECT_EQ(name, "abcdefghijk");
}

TEST(NameEntry, LatinOneCountsAsOneCharacter) {
  std::string name = "abcdefghij";  // ten
  EXPECT_TRUE(input_box_key(name, 233));
  EXPECT_EQ(name, "abcdefghij\xc3\xa9");
  EXPECT_TRUE(input_box_key(name, 'z'));  // full: consumed, dropped
  EXPECT_EQ(name, "abcdefghij\xc3\xa9");
  EXPECT_TRUE(input_box_key(name, 8));  // backspace removes both bytes
  EXPECT_EQ(name, "abcdefghij");
}

TEST(NameEntry, RefusedAndTakenCharacters) {
  struct Case {
    char32_t c;
    bool consumed;
    const char* text_after;
  };
  const Case cases[] = {
      {':', false, ""},  {'?', false, ""}, {'"', false, ""}, {'%', false, ""}, {'*', false, ""},
      {'/', false, ""},  {'<', false, ""}, {'>', false, ""}, {'\\', false, ""}, {'|', false, ""},
      {0x0416, false, ""},  // Cyrillic
      {9, false, ""},       {0, false, ""},
      {';', true, ";"},  {',', true, ","}, {'\'', true, "'"}, {' ', true, " "},
      {0x7F, true, "\x7f"}, {0xFF, true, "\xc3\xbf"},
      {8, true, ""},  // backspace on an empty name
  };
  // A fresh name for each case makes text_after the effect of that single key.
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(input_box_key(name, c.c), c.consumed) << static_cast<unsigned>(c.c);
    EXPECT_EQ(name, c.text_after) << static_cast<unsigned>(c.c);
  }
}

}  // namespace
