/*
 * Tests the settings text format from its keyword table up to loading a folder. Assignments are
 * scanned in order, imports are expanded where they stand, overrides follow the main text, and the
 * result is a table of lower-case keys and text values. `read_race_options` then turns that table
 * into bounded numbers. `Files` stands in for the disk and counts requests, which is how the
 * import limits are measured.
 */
#include "kvq_formats/fetxt.hpp"

#include <gtest/gtest.h>

#include <map>

#include "kvq_testkit/temp_dir.hpp"

using namespace kvq_formats::fetxt;

namespace {

std::vector<std::uint8_t> fetxt_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A folder held in memory; counts how often each file was asked for.
struct Files {
  std::map<std::string, std::string, std::less<>> files;
  // Mutable so that the const `loader` can still count. Requests for absent files are counted too.
  mutable std::map<std::string, int, std::less<>> asked;
  ImportLoader loader() const {
    // Captures `this`, so the `Files` object must outlive the returned loader. In `parse` the
    // loader is used within the call, so even the default temporary lives long enough.
    return [this](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
      ++asked[std::string(name)];
      const auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return fetxt_bytes(it->second);
    };
  }
};

FeTextTable parse(std::string_view text, std::vector<std::string> overrides = {},
                  const Files& files = {}, CarDesignations d = {}) {
  return parse_fetxt(fetxt_bytes(text), overrides, files.loader(), d);
}

}  // namespace

TEST(FetxtKeywords, TableShape) {
  const auto rows = fetxt_keywords();
  // There are 590 rows but the last code is 598, so a code is not a row index. Names with a
  // leading dot are the per-car settings.
  ASSERT_EQ(rows.size(), 590u);
  EXPECT_EQ(rows.front().name, "IMPORT");
  EXPECT_EQ(rows.back().code, 598);
  struct Row {
    const char* name;
    std::uint16_t code;
    KeywordKind kind;
  };
  const Row want[] = {
      {"RAMP", 3, KeywordKind::Number},          {"HOSTGAME", 268, KeywordKind::Number},
      {"VOICEOVERNET", 269, KeywordKind::Number}, {"TRACK_NAME", 271, KeywordKind::ShortText},
      {"TRACKRECORDSCAR8", 313, KeywordKind::ShortText}, {".DRIVERNAME", 315, KeywordKind::CarText},
      {"PLAYLIST", 323, KeywordKind::NumberList}, {".CAMERA", 328, KeywordKind::CarList},
      {"C1_COMMAND1", 334, KeywordKind::Binding}, {"PSX_SQUARE", 541, KeywordKind::Binding},
      {"CAR", 542, KeywordKind::Car},             {".TYPE", 543, KeywordKind::CarNumber},
  };
  for (const auto& w : want) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Keyword& k) { return k.name == w.name; });
    // Must stop the test, since the next line dereferences the iterator.
    ASSERT_NE(it, rows.end()) << w.name;
    EXPECT_EQ(it->code, w.code) << w.name;
    EXPECT_EQ(it->kind, w.kind) << w.name;
  }
}

