/*
 * Writes sky descriptions as lists of lines, joins them and checks the levels parse_sky returns. A
 * level has no field names: begin, a name, a type and, for the types other than FreeCloud, a flag
 * are followed by two parts and sometimes extra entries, so a line's meaning rests on its position
 * and on the type. Bad numbers, images and flags fall back to defaults; an unknown type or too few
 * lines fail the whole text. The later tests change single lines of a basic level by index, and
 * the last one picks levels by detail word.
 */
#include "kvq_formats/sky/description.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using kvq_formats::FormatError;
using namespace kvq_formats::sky;

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// Ten lines of a Config, Basic or Additive part with readable values.
std::vector<std::string> basic_part(const std::string& tag) {
  return {tag + "_a.fsh", tag + "_b.fsh", tag + "_part.fsh", "2", "3", "4", "5", "6", "7", "8"};
}

// "begin", name, type, flag, two parts: 2 + 1 + 20 lines after "begin".
std::vector<std::string> basic_level(const std::string& name, const std::string& type = "basic") {
  // Tests rely on these indexes: 1 is the name, 2 the type, 3 the flag, 4 to 13 the first part and
  // 14 to 23 the second. There is no "end", so callers add it when they need it.
  std::vector<std::string> l = {"begin", name, type, "yes"};
  for (const auto& p : {basic_part("p0"), basic_part("p1")}) l.insert(l.end(), p.begin(), p.end());
  return l;
}

std::vector<std::string> with_end(std::vector<std::string> l) {
  l.push_back("end");
  return l;
}

// Reports a failure and returns an empty level instead of stopping the test, because ASSERT macros
// need a function without a result. The check on desc comes first, so levels is not touched after
// a parse fault.
SkyLevelDesc only_level(const std::string& text) {
  auto desc = parse_sky(text);
  EXPECT_TRUE(desc) << desc.error().message();
  if (!desc || desc->levels.size() != 1) {
    ADD_FAILURE() << "expected one level";
    return {};
  }
  return desc->levels[0];
}

}  // namespace

TEST(SkyDescription, ReadsABasicLevelFieldByField) {
  // The second part holds no readable number at all and must still parse, since a bad number line
  // is used up like a good one. "None.fsh" shows that a word starting with none means no image,
  // whatever its extension.
  std::vector<std::string> lines = {"begin", "high_sky", "BasicWater", "No",
                                    // parts[0]
                                    "clouds.fsh", "none", "glow.fsh", "2.5", "abc", "0.25", "3",
                                    "-45", "1e-3", "7",
                                    // parts[1]
                                    "NONE", "haze.fsh", "None.fsh", "x", "x", "x", "x", "x", "x",
                                    "x", "end"};
  const SkyLevelDesc level = only_level(join(lines));
  EXPECT_EQ(level.name, "high_sky");
  EXPECT_EQ(level.level_type, SkyLevelType(SkyLevelType::Basic{true}));
  EXPECT_FALSE(level.flag);
  EXPECT_TRUE(level.images.empty());
  EXPECT_TRUE(level.pairs.empty());

  const SkyPart& p0 = level.parts[0];
  ASSERT_EQ(p0.layers.size(), 1u);
  EXPECT_EQ(p0.layers[0].image, "clouds.fsh");
  EXPECT_EQ(p0.layers[0].image2, std::nullopt);
  EXPECT_EQ(p0.image, "glow.fsh");
  EXPECT_EQ(p0.layers[0].values, (std::array<float, 4>{2.5f, 1.0f, 3.0f, -45.0f}));
  // A basic part fills the first three values; the other three stay 0.
  EXPECT_EQ(p0.values, (std::array<float, 6>{0.25f, 0.001f, 7.0f, 0, 0, 0}));

  // Unreadable numbers take their defaults: 1 for a layer's two sizes, 0 elsewhere.
  const SkyPart& p1 = level.parts[1];
  ASSERT_EQ(p1.layers.size(), 1u);
  EXPECT_EQ(p1.layers[0].image, std::nullopt);
  EXPECT_EQ(p1.layers[0].image2, "haze.fsh");
  EXPECT_EQ(p1.image, std::nullopt);
  EXPECT_EQ(p1.layers[0].values, (std::array<float, 4>{1, 1, 0, 0}));
  EXPECT_EQ(p1.values, (std::array<float, 6>{}));
}

