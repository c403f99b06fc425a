/*
 * Checks how the enhancement panel turns a set of levels into pages, widget bindings and layout
 * text, how layout names are matched to pages, and where the layouts folder is looked for. Most
 * panel tests take the default levels, change one or two of them and compare exact ids or section
 * text. Expected section numbers come from counting: from 900 on stand the combo boxes, then the
 * labels, the boxes and the button. The HD pack flag, the current levels and the shown page are
 * shared state, so the panel fixture puts them back after each test.
 */
#include "kvq_settings/enhanced/panel.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "kvq_testkit/temp_dir.hpp"

namespace {

using namespace kvq_game::enhanced::panel;
using kvq_game::enhanced::settings::default_enhancement_levels;
using kvq_game::enhanced::settings::EnhancementLevels;
using kvq_game::enhanced::settings::find_enhancement_row;
using kvq_game::enhanced::settings::set_hd_pack_present;
namespace fs = std::filesystem;

// Changes its own copy, so calls can be nested to set several levels. The id must name an existing
// row, because the lookup result is dereferenced unchecked.
EnhancementLevels with_level_of(EnhancementLevels l, std::string_view id, int level) {
  l.level[*find_enhancement_row(id)] = static_cast<std::uint8_t>(level);
  return l;
}

// A row without an accessor, such as a heading, shows up as a dash, so list positions still match
// row positions.
std::vector<std::string> accessors(const Page& page, const EnhancementLevels& levels) {
  std::vector<std::string> out;
  for (const PageRow& row : page) {
    out.push_back(enhancement_widget_binding(row, levels).accessor.value_or("-"));
  }
  return out;
}

// The body of section `number` in a generated text, without its header.
std::string section_body(const std::string& text, unsigned number) {
  // The closing bracket keeps section 90 from matching section 900. Because of the leading
  // newline, a section at the very start is found only if the text itself begins with a newline.
  const std::string header = "\n[section." + std::to_string(number) + "]\n";
  const std::size_t at = text.find(header);
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + header.size();
  // A blank line stands between generated sections, so the match begins at the second newline and
  // the body keeps its own last one.
  const std::size_t end = text.find("\n[section.", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class PanelTest : public ::testing::Test {
 protected:
  // Row E41 is inactive without the HD pack. The tests start with the pack present, and
  // InactiveRowIsGreyedOut takes it away again.
  void SetUp() override { set_hd_pack_present(true); }
  void TearDown() override {
    set_hd_pack_present(false);
    kvq_game::enhanced::settings::set_enhancement_levels(default_enhancement_levels());
    set_shown_enhancement_page(0);
  }
};

TEST_F(PanelTest, DefaultLevelsGiveFourPages) {
  const auto pages = enhancement_pages(default_enhancement_levels());
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].size(), 11u);
  EXPECT_EQ(pages[1].size(), 13u);
  EXPECT_EQ(pages[2].size(), 9u);
  EXPECT_EQ(pages[3].size(), 16u);
  // The middle field is the key of an extra row; the last one is the index of a table row or a
  // tab.
  EXPECT_EQ(pages[0][0], (PageRow{kExtraRow, 3, 0}));
  EXPECT_EQ(pages[0][1], (PageRow{kHeadingRow, 0, 0}));
  EXPECT_EQ(pages[3][0], (PageRow{kHeadingRow, 0, 3}));
  // A second heading within the page: tabs 3 and 4 share it.
  EXPECT_EQ(pages[3][10], (PageRow{kHeadingRow, 0, 4}));
  for (const Page& page : pages) {
    for (const PageRow& row : page) {
      if (row.kind == kTableRow) {
        EXPECT_TRUE(row.value != 31 && row.value != 32 && row.value != 33 && row.value != 35)
            << row.value;
      }
    }
  }
  EXPECT_EQ(accessors(pages[0], default_enhancement_levels()),
            (std::vector<std::string>{"Enh.VIEW", "-", "Enh.E6", "Enh.E22", "Enh.E1", "Enh.E2",
                                      "Enh.E3", "Enh.E35", "Enh.E4", "Enh.E5", "Enh.E38"}));
}

TEST_F(PanelTest, FsrUpscalerBringsItsRows) {
  const EnhancementLevels l = with_level_of(default_enhancement_levels(), "E38", 2);
  const auto pages = enhancement_pages(l);
  ASSERT_EQ(pages.size(), 4u);
  ASSERT_EQ(pages[0].size(), 13u);
  const auto names = accessors(pages[0], l);
  // The new rows must come right after the upscaler row, so the last three names are enough to
  // compare.
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"Enh.E38", "Enh.FSRSCALE", "Enh.E39"}));
  EXPECT_EQ(pages[3].size(), 16u);
}