TEST(FetxtValues, KeywordMaskAndLists) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Two items pack as high and low halves: "1,2" is (1 << 16) + 2 = 65538. Four use shifts of 20,
  // 16, 8 and 0. The dot in 3.5 is dropped, giving 35, and numbers wrap at 32 bits. Keywords
  // ignore case, and unknown ones count as 0.
  const Case cases[] = {
      {"0x1F", 31},        {"1,2", 65538},     {"3.5", 35},          {"12abc", 12},
      {"-3", -3},          {"Pursuit", 1},     {"pursuit", 1},       {"@SingleRace", 0},
      {"Nothing", 0},      {"1,2,3,4", (1 << 20) | (2 << 16) | (3 << 8) | 4},
      {"SC_F10", 68},      {"", 0},            {"4294967297", 1},    {"2 5", 5},
      {"1,Human", 65537},  {"0xff", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(fetxt_keyword_mask(std::string_view(c.text)), c.value) << c.text;
  EXPECT_EQ(fetxt_keywords_to_numbers("SingleRace,Pursuit"), "0,1");
  // Empty items vanish, including the one after the last comma.
  EXPECT_EQ(fetxt_keywords_to_numbers("1,2,,3,"), "1,2,3");
  EXPECT_EQ(fetxt_keywords_to_numbers(""), "");
  EXPECT_EQ(i32_decimal_text(INT32_MIN), "-2147483648");
  EXPECT_EQ(i32_decimal_text(0), "0");
}

TEST(Fetxt, AssignmentsOfEachKind) {
  // Several lines must leave no trace: RAMP, the unknown Bogus, car 9, a general key on a car, and
  // a car key without a car. The range -2to1 is cut to cars 0 and 1. Names keep 15 bytes, with
  // spaces removed from the track name. A binding runs over line ends until it has its comma, so
  // C1_BRAKE takes three lines. The \xFF literal is split because the hex escape would otherwise
  // swallow the letters after it.
  const FeTextTable t = parse(
      "# a comment, skill=1 is not read\n"
      "SKILL = 2\n"
      "FE=Pursuit\n"
      "NUM_LAPS=-3\n"
      "RAMP=5\n"
      "Bogus=7\n"
      "TRACK_NAME = Long Track Name Here\n"
      "PLAYLIST=1,2,,3,\n"
      "C1_GAS=A,B\n"
      "C1_BRAKE=x\ny\nz,w\n"
      "car[0to3].transmission=auto\n"
      "car[9].abs=1\n"
      "car[-2to1].ABS=1\n"
      "car[0].skill=2\n"
      "car[2].FE=1\n"
      "car[1].colour=4\n"
      ".ABS=9\n"
      "car[0].camera=Human,AI\n"
      "car[0].drivername=\xFF" "abcdefghijklmnopq\n");
  const std::map<std::string, std::string> want = {
      {"skill", "2"},
      {"fe", "1"},
      {"num_laps", "-3"},
      {"track_name", "LongTrackNameHe"},
      {"playlist", "1,2,3"},
      {"c1_gas", "A,B"},
      {"c1_brake", "x\ny\nz,w"},
      {"car[0].transmission", "1"},
      {"car[1].transmission", "1"},
      {"car[2].transmission", "1"},
      {"car[3].transmission", "1"},
      {"car[0].abs", "1"},
      {"car[1].abs", "1"},
      {"car[1].colour", "4"},
      {"car[0].camera", "1,2"},
      {"car[0].drivername", "\uFFFD" "abcdefghijklmn"},
  };
  // Comparing the whole table makes an unexpected key fail just as a missing one does.
  const std::map<std::string, std::string> got(t.begin(), t.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(fetxt_get(t, "SKILL"), "2");
  // The table keeps "-3" as text; the lap count falls back to 1 only when the options are read.
  EXPECT_EQ(read_race_options(t).num_laps, 1u);
}

TEST(Fetxt, LongValueResumesScanningInside) {
  // 63 bytes kept, the 64th skipped, the scan resumes at the 65th, where
  // "@" acts again.
  Files f;
  f.files["extra.txt"] = "FE=2\n";
  const std::string value = std::string(63, 'a') + "b@extra";
  const FeTextTable t = parse("TRACK_NAME=" + value + "\n", {}, f);
  // Two limits apply in turn: the scanner keeps 63 bytes, then the short text is cut to 15.
  EXPECT_EQ(t.at("track_name"), std::string(15, 'a'));
  EXPECT_EQ(t.at("fe"), "2");
}

TEST(Fetxt, CarTypeUsesTheGivenDesignations) {
  // The value becomes the index of the matching name, ignoring case. Beta stands at 1 and 5, and
  // the last match wins. A word that is not a designation is tried as a keyword, so Pursuit gives
  // 1.
  const std::vector<std::string> designations = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Beta"};
  EXPECT_EQ(parse("car[0].TYPE=EPSILON\n", {}, {}, designations).at("car[0].type"), "4");
  EXPECT_EQ(parse("car[0].TYPE=beta\n", {}, {}, designations).at("car[0].type"), "5");
  EXPECT_EQ(parse("car[0].TYPE=Pursuit\n", {}, {}, designations).at("car[0].type"), "1");
  EXPECT_EQ(parse("car[0].TYPE=Epsilon\n").at("car[0].type"), "0");
}

TEST(Fetxt, ImportsAndOverrides) {
  Files f;
  f.files["extra.txt"] = "SKILL=1\n";
  f.files["self.txt"] = "@self\n";
  f.files["twice.txt"] = "@twice\n@twice\n";
  f.files["late.txt"] = "FE=3\n";
  // The @ form adds ".txt" to the name, while IMPORT takes the full file name.
  EXPECT_EQ(parse("FE=1\n@extra\nFE=2", {}, f).at("skill"), "1");
  EXPECT_EQ(parse("IMPORT=extra.txt\n", {}, f).at("skill"), "1");
  // Imported assignments come in place: the later line wins.
  EXPECT_EQ(parse("@late\nFE=4\n", {}, f).at("fe"), "4");

  parse("@self\n", {}, f);
  // A file importing itself forms one chain, which stops after 16 requests. With two imports per
  // file the chain branches, and the total is held to `kMaxImports`.
  EXPECT_EQ(f.asked["self.txt"], 16);
  parse("@twice\n", {}, f);
  EXPECT_EQ(f.asked["twice.txt"], kMaxImports);
  parse("@missing\n", {}, f);
  EXPECT_EQ(f.asked["missing.txt"], 1);

  // Overrides are applied after the text, so colour 3 replaces 2 and the imported SKILL=1 replaces
  // 0. The last string is given its length because it starts with a NUL, where the plain
  // constructor would stop. Its FE=2 is never read, so FE stays at the 3 from late.txt.
  const FeTextTable t = parse("car[1].colour=2\nSKILL=0\n",
                              {"car[1].colour=3", "#@extra", "@late", std::string("\0FE=2", 5)}, f);
  EXPECT_EQ(t.at("car[1].colour"), "3");
  EXPECT_EQ(t.at("skill"), "1");  // an override line knows no comments
  EXPECT_EQ(t.at("fe"), "3");  // the walk ends at a NUL
}

TEST(Fetxt, RaceOptions) {
  EXPECT_EQ(read_race_options({}), RaceOptions{});
  // Skill and traffic density are capped at their highest values, 2 and 3, and laps are at least
  // 1. Race type 300 becomes 0 rather than the nearest valid value. Switches go by the text: "0"
  // is off, but "00" counts as on.
  const FeTextTable t = {{"skill", "7"},      {"num_laps", "0"}, {"traffic_density", "9"},
                         {"cops", "00"},      {"race_type", "300"}, {"catchup_logic", "0"}};
  const RaceOptions o = read_race_options(t);
  EXPECT_EQ(o.skill, 2);
  EXPECT_EQ(o.num_laps, 1u);
  EXPECT_EQ(o.traffic_density, 3);
  EXPECT_TRUE(o.cops);
  EXPECT_EQ(o.race_type, 0);
  EXPECT_FALSE(o.catchup_logic);
  EXPECT_EQ(read_race_options({{"num_laps", "+5"}, {"skill", "1"}}).num_laps, 5u);
  // One past the 32-bit maximum returns the default, 9, instead of wrapping to 0. The key is found
  // although it is asked for in upper case.
  EXPECT_EQ(fetxt_get_u32({{"a", "4294967296"}}, "A", 9), 9u);
  EXPECT_EQ(fetxt_get_u32({{"a", "4294967295"}}, "A", 9), 4294967295u);
}

TEST(Fetxt, LoadsFromAFolderWithoutRegardToCase) {
  kvq_testkit::TempDir d;
  // Both names differ in case from what is asked for: FE.TXT is found as the main file and
  // extra.TXT through @Extra. The two imports that name paths must not cost the settings around
  // them.
  d.write("FE.TXT", "SKILL=2\n@Extra\n@../outside\nIMPORT=/etc/passwd\n");
  d.write("extra.TXT", "FE=1\n");
  const FeTextTable t = load_fe_txt(d.path());
  EXPECT_EQ(t.at("skill"), "2");
  EXPECT_EQ(t.at("fe"), "1");
  kvq_testkit::TempDir empty;
  // A folder without the file gives an empty table, not an error.
  EXPECT_TRUE(load_fe_txt(empty.path()).empty());
}
