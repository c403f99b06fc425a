/*
 * Pins down the enhancement table, the level record indexed by it, and the ways a record comes in
 * or goes out: the JSON settings file, the KVQ_ENH text and the first-start preset. Most expected
 * records are the defaults or all zeros with a few rows changed, so a case states just what
 * differs. The folder tests load and save through a SettingsEnvironment aimed at a temporary
 * folder, and loading also reports through LEVELS_FROM_ENV, START_TITLE_LOOK and FIRST_RUN. Those
 * flags, the current level slot and the HD pack flag outlive a test, so tests set the ones they
 * depend on first.
 */
#include "kvq_settings/enhanced/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "kvq_formats/files.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

using namespace kvq_game::enhanced::settings;
using kvq_testkit::LogCapture;
using kvq_testkit::TempDir;

// Fills the record from row 0 up, and rows not listed stay 0. The index is not checked, so the
// list must fit the level array.
EnhancementLevels from_bytes(std::initializer_list<int> values) {
  EnhancementLevels l;
  std::size_t i = 0;
  for (int v : values) l.level[i++] = static_cast<std::uint8_t>(v);
  return l;
}

// Takes the record by value, so the caller's copy is untouched and calls can be nested to change
// several rows. The level is stored without clamping, and the id must exist because the lookup is
// dereferenced unchecked.
EnhancementLevels with_level(EnhancementLevels l, std::string_view id, int level) {
  l.level[*find_enhancement_row(id)] = static_cast<std::uint8_t>(level);
  return l;
}

