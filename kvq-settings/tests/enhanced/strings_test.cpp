/*
 * Checks the texts of the enhancement settings: encoding UTF-8 into the title's character set,
 * judging the language from a sample text, and registering texts under fixed ids. The sample is
 * front-end string 1500, which a helper plants in otherwise empty tables. Registration reads it to
 * choose Russian or English and returns the tables with its own ids added. Encoded text is still
 * UTF-8, with one character for each title byte, so the tests take it apart into code points.
 */
#include "kvq_settings/enhanced/strings.hpp"

#include <gtest/gtest.h>

#include "kvq_formats/text.hpp"

namespace {

using namespace kvq_game::enhanced::strings;
using kvq_formats::fe_strings::FeStringTables;
namespace settings = kvq_game::enhanced::settings;

// Each character of an encoded text as its code point.
std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length. Malformed input is not detected, so the text must
    // be valid UTF-8.
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte, 0x1F for a two-byte sequence. The bytes C3
    // 85 give 3, then 3 * 64 + 5 = 0xC5.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Without a sample, id 1500 is absent from both maps, which is not the same as an empty text.
FeStringTables tables_with_sample(std::optional<std::string> sample) {
  FeStringTables t;
  if (sample) {
    t.fe_texts[1500] = *sample;
    t.all_texts[1500] = *sample;
  }
  return t;
}

// The sample has to be encoded, because the language check counts letters in the upper half of the
// title's set and not real Cyrillic code points.
const FeStringTables kRussian = tables_with_sample(encode_cp1252("Начать новую игру"));
const FeStringTables kEnglish = tables_with_sample("Start a new game");

TEST(EncodeCp1252, MovesCyrillicToTheUpperHalf) {
  // A Cyrillic letter becomes the character whose code equals its Windows-1251 byte, so "л" gives
  // 0xEB. "Ё" is the exception: it shares 0xC5 with "Е".
  EXPECT_EQ(code_points(encode_cp1252("Ёлка")), (std::u32string{0xC5, 0xEB, 0xEA, 0xE0}));
  EXPECT_EQ(code_points(encode_cp1252("АЯая ёЁ")),
            (std::u32string{0xC0, 0xDF, 0xE0, 0xFF, 0x20, 0xE5, 0xC5}));
  // Windows-1251 letters outside А..я and Ё, ё have no place here.
  EXPECT_EQ(encode_cp1252("Ђі"), "??");
}

TEST(EncodeCp1252, KeepsTheTitlesCharacterSet) {
  EXPECT_EQ(encode_cp1252("\u20AC5"), "\u20AC5");
  EXPECT_EQ(encode_cp1252("caf\u00E9 \u00FF\u00A0 \u2122\u201C\u2014"),
            "caf\u00E9 \u00FF\u00A0 \u2122\u201C\u2014");
  // A C1 control stands for its byte: U+0080 is the euro sign's byte; the
  // unassigned bytes stay control characters.
  EXPECT_EQ(encode_cp1252("\u0080\u0081\u009F"), "\u20AC\u0081\u0178");
  EXPECT_EQ(encode_cp1252("\u2192 \U0001F600 \u0100"), "? ? ?");
  // Malformed input: one "?" for each maximal bad piece.
  EXPECT_EQ(encode_cp1252(std::string_view("a\xFF" "b\xE2\x82", 5)), "a?b?");
  std::string out = "x";
  // This form appends to the string and keeps what it already holds.
  encode_cp1252("y", out);
  EXPECT_EQ(out, "xy");
}

TEST(EncodeCp1252, EveryEncodedCharacterIsOneTitleByte) {
  for (const auto& e : settings::ENHANCEMENT_TABLE) {
    for (std::string_view text : {e.name_ru, e.help_ru, e.name_en, e.help_en}) {
      for (char32_t c : code_points(encode_cp1252(text))) {
        // Both checks are needed: a replaced character becomes "?", which is a valid title byte
        // and would pass the first one. It also means that no table text may contain a question
        // mark of its own.
        EXPECT_TRUE(kvq_formats::text::cp1252_byte(c).has_value()) << e.id << " " << int(c);
        EXPECT_NE(c, U'?') << e.id << ": a character the fonts cannot show";
      }
    }
  }
}

TEST(LanguageTest, JudgesTheTitlesSampleText) {
  struct Case {
    std::optional<std::string> text;
    bool cyrillic;
  };
  // Upper-half letters must strictly outnumber the ASCII ones, so 2 against 2 is not Cyrillic.
  // Digits and spaces count for neither side, and a text without letters is 0 against 0 and
  // therefore false.
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"Start a new game", false},
      {"2024 1500", false},
      {encode_cp1252("Начать новую игру"), true},
      {encode_cp1252("Гонка EA"), true},                    // 5 against 2
      {encode_cp1252("Гонка Race"), true},                  // 5 against 4
      {encode_cp1252("Гон Race"), false},                   // 3 against 4
      {encode_cp1252("Да No"), false},                      // 2 against 2
      {"\u00D7\u00F7\u00D7", false},                        // × and ÷ are no letters
      {"\u00E9t\u00E9", true},                              // upper half counts, whatever script
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fe_text_is_cyrillic(c.text), c.cyrillic) << c.text.value_or("<none>");
    EXPECT_EQ(fe_texts_are_cyrillic(tables_with_sample(c.text)), c.cyrillic);
  }
  // The HUD texts do not decide.
  FeStringTables hud_only;
  hud_only.hud_texts[1500] = encode_cp1252("Начать");
  EXPECT_FALSE(fe_texts_are_cyrillic(hud_only));
}