TEST_F(PanelTest, BindingsNameAccessorsAndTexts) {
  const EnhancementLevels d = default_enhancement_levels();
  // The fields are accessor, label id, help id and a mark for an inactive row. Row 22 gets 900100
  // + 22 and 900200 + 22.
  EXPECT_EQ(enhancement_widget_binding(PageRow{kTableRow, 0, 22}, d),
            (RowBinding{"Enh.E22", 900122, 900222, 0}));
  EXPECT_EQ(enhancement_widget_binding(PageRow{kExtraRow, 2, 0}, d),
            (RowBinding{"Enh.FSRSCALE", 903002, 903012, 0}));
  EXPECT_EQ(enhancement_widget_binding(PageRow{kHeadingRow, 0, 1}, d), RowBinding{});
  // Bloom needs HDR: record 1, with the upscaler kind of the levels.
  EXPECT_EQ(enhancement_widget_binding(PageRow{kTableRow, 0, 10}, with_level_of(d, "E7", 0)),
            (RowBinding{"Enh.E10", 900110, 903403, 1}));
  // Help ids of inactive rows come in threes: record 1 starts at 903400 + 3 * 1 = 903403, and
  // upscaler kind 1 moves it on to 903404.
  EXPECT_EQ(enhancement_widget_binding(PageRow{kTableRow, 0, 10}, with_level_of(with_level_of(d, "E7", 0), "E38", 1)),
            (RowBinding{"Enh.E10", 900110, 903404, 1}));
  // MSAA gives way to FSR: record 20, kind 2.
  EXPECT_EQ(enhancement_widget_binding(PageRow{kTableRow, 0, 0}, with_level_of(d, "E38", 2)),
            (RowBinding{"Enh.E1", 900100, 903400 + 60 + 2, 1}));
}

TEST_F(PanelTest, LastPageLayout) {
  const std::string text = build_enhancement_page_layout(default_enhancement_levels(), 3);
  // The page has sixteen rows, two of them headings. A heading gets a label but no combo box and
  // no box, which makes 14 + 16 + 14 sections and the button, 45 in all.
  EXPECT_EQ(count(text, "id=KVQ5.ComboBoxSlider\n"), 14u);
  EXPECT_EQ(count(text, "id=REAL.LABEL\n"), 16u);
  EXPECT_EQ(count(text, "id=KVQ5.GOURAUDBOX\n"), 14u);
  EXPECT_EQ(count(text, "id=KVQ5.GOTOBUTTON\n"), 1u);
  // Sections numbered one after another from 900: combos, labels, boxes, button.
  std::vector<unsigned> numbers;
  const std::regex header(R"(\n\[section\.(\d+)\]\n)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), header); it != std::sregex_iterator(); ++it) {
    numbers.push_back(static_cast<unsigned>(std::stoul((*it)[1])));
  }
  ASSERT_EQ(numbers.size(), 45u);
  for (unsigned i = 0; i < 45; ++i) EXPECT_EQ(numbers[i], 900 + i);
  // Combo boxes take 900 to 913, labels 914 to 929 and boxes 930 to 943; these numbers sit at the
  // edges of the runs.
  EXPECT_TRUE(section_body(text, 913).starts_with("id=KVQ5.ComboBoxSlider\n"));
  EXPECT_TRUE(section_body(text, 914).starts_with("id=REAL.LABEL\n"));
  EXPECT_TRUE(section_body(text, 930).starts_with("id=KVQ5.GOURAUDBOX\n"));
  // The last page's button leads back to the first. ENHPAGE1 counts from 1, while the page index
  // passed above counts from 0.
  EXPECT_EQ(section_body(text, 944),
            "id=KVQ5.GOTOBUTTON\n"
            "name=ID_ENHMOREBUTTON\n"
            "state=normal\n"
            "pos=453,424\n"
            "stringID=900008\n"
            "destination=\n"
            "stemleftheight=0\n"
            "stemrightheight=0\n"
            "offset=0\n"
            "callback=ENHPAGE1\n"
            "transon=FADE\n"
            "transoff=SAME\n"
            "width=126\n"
            "height=16\n"
            "medium=4\n"
            "dropshadow=2\n"
            "maincolor=0x00000000\n"
            "hovercolor=0x00000000\n"
            "disabledcolor=0x30FF0000\n"
            "glintybox=1\n");
  EXPECT_TRUE(text.starts_with("\n[section.900]\n"));
  EXPECT_TRUE(text.ends_with("glintybox=1\n"));
}

