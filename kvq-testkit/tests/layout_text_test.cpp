/*
 * Checks the testkit's text writers and its front-end data folder against the readers in the
 * formats library. Layout elements and a template go out as text and are parsed back, then
 * compared with what was put in. The folder test looks up files under names in another letter case
 * and checks that the tree removes itself.
 */
#include "kvq_testkit/layout_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kvq_formats/files.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_testkit/fedata.hpp"

namespace {

namespace lt = kvq_testkit::layout_text;

// The texts read back through the title's own readers as they were built.
TEST(LayoutTextWriters, ReadBackByTheReaders) {
  const lt::LayElement elements[] = {{"KVQ5.GOTOBUTTON", {{"pos", "1,2"}, {"stringID", "7"}}}, {"REAL.LABEL", {}}};
  const auto parsed = kvq_formats::lc::parse_lc_layout(lt::lay_script(elements));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].id, "KVQ5.GOTOBUTTON");
  // The property went in as stringID: the reader stores property names in lower case, so lookups
  // must use that form.
  EXPECT_EQ(parsed[0].props.at("stringid"), "7");
  EXPECT_EQ(parsed[1].id, "REAL.LABEL");

  lt::TemplateText t;
  t.id = "KVQ5.GOTOBUTTON";
  t.parts = {"label", "box"};
  // A state lists part names, and may name fewer than the template has.
  t.states = {{"hover", {"box"}}};
  t.control = {{"size.value", "10,20"}};
  t.part_defs = {{"label", "text", {{"text.value", "Go"}}}, {"box", "rect", {}}};
  const auto tpl = kvq_formats::lc::parse_lc_templates(lt::control_template_text(t));
  EXPECT_EQ(tpl.id, "KVQ5.GOTOBUTTON");
  EXPECT_EQ(tpl.parts, (std::vector<std::string>{"label", "box"}));
  EXPECT_EQ(tpl.states.at("hover"), (std::vector<std::string>{"box"}));
  EXPECT_EQ(tpl.control.at("size.value"), "10,20");
  EXPECT_EQ(tpl.part_defs.at("label").props.at("text.value"), "Go");
  EXPECT_EQ(kvq_formats::lc::lc_part_kind(tpl.part_defs.at("box")), 1);
}

TEST(FeDataTree, MixedCaseFolders) {
  // Kept outside the block so that the path can still be tested after the tree is destroyed.
  std::filesystem::path root;
  {
    const kvq_testkit::FeDataTree tree;
    root = tree.root();
    EXPECT_TRUE(std::filesystem::is_directory(root / "GameData"));
    tree.write_layout("Main.lay", "[a]\nid=REAL.LABEL\n");
    const std::uint8_t art[] = {1, 2, 3};
    tree.write_art("weeicons.fsh", art);
    // The lookup must return the path as it is spelled on disk, not as it was asked for.
    EXPECT_EQ(kvq_formats::files::find_file_nocase(tree.root(), "fedata/layouts/MAIN.LAY"),
              tree.fe_data() / "Layouts" / "Main.lay");
    EXPECT_TRUE(kvq_formats::files::find_file_nocase(tree.fe_data(), "ART/WeeIcons.fsh"));
    for (const char* folder : {"Controls", "Locale", "Movies"}) {
      EXPECT_TRUE(std::filesystem::is_directory(tree.fe_data() / folder)) << folder;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