TEST(InactiveTexts, NameTheRowOrTheUpscaler) {
  using namespace settings;
  // The second argument is the upscaler level: 1 names MetalFX, 2 names FSR 3.1, and other values
  // get a general word. The texts come back as plain UTF-8, so encoding is left to registration.
  EXPECT_EQ(enhancement_help_text(Needs{"E7"}, 0, Language::English),
            "inactive: needs 'HDR and tone mapping'");
  EXPECT_EQ(enhancement_help_text(Needs{"E10"}, 2, Language::Russian),
            "не действует: нужен «свечение (bloom)»");
  // An id without a row is shown as it stands.
  EXPECT_EQ(enhancement_help_text(Needs{"E99"}, 0, Language::English), "inactive: needs 'E99'");
  EXPECT_EQ(enhancement_help_text(UpscalerSetsRenderSize{}, 2, Language::English),
            "inactive: the upscaler (FSR 3.1) sets the render size itself");
  EXPECT_EQ(enhancement_help_text(UpscalerSetsRenderSize{}, 9, Language::Russian),
            "не действует: включен апскейлер (апскейлер), он сам задает размер");
  EXPECT_EQ(enhancement_help_text(TemporalReplacesAntiAliasing{}, 1, Language::English),
            "inactive: a temporal upscaler (MetalFX) replaces the anti-aliasing");
  EXPECT_EQ(enhancement_help_text(TemporalNeedsHdr{}, 2, Language::English),
            "inactive: the temporal FSR 3.1 works on the HDR image: needs 'HDR and tone mapping' "
            "(or MetalFX 'simple')");
  EXPECT_EQ(enhancement_help_text(TemporalNeedsHdr{}, 0, Language::Russian),
            "не действует: временному апскейлер нужно HDR-изображение: нужен «HDR и тонемап» "
            "(или «простой» MetalFX)");
  EXPECT_EQ(enhancement_help_text(NoHdTextures{}, 1, Language::English),
            "not available: no hd_textures folder");
}

TEST(OptionIds, FollowTheRowsAndSkipMetalFx) {
  EXPECT_EQ(std::vector<std::uint32_t>(row_option_ids(0).begin(), row_option_ids(0).end()),
            (std::vector<std::uint32_t>{900300, 900301, 900302, 900303}));
  EXPECT_EQ(row_option_ids(22).size(), 7u);
  // The rule is 900300 + 8 * row + level, here 900482.
  EXPECT_EQ(row_option_ids(22)[6], 900300u + 8 * 22 + 6);
  // The upscaler row has ids of its own outside that rule, and 900061, the place of MetalFX, is
  // skipped.
  EXPECT_EQ(std::vector<std::uint32_t>(row_option_ids(34).begin(), row_option_ids(34).end()),
            (std::vector<std::uint32_t>{900060, 900062}));
  EXPECT_EQ(std::vector<std::uint32_t>(extra_option_ids(2).begin(), extra_option_ids(2).end()),
            (std::vector<std::uint32_t>{903120, 903121, 903122, 903123}));
  EXPECT_EQ(extra_option_ids(3).size(), 2u);
  // An index past the last row or extra gives an empty list.
  EXPECT_TRUE(row_option_ids(47).empty());
  EXPECT_TRUE(extra_option_ids(4).empty());
}