// The stream is a temporary, so the file is closed when the statement ends and can be read right
// after. Binary mode keeps line ends as given.
void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A failed read gives a marker text, so a missing file shows up as such in a failed comparison and
// cannot pass for an empty one.
std::string read_text(const std::filesystem::path& p) {
  const auto bytes = kvq_formats::files::read_file(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

TEST(EnhancementTable, RowsHaveUniqueIdsAndSaneOptions) {
  std::set<std::string_view> ids;
  for (const auto& e : ENHANCEMENT_TABLE) {
    EXPECT_TRUE(ids.insert(e.id).second) << e.id;
    EXPECT_GE(e.options.size(), 2u) << e.id;
    // Option text ids are spaced 8 per row (900300 + 8 * row + level), so a ninth option would run
    // into the ids of the next row.
    EXPECT_LE(e.options.size(), 8u) << e.id;
    // Level 0 has to mean off, since an all-zero record is the one that counts as nothing on.
    EXPECT_TRUE(e.options[0].en.starts_with("off")) << e.id;
    EXPECT_LT(e.default_level, e.options.size()) << e.id;
    EXPECT_FALSE(e.help_en.empty() || e.help_ru.empty() || e.name_ru.empty()) << e.id;
  }
  EXPECT_EQ(ENHANCEMENT_TABLE[2].help_en,
            "off = the original 1:1. Not in effect while an upscaler (MetalFX / FSR 3.1) is on: it "
            "sets the internal size itself");
  EXPECT_TRUE(ENHANCEMENT_TABLE[22].help_en.starts_with(
      "holds the game to at most this many frames a second (frame pacing only: the simulation "
      "keeps its 64 Hz tick); \"display\" is the screen's own refresh rate"));
  // Table order is not id order: E34 sits at 31, before E33 at 32. Records hold levels by
  // position, so moving a row changes which enhancement a byte belongs to.
  EXPECT_EQ(ENHANCEMENT_TABLE[9].id, "E12");
  EXPECT_EQ(ENHANCEMENT_TABLE[22].id, "E22");
  EXPECT_EQ(ENHANCEMENT_TABLE[31].id, "E34");
  EXPECT_EQ(ENHANCEMENT_TABLE[32].id, "E33");
  for (std::size_t i = 0; i < ENHANCEMENT_TABLE.size(); ++i) {
    EXPECT_EQ(ENHANCEMENT_TABLE[i].unavailable != 0, i == 31 || i == 32) << i;
  }
  std::size_t listed = 0;
  for (const auto& tab : ENHANCEMENT_TABS) {
    for (std::size_t p : tab.rows) EXPECT_LT(p, kEnhancementCount);
    listed += tab.rows.size();
  }
  // The sum counts tab entries, so a row listed in two tabs would count twice. With 47 rows in the
  // table, at least three have no tab entry.
  EXPECT_EQ(listed, 44u);
  for (const auto& r : INACTIVE_REASONS) EXPECT_TRUE(find_enhancement_row(r.applies_to));
}

TEST(EnhancementTable, RowLookupIsExact) {
  EXPECT_EQ(find_enhancement_row("E1"), 0u);
  EXPECT_EQ(find_enhancement_row("E52"), 46u);
  // The lookup neither folds case, trims, nor reads the number, and gaps in the numbering such as
  // E20 are misses. KVQ_ENH accepts "e1" all the same, so that folding belongs to its parser and
  // not to this lookup.
  for (std::string_view miss : {"e1", " E1", "E1 ", "E01", "E20", "E25", "E30", "E45", "E46", ""}) {
    EXPECT_EQ(find_enhancement_row(miss), std::nullopt) << miss;
  }
}

TEST(EnhancementLevelsTest, DefaultRecordAndLightPreset) {
  // The values follow table positions, not ids sorted by number. Position 22, for example, holds
  // the 6 of E22, and the unavailable rows 31 and 32 hold 0.
  EXPECT_EQ(default_enhancement_levels(),
            from_bytes({2, 3, 0, 0, 2, 0, 1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 6, 0,
                        1, 1, 1, 0, 2, 0, 2, 0, 0, 0, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1}));
  EnhancementLevels light;
  // The preset is a complete record and not a change on top of the defaults: a row missing from
  // this list is 0. E9 (row 8) and E22 (row 22) are missing, which the two checks at the end
  // confirm.
  for (auto [pos, level] : {std::pair{0, 1}, {1, 3}, {4, 2}, {6, 1}, {7, 2}, {9, 1}, {12, 1},
                            {15, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {26, 1},
                            {28, 2}, {38, 1}, {39, 1}, {46, 1}, {40, 1}}) {
    light.level[pos] = static_cast<std::uint8_t>(level);
  }
  EXPECT_EQ(light_preset_levels(), light);
  EXPECT_EQ(level_of(light_preset_levels(), "E22"), 0);
  EXPECT_EQ(level_of(light_preset_levels(), "E9"), 0);
}

TEST(EnhancementLevelsTest, ClampingHoldsOptionsAndUnavailableRows) {
  EXPECT_EQ(clamp_level(0, 9), 3);   // E1: four options
  EXPECT_EQ(clamp_level(22, 6), 6);  // E22: seven options
  EXPECT_EQ(clamp_level(31, 5), 0);  // E34 unavailable
  EXPECT_EQ(clamp_level(32, 1), 0);  // E33 unavailable
  // Row 47 is one past the last row. An index without a row gives 0 and must not read beyond the
  // table.
  EXPECT_EQ(clamp_level(47, 1), 0);
  EnhancementLevels wild;
  // 200 is above the last option of each row, so a byte must drop to its row's last option (E1 has
  // four, so 3), or to 0 for the unavailable rows and the bytes that have no row.
  wild.level.fill(200);
  const EnhancementLevels c = clamped(wild);
  for (std::size_t i = 0; i < kLevelBytes; ++i) {
    const unsigned want = i < kEnhancementCount && i != 31 && i != 32
                              ? static_cast<unsigned>(ENHANCEMENT_TABLE[i].options.size() - 1)
                              : 0u;
    EXPECT_EQ(c.level[i], want) << i;
  }
}

TEST(EnhancementLevelsTest, SlotStoresClampedLevelsAndReportsPageChanges) {
  // The slot keeps whatever was stored last, so a known starting point is needed before the return
  // values mean anything.
  set_enhancement_levels(default_enhancement_levels());
  EnhancementLevels wild = default_enhancement_levels();
  wild.level[31] = 7;
  wild.level[0] = 99;
  wild.level[50] = 1;
  // Row 31 is unavailable and byte 50 has no row, so both clamp to 0, while the 99 for E1 becomes
  // 3. E1 has then moved from 2 to 3, yet the result is false: a new level alone is not a page
  // change, a different set of shown or greyed rows is.
  EXPECT_FALSE(set_enhancement_levels(wild));  // nothing on the page changes
  EXPECT_EQ(current_enhancement_levels(), with_level(default_enhancement_levels(), "E1", 3));
  // The FSR upscaler adds two rows to the image tab.
  EXPECT_TRUE(set_enhancement_levels(with_level(default_enhancement_levels(), "E38", 2)));
  // Storing the same record again reports no change, so the comparison is with what the slot
  // already holds.
  EXPECT_FALSE(set_enhancement_levels(with_level(default_enhancement_levels(), "E38", 2)));
  // HDR off greys out the rows that need it.
  EXPECT_TRUE(set_enhancement_levels(with_level(with_level(default_enhancement_levels(), "E38", 2), "E7", 0)));
  // Puts the defaults back for tests that run later in the same process.
  set_enhancement_levels(default_enhancement_levels());
}

// --- the settings file ---

TEST(SettingsFile, WrittenFormIsByteExact) {
  // The keys are in text order, so E10 comes before E2; this is the order nlohmann's default
  // object keeps. All 47 rows are written, including unavailable ones and those at 0, and the text
  // ends with a line break.
  const std::string golden =
      "{\n"
      "  \"levels\": {\n"
      "    \"E1\": 2,\n"
      "    \"E10\": 1,\n"
      "    \"E11\": 1,\n"
      "    \"E12\": 1,\n"
      "    \"E13\": 1,\n"
      "    \"E14\": 1,\n"
      "    \"E15\": 2,\n"
      "    \"E16\": 1,\n"
      "    \"E17\": 1,\n"
      "    \"E18\": 1,\n"
      "    \"E19\": 1,\n"
      "    \"E2\": 3,\n"
      "    \"E21\": 1,\n"
      "    \"E22\": 6,\n"
      "    \"E23\": 2,\n"
      "    \"E24\": 1,\n"
      "    \"E26\": 1,\n"
      "    \"E27\": 0,\n"
      "    \"E28\": 1,\n"
      "    \"E29\": 1,\n"
      "    \"E3\": 0,\n"
      "    \"E31\": 0,\n"
      "    \"E32\": 2,\n"
      "    \"E33\": 0,\n"
      "    \"E34\": 0,\n"
      "    \"E35\": 0,\n"
      "    \"E36\": 2,\n"
      "    \"E37\": 0,\n"
      "    \"E38\": 0,\n"
      "    \"E39\": 2,\n"
      "    \"E4\": 0,\n"
      "    \"E40\": 1,\n"
      "    \"E41\": 1,\n"
      "    \"E42\": 1,\n"
      "    \"E43\": 1,\n"
      "    \"E44\": 1,\n"
      "    \"E47\": 1,\n"
      "    \"E48\": 1,\n"
      "    \"E49\": 1,\n"
      "    \"E5\": 2,\n"
      "    \"E50\": 2,\n"
      "    \"E51\": 1,\n"
      "    \"E52\": 1,\n"
      "    \"E6\": 0,\n"
      "    \"E7\": 1,\n"
      "    \"E8\": 2,\n"
      "    \"E9\": 1\n"
      "  },\n"
      "  \"version\": 7,\n"
      "  \"view\": \"original\"\n"
      "}\n";
  EXPECT_EQ(write_enhancement_settings(default_enhancement_levels(), true), golden);

  // Without the title look the "view" key is left out altogether and no other value is written.
  // The reader takes a missing key as false, so both states survive a round trip.
  const std::string plain = write_enhancement_settings(default_enhancement_levels(), false);
  EXPECT_TRUE(plain.ends_with("  \"version\": 7\n}\n")) << plain;
  EXPECT_EQ(plain.find("view"), std::string::npos);
}

TEST(SettingsFile, WrittenLevelsReadBack) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    EnhancementLevels l;
    // Values run from 0 to 9 while no row has a level above 7, so many need clamping, and bytes
    // without a row get values too. The text must therefore read back as the clamped record, not
    // as the one passed in.
    for (auto& b : l.level) b = static_cast<std::uint8_t>(rng() % 10);
    const bool look = (round & 1) != 0;
    const std::string text = write_enhancement_settings(l, look);
    EXPECT_EQ(parse_enhancement_settings(text), clamped(l));
    EXPECT_EQ(settings_view_is_title_look(text), look);
    EXPECT_EQ(nlohmann::json::parse(text)["levels"].size(), kEnhancementCount);
  }
}

TEST(SettingsFile, MigrationsAndFallbacks) {
  // Unless a case says otherwise, a row the text does not set keeps its default, so the expected
  // records are built on this one.
  const EnhancementLevels d = default_enhancement_levels();
  struct Case {
    std::string_view text;
    EnhancementLevels want;
  };
  // Text that is no JSON object, or has no usable "levels", gives the defaults, and a value of the
  // wrong kind spoils just its own row. "switches" is read when "levels" is absent; with both
  // present E1 is 1 and not 3, so they are not merged. Numbers too large clamp to the last option,
  // and the largest 64-bit value gives 3 without wrapping to -1. A false is level 0, while a true
  // is the row's default, 2 for E1.
  const Case cases[] = {
      {"", d},
      {"not json", d},
      {"{}", d},
      {"[1, 2]", d},
      {R"({"levels": 3})", d},
      {R"({"version": 7})", d},
      {R"({"switches": {"E1": 1}})", with_level(d, "E1", 1)},
      {R"({"levels": {"E1": 1}, "switches": {"E1": 3}})", with_level(d, "E1", 1)},
      {R"({"levels": {"E1": 9}})", with_level(d, "E1", 3)},
      {R"({"levels": {"E1": 18446744073709551615}})", with_level(d, "E1", 3)},
      {R"({"levels": {"E1": false}})", with_level(d, "E1", 0)},
      {R"({"levels": {"E1": true, "E2": false}})", with_level(with_level(d, "E1", 2), "E2", 0)},
      {R"({"levels": {"E1": -1, "E2": 1.5, "E3": "2", "E4": null, "E5": [], "E6": {}}})", d},
      {R"({"levels": {"E20": 1, "e1": 0, " E1": 0}})", d},
      // E8: "new" and "normal" swapped in version 5.
      {R"({"levels": {"E8": 1}})", with_level(d, "E8", 2)},
      {R"({"levels": {"E8": 2}, "version": 4})", with_level(d, "E8", 1)},
      {R"({"levels": {"E8": 1}, "version": 5})", with_level(d, "E8", 1)},
      {R"({"levels": {"E8": 3}, "version": 1})", with_level(d, "E8", 3)},
      {R"({"levels": {"E8": 1}, "version": -3})", with_level(d, "E8", 2)},  // bad version: 1
      {R"({"levels": {"E8": 1}, "version": "9"})", with_level(d, "E8", 2)},
      // E41 had more levels before version 7; now they clamp to the same.
      {R"({"levels": {"E41": 3}, "version": 6})", with_level(d, "E41", 1)},
      {R"({"levels": {"E41": 3}, "version": 7})", with_level(d, "E41", 1)},
      {R"({"levels": {"E41": 0}, "version": 6})", with_level(d, "E41", 0)},
      // E34 migrates but stays off: the row is unavailable here.
      {R"({"levels": {"E34": 2}, "version": 2})", d},
      {R"({"levels": {"E33": true}})", d},
      // Before version 4 an FSR scale switched the FSR upscaler on.
      {R"({"levels": {"E37": 2}, "version": 3})", with_level(with_level(d, "E37", 2), "E38", 2)},
      {R"({"levels": {"E37": 2, "E39": 0}, "version": 3})",
       with_level(with_level(with_level(d, "E37", 2), "E38", 2), "E39", 2)},
      {R"({"levels": {"E37": 2, "E39": 4}, "version": 3})",
       with_level(with_level(with_level(d, "E37", 2), "E38", 2), "E39", 4)},
      {R"({"levels": {"E37": 2, "E39": 0}, "version": 4})", with_level(with_level(d, "E37", 2), "E39", 0)},
  };
  // Migration depends on the version, and a missing or unusable one counts as old: E8 at 1 becomes
  // 2 without a version but stays 1 at version 5. In a version 3 file, E37 at 2 also sets E38 to 2
  // and lifts an E39 of 0 to 2, but an E39 of 4 is kept. At version 4 the same E37 and E39 values
  // are taken as written.
  for (const Case& c : cases) EXPECT_EQ(parse_enhancement_settings(c.text), c.want) << c.text;
}

TEST(SettingsFile, MigrateValueReportsItsKind) {
  using nlohmann::json;
  // A true comes back as 1 with was_bool set. The caller needs that flag, because the file parser
  // gives E1 its default 2 for true but level 1 for the number 1.
  const auto b = migrate_enhancement_value("E1", json(true), 7);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->was_bool);
  EXPECT_EQ(b->value, 1);
  // E34 at 3 becomes 7 in a version 2 file and stays 3 from version 3 on. The result is not
  // clamped to the row here: E34 is unavailable, so clamping would have given 0.
  const auto n = migrate_enhancement_value("E34", json(3), 2);
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->was_bool);
  EXPECT_EQ(n->value, 7);
  EXPECT_EQ(migrate_enhancement_value("E34", json(3), 3)->value, 3);
  // 300 saturates at 255, the most a level byte can hold, where a plain cast would wrap to 44.
  EXPECT_EQ(migrate_enhancement_value("E1", json(300), 7)->value, 255);
  EXPECT_FALSE(migrate_enhancement_value("E1", json(-1), 7));
  // 2.0 is rejected although it is a whole number: the JSON type decides, not the value.
  EXPECT_FALSE(migrate_enhancement_value("E1", json(2.0), 7));
}