TEST_F(PanelTest, FirstPageSectionsAreExact) {
  // Eleven rows with one heading: combo boxes take 900 to 909, labels 910 to 920, boxes 921 to 930
  // and the button 931. Row 2 has box 922, the second one, because the heading in row 1 has none.
  const std::string text = build_enhancement_page_layout(default_enhancement_levels(), 0);
  // Row 0, the view row: combo box, then (after ten more combos) its label.
  EXPECT_EQ(section_body(text, 900),
            "id=KVQ5.ComboBoxSlider\n"
            "name=ID_COMBOBOX\n"
            "state=normal\n"
            "pos=330,124\n"
            "destination=\n"
            "stemleftheight=0\n"
            "stemrightheight=0\n"
            "offset=0\n"
            "callback=\n"
            "accessor=Enh.VIEW\n"
            "width=190\n"
            "height=15\n"
            "selectionboxwidth=\n"
            "selectionboxslidedirection=\n"
            "selectionboxmaxheight=160\n"
            "portpad=4\n"
            "helptext=903013\n"
            "transon=FADE\n"
            "transoff=SAME\n"
            "nolabel=1\n"
            "usesmallfont=1\n"
            "GraphicsSpecialCaseWidth=\n"
            "dropshadow=1\n"
            "glintybox=2\n"
            "stringID=0\n");
  // Row 1, the heading "image": a label only, in the heading colour.
  EXPECT_EQ(section_body(text, 911),
            "id=REAL.LABEL\n"
            "name=ID_LABEL\n"
            "state=normal\n"
            "pos=320,144\n"
            "fontPathName=univers8b.ffn\n"
            "foreColor=0xff7a2a00\n"
            "backColor=0x00000000\n"
            "stringID=903300\n"
            "align=2\n"
            "transon=FADE\n"
            "transoff=SAME\n");
  // The box of row 2 (E6): boxes follow 10 combos and 11 labels.
  EXPECT_EQ(section_body(text, 922),
            "id=KVQ5.GOURAUDBOX\n"
            "name=ID_GOURAUDBOX\n"
            "state=normal\n"
            "pos=96,161\n"
            "size=230,13\n"
            "cUL=0x00ffffff\n"
            "cUR=0x80ffffff\n"
            "cBL=0x00ffffff\n"
            "cBR=0x80ffffff\n"
            "transon=FADE\n"
            "transoff=SAME\n"
            "ULoffX=0\n"
            "ULoffY=0\n"
            "URoffX=0\n"
            "URoffY=0\n"
            "BLoffX=0\n"
            "BLoffy=0\n"
            "BRoffX=0\n"
            "BRoffY=0\n"
            "swrenderoff=0\n");
  EXPECT_NE(section_body(text, 931).find("stringID=900007\n"), std::string::npos);
  EXPECT_NE(section_body(text, 931).find("callback=ENHPAGE2\n"), std::string::npos);
  EXPECT_EQ(section_body(text, 932), "<missing>");
}

TEST_F(PanelTest, InactiveRowIsGreyedOut) {
  set_hd_pack_present(false);
  const std::string text = build_enhancement_page_layout(default_enhancement_levels(), 2);
  // Page 3 holds the surfaces tab: E41 is row 6 of the page.
  const auto pages = enhancement_pages(default_enhancement_levels());
  // The section numbers below are worked out from this position, so the test stops here if the row
  // has moved.
  ASSERT_EQ(pages[2][6], (PageRow{kTableRow, 0, 37}));
  const std::string combo = section_body(text, 900 + 5);  // the heading has no combo
  EXPECT_NE(combo.find("state=disabled\n"), std::string::npos) << combo;
  EXPECT_NE(combo.find("accessor=Enh.E41\n"), std::string::npos);
  EXPECT_NE(combo.find("helptext=903400\n"), std::string::npos);
  // Nine rows with one heading give eight combo boxes, 900 to 907. Labels begin at 908, and
  // headings count among them, so row 6 has label 914.
  const std::string label = section_body(text, 900 + 8 + 6);
  EXPECT_NE(label.find("foreColor=0xff8a8a8a\n"), std::string::npos) << label;
  EXPECT_EQ(count(text, "state=disabled"), 1u);
}