TEST(Registration, RussianTextsArriveEncoded) {
  const FeStringTables t = register_enhancement_strings(kRussian);
  const std::string& original = t.fe_texts.at(900002);
  EXPECT_EQ(original, encode_cp1252("как в оригинале"));
  for (char32_t c : code_points(original)) EXPECT_TRUE(c == U' ' || (c >= 0xC0 && c <= 0xFF));
  EXPECT_EQ(t.all_texts.at(900002), original);
  EXPECT_EQ(t.fe_texts.at(900100), encode_cp1252("сглаживание (MSAA)"));
  EXPECT_EQ(t.fe_texts.at(903300), encode_cp1252("Изображение"));
  // Each inactive record has three ids, one for each upscaler level: 903400 + 3 * 1 + 2 = 903405
  // is record 1 at level 2.
  EXPECT_EQ(t.fe_texts.at(903400 + 3 * 1 + 2), encode_cp1252("не действует: нужен «HDR и тонемап»"));
  EXPECT_EQ(t.fe_texts.at(900300 + 8 * 8 + 2), encode_cp1252("высоко (2048, 4 каскада)"));
  EXPECT_EQ(t.fe_texts.at(903131), encode_cp1252("как в оригинале"));
  EXPECT_EQ(t.fe_texts.at(1500), kRussian.fe_texts.at(1500));  // the title's own stay
}

TEST(Registration, EveryIdOnceInTheLatestLanguage) {
  FeStringTables t = register_enhancement_strings(kEnglish);
  // The sample is removed so that the sizes below count registered ids alone.
  t.fe_texts.erase(1500);
  t.all_texts.erase(1500);
  // 9 fixed, 5 tabs, 4 extra labels and helps, 12 extra options, 72
  // inactive texts, 47 names and helps, and the row options.
  std::size_t options = 0;
  for (std::size_t i = 0; i < settings::kEnhancementCount; ++i) options += row_option_ids(i).size();
  // The maps hold an id once, so two texts sharing an id would make the size fall short of this
  // sum.
  EXPECT_EQ(t.fe_texts.size(), 9 + 5 + 8 + 12 + 72 + 94 + options);
  EXPECT_EQ(t.all_texts.size(), t.fe_texts.size());
  EXPECT_EQ(t.fe_texts.at(900060), "off");
  EXPECT_EQ(t.fe_texts.at(900062), "FSR 3.1");
  EXPECT_EQ(t.fe_texts.count(900061), 0u);
  EXPECT_EQ(t.fe_texts.at(900009), "light");
  EXPECT_EQ(t.fe_texts.at(900005), t.fe_texts.at(900001));

  // Registering over its own output must judge the language afresh and overwrite the old texts,
  // the stale one included, without adding ids.
  t.fe_texts[1500] = kRussian.fe_texts.at(1500);
  t.fe_texts[900001] = "stale";
  const FeStringTables again = register_enhancement_strings(t);
  EXPECT_EQ(again.fe_texts.size(), t.fe_texts.size());
  EXPECT_EQ(again.fe_texts.at(900001), encode_cp1252("улучшения"));
  EXPECT_EQ(again.all_texts.at(900001), encode_cp1252("улучшения"));
  EXPECT_EQ(again.fe_texts.at(900060), encode_cp1252("выкл"));
}

TEST(DofHelp, InTheFrontEndsLanguage) {
  EXPECT_EQ(dof_help_text(kEnglish, 2), "depth of field");
  EXPECT_EQ(dof_help_text(kRussian, 4), encode_cp1252("фокус"));
  // Number 0 gives the whole line, and the higher ones give single parts of it.
  EXPECT_EQ(dof_help_text(kRussian, 0),
            encode_cp1252("F глубина резкости, 1 / 2 фокус, 3 / 4 диафрагма, 5 фокус на машине"));
  // Numbers past the last part give an empty text.
  EXPECT_EQ(dof_help_text(kEnglish, 5), "");
  EXPECT_EQ(dof_help_text(kRussian, 100), "");
}

}  // namespace