TEST(SettingsFile, ViewIsReadOnlyFromTheTopLevel) {
  EXPECT_TRUE(settings_view_is_title_look(std::string_view(R"({"view": "original"})")));
  // The value must match exactly, case included, and a "view" inside "levels" does not count. Text
  // that cannot be parsed reads as false and must not throw.
  for (std::string_view t : {R"({"view": "Original"})", R"({"view": 1})",
                             R"({"levels": {"view": "original"}})", R"(["view"])", "{"}) {
    EXPECT_FALSE(settings_view_is_title_look(t)) << t;
  }
}

// --- start-up read and saving ---

class SettingsFolder : public ::testing::Test {
 protected:
  // Sets just the user folder, leaving KVQ_ENH and the save folder unset. The folder is not
  // created here, which the first-run test depends on.
  SettingsEnvironment env() const {
    SettingsEnvironment e;
    e.user_dir = dir_.path() / "user";
    return e;
  }
  std::filesystem::path file() const { return dir_.path() / "user" / "enhancements.json"; }
  void store(std::string_view text) {
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), text);
  }
  // Each flag gets the opposite of what a first run leaves behind, so a passing check shows that
  // loading wrote the flag and did not just find an old value.
  void reset_flags() {
    LEVELS_FROM_ENV = true;
    START_TITLE_LOOK = true;
    FIRST_RUN = false;
  }
  // GoogleTest builds a new fixture for each test, so tests do not share this member.
  TempDir dir_;
};

