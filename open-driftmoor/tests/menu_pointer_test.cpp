// The pointer button on the menus' lists and named elements: the list
// boxes' rows and selection-box scroll bars, the chronicle's grid and icons,
// the knockout list, the controller rows, the used-car views and the model
// lines.

#include <gtest/gtest.h>

#include <fstream>

#include "fe_fixture.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/state.hpp"

namespace menu_pointer_test {
namespace {

namespace od = open_driftmoor;
namespace layout = kvq_game::layout;
namespace input = od::app::input;
using od::app::state::AppState;
using E = kvq_testkit::layout_text::LayElement;
using Calls = std::vector<std::string>;

// The rows and pictures the clicks ask for, recorded; nothing rebuilt.
class PointerServices final : public od::app::fe::FeServices {
 public:
  // Holds one word per refresh request, in call order. Tests compare the whole list, so an extra
  // refresh, a missing one or a changed order fails alike.
  Calls calls;
  std::vector<std::uint32_t> sounds;
  void play_fe_sound(AppState&, std::uint32_t index) override { sounds.push_back(index); }
  void request_fe_room(AppState&) override {}
  void refresh_fe_lists(AppState&) override { calls.emplace_back("lists"); }
  void refresh_checkboxes(AppState&) override { calls.emplace_back("checkboxes"); }
  void refresh_install_buttons(AppState&) override { calls.emplace_back("install"); }
  void refresh_track_list_pictures(AppState&) override { calls.emplace_back("bars"); }
  void refresh_chronicle_icons(AppState&) override { calls.emplace_back("icons"); }
  void refresh_chronicle_pictures(AppState&) override { calls.emplace_back("pictures"); }
  void refresh_model_buttons(AppState&) override { calls.emplace_back("models"); }
  void refresh_used_car_panels(AppState&) override { calls.emplace_back("used cars"); }
};

// Builds a picture file in memory with one small text entry per name, in the order given. The
// tests need the entry names, not real image data.
std::vector<std::uint8_t> shpi(const std::vector<std::string>& names) {
  namespace tf = kvq_testkit::fsh;
  tf::ShpiFilePlan plan;
  for (const auto& name : names) plan.entries.push_back({name, {tf::text_block("t")}, std::nullopt});
  return tf::write_shpi(plan).bytes;
}

// The tree is declared before the state that reads from it, so it is destroyed last and the files
// outlive the app. The services pointer does not own its object: app.fe.services does, and the
// pointer is good only until that member is replaced.
struct PointerApp {
  od::testing::FeTree t;
  AppState app;
  PointerServices* s = nullptr;

