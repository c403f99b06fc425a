#include "kvq_ui/layout/binding_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace binding_text_test {
namespace {

using namespace kvq_game::layout::binding_text;

FeStringTables strings(bool russian = false) {
  FeStringTables t;
  t.fe_texts = {{201, "Home"}, {207, "Space"}, {208, "Key %s"},   {209, "Axis A"},      {210, "Axis B"},
                {217, "%s hat %d"}, {218, "%s button %d"}, {219, "Pad %d"}};
  // Upper-half letters of the title's code page stand for Cyrillic.
  t.fe_texts[1500] = russian ? "\xC3\x84\xC3\xA0" : "Off";
  return t;
}

TEST(KeyToTextEvent, KeysGiveTheirTextsAndTheArrowsTheirDirections) {
  const auto t = strings();
  struct Case {
    std::int32_t code;
    BindingText want;
  } cases[] = {
      {'q', {"Q"}},           {'Q', {"Q"}},          {',', {","}},
      {228, {"\xC3\x84"}},    {32, {"Space"}},       {0x4700, {"Home"}},
      {0x5300, {""}},  // no text 206: empty
      {0x4800, {"", true, 0}}, {0x4B00, {"", true, 6}}, {0x4D00, {"", true, 2}}, {0x5000, {"", true, 4}},
      {'1', {""}},            {0x3B00, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_to_text_event(c.code, t), c.want) << c.code;
}

TEST(KeyBindingText, FillsTheKeyTemplateAndKeepsTheArrow) {
  const auto t = strings();
  EXPECT_EQ(key_binding_text('a', t), (BindingText{"Key A"}));
  EXPECT_EQ(key_binding_text(0x4800, t), (BindingText{"Key ", true, 0}));
  FeStringTables empty;
  EXPECT_EQ(key_binding_text('a', empty), BindingText{});
}

TEST(PadBindingText, PrefixNamesTemplatesAndArrows) {
  const auto t = strings();
  struct Case {
    std::uint32_t kind, controller, number;
    std::int32_t sign;
    std::uint32_t hat;
    bool named;
    BindingText want;
  } cases[] = {
      // Controller 0 shows as 1.
      {kButton, 0, 0, 0, 0, true, {"Pad 1 A"}},
      {kButton, 2, 14, 0, 0, true, {"Pad 3 R3"}},
      // Button 4 has no built-in name: the template with number 5.
      {kButton, 0, 4, 0, 0, true, {"Pad 1 button 5"}},
      {kButton, 0, 0, 0, 0, false, {"Pad 1 button 1"}},
      {kHat, 0, 32, 0, 3, true, {"Pad 1 D-pad", true, 3}},
      {kHat, 0, 33, 0, 10, true, {"Pad 1 hat 2", true, 2}},
      {kHat, 0, 33, 0, 4, false, {"Pad 1 hat 2", true, 4}},
      {kAxis, 0, 1, 1, 0, true, {"Pad 1 LS Y", true, 4}},
      {kAxis, 0, 2, 1, 0, true, {"Pad 1 LT", true, 0}},
      {kAxis, 0, 0, -1, 0, true, {"Pad 1 LS X", true, 6}},
      {kAxis, 0, 6, 1, 0, true, {"Pad 1 ", true, 2}},  // no text 215
      // Axis 9 without names: text 210 and the arrow of axis 1.
      {kAxis, 0, 9, 1, 0, false, {"Pad 1 Axis B", true, 4}},
      {3, 0, 0, 0, 0, true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pad_binding_text(c.kind, c.controller, c.number, c.sign, c.hat, c.named, t), c.want)
        << c.kind << " " << c.number;
  // A prefix without "%d" stays as it is.
  auto plain = t;
  plain.fe_texts[219] = "Pad";
  EXPECT_EQ(pad_binding_text(kButton, 5, 1, 0, 0, true, plain).text, "Pad B");
}

TEST(PhotoModeHelpText, LanguageAndPlaceholders) {
  EXPECT_EQ(photo_mode_help_text(strings(), 3), "Enter / Space shoot, 6 size, H HUD, Tab hint, K / Esc exit");
  EXPECT_EQ(photo_mode_help_text(strings(), 8), "K: photo mode");
  EXPECT_EQ(photo_mode_help_text(strings(), 10), "");
  // Russian: the Cyrillic letters move to the upper half of the code page.
  const auto ru = photo_mode_help_text(strings(true), 8);
  EXPECT_EQ(ru.substr(0, 3), "K: ");
  EXPECT_NE(ru, "K: photo mode");
  EXPECT_EQ(ru.find("\xD1\x84"), std::string::npos);  // no UTF-8 Cyrillic left
  // Digits only: not Cyrillic.
  auto digits = strings();
  digits.fe_texts[1500] = "123";
  EXPECT_EQ(photo_mode_help_text(digits, 7), "saved");
}

}  // namespace
}  // namespace binding_text_test