TEST_F(SettingsFolder, NoFileIsAFirstRun) {
  reset_flags();
  const EnhancementLoad r = load_enhancements(env());
  EXPECT_EQ(r.levels, default_enhancement_levels());
  EXPECT_FALSE(r.all_off);
  // The exchange also clears the flag, so the first-run state does not leak into later tests.
  EXPECT_TRUE(FIRST_RUN.exchange(false));
  EXPECT_FALSE(LEVELS_FROM_ENV);
  EXPECT_FALSE(START_TITLE_LOOK);
}

TEST_F(SettingsFolder, FileGivesLevelsAndView) {
  store(R"({"levels": {"E1": 1}, "version": 7, "view": "original"})");
  reset_flags();
  const EnhancementLoad r = load_enhancements(env());
  EXPECT_EQ(r.levels, with_level(default_enhancement_levels(), "E1", 1));
  EXPECT_TRUE(START_TITLE_LOOK);
  EXPECT_FALSE(LEVELS_FROM_ENV);
  EXPECT_FALSE(FIRST_RUN);
}

TEST_F(SettingsFolder, KvqEnhReplacesTheFile) {
  store(R"({"levels": {"E1": 1}, "view": "original"})");
  LogCapture log;
  reset_flags();
  SettingsEnvironment e = env();
  // Spaces around the keyword and its case do not matter.
  e.kvq_enh = " OFF ";
  const EnhancementLoad off = load_enhancements(e);
  EXPECT_EQ(off.levels, EnhancementLevels{});
  EXPECT_TRUE(off.all_off);
  EXPECT_TRUE(LEVELS_FROM_ENV);
  // The file asks for the title look, but with KVQ_ENH in force its "view" is ignored along with
  // its levels.
  EXPECT_FALSE(START_TITLE_LOOK);
  EXPECT_FALSE(FIRST_RUN);

  e.kvq_enh = "E2=1, bogus, E1=9";
  const EnhancementLoad some = load_enhancements(e);
  EXPECT_EQ(some.levels, with_level(EnhancementLevels{}, "E2", 1));  // the file's E1 is not read
  EXPECT_FALSE(some.all_off);
  // One warning for each bad token. E1=9 counts as unknown here because the variable rejects a
  // level out of range, whereas the settings file would clamp the same 9 to 3.
  EXPECT_EQ(log.count("WARN kvq_game::enhanced::settings: KVQ_ENH: no such enhancement"), 2u);
  EXPECT_EQ(log.count("token=\"bogus\""), 1u);
  EXPECT_EQ(log.count("token=\"E1=9\""), 1u);
}

