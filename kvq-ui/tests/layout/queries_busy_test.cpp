/*
 * Checks the lookups that read a parsed screen, such as classes, data sources, names, tabs and
 * pictures, and the rules that decide whether a screen is busy. Screens are built from short
 * element lists, then filled by hand with panels, movies, lists or pictures before a query runs.
 * Many queries use one numbering across the screen: its own elements first, then its panels in key
 * order, with a panel's sub-panels directly after that panel's own elements. Others look only at
 * the screen's own elements, and several cases exist to keep the two groups apart.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_ui/layout/busy.hpp"
#include "kvq_ui/layout/queries.hpp"

namespace layout_queries_busy_test {

namespace {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using kvq_assets::texture::DecodedTexture;
using screen::Screen;
using widget_kind::WidgetKind;

Screen query_screen(std::vector<lt::LayElement> elements, std::shared_ptr<const lc::ControlTemplates> templates = nullptr) {
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), std::move(templates), nullptr);
}

// The elements carry no keys at all, for cases where only their number or class matters.
std::vector<lt::LayElement> classes(std::size_t n, const char* id = "KVQ5.LABEL") {
  return std::vector<lt::LayElement>(n, {id, {}});
}

// The templates supply an accessor for list boxes and a boolaccessor for check boxes. Tests use
// them to tell a value inherited from the class from one written on the element.
std::shared_ptr<const lc::ControlTemplates> data_templates() {
  return templates_of({{"KVQ5.ListBox", {}, {}, {}, {{"d", "data", {{"accessor.value", "FromTemplate"}}}}},
                       {"KVQ5.CheckBox", {}, {}, {}, {{"d", "data", {{"boolaccessor.value", "Tmpl"}}}}}});
}

TEST(LayoutQueries, ClassAtAGlobalIndex) {
  // 10 own elements; panel 7 holds 4, panel 3 holds 5 and a sub-panel of 2.
  Screen s = query_screen(classes(10));
  auto p3 = std::make_unique<Screen>(query_screen({{"KVQ5.A", {}}, {"KVQ5.B", {}}, {"KVQ5.C", {}}, {"KVQ5.D", {}}, {"KVQ5.E", {}}}));
  // The sub-panel belongs to panel 3, so its two elements take 15 and 16, before panel 7 gets any
  // number.
  p3->panels.emplace(0, std::make_unique<Screen>(query_screen(classes(2, "KVQ5.SUB"))));
  s.panels.emplace(3, std::move(p3));
  s.panels.emplace(7, std::make_unique<Screen>(query_screen({{"KVQ5.SEVEN", {}}, {"KVQ5.X", {}}, {"KVQ5.X", {}}, {"KVQ5.X", {}}})));
  // Own elements are 0 to 9, panel 3 holds 10 to 14, its sub-panel 15 and 16, and panel 7 holds 17
  // to 20. So 12 is local element 2 of panel 3, and 21 is the first index past the end, which
  // gives a question mark instead of failing.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {9, "KVQ5.LABEL"}, {12, "KVQ5.C"}, {15, "KVQ5.SUB"}, {17, "KVQ5.SEVEN"}, {21, "?"}, {1000, "?"}};
  for (const auto& [index, expect] : cases) EXPECT_EQ(queries::element_class_at(s, index), expect) << index;
}

TEST(LayoutQueries, AccessorsAndSources) {
  Screen s = query_screen({{"KVQ5.ListBox", {}},
                           {"KVQ5.ListBox", {{"accessor", "Own"}}},
                           {"KVQ5.CheckBox", {{"boolaccessor", "Box"}}},
                           {"KVQ5.CheckBox", {}},
                           {"KVQ5.ColorBox", {{"othersource", "Other"}, {"accessor", "Acc"}}},
                           {"KVQ5.LABEL", {{"accessor", "Acc"}}}},
                          data_templates());
  using Entry = std::pair<std::optional<std::string>, std::uint64_t>;
  const WidgetKind lists[] = {WidgetKind::ListBox};
  // Element 0 has no accessor of its own and takes the template's, while element 1 keeps its own
  // value over the template's.
  EXPECT_EQ(queries::kind_accessor_entries(s, lists), (std::vector<Entry>{{"FromTemplate", 0}, {"Own", 1}}));
  const WidgetKind combos[] = {WidgetKind::ComboBoxSlider, WidgetKind::ColorBox};
  // Only the accessor is read here, although the same element also has an othersource. The label
  // has an accessor too but is not of a requested kind.
  EXPECT_EQ(queries::kind_accessor_entries(s, combos), (std::vector<Entry>{{"Acc", 4}}));
  // The template's boolaccessor does not count.
  EXPECT_EQ(queries::checkbox_accessor_entries(s), (std::vector<std::pair<std::uint64_t, std::string>>{{2, "Box"}}));

  // An othersource wins over an accessor, and the flag tells which of the two supplied the name.
  EXPECT_EQ(queries::element_sources(s, 4), (queries::ElementSource{"Other", 4, true}));
  EXPECT_EQ(queries::element_sources(s, 5), (queries::ElementSource{"Acc", 5, false}));
  EXPECT_EQ(queries::element_sources(s, 0), std::nullopt);  // the template's accessor is not own
  // An index past the end gives no value, just like an element without a source.
  EXPECT_EQ(queries::element_sources(s, 99), std::nullopt);
}

TEST(LayoutQueries, NamesAndPanels) {
  Screen s = query_screen({{"KVQ5.LABEL", {{"name", "back"}}},
                           {"KVQ5.LABEL", {{"name", "OKAY"}}},
                           {"KVQ5.LABEL", {{"name", "ok"}, {"panel", "Side"}}},
                           {"KVQ5.LABEL", {}}});
  const std::string_view names[] = {"OK", "Back"};
  // Pairs hold the element index and then the position of the matching name. Case is ignored but
  // the whole name must match, so "back" pairs with name 1 and "ok" with name 0, while "OKAY"
  // matches nothing.
  const auto pairs = queries::match_element_names(s, names);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {2, 0}}));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out{{1, 1}};
  // The pairs are appended, and only the element index is shifted: 0 becomes 7 and 2 becomes 9.
  // The pair already in the list and the name positions stay as they are.
  queries::offset_element_pairs(out, pairs, 7);
  EXPECT_EQ(out, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}, {7, 1}, {9, 0}}));
  EXPECT_EQ(queries::element_panel_name(s, 2), "Side");
  EXPECT_EQ(queries::element_panel_name(s, 3), std::nullopt);
  EXPECT_EQ(queries::element_panel_name(s, 4), std::nullopt);
}

TEST(LayoutQueries, PicturesOfAFile) {
  std::vector<DecodedTexture> list(3);
  list[0].name = "Tab1";
  list[1].name = "Tab2";  // no levels
  list[2].name = "Tab3";
  // Entry 1 is left out on purpose, so it has a name but no pixel data. The other two hold 2 x 1
  // pixels in 8 bytes.
  for (int i : {0, 2}) {
    list[i].width = 2;
    list[i].height = 1;
    list[i].center_x = 5;
    list[i].center_y = -3;
    list[i].levels.push_back(std::vector<std::uint8_t>(8, 1));
  }
  kvq_renderer::images::HeadlessImageUpload upload;
  const auto tab1 = queries::named_fsh_picture(upload, list, "Tab1");
  ASSERT_TRUE(tab1);
  // The offset is the picture's centre with its sign turned: 5 gives -5 and -3 gives 3.
  EXPECT_EQ(tab1->x_offset, -5.0f);
  EXPECT_EQ(tab1->y_offset, 3.0f);
  EXPECT_FALSE(queries::named_fsh_picture(upload, list, "Tab2"));  // the entry exists but has no levels
  // Picture names compare with case, unlike the element names above.
  EXPECT_FALSE(queries::named_fsh_picture(upload, list, "tab3"));
  EXPECT_EQ(queries::fsh_pictures(upload, list).size(), 2u);
  // One upload comes from the lookup of Tab1 and two from converting the whole list. The failed
  // lookups uploaded nothing, and Tab1 is uploaded again rather than reused.
  EXPECT_EQ(upload.uploads().size(), 3u);

  Screen s = query_screen(classes(1));
  s.pictures[records::PictureKey{"b.fsh", 1}] = {1, 4.0f, 5.0f};
  const records::PictureKeyView keys[] = {{"a.fsh", 0}, {"b.fsh", 1}};
  // The first key is not cached, so the search moves on to the second. With the span cut to one
  // key below, nothing is found.
  EXPECT_EQ(queries::first_cached_picture_size(s, keys), (std::pair{4.0f, 5.0f}));
  EXPECT_EQ(queries::first_cached_picture_size(s, std::span(keys, 1)), std::nullopt);
}

TEST(LayoutQueries, TransitionDirections) {
  // Surrounding blanks and case are ignored, but the word must match as a whole: "TOPLEFT" gives
  // 0, as does an empty word. The recognised words each have a separate bit.
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {" Top ", 8}, {"TOPLEFT", 0}, {"", 0}, {"same", 1}, {"Left", 2}, {"right\t", 4}, {"BOTTOM", 16}, {"fade", 32}};
  for (const auto& [word, flags] : cases) EXPECT_EQ(queries::parse_transition_directions(word), flags) << word;
}

TEST(LayoutQueries, SublayoutsHoverFlagsAndHitTestMode) {
  const auto templates = templates_of({{"KVQ5.Hover", {}, {{"hover", {}}}, {}, {}}});
  Screen s = query_screen({{"KVQ5.PANEL", {{"filename", "a"}}},
                           {"KVQ5.RADIOGROUP", {{"filename", "tabs"}}},
                           {"KVQ5.PANEL", {}},
                           {"KVQ5.panel", {{"filename", "b"}}},
                           {"KVQ5.Hover", {}}},
                          templates);
  // Elements 0 and 1 qualify. Element 2 has no filename, and element 3 fails because the class
  // compares with case.
  const auto subs = queries::collect_sublayout_elements(s);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].class_name, "KVQ5.PANEL");
  EXPECT_EQ(subs[0].file, "a");
  EXPECT_EQ(subs[1].class_name, "KVQ5.RADIOGROUP");
  EXPECT_EQ(subs[1].element, 1u);
  // The list has one flag for each own element, in order. Only the last class has a template with
  // a hover state.
  EXPECT_EQ(queries::element_hover_flags(s), (std::vector<bool>{false, false, false, false, true}));

  auto panel = std::make_unique<Screen>(query_screen(classes(1)));
  panel->panels.emplace(0, std::make_unique<Screen>(query_screen(classes(1))));
  s.panels.emplace(0, std::move(panel));
  // The mode must reach panels inside panels, so the check looks two levels down, both for
  // switching on and for switching off.
  queries::set_hit_test_mode(s, true);
  EXPECT_TRUE(s.panels.at(0)->panels.at(0)->hover_look_hits);
  queries::set_hit_test_mode(s, false);
  EXPECT_FALSE(s.panels.at(0)->panels.at(0)->hover_look_hits);
}

TEST(LayoutQueries, TabsPositionsPanelsAndReports) {
  Screen s = query_screen({{"KVQ5.TABBUTTON", {{"pos", "10,20"}}},
                           {"KVQ5.GRAPHICTABBUTTON", {{"pos", "30,40"}}},
                           {"KVQ5.TABBUTTON", {}},
                           {"KVQ5.PANEL", {}},
                           {"KVQ5.PANEL", {{"pos", "1,2"}}},
                           {"KVQ5.GOTOBUTTON", {}}});
  // Element 2 is a tab button as well, but a hidden one, so it is no candidate. The expected
  // entries hold x, y and the element index.
  s.hidden.insert(2);
  EXPECT_EQ(queries::pad_tab_candidates(s),
            (std::vector<queries::TabCandidate>{{10.0f, 20.0f, 0}, {30.0f, 40.0f, 1}}));
  using Pos = std::pair<std::uint64_t, std::pair<float, float>>;
  // The result follows element order, not the order of the request, and the index 99 past the end
  // is dropped.
  EXPECT_EQ(queries::element_positions_of(s, {4, 1, 99}), (std::vector<Pos>{{1, {30.0f, 40.0f}}, {4, {1.0f, 2.0f}}}));
  // Element 0 is not a panel, 99 does not exist, and 4 is ruled out by the second set, which
  // leaves 3.
  EXPECT_EQ(queries::panel_elements_of(s, {0, 3, 4, 99}, {4}), (std::vector<std::uint64_t>{3}));

  // A tally holds the count and then one example position. The lines come out in a different order
  // from the input, with "A -> B" first.
  const std::pair<std::string, queries::SweepTally> tally[] = {{"K", {12, 100, 40}}, {"A -> B", {1, -2, 3}}};
  EXPECT_EQ(queries::sweep_report_lines(tally),
            (std::vector<std::string>{"A -> B  x1 e.g. (-2,3)", "K  x12 e.g. (100,40)"}));
}

TEST(LayoutQueries, WrappedListEntries) {
  kvq_renderer::images::HeadlessImageUpload upload;
  const auto font = kvq_game::text::load_fe_font(upload, kvq_formats::fnt::parse_fntf_font(font_file()).value());
  // The limit is derived from the measured width of two letters, so the case does not depend on
  // the glyph sizes of the font.
  const float two = kvq_game::text::measure_text(font, "A A").width;
  // The first entry breaks after its second letter and becomes two rows. The second entry starts a
  // row of its own and is not joined to the leftover letter.
  const std::string entries[] = {"A A A", "A"};
  EXPECT_EQ(queries::wrap_list_entries(entries, font, two + 8.0f + 0.5f),
            (std::vector<std::string>{"A A", "A", "A"}));
}

TEST(LayoutQueries, MovieEntries) {
  Screen s = query_screen(classes(3));
  s.movies.emplace(2, movie::FeMovie{});
  // The entry pairs the element index with the movie's next frame, so a value different from the
  // index shows that the two are not swapped.
  s.movies.at(2).next_frame = 9;
  EXPECT_EQ(queries::movie_element_entries(s), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 9}}));
}

TEST(BusyTest, Busy) {
  struct Case {
    const char* what;
    void (*make)(Screen&);
    bool busy;
  };
  // Each case fills a fresh screen through a lambda without captures, which converts to the plain
  // function pointer in the table. The first case leaves the screen untouched as the baseline.
  const Case cases[] = {
      {"nothing plays", [](Screen&) {}, false},
      {"a movie", [](Screen& s) { s.movies.emplace(0, movie::FeMovie{}); }, true},
      {"a busy wait", [](Screen& s) { s.busy_waits.borrow_mut()->emplace(0, 1); }, true},
      {"a credits roll", [](Screen& s) { s.credits_roll.borrow_mut()->emplace(); }, true},
      {"the end of an era", [](Screen& s) { s.end_of_era.borrow_mut()->emplace(); }, true},
      {"a car view slot", [](Screen& s) { s.car_view_slots.emplace(0, 1); }, true},
      {"a slot in a panel's chained screen",
       [](Screen& s) {
         auto panel = std::make_unique<Screen>(query_screen(classes(1)));
         // The slot sits behind a panel's screen, so it is found only if the check follows both
         // the panels and the chain of next screens, in any mix.
         panel->next = std::make_unique<Screen>(query_screen(classes(1)));
         panel->next->car_view_slots.emplace(0, 2);
         s.panels.emplace(1, std::move(panel));
       },
       true},
      {"a movie behind", [](Screen& s) {
         s.next = std::make_unique<Screen>(query_screen(classes(1)));
         s.next->movies.emplace(0, movie::FeMovie{});
       },
       true},
  };
  for (const Case& c : cases) {
    // The screen is rebuilt for each case, since one left busy would hide a failure in the next.
    Screen s = query_screen(classes(1));
    c.make(s);
    EXPECT_EQ(busy::screen_is_busy(s), c.busy) << c.what;
  }
  // Busy reflects what the screen holds at the moment of the call: once the movies are cleared,
  // nothing of the earlier state remains.
  Screen s = query_screen(classes(1));
  s.movies.emplace(0, movie::FeMovie{});
  s.movies.clear();
  EXPECT_FALSE(busy::screen_is_busy(s));
}

TEST(BusyTest, BoundElements) {
  Screen s = query_screen({{"KVQ5.ListBox", {{"accessor", "B"}}},
                           {"KVQ5.CarLogo", {}},
                           {"KVQ5.ListBox", {{"othersource", "A"}}},
                           {"KVQ5.ListBox", {{"accessor", "filled"}}},
                           {"KVQ5.CarLogo", {{"accessor", "shown"}}},
                           {"KVQ5.ListBox", {}}});
  // Elements 3 and 4 now have their list and picture, which takes them out of the result.
  s.lists.emplace(3, records::ListState{});
  s.element_pictures.emplace(4, records::PictureKey{"l.fsh", 0});
  // This logo has no source, like own element 1, yet the result holds a single such entry. The
  // result is also ordered by class and then by source, not by element index.
  s.panels.emplace(0, std::make_unique<Screen>(query_screen(classes(1, "KVQ5.CarLogo"))));
  EXPECT_EQ(busy::collect_bound_elements(s), (std::vector<busy::BoundElement>{{"KVQ5.CarLogo", "(none)"},
                                                                              {"KVQ5.ListBox", "(none)"},
                                                                              {"KVQ5.ListBox", "A"},
                                                                              {"KVQ5.ListBox", "B"}}));
  // The template's accessor comes before an own othersource.
  Screen t = query_screen({{"KVQ5.ListBox", {{"othersource", "A"}}}}, data_templates());
  EXPECT_EQ(busy::collect_bound_elements(t), (std::vector<busy::BoundElement>{{"KVQ5.ListBox", "FromTemplate"}}));
}

TEST(BusyTest, CheckBoxesAndIndicators) {
  Screen s = query_screen({{"KVQ5.CheckBox", {{"boolaccessor", "Top"}}}, {"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}},
                           {"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}},
                          data_templates());
  s.panels.emplace(0, std::make_unique<Screen>(query_screen(
                          {{"KVQ5.CheckBox", {}}, {"KVQ5.LABEL", {}}, {"KVQ5.CheckBox", {{"boolaccessor", "Inner"}}}},
                          data_templates())));
  // The screen has 7 own elements, so local element 2 of the panel is 7 + 2 = 9. The panel's first
  // check box, index 7, has only the template's boolaccessor and is left out.
  EXPECT_EQ(busy::collect_checkbox_accessors(s),
            (std::vector<std::pair<std::uint64_t, std::string>>{{0, "Top"}, {9, "Inner"}}));

  // Index 9 is passed on to the panel and stored there under its local index 2. The second call
  // replaces the first level, so 41 remains.
  busy::set_indicator_level(s, 9, true, 40);
  busy::set_indicator_level(s, 9, true, 41);
  busy::set_indicator_level(s, 2, false, 0);  // no level: nothing changes
  busy::set_indicator_level(s, 50, true, 5);  // past every element: kept on the screen itself
  EXPECT_EQ(s.panels.at(0)->indicator_levels, (screen::ElementMap<std::int32_t>{{2, 41}}));
  EXPECT_EQ(s.indicator_levels, (screen::ElementMap<std::int32_t>{{50, 5}}));
  // Without a level the call removes the stored one, and it finds the entry through the same index
  // translation.
  busy::set_indicator_level(s, 9, false, 0);
  EXPECT_TRUE(s.panels.at(0)->indicator_levels.empty());
}

TEST(LayoutCollectors, ScreenAndPanelsInKeyOrder) {
  Screen s = query_screen({{"KVQ5.PICTURE", {{"number", "-3"}}},
                           {"KVQ5.LABEL", {}},
                           {"KVQ5.PICTURE", {{"number", "zz"}}},
                           {"kvq5.picture", {{"number", "4"}}}});
  // Panel 2 is added first but numbered after panel 1.
  s.panels.emplace(2, std::make_unique<Screen>(query_screen({{"KVQ5.PICTURE", {{"number", "7"}}},
                                                             {"KVQ5.GouraudIndicatorBar", {{"othersource", ""}, {"accessor", "Acc"}}}})));
  // Panel 1 takes 4 to 7 and panel 2 takes 8 and 9, whatever the order in which they are added.
  // The picture in panel 2 is therefore element 8.
  s.panels.emplace(1, std::make_unique<Screen>(query_screen({{"KVQ5.LABEL", {}},
                                                             {"KVQ5.CarSettingSlider", {{"accessor", "Car.Gear"}}},
                                                             {"KVQ5.CarSettingSlider", {}},
                                                             {"KVQ5.MOVIEBOX", {}}})));
  using CE = queries::ClassElement;
  // A number that is not an integer counts 0, a negative one stays; the class compares with case.
  EXPECT_EQ(queries::collect_class_elements(s, "KVQ5.PICTURE"), (std::vector<CE>{{0, -3}, {2, 0}, {8, 7}}));
  // Only inside a panel: an index beyond the screen's own four.
  EXPECT_EQ(queries::collect_class_elements(s, "KVQ5.MOVIEBOX"), (std::vector<CE>{{7, 0}}));
  // The slider at index 6 has no accessor and is left out, so only 4 + 1 = 5 remains.
  EXPECT_EQ(queries::collect_car_setting_sliders(s),
            (std::vector<std::pair<std::uint64_t, std::string>>{{5, "Car.Gear"}}));
  // An empty othersource falls back to the accessor, flag clear.
  EXPECT_EQ(queries::collect_indicator_bars(s), (std::vector<queries::ElementSource>{{"Acc", 9, false}}));
  EXPECT_TRUE(queries::collect_class_elements(s, "KVQ5.NONE").empty());
}

TEST(LayoutCollectors, OwnElementsOnly) {
  Screen s = query_screen({{"KVQ5.CarLogo", {{"othersource", "Chron"}}},
                           {"KVQ5.3DCAR", {{"accessor", "CarCompare1"}, {"positiontype", "2"}, {"damage", "1"}}},
                           {"KVQ5.CHATDISPLAYBOX", {}},
                           {"KVQ5.CarLogo", {{"accessor", "Garage"}, {"othersource", ""}}},
                           {"KVQ5.3DCAR", {{"positiontype", "x"}, {"damage", "0"}}}});
  // The panel repeats the three classes under test. None of its elements may show up below, where
  // indices from 5 on would belong to it.
  s.panels.emplace(0, std::make_unique<Screen>(query_screen({{"KVQ5.CarLogo", {}}, {"KVQ5.CHATDISPLAYBOX", {}},
                                                             {"KVQ5.3DCAR", {}}})));
  // Accessor and othersource are reported side by side here, neither replacing the other. The
  // empty othersource of element 3 counts as absent.
  EXPECT_EQ(queries::collect_car_logo_sources(s),
            (std::vector<queries::CarLogoSource>{{0, std::nullopt, "Chron"}, {3, "Garage", std::nullopt}}));
  EXPECT_EQ(queries::chat_display_boxes(s), (std::vector<std::uint64_t>{2}));
  // Only the two own cars are returned, and the size check comes before the entries are indexed.
  const auto views = queries::collect_car_views(s);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].element, 1u);
  EXPECT_EQ(views[0].accessor, "CarCompare1");
  EXPECT_EQ(views[0].othersource, std::nullopt);
  EXPECT_EQ(views[0].position_type, 2);
  EXPECT_TRUE(views[0].damage);
  EXPECT_EQ(views[0].fade, 255);  // no transition running
  // A position type that is not a number becomes 0, and a damage value of "0" means false although
  // the key is present.
  EXPECT_EQ(views[1].position_type, 0);
  EXPECT_FALSE(views[1].damage);
}

}  // namespace

}  // namespace layout_queries_busy_test
