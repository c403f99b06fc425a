/*
 * Checks how a layout name becomes a loaded screen: the name gets a file suffix, the file is found
 * whatever its case, and its elements, pictures and start values land in the returned screen. Each
 * test builds a temporary data tree, hands its root and upload recorder to load_screen_layout,
 * then reads the screen or the error. The LayoutEnv argument decides whether the own look's folder
 * takes part and which clock and cursor switches apply.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_settings/enhanced/panel.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/layout/loader.hpp"

namespace layout_loader_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using loader::LayoutEnv;

TEST(LayoutLoading, FileNameFromTheName) {
  EXPECT_EQ(loader::layout_file_name("Main"), "Main.lay");
  EXPECT_EQ(loader::layout_file_name("main.LAY"), "main.LAY");
  EXPECT_EQ(loader::layout_file_name("a.layout"), "a.layout");

  // The two files differ in element count, so a size of 2 proves that each spelling reached
  // MAIN.LAY and not a.layout.
  Tree t;
  t.tree.write_layout("MAIN.LAY", lay({{"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}}));
  t.tree.write_layout("a.layout", lay({{"KVQ5.LABEL", {}}}));
  for (std::string_view name : {"Main", "main.LAY", "mAiN"}) {
    auto s = loader::load_screen_layout(t.upload, t.root, name, nullptr, nullptr, title_env());
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->elements.size(), 2u);
  }
  EXPECT_TRUE(loader::load_screen_layout(t.upload, t.root, "a.layout", nullptr, nullptr, title_env()));
}

TEST(LayoutLoading, FailureUploadsNothingAndReleasesTheShares) {
  Tree t;
  auto templates = std::make_shared<const lc::ControlTemplates>();
  auto strings = std::make_shared<const screen::FeStringTables>();
  auto s = loader::load_screen_layout(t.upload, t.root, "Nowhere", templates, strings, title_env());
  ASSERT_FALSE(s);
  // The message names the file with its suffix already added, in the case the caller used.
  EXPECT_EQ(s.error().message(), "no layout Nowhere.lay in " + (t.tree.fe_data() / "Layouts").string());
  EXPECT_TRUE(t.upload.uploads().empty());
  // A count of 1 means that only this test still holds the tables: a failed load must not keep a
  // share of them.
  EXPECT_EQ(templates.use_count(), 1);
  EXPECT_EQ(strings.use_count(), 1);
  // A name that would leave the folder is not found.
  EXPECT_FALSE(loader::load_screen_layout(t.upload, t.root, "../Layouts/x", nullptr, nullptr, title_env()));
  // A file that cannot be read gives the read error.
  std::filesystem::create_directories(t.tree.fe_data() / "Layouts" / "Dir.lay");
  // Dir.lay is a directory, so the lookup finds the name and the failure comes from the read,
  // which is kept as the single cause.
  auto dir = loader::load_screen_layout(t.upload, t.root, "Dir", nullptr, nullptr, title_env());
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().message().starts_with("reading ")) << dir.error().full_message();
  EXPECT_EQ(dir.error().causes().size(), 1u);
  EXPECT_TRUE(t.upload.uploads().empty());
}

TEST(LayoutLoading, FoldersOfTheDataInAnyCase) {
  Tree t;
  std::filesystem::rename(t.tree.fe_data() / "Layouts", t.tree.fe_data() / "LAYOUTS");
  std::filesystem::rename(t.tree.fe_data() / "Art", t.tree.fe_data() / "art");
  write_file(t.tree.fe_data() / "LAYOUTS" / "main.lay", lay({{"KVQ5.LABEL", {}}}));
  write_file(t.tree.fe_data() / "art" / "pointer.FSH", fsh_file(34));
  auto s = loader::load_screen_layout(t.upload, t.root, "Main", nullptr, nullptr, title_env());
  ASSERT_TRUE(s);
  // The count equals the 34 pictures written to pointer.FSH, so the art folder was found under its
  // changed name too.
  EXPECT_EQ(s->pictures.size(), 34u);
}

TEST(LayoutLoading, EnhancementPagesOnlyInTheOwnLook) {
  Tree t;
  kvq_testkit::TempDir own;
  own.write("ENHANCEMENTS.lay", lay({{"KVQ5.HEADER", {}}}));
  t.tree.write_layout("graphics.lay", lay({{"KVQ5.LABEL", {}}}));
  own.write("graphics_entry.lay", lay({{"KVQ5.GOTOBUTTON", {}}}));

  struct Case {
    std::optional<bool> title_look;
    bool with_folder;
    std::optional<std::string> error;
  };
  // An unset title_look gives the same error as true: the page is then sought in the data's
  // Layouts folder, even when the own folder holds it.
  const std::string in_layouts = "no layout enhancements.lay in " + (t.tree.fe_data() / "Layouts").string();
  const Case cases[] = {
      {std::nullopt, true, in_layouts},
      {true, true, in_layouts},
      {false, false, "no enhanced/layouts directory"},
      {false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    LayoutEnv env;
    env.title_look = c.title_look;
    if (c.with_folder) env.remaster_dir = own.path();
    auto s = loader::load_screen_layout(t.upload, t.root, "enhancements", nullptr, nullptr, env);
    if (c.error) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), *c.error);
    } else {
      ASSERT_TRUE(s) << s.error().full_message();
      // No "[section.1]": the generated page follows the template's header.
      EXPECT_GT(s->elements.size(), 1u);
      EXPECT_EQ(s->elements.front().id, "KVQ5.HEADER");
      EXPECT_EQ(kvq_game::enhanced::panel::current_enhancement_page(), 0u);
    }
    // The graphics layout loads with or without the system's entries.
    auto g = loader::load_screen_layout(t.upload, t.root, "graphics", nullptr, nullptr, env);
    ASSERT_TRUE(g);
    // Only the last case satisfies both conditions: one label from graphics.lay plus one button
    // from graphics_entry.lay gives 2. The other cases keep the single label and must not fail.
    const bool added = env.own_look() && c.with_folder;
    EXPECT_EQ(g->elements.size(), added ? 2u : 1u);
  }
}

TEST(LayoutLoading, ClockAndCursorSwitches) {
  struct Clock {
    std::string_view value;
    std::uint32_t ms;
    std::uint64_t ticks;
  };
  // Ticks are ms * 128 / 1000, rounded down: 1000 gives 128. 4294967296 is 2^32, so the 32-bit ms
  // wraps to 0 while the ticks, taken from the wide value, are 549755813. Signs without digits,
  // negative numbers, trailing letters and values beyond 64 bits give zero for both.
  for (const Clock& c : {Clock{"+1000", 1000, 128}, Clock{"-5", 0, 0}, Clock{"12a", 0, 0}, Clock{"", 0, 0},
                         Clock{"+", 0, 0}, Clock{"4294967296", 0, 549755813}, Clock{"99999999999999999999", 0, 0}}) {
    EXPECT_EQ(loader::fe_clock_start(c.value), (std::pair{c.ms, c.ticks})) << c.value;
  }
  EXPECT_EQ(loader::fe_cursor_start(" 320 , 240 "), (std::pair{320.0f, 240.0f}));
  EXPECT_FALSE(loader::fe_cursor_start("320"));
  EXPECT_FALSE(loader::fe_cursor_start("320,x"));

  Tree t;
  t.tree.write_layout("Main.lay", lay({{"KVQ5.LABEL", {}}}));
  LayoutEnv env;
  env.switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_FE_CLOCK", "+1000"}, {"KVQ_FE_CURSOR", "320 , 240"}});
  auto s = loader::load_screen_layout(t.upload, t.root, "Main", nullptr, nullptr, env);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->clock_ms, 1000u);
  EXPECT_EQ(s->clock_ticks, 128u);
  EXPECT_EQ(s->pointer, (std::pair{320.0f, 240.0f}));
  // Without the switches the clock starts at zero and the pointer stays empty, so callers can tell
  // an unset cursor from one at 0, 0.
  auto plain = loader::load_screen_layout(t.upload, t.root, "Main", nullptr, nullptr, title_env());
  EXPECT_EQ(plain->clock_ms, 0u);
  EXPECT_FALSE(plain->pointer);
}

}  // namespace

}  // namespace layout_loader_test