TEST_F(PanelTest, PageOutOfRangeIsTheNoneLabel) {
  const std::string none =
      "\n[section.900]\n"
      "id=REAL.LABEL\n"
      "name=ID_ENHNONE\n"
      "state=normal\n"
      "pos=320,124\n"
      "fontPathName=univers8b.ffn\n"
      "foreColor=0xff000000\n"
      "backColor=0x00000000\n"
      "stringID=900003\n"
      "align=1\n"
      "transon=FADE\n"
      "transoff=SAME\n";
  // Four pages have the indices 0 to 3, so 4 is the first one past the end. SIZE_MAX would wrap to
  // 0 if one were added to it before the range check.
  EXPECT_EQ(build_enhancement_page_layout(default_enhancement_levels(), 4), none);
  EXPECT_EQ(build_enhancement_page_layout(default_enhancement_levels(), SIZE_MAX), none);
}

TEST_F(PanelTest, GeneratedSectionsGoBeforeTheBaseSections) {
  // The new text goes before the first [section.1], even when that number occurs twice. The result
  // holds one newline more than the two inputs together, which leaves a blank line before the base
  // section.
  EXPECT_EQ(insert_layout_sections("head\n[section.1]\nid=x\n[section.1]\n", "\n[section.900]\n"),
            "head\n\n[section.900]\n\n[section.1]\nid=x\n[section.1]\n");
  // Section 10 merely begins like section 1 and must not match. With no section 1 to be found, the
  // generated text goes to the end.
  EXPECT_EQ(insert_layout_sections("head\n[section.10]\n", "GEN"), "head\n[section.10]\nGEN");
  EXPECT_EQ(insert_layout_sections("", "GEN"), "GEN");
}