TEST_F(SettingsFolder, BlankKvqEnhIsIgnoredWithOneWarning) {
  store(R"({"levels": {"E1": 1}})");
  LogCapture log;
  reset_flags();
  SettingsEnvironment e = env();
  e.kvq_enh = "  \t ";
  const EnhancementLoad r = load_enhancements(e);
  // A blank variable acts as if it were unset: the file is read and the levels do not count as
  // coming from the environment.
  EXPECT_EQ(r.levels, with_level(default_enhancement_levels(), "E1", 1));
  EXPECT_FALSE(LEVELS_FROM_ENV);
  EXPECT_EQ(log.count("KVQ_ENH: empty value ignored"), 1u);
  // The log shows the value in quotes with the tab escaped as a backslash and a t, so a blank
  // value stays visible.
  EXPECT_EQ(log.count("value=\"  \\t \""), 1u);
}

TEST_F(SettingsFolder, SaveDirWinsAndIsCreated) {
  SettingsEnvironment e = env();
  e.save_dir = dir_.path() / "a" / "b";
  // Neither "a" nor "b" exists yet, so saving has to create the whole chain of folders.
  save_enhancements(e, with_level(default_enhancement_levels(), "E9", 2), false);
  const auto saved = dir_.path() / "a" / "b" / "enhancements.json";
  EXPECT_EQ(read_text(saved), write_enhancement_settings(with_level(default_enhancement_levels(), "E9", 2), false));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(load_enhancements(e).levels, with_level(default_enhancement_levels(), "E9", 2));
  // An empty path is a set value and not an unset one. It gives the bare file name, relative to
  // the current folder, and does not fall back to the user folder.
  e.save_dir = std::filesystem::path();
  EXPECT_EQ(settings_file_path(e), std::filesystem::path("enhancements.json"));
}

