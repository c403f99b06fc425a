/*
 * Loads front-end screens from a temporary tree of layouts and checks which backgrounds, tab
 * strips and panels come with them, and which are left out, hidden or limited. Loading a screen
 * reads its main layout, then its background and its panels, which may hold panels themselves. Tab
 * selection decides which named panels load at first, and later calls load, show or hide them by
 * name. The last tests build screens in memory and check how one global number covers a screen and
 * its panels, which the pointer hit in the end-to-end test also relies on.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace layout_panels_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using panels::Found;
using panels::NotFound;
using panels::Own;
using panels::Panel;

// Lets debug lines of the layout code through for the length of a scope, even when an ASSERT
// leaves the test early. The destructor sets the filter to info; it does not bring back whatever
// was set before.
struct PanelDebugLog {
  PanelDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("warn,kvq_game::layout=debug")); }
  ~PanelDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

// The name is what tabs and the load calls look for, and the file is the layout to load, written
// without its .lay ending.
lt::LayElement panel_el(std::string name, std::string file) {
  return {"KVQ5.PANEL", {{"name", std::move(name)}, {"filename", std::move(file)}}};
}

// The first element alone decides, and its value must match in full and in case. An empty layout
// still loads, just without a background.
TEST(FeScreen, BackgroundByExactFirstScreenValue) {
  PanelDebugLog debug;
  Tree t;
  t.tree.write_layout("screenempty.lay", lay({{"KVQ5.BLACK", {}}}));
  struct Case {
    std::vector<lt::LayElement> elements;
    bool background;
  };
  const Case cases[] = {
      {{{"KVQ5.LABEL", {{"screen", "ID_SCREEN"}}}}, true},
      {{{"KVQ5.LABEL", {{"screen", "id_screen"}}}}, false},
      {{{"KVQ5.LABEL", {{"screen", "ID_SCREENX"}}}}, false},
      {{{"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {{"screen", "ID_SCREEN"}}}}, false},
      {{}, false},
  };
  // Main.lay is rewritten for each case while screenempty.lay stays in the tree, so a missing
  // background comes from the screen value and not from a missing file.
  for (const Case& c : cases) {
    t.tree.write_layout("Main.lay", lt::lay_script(c.elements));
    auto s = panels::load_fe_screen(t.upload, t.root, "Main", title_env());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->next != nullptr, c.background);
    if (c.background) {
      EXPECT_EQ(s->next->picture_clock, screen::kPictureClockStopped);
      EXPECT_EQ(s->next->templates, s->templates);
      EXPECT_EQ(s->next->strings, s->strings);
      EXPECT_FALSE(s->next->is_panel);
    }
  }
  // The capture starts after the loop, so the count covers this one load. A background that cannot
  // be loaded costs a log line and leaves next empty, but the main screen still opens.
  kvq_testkit::LogCapture log;
  t.tree.write_layout("Main.lay", lay({{"KVQ5.LABEL", {{"screen", "ID_DARKOVAL"}}}}));
  auto s = panels::load_fe_screen(t.upload, t.root, "Main", title_env());
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->next);
  EXPECT_EQ(log.count({"background screen unavailable", "background=\"screendarkoval\""}), 1u);
}

// Main has five elements: the tab strip at 2 and the panels at 3 and 4. The strip's selected tab
// names ID_ONE, so panel 3 is loaded and panel 4 is just marked hidden.
TEST(FeScreen, OpensEndToEnd) {
  Tree t;
  // The button in one.lay gives a pos and no size, so the 40 x 20 box comes from this template,
  // along with the hover state that has_hover is checked for.
  t.tree.write_control("button.ctr", control({"KVQ5.GOTOBUTTON", {"box"}, {{"hover", {"box"}}}, {},
                                              {{"box", "rect", {{"size.value", "40,20"}}}}}));
  kvq_testkit::LocContents texts;
  texts.ids = {{5, 0}};
  texts.tables = {{"Race"}};
  t.tree.write_locale("FEStrings.loc", kvq_testkit::loc_file(texts));
  t.tree.write_art("Pointer.fsh", fsh_file(34));
  // The second picture is named GLNT, which is why the glint icon is expected at index 1.
  t.tree.write_art("weeicons.fsh", fsh_file(2, {"xxxx", "GLNT"}));
  t.tree.write_art("univers8b.ffn", font_file());
  t.tree.write_layout("screenempty.lay", lay({{"KVQ5.BLACK", {}}}));
  t.tree.write_layout("tabs.lay", lay({{"KVQ5.LABEL", {}}, {"KVQ5.TABBUTTON", {{"panel", "ID_ONE"}, {"state", "selected"}}},
                                       {"KVQ5.TABBUTTON", {{"panel", "ID_TWO"}}}}));
  t.tree.write_layout("one.lay", lay({{"KVQ5.LABEL", {}}, {"KVQ5.GOTOBUTTON", {{"pos", "0,0"}}}}));
  t.tree.write_layout("Main.lay", lay({{"KVQ5.LABEL", {{"screen", "ID_SCREEN"}}},
                                       {"KVQ5.HEADER", {}},
                                       {"KVQ5.RADIOGROUP", {{"filename", "tabs"}}},
                                       {"KVQ5.PANEL", {{"name", "ID_ONE"}, {"filename", "one"}, {"pos", "100,50"}}},
                                       {"KVQ5.PANEL", {{"name", "ID_TWO"}, {"filename", "one"}}}}));
  loader::LayoutEnv env;
  // The cursor is given in screen units. Panel 3 stands at 100,50, so inside it the pointer is at
  // 10,10, within the button's 40 x 20 box.
  env.switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_FE_CURSOR", "110,60"}});
  auto s = panels::load_fe_screen(t.upload, t.root, "Main", env);
  ASSERT_TRUE(s) << s.error().full_message();

  ASSERT_TRUE(s->next);
  EXPECT_EQ(s->panels.size(), 2u);  // the tab strip and the selected tab's panel
  EXPECT_EQ(s->hidden_panels, (screen::ElementSet{4}));
  EXPECT_EQ(kvq_formats::fe_strings::fe_text_by_id(*s->strings, 5), "Race");
  EXPECT_EQ(s->strings.use_count(), 4);  // main, background and two panels
  EXPECT_EQ(s->glint_icon, 1u);
  EXPECT_TRUE(s->pictures.contains(records::PictureKey{"weeicons.fsh", 1}));
  const screen::Screen& one = *s->panels.at(3);
  EXPECT_TRUE(one.has_hover[1]);
  EXPECT_EQ(one.pointer, (std::pair{10.0f, 10.0f}));
  // The strip under key 2 comes before panel 3, so the button is 5 own elements + 3 of the strip +
  // 1 = 9. The second value is the key of the panel.
  EXPECT_EQ(pointer::element_under_pointer(*s), pointer::PointerHit(pointer::PanelHit{5 + 3 + 1, 3}));

  // Per screen a white texture and its font; the main screen also its 35
  // pictures, the others the 34 pointer entries.
  const std::size_t screens = 4;
  // The sum is 4 x 2 + 35 + 3 x 34 = 145. An extra or missing panel changes it, as does a picture
  // that is uploaded twice.
  EXPECT_EQ(t.upload.uploads().size(), screens * 2 + 35 + (screens - 1) * 34);
}

// Unlike a missing background or panel, a missing main layout is an error for the caller, and it
// is reported before anything has been uploaded.
TEST(FeScreen, MainLayoutFailureIsTheResult) {
  Tree t;
  auto s = panels::load_fe_screen(t.upload, t.root, "Missing", title_env());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("no layout Missing.lay in "));
  EXPECT_TRUE(t.upload.uploads().empty());
}

// Names match without regard to case: tab A selects panel a. A panel that no tab names loads at
// once, as Free does, while id_PlayListPanel starts hidden. The panel without a filename is
// neither loaded nor hidden.
TEST(FeScreen, TabControlledAndPlaylistPanels) {
  Tree t;
  t.tree.write_layout("pa.lay", lay({{"KVQ5.LABEL", {}}}));
  t.tree.write_layout("pb.lay", lay({{"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}}));
  t.tree.write_layout("pc.lay", lay({{"KVQ5.LABEL", {}}}));
  t.tree.write_layout("Main.lay", lay({{"KVQ5.LABEL", {}},
                                       panel_el("a", "pa"),
                                       panel_el("B", "pb"),
                                       {"KVQ5.TABBUTTON", {{"panel", "A"}, {"state", "selected"}}},
                                       {"KVQ5.TABBUTTON", {{"panel", "b"}}},
                                       panel_el("Free", "pc"),
                                       panel_el("id_PlayListPanel", "pc"),
                                       {"KVQ5.PANEL", {{"name", "nofile"}}}}));
  auto s = panels::load_fe_screen(t.upload, t.root, "Main", title_env());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->panels.size(), 2u);
  EXPECT_TRUE(s->panels.contains(1));
  EXPECT_TRUE(s->panels.contains(5));
  EXPECT_EQ(s->hidden_panels, (screen::ElementSet{2, 6}));
  EXPECT_TRUE(s->panels.at(1)->is_panel);
  EXPECT_EQ(s->panels.at(1)->templates, s->templates);

  // The flag says whether the panel is to be shown. With true, panel 2 is loaded and leaves the
  // hidden set. With false, panel 1 goes into the hidden set but stays loaded.
  EXPECT_TRUE(panels::load_panel_layout(t.upload, t.root, *s, "b", true, title_env()));
  EXPECT_TRUE(s->panels.contains(2));
  EXPECT_EQ(s->hidden_panels, (screen::ElementSet{6}));
  EXPECT_EQ(s->panels.at(2)->elements.size(), 2u);
  EXPECT_TRUE(panels::load_panel_layout(t.upload, t.root, *s, "A", false, title_env()));
  EXPECT_TRUE(s->panels.contains(1));
  EXPECT_EQ(s->hidden_panels, (screen::ElementSet{1, 6}));
  // No filename: found, nothing loaded.
  EXPECT_TRUE(panels::load_panel_layout(t.upload, t.root, *s, "NOFILE", true, title_env()));
  EXPECT_FALSE(s->panels.contains(7));
  // False means that no panel has this name. A panel that was found but has no file to load still
  // answers true.
  EXPECT_FALSE(panels::load_panel_layout(t.upload, t.root, *s, "nowhere", true, title_env()));
}

// The two failures end differently: the panel that would not load is marked hidden, while the
// strip at element 1 is merely absent. Both leave a log line, and the screen opens all the same.
TEST(FeScreen, FailedPanelsAndTabStrips) {
  PanelDebugLog debug;
  Tree t;
  t.tree.write_layout("Main.lay", lay({{"KVQ5.LABEL", {}},
                                       {"KVQ5.RADIOGROUP", {{"filename", "nostrip"}}},
                                       panel_el("p", "nopanel")}));
  kvq_testkit::LogCapture log;
  auto s = panels::load_fe_screen(t.upload, t.root, "Main", title_env());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->panels.empty());
  EXPECT_EQ(s->hidden_panels, (screen::ElementSet{2}));
  EXPECT_EQ(log.count({"tab strip unavailable", "file=\"nostrip\"", "error="}), 1u);
  EXPECT_EQ(log.count({"panel layout unavailable", "file=\"nopanel\""}), 1u);
}

// Layout l0 holds l1, l1 holds l2 and so on, each under key 1. The last layout, l5, names l6,
// which is never written.
TEST(FeScreen, FiveDeepChainAndNamedPanel) {
  Tree t;
  for (int i = 0; i < 6; ++i) {
    t.tree.write_layout("l" + std::to_string(i) + ".lay",
                        lay({{"KVQ5.LABEL", {}}, panel_el("p" + std::to_string(i), "l" + std::to_string(i + 1))}));
  }
  auto s = panels::load_fe_screen(t.upload, t.root, "l0", title_env());
  ASSERT_TRUE(s);
  const screen::Screen* p = &*s;
  // Four steps down, p is the screen of l4. Its file l5 exists, but the depth limit stops there,
  // and unlike a failed load it leaves the panel out of the hidden set.
  for (int level = 1; level <= 4; ++level) {
    ASSERT_TRUE(p->panels.contains(1)) << level;
    p = p->panels.at(1).get();
  }
  EXPECT_TRUE(p->panels.empty());
  EXPECT_TRUE(p->hidden_panels.empty());
  EXPECT_EQ(panels::panel_screen_count(*s), 4u);

  // The name is searched through the nested panels and without regard to case, so P4 is found
  // inside l4. The screen p points to is extended in place, which is why p can still be used
  // afterwards.
  EXPECT_TRUE(panels::load_named_panel(t.upload, t.root, *s, "P4", "l5", title_env()));
  ASSERT_TRUE(p->panels.contains(1));
  // Set-up there ran with depth 1: l6 is missing, so it stops at l5's panel.
  EXPECT_EQ(panels::panel_screen_count(*s), 5u);
  EXPECT_FALSE(panels::load_named_panel(t.upload, t.root, *s, "nobody", "l5", title_env()));

  // A failed load keeps the earlier panel and still answers true.
  const screen::Screen* before = s->panels.at(1).get();
  EXPECT_TRUE(panels::load_named_panel(t.upload, t.root, *s, "p0", "missing", title_env()));
  // The pointer is compared, not the content, so a reload of an equal panel would fail here.
  EXPECT_EQ(s->panels.at(1).get(), before);
}

// Each screen holds six panels with its own layout. The depth limit alone would allow 6 + 36 + 216
// + 1296 = 1554 panels, so it is the total limit of 256 that ends the loading.
TEST(FeScreen, SelfEmbeddingLayoutStaysBounded) {
  Tree t;
  std::vector<lt::LayElement> elements = {{"KVQ5.LABEL", {}}};
  for (int i = 0; i < 6; ++i) elements.push_back(panel_el("p" + std::to_string(i), "self"));
  t.tree.write_layout("self.lay", lt::lay_script(elements));
  auto s = panels::load_fe_screen(t.upload, t.root, "self", title_env());
  ASSERT_TRUE(s);
  EXPECT_EQ(panels::panel_screen_count(*s), panels::kMaxPanelScreens);
  // The main screen and 256 panels, one white texture each.
  EXPECT_EQ(t.upload.uploads().size(), 1u + panels::kMaxPanelScreens);
  // Loading p0 again and again must not push the total past the limit, whatever the replaced panel
  // held.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(panels::load_named_panel(t.upload, t.root, *s, "p0", "self", title_env()));
    EXPECT_LE(panels::panel_screen_count(*s), panels::kMaxPanelScreens);
  }
}

// Screens built in memory: own count 6 with panels under keys 5 (2 elements)
// and 1 (4 elements).
screen::Screen index_example() {
  // Makes n labels and names those listed in named. In the example this gives two elements called
  // Go: number 2 of the screen and number 0 of panel 1, which is global 6.
  const auto labels = [](std::size_t n, std::vector<std::size_t> named = {}) {
    std::vector<lt::LayElement> v(n, lt::LayElement{"KVQ5.LABEL", {}});
    for (auto i : named) v[i].props.push_back({"name", "Go"});
    return screen::make_screen(lc::parse_lc_layout(lt::lay_script(v)), nullptr, nullptr);
  };
  screen::Screen s = labels(6, {2});
  // Key 5 goes in before key 1, so the checks show that panels are numbered by key and not by the
  // order in which they were added.
  s.panels.emplace(5, std::make_unique<screen::Screen>(labels(2)));
  s.panels.emplace(1, std::make_unique<screen::Screen>(labels(4, {0})));
  return s;
}

TEST(GlobalIndex, SixFourTwo) {
  const screen::Screen s = index_example();
  EXPECT_EQ(panels::screen_element_count(s), 12u);
  struct Case {
    std::uint64_t global;
    panels::IndexTarget want;
  };
  // Numbers 0 to 5 are the screen's own, 6 to 9 belong to panel 1 and 10 to 11 to panel 5. A
  // number past the end comes back unchanged as Own, so that answer does not prove the element
  // exists.
  const Case cases[] = {{0, Own{0}},        {5, Own{5}},         {6, Panel{1, 0}}, {9, Panel{1, 3}},
                        {10, Panel{5, 0}}, {11, Panel{5, 1}}, {12, Own{12}},   {~0ull, Own{~0ull}}};
  for (const Case& c : cases) EXPECT_EQ(panels::resolve_element_index(s, c.global), c.want) << c.global;
  const auto order = panels::panels_in_key_order(s);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], (std::pair<std::uint64_t, const screen::Screen*>{6, s.panels.at(1).get()}));
  EXPECT_EQ(order[1], (std::pair<std::uint64_t, const screen::Screen*>{10, s.panels.at(5).get()}));
}

TEST(GlobalIndex, ByNameWithSkips) {
  const screen::Screen s = index_example();
  using R = std::variant<Found, NotFound>;
  // The last argument is how many matches to pass over. When they run out, the rest is returned so
  // that a search can go on elsewhere: 5 asked less 2 found leaves 3.
  EXPECT_EQ(panels::element_index_by_name(s, "go", 0), R(Found{2}));
  EXPECT_EQ(panels::element_index_by_name(s, "GO", 1), R(Found{6}));
  EXPECT_EQ(panels::element_index_by_name(s, "go", 5), R(NotFound{3}));
  EXPECT_EQ(panels::element_index_by_name(s, "g", 0), R(NotFound{0}));
}

}  // namespace

}  // namespace layout_panels_test