TEST(SkyDescription, ReadsAFreeCloudLevel) {
  // This type has no flag line: the first part starts right after the type, and flag is true.
  // Reading a flag here would swallow "a1.fsh" and shift the lines that follow.
  std::vector<std::string> lines = {"begin", "clouds_all", "FreeCloud"};
  // Two parts of 8 lines.
  for (const char* p : {"a", "b"}) {
    const std::string s(p);
    // Eight lines make a part: two images, one size, two more layer numbers, and three numbers
    // that go to the last three part values, leaving the first three at 0.
    const std::vector<std::string> part = {s + "1.fsh", s + "2.fsh", "4", "0.5", "90",
                                           "11",         "12",         "13"};
    lines.insert(lines.end(), part.begin(), part.end());
  }
  // Three entries: an image and two integers.
  for (const char* l : {"e1.fsh", "+7", "-3", "none", "2147483648", "x", "e3.fsh", "-",
                               "-2147483648"})
    lines.push_back(l);
  lines.push_back("end");

  const SkyLevelDesc level = only_level(join(lines));
  EXPECT_TRUE(level.level_type.is<SkyLevelType::FreeCloud>());
  EXPECT_TRUE(level.flag);
  for (std::size_t i = 0; i < 2; ++i) {
    const SkyPart& part = level.parts[i];
    const std::string s = i == 0 ? "a" : "b";
    ASSERT_EQ(part.layers.size(), 1u);
    EXPECT_EQ(part.layers[0].image, s + "1.fsh");
    EXPECT_EQ(part.layers[0].image2, s + "2.fsh");
    // The one size line sets both sizes.
    EXPECT_EQ(part.layers[0].values, (std::array<float, 4>{4, 4, 0.5f, 90}));
    EXPECT_EQ(part.image, std::nullopt);
    EXPECT_EQ(part.values, (std::array<float, 6>{0, 0, 0, 11, 12, 13}));
  }
  EXPECT_EQ(level.images, (std::vector<std::optional<std::string>>{"e1.fsh", std::nullopt,
                                                                   "e3.fsh"}));
  // The integers take a sign and must fit 32 bits. 2147483648 is one too large and gives 0, as do
  // "x" and a lone "-", while -2147483648 is the smallest that fits.
  EXPECT_EQ(level.pairs, (std::vector<std::array<std::int32_t, 2>>{
                             {7, -3}, {0, 0}, {0, std::numeric_limits<std::int32_t>::min()}}));
}

TEST(SkyDescription, ReadsAMultiLevel) {
  std::vector<std::string> lines = {"begin", "amazing", "multimodulatewater", "nope"};
  for (int part = 0; part < 2; ++part) {
    // Numbers are grouped by kind and not by layer: 11, 12 and 13 are the first values of layers
    // one to three, so layer one reads 11, 21, 31 and 41. The 9, 8 and 7 between and after the
    // groups belong to the part. That makes 18 lines a part.
    for (const char* l : {"l1.fsh", "none", "l3.fsh", "11", "12", "13", "21", "22", "23", "9",
                          "31", "32", "33", "41", "42", "43", "8", "7"})
      lines.push_back(l);
  }
  // Three image lines close a multi level, after both parts.
  for (const char* l : {"x1.fsh", "x2.fsh", "NONE"}) lines.push_back(l);
  lines.push_back("end");

  const SkyLevelDesc level = only_level(join(lines));
  EXPECT_EQ(level.level_type, SkyLevelType(SkyLevelType::Multi{true, SkyBlend::Modulate}));
  EXPECT_FALSE(level.flag);
  for (const SkyPart& part : level.parts) {
    ASSERT_EQ(part.layers.size(), 3u);
    EXPECT_EQ(part.layers[0].image, "l1.fsh");
    EXPECT_EQ(part.layers[1].image, std::nullopt);
    EXPECT_EQ(part.layers[2].image, "l3.fsh");
    for (std::size_t k = 0; k < 3; ++k) {
      const float n = static_cast<float>(k + 1);
      EXPECT_EQ(part.layers[k].image2, std::nullopt);
      EXPECT_EQ(part.layers[k].values,
                (std::array<float, 4>{10 + n, 20 + n, 30 + n, 40 + n}));
    }
    EXPECT_EQ(part.image, std::nullopt);
    EXPECT_EQ(part.values, (std::array<float, 6>{9, 8, 7, 0, 0, 0}));
  }
  EXPECT_EQ(level.images,
            (std::vector<std::optional<std::string>>{"x1.fsh", "x2.fsh", std::nullopt}));
}