TEST_F(SettingsFolder, SaveReplacesTheOldFileAndLeavesNoTemporary) {
  store("old");
  save_enhancements(env(), default_enhancement_levels(), true);
  EXPECT_EQ(read_text(file()), write_enhancement_settings(default_enhancement_levels(), true));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    ++entries;
  }
  // A single entry means the temporary file was renamed over the old one and not left beside it.
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsFolder, WriteStoppedBeforeTheRenameKeepsThePreviousSettings) {
  const EnhancementLevels previous = with_level(default_enhancement_levels(), "E1", 1);
  save_enhancements(env(), previous, false);

  // A crash while writing leaves a partial temporary file beside the old one.
  write_file(file().string() + ".tmp", "{\"levels\": {\"E1\": 0");
  // Loading opens just the final name, so the cut-off text in the temporary file has no effect.
  EXPECT_EQ(load_enhancements(env()).levels, previous);

  // A write that cannot complete (here the temporary name is taken by a
  // folder) never touches the old file and says so once.
  std::filesystem::remove(file().string() + ".tmp");
  // The folder has something in it, so a plain remove of the temporary name fails too and the save
  // cannot clear its own way.
  std::filesystem::create_directories(file().string() + ".tmp/blocker");
  {
    LogCapture log;
    save_enhancements(env(), EnhancementLevels{}, true);
    const auto lines = log.lines();
    // The save returns normally and the log line is the sole sign of failure, so it has to carry
    // both the path and the error.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN kvq_game::enhanced::settings: enhancements.json not saved"),
              std::string::npos);
    EXPECT_NE(lines[0].find("path=\"" + file().string() + "\""), std::string::npos);
    EXPECT_NE(lines[0].find("error="), std::string::npos);
  }
  EXPECT_EQ(load_enhancements(env()).levels, previous);
  // The failed save asked for the title look. Loading still reports false, so the view too comes
  // from the old file.
  EXPECT_FALSE(START_TITLE_LOOK);

  // Once the way is clear the next save goes through.
  std::filesystem::remove_all(file().string() + ".tmp");
  save_enhancements(env(), EnhancementLevels{}, true);
  EXPECT_EQ(load_enhancements(env()).levels, EnhancementLevels{});
}

