// The list widgets of the screen shown: the garage list followed through
// the career's year, the selection carried over, the list and combo rows.
#include "open_driftmoor/app/fe_rows/lists.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "open_driftmoor/app/fe_lists/garage_order.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace fe_rows_lists_test {
namespace {

namespace od = open_driftmoor;
namespace fr = od::app::fe_rows;
namespace fl = od::app::fe_lists;
namespace rec = kvq_game::layout::records;
namespace lt = kvq_testkit::layout_text;
using kvq_game::layout::screen::Screen;
using od::app::state::AppState;

Screen screen_of(const std::vector<lt::LayElement>& elements) {
  return kvq_game::layout::screen::make_screen(kvq_formats::lc::parse_lc_layout(lt::lay_script(elements)), nullptr,
                                               nullptr);
}

struct Garage {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  // Cars 1, 2 and 3, first offered in 1950, 1965 and 1950.
  Garage() {
    for (const auto& [id, year] : {std::pair{1, 1950}, std::pair{2, 1965}, std::pair{3, 1950}}) {
      auto& e = session->catalogues.cars.emplace_back();
      e.car_id = static_cast<std::uint16_t>(id);
      e.first_year = static_cast<std::uint16_t>(year);
      session->career.garage.emplace_back().car_id = static_cast<std::uint16_t>(id);
    }
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    app.fe.fe_game_type = 4;
  }
  std::size_t selected() const { return app.career->selected_garage_index(); }
};

TEST(FeRowsLists, TheGarageListFollowsTheCareerYear) {
  Garage g;
  g.session->career.year = 1970;
  g.app.career->set_selected_garage_index(1);
  fr::refresh_fe_lists(g.app);  // no screen: the garage view still follows
  EXPECT_EQ(g.app.fe.visible_garage, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(g.selected(), 1u);
  // 1960: car 2 is not offered yet; its place in the list now holds car 3.
  g.session->career.year = 1960;
  fr::refresh_fe_lists(g.app);
  EXPECT_EQ(g.app.fe.visible_garage, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(g.app.fe.garage_order, (std::vector<std::size_t>{0, 2, 2}));  // never shrinks
  EXPECT_EQ(g.selected(), 2u);
  // Unchanged and listed: left alone; outside career play every car is listed.
  fr::refresh_fe_lists(g.app);
  EXPECT_EQ(g.selected(), 2u);
  g.app.fe.fe_game_type = 0;
  fr::refresh_fe_lists(g.app);
  EXPECT_EQ(g.app.fe.visible_garage, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(FeRowsLists, ListAndComboRowsFromTheirAccessors) {
  AppState app;
  app.fe.fe_screen = screen_of({{"KVQ5.ListBox", {{"accessor", "Nothing.Known"}}},
                                {"KVQ5.ComboBoxSlider", {{"accessor", "Audio.Mode"}}},
                                {"KVQ5.ListBox", {}}});
  auto& s = *app.fe.fe_screen;
  kvq_game::layout::lists::build_list_rows(s, 0, {rec::TextRow{"old"}}, std::nullopt);
  kvq_game::layout::lists::build_list_rows(s, 2, {rec::TextRow{"old"}}, std::nullopt);
  fr::refresh_fe_lists(app);
  // No value: the rows go; the option's choices become the combo's rows.
  EXPECT_FALSE(s.lists.contains(0));
  EXPECT_FALSE(s.lists.contains(2));
  ASSERT_TRUE(s.lists.contains(1));
  EXPECT_EQ(s.lists.at(1).rows.size(), 2u);
  EXPECT_TRUE(s.lists.at(1).row_hint.has_value());
  // A second run gives the same rows.
  const auto rows = s.lists.at(1).rows.size();
  fr::refresh_fe_lists(app);
  EXPECT_EQ(s.lists.at(1).rows.size(), rows);
}

// The demo tree's quick-race screen opened: its combo boxes take their rows
// from the race set-up and follow it when it changes.
// The demo tree's quick-race screen over a race set-up of the given laps.
struct DemoQuickRace {
  kvq_testkit::TempDir dir;
  AppState app;
  explicit DemoQuickRace(std::uint32_t laps = 2) {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.race_setup.emplace();
    app.race_setup->race_laps = laps;
    od::app::fe_screens::load_fe_screen(app, "quickrace");
  }
};

TEST(FeRowsLists, DemoQuickRaceCombosFollowTheSetUpEndToEnd) {
  DemoQuickRace demo;
  auto& app = demo.app;
  ASSERT_TRUE(app.fe.fe_screen);
  auto& s = *app.fe.fe_screen;
  std::optional<std::uint64_t> laps;
  for (const auto& [accessor, index] : kvq_game::layout::lists::collect_combo_accessors(s))
    if (accessor == "Track1.Laps") laps = index;
  ASSERT_TRUE(laps);
  ASSERT_TRUE(s.lists.contains(*laps));
  EXPECT_EQ(s.lists.at(*laps).rows.size(), 8u);
  EXPECT_EQ(s.lists.at(*laps).row_hint, 1u);
  app.race_setup->race_laps = 5;
  fr::refresh_fe_lists(app);
  EXPECT_EQ(app.fe.fe_screen->lists.at(*laps).row_hint, 4u);
}

// An open combo's text rows are 14 units apart, their text 2 units down: the
// demo's drop-down font leaves each row's glyphs inside their own row.
TEST(FeRowsLists, DemoComboListTextFitsItsRow) {
  DemoQuickRace demo;
  auto& app = demo.app;
  ASSERT_TRUE(app.fe.fe_screen);
  const auto& s = *app.fe.fe_screen;
  const auto combos = kvq_game::layout::lists::collect_combo_accessors(s);
  ASSERT_FALSE(combos.empty());
  for (const auto& [accessor, index] : combos) {
    const auto* font = kvq_game::layout::text_draw::element_font(s, s.elements[index]);
    ASSERT_NE(font, nullptr) << accessor.value_or("");
    EXPECT_LE(2.0f + static_cast<float>(font->fntf.max_glyph_height), rec::row_height(rec::TextRow{"x"}))
        << accessor.value_or("");
  }
}

TEST(FeRowsLists, OneRowPerItem) {
  fl::CarListEntry car;
  car.headers = {"G"};
  car.prefix = "'55";
  car.rest = "Coupe";
  fl::ListValue v;
  v.items = {fl::TextItem{"a"}, fl::HeadingItem{"h", 1}, fl::SecondHeadingItem{"s"}, fl::SwatchItem{{1, 2, 3, 4}},
             fl::ColourTextItem{"custom"}, fl::CarItem{car}};
  const auto rows = fr::list_rows_of(v);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(std::get<rec::TextRow>(rows[0]).text, "a");
  EXPECT_EQ(std::get<rec::BarRow>(rows[1]).text, "h");
  EXPECT_EQ(std::get<rec::SecondBarRow>(rows[2]).text, "s");
  EXPECT_EQ(std::get<rec::SwatchRow>(rows[3]).b, 3);
  EXPECT_EQ(std::get<rec::EntryRow>(rows[4]).text, "custom");
  EXPECT_EQ(std::get<rec::TextRow>(rows[5]).text, "'55 Coupe");
}

TEST(FeRowsLists, CarsAvailableByYear) {
  std::vector<kvq_formats::career::CarDbEntry> db(2);
  db[0].car_id = 10;
  db[0].first_year = 1960;
  db[1].car_id = 11;
  db[1].first_year = 1961;
  kvq_game::career::record::Career career;
  career.year = 1960;
  const std::uint16_t ids[] = {10, 11, 99};
  // The career's own year stays, the next year goes, an unknown car stays.
  EXPECT_EQ(od::app::fe_lists::cars_available_by_year(ids, 5, true, db, career), (std::vector<std::size_t>{5, 7}));
  EXPECT_EQ(od::app::fe_lists::cars_available_by_year(ids, 0, false, db, career), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(od::app::fe_lists::cars_available_by_year(ids, 0, true, {}, career), (std::vector<std::size_t>{0, 1, 2}));
}

// A car list's row is the name's code, a space and the name from its fifth
// character: every demo car's row reads as its whole name.
TEST(FeRowsLists, DemoCarRowsShowTheWholeNames) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  std::ifstream in(dir.path() / "FEData" / "Data" / "kvq5.car", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto cars = kvq_formats::career::parse_car_db(bytes);
  ASSERT_TRUE(cars.has_value());
  ASSERT_FALSE(cars->empty());
  AppState app;
  const auto rows = fr::list_rows_of(fl::catalogue_car_items(app, *cars, 0));
  ASSERT_EQ(rows.size(), cars->size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(std::get<rec::TextRow>(rows[i]).text, (*cars)[i].name);
}

}  // namespace
}  // namespace fe_rows_lists_test