// A line that does not match is passed over, so the text parses without a fault and simply has no
// level. The comment is cut and the line trimmed before the comparison, which is why "begin #
// first" still starts one.
TEST(SkyDescription, BeginMustBeTheWordAloneInAnyCase) {
  struct Case {
    const char* begin_line;
    bool starts;
  };
  for (const Case c : {Case{"begin", true}, Case{"BEGIN", true}, Case{"Begin", true},
                       Case{"begin # first", true}, Case{"  begin\t", true},
                       Case{"begin sky", false}, Case{"begins", false}, Case{"#begin", false}}) {
    auto lines = with_end(basic_level("high"));
    lines[0] = c.begin_line;
    auto desc = parse_sky(join(lines));
    ASSERT_TRUE(desc) << c.begin_line;
    EXPECT_EQ(desc->levels.size(), c.starts ? 1u : 0u) << c.begin_line;
  }
}

// Skipped lines use up no field: the flag is "yes" although a blank line comes before it, and the
// image after the lone "#" still lands in the first part. A "#" needs no blank in front, as in
// "p.fsh#comment".
TEST(SkyDescription, LinesAreCutAtCommentsTrimmedAndBlankOnesSkipped) {
  // CR LF endings, comments, blank and comment-only lines, Unicode white
  // space (no-break space, ideographic space) around the values.
  const std::string text =
      "# sky for the harbour\r\n"
      "\r\n"
      "BEGIN\r\n"
      "\xC2\xA0 harbour_all \xE3\x80\x80\r\n"
      "  additive   # blended on top\r\n"
      "   \t  \r\n"
      "yes\r\n"
      "#\r\n"
      "p.fsh#comment\r\n"
      "none\r\nnone\r\n 2 \r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n"
      "q.fsh\r\nnone\r\nnone\r\n1\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"
      "END";
  const SkyLevelDesc level = only_level(text);
  EXPECT_EQ(level.name, "harbour_all");
  EXPECT_TRUE(level.level_type.is<SkyLevelType::Additive>());
  EXPECT_TRUE(level.flag);
  EXPECT_EQ(level.parts[0].layers[0].image, "p.fsh");
  EXPECT_EQ(level.parts[0].layers[0].values, (std::array<float, 4>{2, 3, 5, 6}));
  EXPECT_EQ(level.parts[1].layers[0].image, "q.fsh");
}

// The reader takes a fixed number of lines for the type and looks for "end" afterwards. It does
// not test for "end" while filling fields, so a level that is one line short takes that word as
// data.
TEST(SkyDescription, AMissingEndIsNoFaultButRunningOutOfLinesIs) {
  // Without "end" the level still reads.
  auto desc = parse_sky(join(basic_level("high")));
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->levels.size(), 1u);

  // Without its last part line either, the text runs out.
  auto short_lines = basic_level("high");
  short_lines.pop_back();
  auto failed = parse_sky(join(short_lines));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<FormatError::Truncated>());
  EXPECT_EQ(failed.error().message(), "sky field: file truncated at offset 0x0 (needed 1 bytes)");

  // With only the last part line gone, "end" is read as that number line and
  // the level stays.
  short_lines.push_back("end");
  const SkyLevelDesc level = only_level(join(short_lines));
  // The swallowed "end" is no number and gives the default 0, while the line before it still holds
  // 7.
  EXPECT_EQ(level.parts[1].values[2], 0.0f);
  EXPECT_EQ(level.parts[1].values[1], 7.0f);
}

TEST(SkyDescription, EveryNeededLineCountsAndAFaultDiscardsEarlierLevels) {
  const auto good = with_end(basic_level("low"));
  // The second level runs out at every possible length.
  const auto second = basic_level("high");
  // Runs from "begin" alone to 23 lines. The full 24 are left out because they parse even without
  // "end". A complete level stands in front, and the result must still be an error, not a shorter
  // list.
  for (std::size_t keep = 1; keep < second.size(); ++keep) {
    auto lines = good;
    lines.insert(lines.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(keep));
    auto desc = parse_sky(join(lines));
    ASSERT_FALSE(desc) << keep;
    EXPECT_TRUE(desc.error().is<FormatError::Truncated>()) << keep;
  }
}