TEST_F(SettingsFolder, UncreatableFolderIsOneWarning) {
  // A regular file in the middle of the path makes creating the folder fail whatever rights the
  // user has.
  write_file(dir_.path() / "file", "x");
  SettingsEnvironment e = env();
  e.save_dir = dir_.path() / "file" / "sub";
  LogCapture log;
  save_enhancements(e, default_enhancement_levels(), false);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.count("enhancements.json not saved"), 1u);
}

TEST(SettingsEnvironmentTest, ReadsItsThreeVariables) {
  using kvq_platform::env::Environment;
  // The variables come from a map, so the result does not depend on the machine running the test.
  const SettingsEnvironment e = settings_environment(Environment::from_map(
      {{"KVQ_ENH", "E1=1"}, {"KVQ5_SAVE_DIR", "/s"}, {"XDG_DATA_HOME", "/xdg"}}));
  EXPECT_EQ(e.kvq_enh, "E1=1");
  EXPECT_EQ(e.save_dir, std::filesystem::path("/s"));
  EXPECT_EQ(e.user_dir, std::filesystem::path("/xdg/TorvaneDriftmoor"));
  // With both folders known, the save folder wins over the user folder.
  EXPECT_EQ(settings_file_path(e), std::filesystem::path("/s/enhancements.json"));

  // KVQ_ENH that is not UTF-8 counts as unset; an empty save folder is the
  // current one.
  const SettingsEnvironment odd = settings_environment(
      Environment::from_map({{"KVQ_ENH", "E1\xFF"}, {"KVQ5_SAVE_DIR", ""}, {"HOME", "/h"}}));
  EXPECT_EQ(odd.kvq_enh, std::nullopt);
  EXPECT_EQ(settings_file_path(odd), std::filesystem::path("enhancements.json"));
  // Without XDG_DATA_HOME the user folder falls back to .local/share under HOME.
  EXPECT_EQ(odd.user_dir, std::filesystem::path("/h/.local/share/TorvaneDriftmoor"));
}

TEST(GpuClass, PresetOfAFirstStart) {
  const EnhancementLevels light = light_preset_levels();
  const EnhancementLevels full = default_enhancement_levels();
  struct Case {
    bool weak;
    std::optional<std::string_view> value;
    bool want_light;
  };
  // A known word overrides the weak flag in both directions, and an unknown one leaves the
  // decision to it: "medium" gives light on a weak GPU and full on a strong one. Case is ignored
  // but spaces are not trimmed, so " light" counts as unknown, unlike in KVQ_ENH.
  const Case cases[] = {
      {false, std::nullopt, false}, {true, std::nullopt, true}, {false, "LIGHT", true},
      {false, "weak", true},        {false, "Lite", true},      {true, "full", false},
      {true, "STRONG", false},      {true, " light", true},     {false, " light", false},
      {false, "medium", false},     {true, "medium", true},     {true, "", true},
  };
  for (const Case& c : cases) {
    const GpuClassPreset r = apply_gpu_class(c.weak, c.value);
    EXPECT_EQ(r.light, c.want_light) << c.value.value_or("<unset>");
    EXPECT_EQ(r.levels, c.want_light ? light : full);
  }
}

// --- the level-set queries ---

TEST(UnmetRequirement, FirstHoldingRecordWins) {
  // E41 depends on this process-wide flag, so it is set before any expectation is checked.
  set_hd_pack_present(true);
  const EnhancementLevels d = default_enhancement_levels();
  using R = std::optional<UnmetRequirement>;
  // The first number tells which record holds, the second follows the level of E38: 0 with the
  // defaults, 2 where E38 is 2.
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E7", 0), "E10"), (R{{1, 0}}));
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E10", 0), "E28"), (R{{13, 0}}));
  // With E10 and E7 both off, records 12 and 13 both hold for E28, and the earlier one is
  // reported.
  EXPECT_EQ(find_unmet_requirement(with_level(with_level(d, "E10", 0), "E7", 0), "E28"), (R{{12, 0}}));
  EXPECT_EQ(find_unmet_requirement(d, "E28"), R{});
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E38", 2), "E1"), (R{{20, 2}}));
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E38", 2), "E3"), (R{{19, 2}}));
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E38", 1), "E1"), R{});
  EXPECT_EQ(find_unmet_requirement(with_level(with_level(d, "E38", 2), "E7", 0), "E38"), (R{{22, 2}}));
  // With E7 off, E38 has an unmet need of its own, so it no longer makes E1 inactive.
  EXPECT_EQ(find_unmet_requirement(with_level(with_level(d, "E38", 2), "E7", 0), "E1"), R{});
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E7", 0), "e10"), R{});
  EXPECT_EQ(find_unmet_requirement(d, "E41"), R{});
  set_hd_pack_present(false);
  EXPECT_EQ(find_unmet_requirement(d, "E41"), (R{{0, 0}}));
  // The level of E38 is passed along even though record 0 is about the HD pack.
  EXPECT_EQ(find_unmet_requirement(with_level(d, "E38", 2), "E41"), (R{{0, 2}}));
}