  PointerApp() {
    kvq_testkit::demo::write_demo_front_end(t.tree.root());
    app.game_data_root = t.tree.root();
    auto services = std::make_unique<PointerServices>();
    // The raw pointer has to be taken before the move, because the local unique_ptr is null
    // afterwards.
    s = services.get();
    app.fe.services = std::move(services);
  }
  // The race line's icon set with the 1950 page, and its first picture.
  void chron_files() const {
    const auto dir = t.tree.fe_data() / "Chron";
    std::filesystem::create_directories(dir);
    // The icon set's two entries, 50pa and 50pb, give the page two pictures. The icon test relies
    // on that count when it clicks a third icon.
    for (const auto& [name, entries] : {std::pair{std::string("ICONSRACE.FSH"), std::vector<std::string>{"50pa", "50pb"}},
                                        std::pair{std::string("pC501a.fsh"), std::vector<std::string>{"a"}},
                                        std::pair{std::string("pC502a.fsh"), std::vector<std::string>{"a"}}}) {
      const auto bytes = shpi(entries);
      // Binary mode keeps the bytes as built on platforms that translate line ends. The stream is
      // a temporary, so the file is flushed and closed at the end of this statement.
      std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    }
  }
  // Opens the named screen and ticks it 200 times by 16, 3200 in all, to get its opening
  // transition out of the way before any pointer input. The loop stops early if the screen goes
  // away. The returned reference points into the app state, so it must not be used once another
  // screen has replaced this one.
  layout::screen::Screen& open(const std::string& name) {
    od::app::fe_flow::open_fe_screen(app, name, 0, true);
    for (int i = 0; i < 200 && app.fe.fe_screen; ++i) layout::transition::tick_screen(*app.fe.fe_screen, 16);
    EXPECT_TRUE(app.fe.fe_screen) << name;
    // Drops whatever opening the screen recorded, so that a test sees only the requests its own
    // clicks cause.
    s->calls.clear();
    s->sounds.clear();
    return *app.fe.fe_screen;
  }
  // The handler is given the pressed flag but no position, so the pointer must be stored in the
  // window loop state first.
  void button(bool pressed, float x, float y) {
    app.window_loop.pointer = {true, x, y};
    input::handle_pointer_button(app, nullptr, pressed);
  }
  void press(float x, float y) { button(true, x, y); }
  void release(float x, float y) { button(false, x, y); }
  // Sends both halves of a click at one point, for tests that do not care which half acts. Tests
  // that do care call press and release themselves.
  void click(std::pair<float, float> p) {
    press(p.first, p.second);
    release(p.first, p.second);
  }
  // The placeholder lets a comparison with a screen name fail with readable text when no screen
  // name is set.
  std::string shown() const { return app.fe.fe_screen_name.value_or("(none)"); }
};

// A point where the hit test finds the named element.
std::pair<float, float> point_on(layout::screen::Screen& s, std::string_view name) {
  const std::string_view names[] = {name};
  const auto found = layout::buttons::find_elements_by_name(s, names);
  EXPECT_FALSE(found.empty()) << name;
  // Scans the 640 by 480 area in steps of 2, top row first, and returns the first point that hits.
  // Asking the hit test itself means that a covered part of an element is passed over. The
  // emptiness check keeps found.front() from being read when the name is not on the screen.
  for (float y = 0; !found.empty() && y < 480; y += 2)
    for (float x = 0; x < 640; x += 2) {
      // The hit test works from the screen's stored pointer, so each probe has to move it. The
      // pointer is left at the point returned.
      layout::pointer::set_screen_pointer(s, layout::pointer::Point{x, y});
      if (layout::pointer::hit_index(layout::pointer::element_under_pointer(s)) == found.front().first) return {x, y};
    }
  // Reached when the name is absent and also when no probe hits the element. The failure is
  // recorded and the test carries on with the point 0,0.
  ADD_FAILURE() << "no point hits " << name;
  return {0.0f, 0.0f};
}

// The list box bound to the accessor, its rows filled.
std::uint64_t list_of(layout::screen::Screen& s, std::string_view accessor, std::size_t rows) {
  for (const auto& [name, element] : layout::lists::collect_listbox_accessors(s)) {
    if (name != accessor) continue;
    // Every row has the same text, since the tests only need the number of rows. The element id
    // returned below is what the scroll bar checks use to name the list.
    layout::lists::build_list_rows(s, element,
                                   std::vector<layout::records::ListRow>(rows, layout::records::TextRow{"row"}),
                                   std::nullopt);
    return element;
  }
  ADD_FAILURE() << accessor;
  return 0;
}

// The width of 190 keeps neighbouring boxes apart: boxes placed at x 20, 220 and 420 end at 210,
// 410 and 610.
E list_box(std::string accessor, std::string pos) {
  return {"KVQ5.ListBox", {{"accessor", std::move(accessor)}, {"pos", std::move(pos)}, {"width", "190"}}};
}

// ---- the list boxes' rows ----

TEST(FePointerLists, PressesPickTheRowsOfEachList) {
  PointerApp p;
  p.t.screen("rows", "ID_ROWS",
             {list_box("Parts.AllParts", "20,10"), list_box("Replay.List", "220,10"),
              list_box("CDPlayer.AvailableList", "420,10"), list_box("CDPlayer.SelectedList", "20,200"),
              list_box("Parts.ShoppingList", "220,200"), list_box("UserList.UserList", "420,200")});
  auto& s = p.open("rows");
  for (const auto* a : {"Parts.AllParts", "Replay.List", "CDPlayer.AvailableList", "CDPlayer.SelectedList",
                        "Parts.ShoppingList", "UserList.UserList"})
    list_of(s, a, 5);
  // Rows of 14 units from each box's top.
  const auto row_y = [](float top, int row) { return top + 14.0f * static_cast<float>(row) + 1.0f; };
  auto& fe = p.app.fe;
  auto& m = fe.menu;
  struct Case {
    const char* what;
    float x, y;
    Calls calls;
  };
  // Sends a press with no release, so each pick checked this way is the work of the press alone.
  // The record is cleared first, so a case compares only its own requests.
  const auto run = [&](const Case& c) {
    p.s->calls.clear();
    p.press(c.x, c.y);
    EXPECT_EQ(p.s->calls, c.calls) << c.what;
  };

  // Row 3 of a box whose top is 10 is pressed at 10 + 42 + 1 = 53, one unit inside the row. The x
  // of 300 falls in the middle column, between 220 and 410.
  run({"replay row 3", 300, row_y(10, 3), {"lists"}});
  EXPECT_EQ(m.replay_row, 3u);
  // The release is over row 1, not row 3, so a pick made on release would show as a changed value.
  p.release(300, row_y(10, 1));
  EXPECT_EQ(m.replay_row, 3u) << "a release picks nothing";

  run({"available row 2", 500, row_y(10, 2), {"lists"}});
  EXPECT_EQ(p.app.fe_music.available_row, 2u);
  run({"available row 2 again", 500, row_y(10, 2), {"lists"}});
  EXPECT_FALSE(p.app.fe_music.available_row) << "a second click lets the row go";
  run({"selected row 1", 100, row_y(200, 1), {"lists"}});
  EXPECT_EQ(p.app.fe_music.selected_row, 1u);

  // A shopping row also affects the install buttons, hence the second request.
  run({"shopping row 4", 300, row_y(200, 4), {"lists", "install"}});
  EXPECT_TRUE(fe.shop.shopping_selection.active);
  EXPECT_EQ(fe.shop.shopping_selection.row, 4u);

  run({"user row 0", 500, row_y(200, 0), {"lists"}});
  EXPECT_EQ(m.user_row, 0u);
  EXPECT_EQ(m.user_selection, 0u);

  // Parts.AllParts: the heading opens and shuts the catalogue, the toggle
  // row the spares; either lets the picked row go. Another row is picked.
  fe.shop_selection = 9;
  run({"parts heading", 100, row_y(10, 0), {"lists", "checkboxes", "install"}});
  // The two sections are separate bits in one word: 0x0001 for the catalogue and 0x0100 for the
  // spares. Over the next presses the word goes from 0 to 0x0001, back to 0, then to 0x0100.
  EXPECT_EQ(fe.shop_sections, 0x0001);
  EXPECT_FALSE(fe.shop_selection);
  run({"parts heading again", 100, row_y(10, 0), {"lists", "checkboxes", "install"}});
  EXPECT_EQ(fe.shop_sections, 0x0000);
  run({"parts toggle row", 100, row_y(10, 1), {"lists", "checkboxes", "install"}});
  EXPECT_EQ(fe.shop_sections, 0x0100);
  // An ordinary row changes the pick but opens or shuts nothing, so only the install buttons are
  // refreshed and the section word keeps its 0x0100.
  run({"parts row 2", 100, row_y(10, 2), {"install"}});
  EXPECT_EQ(fe.shop_selection, 2u);
  EXPECT_EQ(fe.shop_sections, 0x0100);

  // Row 7 is pressed at 10 + 98 + 1 = 109, while the five rows end at 10 + 70 = 80. The miss asks
  // for nothing and leaves the earlier pick in place.
  run({"below every row", 100, row_y(10, 7), {}});
  EXPECT_EQ(fe.shop_selection, 2u);
}

TEST(FePointerLists, SelectionBoxScrollBar) {
  PointerApp p;
  p.t.screen("scroll", "ID_SCROLL", {list_box("Replay.List", "100,100")});
  auto& s = p.open("scroll");
  // Thirty rows are more than the box can show, which is what gives it a scroll bar.
  const std::uint64_t list = list_of(s, "Replay.List", 30);
  // The rectangles are fetched anew on each call because the thumb moves with the scroll. A
  // missing bar is reported here, and empty rectangles let the test go on.
  const auto bar = [&] {
    const auto r = layout::lists::list_scrollbar_rects(s, list);
    EXPECT_TRUE(r);
    return r.value_or(layout::lists::ScrollbarRects{});
  };
  const auto mid = [](const layout::lists::Rect& r) { return std::pair{r.x + r.w / 2, r.y + r.h / 2}; };
  auto& m = p.app.fe.menu;

  // The arrows scroll one row and hold the scroll for the frame's repeats.
  for (int i = 0; i < 2; ++i) {
    const auto [x, y] = mid(bar().down);
    p.press(x, y);
    p.release(x, y);
  }
  EXPECT_EQ(bar().scroll, 2u);
  const auto up = mid(bar().up);
  p.press(up.first, up.second);
  EXPECT_EQ(bar().scroll, 1u);
  // This is an ASSERT because the next lines dereference the value.
  ASSERT_TRUE(p.app.frame.held_scroll);
  EXPECT_EQ(p.app.frame.held_scroll->list, list);
  EXPECT_EQ(p.app.frame.held_scroll->step, -1);
  p.release(up.first, up.second);
  EXPECT_FALSE(p.app.frame.held_scroll);
  EXPECT_FALSE(m.replay_row) << "the bar is no row";

  // The thumb: the drag starts at the pointer; the thumb stays where it is.
  const auto thumb = mid(bar().thumb);
  p.press(thumb.first, thumb.second);
  // The drag records the list, the pointer's y at the press and the scroll at that moment. The
  // scroll is 1 here: two presses down and one up.
  EXPECT_EQ(m.selection_thumb_drag, (input::SelectionThumbDrag{list, thumb.second, 1}));
  EXPECT_FALSE(s.scroll_thumb_drag);
  p.release(thumb.first, thumb.second);
  EXPECT_FALSE(m.selection_thumb_drag);

  // The track below the thumb: the drag starts at the thumb, which jumps to the pointer.
  const auto b = bar();
  // The point is 20 units below the thumb's lower edge. The assertion after it makes sure that
  // this is still track and not the down arrow.
  const float y = b.thumb.y + b.thumb.h + 20.0f;
  ASSERT_LT(y, b.down.y);
  p.press(b.thumb.x + 2.0f, y);
  // The recorded start is the thumb's old top, not the pointer's y, and the scroll is still 1. The
  // jump itself is held in the screen's own scroll_thumb_drag, checked next, and the release must
  // clear both.
  EXPECT_EQ(m.selection_thumb_drag, (input::SelectionThumbDrag{list, b.thumb.y, 1}));
  ASSERT_TRUE(s.scroll_thumb_drag);
  EXPECT_EQ(s.scroll_thumb_drag->thumb_y, y);
  p.release(b.thumb.x + 2.0f, y);
  EXPECT_FALSE(m.selection_thumb_drag);
  EXPECT_FALSE(s.scroll_thumb_drag);
}

// ---- the chronicle ----

TEST(FePointerChronicle, GridCellsPickThePageAndOpenItsPictures) {
  PointerApp p;
  p.chron_files();
  p.t.screen("chronicle", "ID_CHRONICLE", {{"KVQ5.ChronicleMainBoxControl", {{"pos", "100,100"}}}});
  // The picture screen has to exist so that the last click of the test has somewhere to go.
  p.t.screen("chroniclepicture", "ID_CHRONICLEPICTURE");
  p.open("chronicle");
  auto& fe = p.app.fe;
  // The cells start 38 units below the box's top: 91 wide, 61 high, 5 by 3.
  const auto cell = [](int column, int row) {
    // Aims 5 units inside a cell. Column 1, row 2 gives x = 100 + 91 + 5 = 196 and y = 100 + 38 +
    // 122 + 5 = 265.
    return std::pair{100.0f + 91.0f * static_cast<float>(column) + 5.0f,
                     100.0f + 38.0f + 61.0f * static_cast<float>(row) + 5.0f};
  };
  struct Case {
    const char* what;
    std::pair<float, float> at;
  };
  // One miss on each side of the grid. Column 5 gives x 560, past the right edge at 555; row 3
  // gives y 326, past the bottom at 321; y 120 is above the first cells at 138; x 90 is left of
  // the box at 100.
  for (const Case& c : {Case{"sixth column", cell(5, 0)}, Case{"fourth row", cell(1, 3)},
                        Case{"the heading", {150.0f, 120.0f}}, Case{"left of the box", {90.0f, 150.0f}}}) {
    p.click(c.at);
    EXPECT_FALSE(fe.chronicle_page_pick) << c.what;
    EXPECT_EQ(p.s->calls, Calls{}) << c.what;
  }
  // The movies' row and a page without pictures pick the page only.
  fe.chronicle_row = 3;
  p.click(cell(1, 2));
  // The column becomes the page, and the row left at 3 goes back to 0, so the new page does not
  // inherit the old page's row.
  EXPECT_EQ(fe.chronicle_page_pick, 1u);
  EXPECT_EQ(fe.chronicle_row, 0u);
  EXPECT_EQ(p.s->calls, (Calls{"icons", "lists"}));
  EXPECT_EQ(p.shown(), "chronicle");
  p.click(cell(1, 0));
  EXPECT_EQ(p.shown(), "chronicle") << "page 1 has no pictures";
  // Page 0 does have pictures, but this is the media row, so the row clicked decides as well as
  // the page.
  p.click(cell(0, 1));
  EXPECT_EQ(fe.chronicle_page_pick, 0u);
  EXPECT_EQ(p.shown(), "chronicle") << "no media pictures";
  // The pictures' row of a page with pictures opens them.
  p.click(cell(0, 0));
  EXPECT_EQ(p.shown(), "chroniclepicture");
}

TEST(FePointerChronicle, IconsPickARowOnlyInsideTheRows) {
  PointerApp p;
  p.chron_files();
  const auto icon = [](std::string name, std::string pos) {
    return E{"KVQ5.ChroniclePictureIcon", {{"name", std::move(name)}, {"pos", std::move(pos)}, {"size", "40,40"}}};
  };
  p.t.screen("chroniclepicture", "ID_CHRONICLEPICTURE",
             {icon("ID_I0", "100,100"), icon("ID_I1", "200,100"), icon("ID_I2", "300,100")});
  auto& s = p.open("chroniclepicture");
  auto& fe = p.app.fe;
  // The icon's place among the three gives the row, so the second icon picks row 1.
  p.click(point_on(s, "ID_I1"));
  EXPECT_EQ(fe.chronicle_row, 1u);
  EXPECT_EQ(p.s->calls, Calls{"pictures"});
  // Two pictures on the page: the third icon is past them.
  p.s->calls.clear();
  p.click(point_on(s, "ID_I2"));
  // The third icon would be row 2, but the page has only rows 0 and 1, so the pick stays. The
  // pictures are still refreshed.
  EXPECT_EQ(fe.chronicle_row, 1u);
  EXPECT_EQ(p.s->calls, Calls{"pictures"});
}

// ---- elements by class and name ----

TEST(FePointerRelease, KnockoutRowsControllerRowsViewsAndModelLines) {
  PointerApp p;
  const auto go = [](std::string name, std::string pos) {
    return E{"KVQ5.GOTOBUTTON", {{"name", std::move(name)}, {"pos", std::move(pos)}}};
  };
  // One id is written in lower case on purpose: the loop over the views looks it up in capitals,
  // so both the lookup and the click must ignore case.
  p.t.screen("release", "ID_RELEASE",
             {{"KVQ5.CONTROLLERSETUP", {{"name", "ID_CTL"}, {"pos", "20,20"}, {"size", "100,20"}}},
              {"KVQ5.KNOCKOUTTRACKLIST", {{"name", "ID_KO"}, {"pos", "20,60"}, {"size", "200,140"}}},
              go("ID_SHOWPARTSBUTTON", "300,20"), go("id_showdamagebutton", "300,60"), go("ID_RACEMODEL", "300,100")});
  auto& s = p.open("release");
  auto& fe = p.app.fe;
  auto& m = fe.menu;

  // The controller rows: the controls screen takes a copy of the binding rows.
  p.app.binding_rows.names[0] = "Controller.Accel";
  p.click(point_on(s, "ID_CTL"));
  ASSERT_TRUE(m.controls_rows);
  EXPECT_EQ(m.controls_rows->names[0], "Controller.Accel");

  // The knockout list: the row at the pointer's height, seven over its height.
  const std::string_view ko[] = {"ID_KO"};
  const std::uint64_t list = layout::buttons::find_elements_by_name(s, ko).at(0).first;
  // Seven tracks share the list's height of 140, so each row is 20 units high.
  layout::state::set_knockout_tracks(s, list, 7, 0);
  p.s->calls.clear();
  // The click is at y = 60 + 60 + 5 = 125, which is 65 below the list's top. Divided by 20 that is
  // row 3.
  p.click({100.0f, 60.0f + 20.0f * 3 + 5.0f});
  EXPECT_EQ(p.s->calls, Calls{}) << "no race set-up";
  // The picked race is stored in the race set-up, so the same click takes effect once one exists.
  p.app.race_setup.emplace();
  p.click({100.0f, 60.0f + 20.0f * 3 + 5.0f});
  EXPECT_EQ(p.app.race_setup->knockout_race, 3u);
  EXPECT_EQ(p.s->calls, (Calls{"bars", "lists"}));

  // The used-car views, names without case; the click goes no further.
  struct View {
    const char* name;
    bool parts;
  };
  for (const View& v : {View{"ID_SHOWPARTSBUTTON", true}, View{"ID_SHOWDAMAGEBUTTON", false}}) {
    p.s->calls.clear();
    p.click(point_on(s, v.name));
    EXPECT_EQ(m.show_parts, v.parts) << v.name;
    EXPECT_EQ(p.s->calls, Calls{"used cars"}) << v.name;
    // The view buttons are of the go-to class, so staying on this screen shows that the click was
    // used up by the view change.
    EXPECT_EQ(p.shown(), "release");
  }

  // The race line's button.
  fe.model_line = 2;
  p.s->calls.clear();
  p.click(point_on(s, "ID_RACEMODEL"));
  // The line was set to 2 beforehand, so reading 0 proves that the button changed it.
  EXPECT_EQ(fe.model_line, 0u);
  EXPECT_EQ(p.s->calls, (Calls{"models", "icons", "lists"}));
}

}  // namespace
}  // namespace menu_pointer_test