TEST_F(PanelTest, LayoutNames) {
  const EnhancementLevels d = default_enhancement_levels();
  struct Case {
    std::string_view name;
    std::optional<std::size_t> page;
  };
  // A number in the name counts from 1, the result from 0. The first page answers only to the bare
  // name, so `enhancements1` finds nothing, and 5 lies past the four pages. A plus sign and
  // leading zeros are accepted. The double endings fix an order: one `.lay` comes off first, then
  // one `.LAY`, so `.LAY.lay` matches while `.lay.LAY` leaves `.lay` behind.
  const Case cases[] = {
      {"Enhancements.LAY", 0},  {"enhancements.lay", 0}, {"ENHANCEMENTS", 0},
      {"enhancements2.lay", 1}, {"enhancements4", 3},    {"enhancements+3", 2},
      {"enhancements002", 1},   {"enhancements1.lay", {}}, {"enhancements0", {}},
      {"enhancements5", {}},    {"enhancements.Lay", {}}, {"enhancements2x", {}},
      {"enhancements+", {}},    {"enhancements-2", {}},   {"enhancements 2", {}},
      {"enhancements99999999999999999999", {}},          {"enhancement", {}},
      {"graphics", {}},         {"enhancements.LAY.lay", 0}, {"enhancements.lay.LAY", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(enhancement_page_index(c.name, d), c.page) << c.name;

  // is_enhancement_page_layout is given no levels and goes by the current ones, so they are set
  // first.
  kvq_game::enhanced::settings::set_enhancement_levels(d);
  EXPECT_EQ(is_enhancement_page_layout("enhancements4.lay"), 3u);

  EXPECT_TRUE(is_graphics_layout("Graphics.lay"));
  EXPECT_TRUE(is_graphics_layout("GRAPHICS.LAY"));
  EXPECT_TRUE(is_graphics_layout("graphics"));
  // The base name ignores case, but the ending must be all lower or all upper case.
  EXPECT_FALSE(is_graphics_layout("graphics.Lay"));
  EXPECT_FALSE(is_graphics_layout("graphicstabs.lay"));
  EXPECT_TRUE(is_graphicstabs_layout("GraphicsTabs.lay"));
  EXPECT_FALSE(is_graphicstabs_layout("graphics"));
}

TEST_F(PanelTest, ShownPageFollowsThePageCount) {
  kvq_game::enhanced::settings::set_enhancement_levels(default_enhancement_levels());
  set_shown_enhancement_page(2);
  EXPECT_EQ(current_enhancement_page(), 2u);
  set_shown_enhancement_page(9);
  EXPECT_EQ(current_enhancement_page(), 3u);
}

TEST_F(PanelTest, PageDescriptionsCompareLayoutAndBindings) {
  const EnhancementLevels d = default_enhancement_levels();
  EXPECT_FALSE(enhancement_pages_differ(d, d));
  EXPECT_FALSE(enhancement_pages_differ(d, with_level_of(d, "E2", 1)));   // only a value changes
  EXPECT_TRUE(enhancement_pages_differ(d, with_level_of(d, "E38", 2)));   // two more rows
  EXPECT_TRUE(enhancement_pages_differ(d, with_level_of(d, "E9", 0)));    // E50, E51 greyed out
  // Levels 1 and 2 of E7 both satisfy the rows that need HDR, so no row changes its state.
  EXPECT_FALSE(enhancement_pages_differ(with_level_of(d, "E7", 1), with_level_of(d, "E7", 2)));
  EXPECT_TRUE(enhancement_pages_differ(with_level_of(d, "E7", 0), with_level_of(d, "E7", 2)));  // needs HDR
}

// --- the own layouts folder ---

TEST(RemasterDir, CandidatesInOrder) {
  // After the folder from the environment come four `enhanced` places, then the same four for
  // `remaster`: data, beside the executable, the sibling Resources folder, two levels up. Paths
  // are compared as written, so the `..` parts must stay unresolved.
  const auto c = remaster_dir_candidates(fs::path("env"), fs::path("data"), fs::path("exe"));
  const std::vector<fs::path> want = {
      "env/layouts",
      "data/enhanced/layouts",
      "exe/enhanced/layouts",
      "exe/../Resources/enhanced/layouts",
      "exe/../../enhanced/layouts",
      "data/remaster/layouts",
      "exe/remaster/layouts",
      "exe/../Resources/remaster/layouts",
      "exe/../../remaster/layouts",
  };
  EXPECT_EQ(c, want);
  EXPECT_EQ(remaster_dir_candidates(std::nullopt, "data", std::nullopt),
            (std::vector<fs::path>{"data/enhanced/layouts", "data/remaster/layouts"}));
  // An empty path still counts as given: joined with `layouts` it becomes the relative path
  // `layouts`, in first place.
  EXPECT_EQ(remaster_dir_candidates(fs::path(""), "data", std::nullopt).front(), fs::path("layouts"));
}

TEST(RemasterDir, FirstExistingFolderWins) {
  kvq_testkit::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path exe = tmp.path() / "app" / "bin";
  fs::create_directories(data);
  // The folder has to exist for `exe/..` to resolve, since on POSIX a path that leads through an
  // absent folder is not found.
  fs::create_directories(exe);
  const kvq_assets::GameDataRoot root{data};
  using kvq_platform::env::Environment;
  const Environment none = Environment::from_map({});

  EXPECT_EQ(find_remaster_dir(root, none, exe), std::nullopt);

  // A plain file of that name does not count.
  tmp.write("data/remaster/layouts");
  EXPECT_EQ(find_remaster_dir(root, none, exe), std::nullopt);

  // An application bundle: the executable's sibling Resources folder.
  fs::create_directories(tmp.path() / "app" / "Resources" / "remaster" / "layouts");
  EXPECT_EQ(find_remaster_dir(root, none, exe), exe / "../Resources/remaster/layouts");

  // Every "enhanced" place comes before every "remaster" one.
  fs::create_directories(exe / "remaster" / "layouts");
  fs::create_directories(exe / "enhanced" / "layouts");
  EXPECT_EQ(find_remaster_dir(root, none, exe), exe / "enhanced/layouts");
  // With no executable path only the data folder is left, and it holds just the plain file.
  EXPECT_EQ(find_remaster_dir(root, none, std::nullopt), std::nullopt);

  // KVQ5_REMASTER_DIR first, but only when it holds a layouts folder.
  const Environment empty_env = Environment::from_map({{"KVQ5_REMASTER_DIR", (tmp.path() / "own").string()}});
  fs::create_directories(tmp.path() / "own");
  // `own` exists but has no layouts folder yet, so the search goes on to the later places.
  EXPECT_EQ(find_remaster_dir(root, empty_env, exe), exe / "enhanced/layouts");
  fs::create_directories(tmp.path() / "own" / "layouts");
  EXPECT_EQ(find_remaster_dir(root, empty_env, exe), tmp.path() / "own" / "layouts");
}

}  // namespace