// Once a level has its lines, the rest is dropped up to "end" in any case, so the inner "begin" is
// ignored. Outside a level, a stray "end" has no effect.
TEST(SkyDescription, LinesBeforeEndAndOutsideLevelsArePassedOver) {
  std::vector<std::string> lines = {"stray", "end"};
  auto first = basic_level("low_sky");
  lines.insert(lines.end(), first.begin(), first.end());
  // Leftovers up to "end", including a "begin" that does not start a level.
  for (const char* l : {"left", "begin", "over", "End"}) lines.push_back(l);
  lines.push_back("between");
  auto second = with_end(basic_level("high_sky", "config"));
  lines.insert(lines.end(), second.begin(), second.end());

  auto desc = parse_sky(join(lines));
  ASSERT_TRUE(desc) << desc.error().message();
  ASSERT_EQ(desc->levels.size(), 2u);
  EXPECT_EQ(desc->levels[0].name, "low_sky");
  EXPECT_EQ(desc->levels[1].name, "high_sky");
  EXPECT_TRUE(desc->levels[1].level_type.is<SkyLevelType::Config>());
}

// No level is a valid result with an empty list, so callers must check the size themselves.
TEST(SkyDescription, ATextWithoutBeginIsEmpty) {
  for (const char* text : {"", "\n\n", "sky\nend\n", "# begin\n"}) {
    auto desc = parse_sky(text);
    ASSERT_TRUE(desc);
    EXPECT_TRUE(desc->levels.empty()) << text;
  }
}

TEST(SkyDescription, TypeKeywordsInAnyCase) {
  using T = SkyLevelType;
  struct Case {
    const char* line;
    SkyLevelType type;
  };
  // Water is a suffix of basic and of the multi types, and multi needs a blend name, so "multi"
  // alone is refused. The function compares the line as given: "freecloud " fails here, while
  // parse_sky trims its lines first.
  const Case cases[] = {
      {"basic", T::Basic{false}},
      {"BasicWater", T::Basic{true}},
      {"CONFIG", T::Config{}},
      {"freecloud", T::FreeCloud{}},
      {"Additive", T::Additive{}},
      {"multinormal", T::Multi{false, SkyBlend::Normal}},
      {"multiadditive", T::Multi{false, SkyBlend::Additive}},
      {"MultiModulate", T::Multi{false, SkyBlend::Modulate}},
      {"multiattenuate", T::Multi{false, SkyBlend::Attenuate}},
      {"multinormalwater", T::Multi{true, SkyBlend::Normal}},
      {"multiadditivewater", T::Multi{true, SkyBlend::Additive}},
      {"multimodulatewater", T::Multi{true, SkyBlend::Modulate}},
      {"MultiAttenuateWater", T::Multi{true, SkyBlend::Attenuate}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sky_level_type(c.line), c.type) << c.line;
  for (const char* bad : {"multi", "basic water", "basicwaterx", "", "freecloud "})
    EXPECT_EQ(parse_sky_level_type(bad), std::nullopt) << bad;
}

// Unlike a bad number, a bad type has no default, because it decides how many lines follow. The
// message keeps the capital letter of the input although matching ignores case.
TEST(SkyDescription, AnUnknownTypeFailsWithTheLineAsWritten) {
  auto lines = with_end(basic_level("high", "Multi"));
  auto desc = parse_sky(join(lines));
  ASSERT_FALSE(desc);
  const auto* e = desc.error().as<FormatError::UnexpectedValue>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->found, "Multi");
  EXPECT_EQ(desc.error().message(),
            "sky level type: unexpected value at offset 0x0: expected basic | freecloud | "
            "additive | multi*, found Multi");
}