TEST(LevelSetText, KeywordsAndItems) {
  const EnhancementLevels d = default_enhancement_levels();
  const EnhancementLevels zero;
  struct Case {
    std::string_view text;
    std::optional<EnhancementLevels> want;
    std::vector<std::string> unrecognised;
  };
  // Blank text gives no record at all, which differs from "None", an all-zero one. Items build on
  // zeros unless "all" leads the list, and "light" replaces whatever came before it. "on" is a
  // keyword only when it stands alone; in a list it is reported as unrecognised. An item without a
  // level takes the row's default, so E2 gives 3. Levels out of range are reported and not
  // clamped, and 256 must not wrap to 0.
  const Case cases[] = {
      {"", std::nullopt, {}},
      {" \t\n", std::nullopt, {}},
      {"ALL", d, {}},
      {"on", d, {}},
      {" Light ", light_preset_levels(), {}},
      {"lite", light_preset_levels(), {}},
      {"None", zero, {}},
      {"e1=2, E37=1", with_level(with_level(with_level(with_level(zero, "E1", 2), "E37", 1), "E38", 2), "E39", 2), {}},
      {"E37=1,E38=0", with_level(zero, "E37", 1), {}},
      {"E39=0,E37=1", with_level(with_level(zero, "E37", 1), "E38", 2), {}},
      {"E37=1,E38=x", with_level(zero, "E37", 1), {"E38=x"}},
      {"E1=9", zero, {"E1=9"}},
      {"E34=1, E33", zero, {"E34=1", "E33"}},
      {"E1=+2", with_level(zero, "E1", 2), {}},
      {"E1=-1,E1=,E1=+", zero, {"E1=-1", "E1=", "E1=+"}},
      {"E1=256", zero, {"E1=256"}},
      {"E9", with_level(zero, "E9", 1), {}},
      {" e9 = 2 ,, ", with_level(zero, "E9", 2), {}},
      {"all, E1=0", with_level(d, "E1", 0), {}},
      {"E1=1, light", light_preset_levels(), {}},
      {"on, E2", with_level(zero, "E2", 3), {"on"}},
      {"E20, x", zero, {"E20", "x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> unrecognised;
    // Turning E37 on also sets E38 and E39 to 2, but only where the text does not name them.
    // "E39=0,E37=1" keeps E39 at 0 and still raises E38. A rejected item such as "E38=x" counts as
    // naming the row, so nothing is raised then.
    EXPECT_EQ(parse_enhancement_spec(ENHANCEMENT_TABLE, c.text, unrecognised), c.want) << c.text;
    EXPECT_EQ(unrecognised, c.unrecognised) << c.text;
  }
}

TEST(LevelSetText, AnotherTableGetsNoPresetAndNoUpgrade) {
  // A copy of the table is not the built-in one.
  const std::vector<EnhancementEntry> copy(ENHANCEMENT_TABLE.begin(), ENHANCEMENT_TABLE.end());
  std::vector<std::string> unrecognised;
  // "light" is still accepted as a word for a copied table, but it gives an all-zero record, since
  // the preset belongs to the built-in table.
  EXPECT_EQ(parse_enhancement_spec(copy, "light", unrecognised), EnhancementLevels{});
  EXPECT_EQ(parse_enhancement_spec(copy, "all", unrecognised), default_enhancement_levels());
  EXPECT_EQ(parse_enhancement_spec(copy, "E37=1", unrecognised), with_level({}, "E37", 1));
  // The three calls share this list, so one check at the end covers them all.
  EXPECT_TRUE(unrecognised.empty());
}

}  // namespace
