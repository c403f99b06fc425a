/*
 * Checks the loading of control templates and text tables from a temporary game folder. Each test
 * writes small files into its own tree, runs the real loader on the root and looks up what
 * arrived. Templates merge into one table keyed by class name without regard to case; texts come
 * from a .loc file, with a CSV as fallback, in a language read from the ini file.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/templates.hpp"
#include "kvq_ui/layout/texts.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace layout_templates_texts_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
namespace fs = kvq_formats::fe_strings;

// Raises log detail for the lifetime of the object, for tests that look for debug messages. The
// destructor sets "info" and does not restore an earlier filter, so nesting these would lose the
// outer setting.
struct DebugLog {
  DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

TEST(ControlTemplates, FilesTakenInNameOrderLaterWins) {
  Tree t;
  t.tree.write_control("a.ctr", control({"KVQ5.Button", {"box"}, {}, {{"size.value", "1,1"}}, {}}));
  t.tree.write_control("b.SCR", control({"kvq5.BUTTON", {"box"}, {}, {{"size.value", "2,2"}}, {}}));
  const auto table = templates::load_control_templates(t.root);
  // The two class names differ in case alone, so they share one entry. The later file, b.SCR,
  // replaces the earlier one along with the spelling of its id.
  ASSERT_EQ(table.size(), 1u);
  const lc::LcTemplate* found = lc::lc_find_template(table, "KVQ5.button");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, "kvq5.BUTTON");
}

TEST(ControlTemplates, WhichFilesAreRead) {
  Tree t;
  t.tree.write_control("X.CTR", control({"KVQ5.Read", {}, {}, {}, {}}));
  t.tree.write_control("x.ctr.bak", control({"KVQ5.Bak", {}, {}, {}, {}}));
  t.tree.write_control("x.ctrl", control({"KVQ5.Ctrl", {}, {}, {}, {}}));
  // A name that is just ".ctr" has no extension in std::filesystem terms, so it is skipped like
  // the other misnamed files.
  t.tree.write_control(".ctr", control({"KVQ5.Dot", {}, {}, {}, {}}));
  t.tree.write_control("readme", control({"KVQ5.Readme", {}, {}, {}, {}}));
  // A class name without a description is dropped.
  t.tree.write_control("nodesc.ctr", lt::control_template_text({"KVQ5.NoDesc", {}, {}, {}, {}}));
  const auto table = templates::load_control_templates(t.root);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_NE(lc::lc_find_template(table, "KVQ5.Read"), nullptr);
  EXPECT_EQ(lc::lc_find_template(table, "KVQ5.NoDesc"), nullptr);
}

TEST(ControlTemplates, Cp1252TextAndNoFolder) {
  Tree t;
  std::string text = control({"KVQ5.Euro", {}, {}, {{"label.value", "x"}}, {}});
  // Swaps the value's single x for the raw byte 0x80, the euro sign in Windows-1252. The loader
  // has to convert it to UTF-8; the byte alone would be invalid there.
  text.replace(text.find("x\n"), 1, "\x80");
  t.tree.write_control("euro.ctr", text);
  const auto table = templates::load_control_templates(t.root);
  const lc::LcTemplate* e = lc::lc_find_template(table, "KVQ5.Euro");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(lc::lc_template_str(*e, "label.value"), "\u20AC");

  DebugLog debug;
  kvq_testkit::LogCapture log;
  // A missing folder is not an error: the table is empty and one message names the folder.
  std::filesystem::remove_all(t.tree.fe_data() / "Controls");
  EXPECT_TRUE(templates::load_control_templates(t.root).empty());
  EXPECT_EQ(log.count({"no control templates", "Controls"}), 1u);
}

// ---- texts ----

std::vector<std::uint8_t> loc_of(std::vector<std::vector<std::string>> tables) {
  kvq_testkit::LocContents c;
  // Ids map to positions in a table: 10 to the first string, 11 to the second. Each inner list of
  // `tables` is one language.
  c.ids = {{10, 0}, {11, 1}};
  c.tables = std::move(tables);
  return kvq_testkit::loc_file(c);
}

struct TextFiles {
  bool fe_loc = false, csv = false, hud = false;
};

void write_texts(const Tree& t, const TextFiles& f) {
  // The name's case differs from the FEStrings.loc that the loader asks for, so these tests also
  // need a lookup that ignores case.
  if (f.fe_loc) t.tree.write_locale("festrings.LOC", loc_of({{"fe ten", "fe eleven"}, {"fr ten", "fr eleven"}}));
  if (f.csv) {
    // Columns are the id, then one text per language in the same order as the .loc tables.
    const std::string csv = "10,csv ten,csv fr ten\n11,csv eleven,csv fr eleven\n";
    t.tree.write_locale("FEStrings.csv", std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
  }
  // One string for two ids: id 11 points past the end of this table and has no HUD text.
  if (f.hud) write_file(t.tree.root() / "GameData" / "DashHud" / "hud.loc", loc_of({{"hud ten"}}));
}

TEST(FeTexts, FileCombinations) {
  struct Case {
    TextFiles files;
    std::optional<std::string> fe10, hud10, hud11;
    std::size_t warnings;
  };
  // The HUD falls back by file, not by id. With hud.loc present, id 11 is empty and not "fe
  // eleven"; without it, HUD lookups read the main texts. The warning depends on the missing .loc,
  // so it also appears when there is no CSV either.
  const Case cases[] = {
      {{true, false, true}, "fe ten", "hud ten", std::nullopt, 0},
      {{false, true, true}, "csv ten", "hud ten", std::nullopt, 1},
      {{false, true, false}, "csv ten", "csv ten", "csv eleven", 1},
      {{false, false, false}, std::nullopt, std::nullopt, std::nullopt, 1},
      {{true, false, false}, "fe ten", "fe ten", "fe eleven", 0},
  };
  for (const Case& c : cases) {
    Tree t;
    write_texts(t, c.files);
    // The capture has to exist before the load, or the warning would be missed.
    kvq_testkit::LogCapture log;
    const fs::FeStringTables tables = texts::load_fe_text_resources(t.root);
    const auto opt = [](std::optional<std::string_view> v) {
      return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    EXPECT_EQ(opt(fs::fe_text_by_id(tables, 10)), c.fe10);
    EXPECT_EQ(opt(fs::hud_text_by_id(tables, 10)), c.hud10);
    EXPECT_EQ(opt(fs::hud_text_by_id(tables, 11)), c.hud11);
    EXPECT_EQ(log.count("no FEStrings.loc: falling back to FEStrings.csv"), c.warnings);
  }
}

TEST(FeTexts, LanguageFromIniAndOutOfRange) {
  Tree t;
  write_texts(t, {true, false, false});
  write_file(t.tree.root() / "kvq5.ini", std::string_view("[KVQ5]\nLanguage=FRENCH\n"));
  EXPECT_EQ(fs::fe_text_by_id(texts::load_fe_text_resources(t.root), 10), "fr ten");
  write_file(t.tree.root() / "kvq5.ini", std::string_view("[KVQ5]\nLanguage=9\n"));
  // 9 names no known language and becomes 0, so the first table is used.
  EXPECT_EQ(texts::fe_text_language(t.root), 0);
  EXPECT_EQ(fs::fe_text_by_id(texts::load_fe_text_resources(t.root), 10), "fe ten");
  // A table index past the file's tables reads table 0.
  const auto loc = panels::load_loc_file(9, t.tree.fe_data() / "Locale", "FEStrings.loc");
  ASSERT_TRUE(loc);
  // The pair returns the index as requested, 9, although the strings come from table 0. Callers
  // cannot take it as the table that was read.
  EXPECT_EQ(loc->second, 9);
  EXPECT_EQ(fs::fe_text_by_id(fs::build_fe_string_tables(loc->first), 11), "fe eleven");
}

TEST(FeTexts, LocFileMissingOrBad) {
  Tree t;
  EXPECT_FALSE(panels::load_loc_file(0, t.tree.fe_data() / "Locale", "FEStrings.loc"));
  // Content that is not a .loc file gives an empty result, the same answer as a missing file.
  t.tree.write_locale("FEStrings.loc", std::vector<std::uint8_t>{'N', 'O', 'P', 'E'});
  EXPECT_FALSE(panels::load_loc_file(0, t.tree.fe_data() / "Locale", "FEStrings.loc"));
  EXPECT_FALSE(panels::load_loc_file(0, t.tree.fe_data() / "Locale", "../Locale/FEStrings.loc"));
}

}  // namespace

}  // namespace layout_templates_texts_test