TEST(SkyDescription, NumberLines) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* line;
    float with_default_1;  // a layer's first size
    float with_default_0;  // a part's first value
  };
  // The same line goes into two fields with different defaults, so 1 and 0 side by side mean it
  // was refused. Words such as inf and nan are refused, yet 1e50 is a proper number that overflows
  // to infinity. 16777217 is 2^24 + 1, which a single cannot hold, and rounds to 16777216.
  const Case cases[] = {
      {"abc", 1, 0},          {"1e-3", 0.001f, 0.001f}, {"+2.5", 2.5f, 2.5f},
      {"-.5", -0.5f, -0.5f},  {"5.", 5, 5},              {"1E+2", 100, 100},
      {"0.1", 0.1f, 0.1f},    {".", 1, 0},               {"1e", 1, 0},
      {"1,5", 1, 0},          {"0x10", 1, 0},            {"+-1", 1, 0},
      {"inf", 1, 0},          {"nan", 1, 0},             {"Infinity", 1, 0},
      {"1e50", inf, inf},     {"-1e50", -inf, -inf},     {"1e-50", 0, 0},
      {"16777217", 16777216, 16777216},
  };
  for (const Case& c : cases) {
    auto lines = with_end(basic_level("high"));
    lines[4 + 3] = c.line;  // part 0: layer values 0
    lines[4 + 5] = c.line;  // part 0: part values 0
    const SkyLevelDesc level = only_level(join(lines));
    EXPECT_EQ(level.parts[0].layers[0].values[0], c.with_default_1) << c.line;
    EXPECT_EQ(level.parts[0].values[0], c.with_default_0) << c.line;
  }
  // Negative zero survives; underflow keeps the sign.
  auto lines = with_end(basic_level("high"));
  lines[4 + 5] = "-1e-60";
  EXPECT_TRUE(std::signbit(only_level(join(lines)).parts[0].values[0]));
}

TEST(SkyDescription, ImageAndFlagLines) {
  struct ImageCase {
    const char* line;
    std::optional<std::string> image;
  };
  // The first four letters decide, in any case: "nonexistent" starts with "none" and means no
  // image, while "nonstop" and "sky none" are ordinary names.
  for (const ImageCase& c : {ImageCase{"NONE", std::nullopt}, ImageCase{"None", std::nullopt},
                             ImageCase{"NONE.fsh", std::nullopt},
                             ImageCase{"nonexistent", std::nullopt},
                             ImageCase{"nonstop", "nonstop"}, ImageCase{"non", "non"},
                             ImageCase{"sky none", "sky none"}}) {
    auto lines = with_end(basic_level("high"));
    lines[4] = c.line;
    EXPECT_EQ(only_level(join(lines)).parts[0].layers[0].image, c.image) << c.line;
  }
  struct FlagCase {
    const char* line;
    bool flag;
  };
  // A line starting with "no" in any case gives false and the others here give true, even "0". A
  // single "n" is too short to match.
  for (const FlagCase& c : {FlagCase{"No", false}, FlagCase{"NOPE", false}, FlagCase{"none", false},
                            FlagCase{"no", false}, FlagCase{"n", true}, FlagCase{"yes", true},
                            FlagCase{"0", true}}) {
    auto lines = with_end(basic_level("high"));
    lines[3] = c.line;
    EXPECT_EQ(only_level(join(lines)).flag, c.flag) << c.line;
  }
}

TEST(SkyDescription, MatchesByDetailWordOrAllSkippingConfigAndAdditive) {
  // A Multi level: 18-line parts and three images.
  std::vector<std::string> multi = {"begin", "Clouds_ALL", "multinormal", "yes"};
  // Filled with "none" throughout, which is a missing image in the image lines and the default in
  // the number lines, so the level parses whatever the order of its fields.
  for (int i = 0; i < 36 + 3; ++i) multi.push_back("none");
  multi.push_back("end");
  std::vector<std::string> lines = multi;
  for (const auto& l : {with_end(basic_level("high_sky")),
                        with_end(basic_level("sky_high", "additive")),
                        with_end(basic_level("high_config", "config"))})
    lines.insert(lines.end(), l.begin(), l.end());

  auto desc = parse_sky(join(lines));
  ASSERT_TRUE(desc) << desc.error().message();
  ASSERT_EQ(desc->levels.size(), 4u);

  // The matches are pointers into desc, so desc must outlive them; the names are copied out for
  // the comparison. They come back in file order.
  auto names = [&](std::string_view detail) {
    std::vector<std::string> out;
    for (const SkyLevelDesc* l : collect_sky_matches(*desc, detail)) out.push_back(l->name);
    return out;
  };
  // "Clouds_ALL" is found for both words, since "all" in a name fits whatever detail is asked for
  // and case is ignored.
  EXPECT_EQ(names("high"), (std::vector<std::string>{"Clouds_ALL", "high_sky"}));
  EXPECT_EQ(names("low"), (std::vector<std::string>{"Clouds_ALL"}));
  // Both names contain "high", so it is the Additive and Config types that rule them out.
  EXPECT_FALSE(sky_level_matches(desc->levels[2], "high"));
  EXPECT_FALSE(sky_level_matches(desc->levels[3], "high"));
  EXPECT_EQ(kSkyDetailWords[3], "amazing");
}
