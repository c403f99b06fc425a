// The rows of the screen shown: garage buttons, repair bars, laps selector,
// install and used-car panels, merged lists, gear ratios and check boxes.
#include "open_driftmoor/app/fe_rows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/garage_order.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace fe_rows_test {
namespace {

namespace od = open_driftmoor;
namespace fr = od::app::fe_rows;
using od::app::state::AppState;
using Screen = kvq_game::layout::screen::Screen;

struct Fixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session;
  // Elements by name (index = position + 1, after the root).
  explicit Fixture(std::vector<std::string> names, std::string screen = "garage", bool career = true) {
    Screen s;
    s.elements.push_back(kvq_formats::lc::LcElement{"KVQ5.SCREEN", "root", {}});
    // The element copies the name before the property takes it by move; the other way round the
    // element would be built from a moved-from string.
    for (auto& n : names) {
      kvq_formats::lc::LcElement e{"KVQ5.Button", n, {}};
      e.props.emplace("name", std::move(n));
      s.elements.push_back(std::move(e));
    }
    app.fe.fe_screen = std::move(s);
    app.fe.fe_screen_name = std::move(screen);
    // Without a career both pointers stay null, so own() may be called only on a fixture built
    // with one.
    if (career) {
      session = std::make_shared<od::career_ui::CareerSession>();
      app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    }
  }
  Screen& screen() { return *app.fe.fe_screen; }
  bool hidden(std::uint64_t i) { return screen().hidden.contains(i); }
  bool disabled(std::uint64_t i) { return screen().disabled.contains(i); }
  // Cars take garage positions in the order of the calls, counted from 0, which is what the
  // selected index refers to. An asking price is what puts a car up for sale here.
  void own(std::uint16_t car, std::vector<std::int16_t> parts = {}, bool for_sale = false) {
    auto& c = session->career.garage.emplace_back();
    c.car_id = car;
    c.parts = std::move(parts);
    if (for_sale) c.asking_price = 100;
  }
};

TEST(FeRows, GarageButtonsFollowTheCarAndTheSale) {
  // The inputs come first, then the marks expected after one refresh; selected is a garage
  // position, not a car id.
  struct Case {
    const char* what;
    const char* screen;
    bool career_play;
    bool car;
    bool for_sale;
    std::size_t selected;
    bool sell_hidden, sell_disabled, remove_hidden, parts_disabled, choose_disabled;
  };
  // With one car in the garage, index 3 is not pulled back to it: sell, parts and choose are
  // disabled as if no car were there. In quick play the car can still be chosen, but not sold or
  // worked on. The last row differs from the first by the capital in the screen's name alone, and
  // the sell button then stays shown, so that rule compares the name exactly.
  const Case cases[] = {
      {"career, car for sale", "garage", true, true, true, 0, true, false, false, false, false},
      {"career, car kept", "garage", true, true, false, 0, false, false, true, false, false},
      {"index past the garage", "garage", true, true, false, 3, false, true, true, true, true},
      {"quick play", "garage", false, true, true, 0, false, true, true, true, false},
      {"name in other case", "Garage", true, true, true, 0, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Two elements of one name get the same marks.
    Fixture f({"ID_SELLCARBUTTON", "ID_REMOVEFMBUTTON", "ID_PARTSBUTTON", "id_choosecarbox", "ID_SELLCARBUTTON"},
              c.screen);
    // The career object exists in each case; game type 4 is what makes it career play.
    if (c.career_play) f.app.fe.fe_game_type = 4;
    if (c.car) f.own(1, {}, c.for_sale);
    f.app.career->set_selected_garage_index(c.selected);
    fr::refresh_garage_buttons(f.app);
    EXPECT_EQ(f.hidden(1), c.sell_hidden) << c.what;
    EXPECT_EQ(f.hidden(5), c.sell_hidden) << c.what;
    EXPECT_EQ(f.disabled(1), c.sell_disabled) << c.what;
    EXPECT_EQ(f.disabled(5), c.sell_disabled) << c.what;
    EXPECT_EQ(f.hidden(2), c.remove_hidden) << c.what;
    EXPECT_EQ(f.disabled(3), c.parts_disabled) << c.what;
    EXPECT_EQ(f.disabled(4), c.choose_disabled) << c.what;
  }
}

TEST(FeRows, RepairBars) {
  const std::vector<std::string> bars = {"ID_BARENGINE", "ID_BARBRAKES", "ID_BARCOSMETIC", "ID_BAROVERALL"};
  {
    Fixture f(bars, "advancedrepair", false);  // no career: every bar shows
    fr::refresh_part_rows(f.app);
    for (std::uint64_t i = 1; i <= 4; ++i) EXPECT_FALSE(f.hidden(i)) << i;
  }
  {
    Fixture f(bars, "advancedrepair");
    // A part in the catalogue shows no bar by itself; it has to be fitted to the car.
    f.session->catalogues.parts.push_back({});
    f.own(1);  // no parts fitted: only the overall bar
    fr::refresh_part_rows(f.app);
    EXPECT_TRUE(f.hidden(1) && f.hidden(2) && f.hidden(3));
    EXPECT_FALSE(f.hidden(4));
    EXPECT_TRUE(fr::repair_bar_shown(f.app, "OVERALL"));
    // A name that is none of the part groups counts as shown, so an unknown bar is not hidden.
    EXPECT_TRUE(fr::repair_bar_shown(f.app, "NOSUCH"));
  }
  {
    Fixture f(bars, "advancedrepair");
    auto& p = f.session->catalogues.parts.emplace_back();
    p.part_id = 7;
    p.part_type = 2;
    // The fitted id 7 leads to the catalogue record with part_id 7, whose type 2 brings up the
    // brakes bar and leaves the engine bar hidden.
    f.own(1, {7});
    f.app.career->set_selected_garage_index(9);  // clamped to the last car
    fr::refresh_part_rows(f.app);
    EXPECT_TRUE(f.hidden(1));
    EXPECT_FALSE(f.hidden(2));
  }
}

TEST(FeRows, LapsSelectorFollowsTheTrackOrTheKnockoutSlot) {
  Fixture f({"ID_LAPSSELECTOR"}, "quickrace", false);
  fr::refresh_laps_selector(f.app);  // no race set-up: untouched
  EXPECT_FALSE(f.disabled(1));
  // From here on a set-up exists but neither track has a record behind it, and the selector is
  // then disabled rather than left as it was.
  auto& s = f.app.race_setup.emplace();
  s.tracks = {"ring", "hill"};
  s.race_track = 0;
  s.knockout_races[2].track = 1;
  fr::refresh_laps_selector(f.app);  // no records at all
  EXPECT_TRUE(f.disabled(1));
  f.app.fe.fe_game_type = 2;
  s.knockout_race = 0;  // slot 0 follows the selected track
  fr::refresh_laps_selector(f.app);
  EXPECT_TRUE(f.disabled(1));
}

// The program's row services: the boxes follow the repair screen's ticks.
TEST(FeRows, CheckBoxes) {
  const auto& picks = od::app::fe_lists::builders::shop_row_services();
  Fixture f({}, "advancedrepair");
  f.app.fe.menu.quick_fix_selection = {{"ENGINE", 1}};
  auto& els = f.screen().elements;
  // Indices 1 to 4 after the root: a ticked repair, one without an entry in the selection, a
  // foreign prefix, and the prefix with no dot or name. The last two are not repair boxes and end
  // without a state.
  for (const char* acc : {"QUICKFIX.ENGINE", "QUICKFIX.BRAKES", "Other.Value", "QUICKFIX"}) {
    kvq_formats::lc::LcElement e{"KVQ5.CheckBox", "box", {}};
    e.props.emplace("boolaccessor", acc);
    els.push_back(std::move(e));
  }
  // A state left over from before, on a box the services do not know; the refresh has to remove
  // it, not just skip it.
  f.screen().checkbox_states[3] = true;
  fr::refresh_checkboxes(f.app, picks);
  auto& st = f.screen().checkbox_states;
  ASSERT_TRUE(st.contains(1) && st.contains(2));
  EXPECT_TRUE(st.at(1));
  EXPECT_FALSE(st.at(2));  // unchecked, not cleared
  EXPECT_FALSE(st.contains(3));
  EXPECT_FALSE(st.contains(4));
}

// The program's row services: the used-car screen's view follows its last
// click, and the shop's lists are dropped when another car is chosen.
TEST(FeRows, ProgramServicesFollowThePartsViewAndBindTheShopToTheCar) {
  auto& services = od::app::fe_lists::builders::shop_row_services();
  Fixture f({});
  EXPECT_FALSE(services.used_car_parts_view(f.app));
  f.app.fe.menu.show_parts = true;
  EXPECT_TRUE(services.used_car_parts_view(f.app));

  auto& shop = f.app.fe.shop;
  // The first call ties the shop to car 1 before anything is listed. Without it the next call
  // would itself be a change of car and drop the entry.
  services.bind_shop_states(f.app, 1, false);
  shop.shopping_list.emplace_back();
  shop.shopping_selection = {true, 0};
  services.bind_shop_states(f.app, 1, false);  // the same car: kept
  EXPECT_EQ(shop.shopping_list.size(), 1u);
  services.bind_shop_states(f.app, 0, false);  // another car: dropped
  EXPECT_TRUE(shop.shopping_list.empty());
  EXPECT_FALSE(shop.shopping_selection.active);
  // The index is 0 as in the call before, so the empty flag alone takes the car out of the key.
  services.bind_shop_states(f.app, 0, true);  // an empty garage: no car
  EXPECT_FALSE(shop.shopping_key.has_car);
}

TEST(FeRows, CarWorkScreenAndGearRatios) {
  struct Case {
    const char* name;
    bool work;
  };
  // Letter case makes no difference to this check, unlike the sell button's.
  for (const auto& c : std::vector<Case>{{"carsetup", true}, {"CarSetup", true}, {"PARTS", true},
                                         {"advancedrepairs", false}, {"garage", false}}) {
    Fixture f({}, c.name);
    EXPECT_EQ(fr::on_car_work_screen(f.app), c.work) << c.name;
  }
  Fixture none({}, "carsetup", false);
  EXPECT_FALSE(fr::on_car_work_screen(none.app));
  // The owned car and the catalogue record meet on car id 5; with the record found the panel shows
  // in either spelling of the screen's name.
  for (const char* name : {"carsetup", "CarSetup"}) {
    Fixture f({"ID_GEARRATIOPANEL"}, name);
    auto& e = f.session->catalogues.cars.emplace_back();
    e.car_id = 5;
    e.text_id = 504;
    f.own(5);
    fr::refresh_gear_ratio_panel(f.app);
    EXPECT_FALSE(f.hidden(1)) << name;
  }
  Fixture f({"ID_GEARRATIOPANEL"}, "carsetup");
  f.own(5);  // no catalogue entry
  fr::refresh_gear_ratio_panel(f.app);
  EXPECT_TRUE(f.hidden(1));
}

TEST(FeRows, UsedCarPanelsInstallButtonsAndShop) {
  // Answers from the fields a test sets, and logs binds, cursor moves and list refreshes into one
  // vector, so their order can be compared as well as their number.
  class Shop final : public fr::RowServices {
   public:
    bool parts = false;
    std::optional<std::uint8_t> row;
    std::vector<std::string> calls;
    bool used_car_parts_view(const AppState&) const override { return parts; }
    std::optional<std::uint8_t> selected_install_part(const AppState&) const override { return row; }
    void bind_shop_states(AppState&, std::size_t car, bool empty) override {
      calls.push_back("bind " + std::to_string(car) + (empty ? " empty" : ""));
    }
    // The cursor is an output: it is written for BUY and left alone for an action that is not
    // handled.
    fr::ShopOutcome shop_button_action(AppState&, std::string_view action, std::optional<std::uint64_t>& c) override {
      if (action != "BUY") return fr::ShopOutcome::NotHandled;
      c = 4;
      return fr::ShopOutcome::HandledWithNotice;
    }
    // Dereferences the cursor, so it must hold a value; BUY has set it to 4 by then.
    void set_shop_cursor(AppState&, std::optional<std::uint64_t> c) override { calls.push_back("cursor " + std::to_string(*c)); }
    void refresh_fe_lists(AppState&) override { calls.push_back("lists"); }
  } shop;
  Fixture f({"ID_SHOWPARTSBUTTON", "ID_PARTSPANEL", "ID_BUYUSEDBUTTON"}, "usedcars");
  fr::refresh_used_car_panels(f.app, shop);  // no market
  EXPECT_TRUE(f.hidden(1) && f.disabled(1) && f.hidden(2) && f.disabled(3));
  f.session->career.market.emplace_back();
  // In the parts view the button that opens it goes away and the panel takes its place; a car on
  // the market is what enables buying.
  shop.parts = true;
  fr::refresh_used_car_panels(f.app, shop);
  EXPECT_TRUE(f.hidden(1));
  EXPECT_FALSE(f.hidden(2) || f.disabled(3));

  Fixture p({"ID_PARTSDESC", "ID_INSTALLBUTTON", "ID_UNINSTALLBUTTON"}, "Parts");
  p.own(1);
  p.own(2);
  // Two cars, so index 8 is clamped to 1, and that is the car the shop is bound to.
  p.app.career->set_selected_garage_index(8);
  shop.row = 1;
  fr::refresh_install_buttons(p.app, shop);
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"bind 1"}));
  EXPECT_FALSE(p.hidden(2));
  EXPECT_TRUE(p.hidden(3));
  shop.calls.clear();
  fr::run_shop_button(p.app, "SELL", shop);  // not handled: nothing refreshed
  EXPECT_TRUE(shop.calls.empty());
  fr::run_shop_button(p.app, "BUY", shop);
  // After a handled action the cursor is stored, then the lists are rebuilt, then the shop is
  // bound again to the selected car. The notice outcome also opens the dialog.
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"cursor 4", "lists", "bind 1"}));
  EXPECT_TRUE(p.app.fe.dialog.has_value());
}

TEST(FeRows, NoScreenTouchesNothing) {
  AppState app;
  app.race_setup.emplace();
  // Leaves a change waiting in the race set-up, so the refresh has something it could act on if it
  // did not stop at the absent screen.
  app.race_setup->merged_changed = true;
  app.race_setup->owned_car_selected = true;
  fr::refresh_fe_rows(app);
  EXPECT_TRUE(app.race_setup->owned_car_selected);
}

TEST(FeRows, ListedGarageAndItsSelection) {
  namespace fl = od::app::fe_lists;
  Fixture f({}, "garage");
  f.session->career.year = 1960;
  auto& late = f.session->catalogues.cars.emplace_back();
  late.car_id = 2;
  late.first_year = 1965;
  f.own(1);
  f.own(2);
  f.own(3);
  EXPECT_EQ(fl::listed_garage_cars(f.app), (std::vector<std::size_t>{0, 1, 2}));
  f.app.fe.fe_game_type = 4;
  // The results are garage positions. Car 2 at position 1 first appears in 1965, after the
  // career's 1960, and drops out in career play; cars 1 and 3 have no catalogue record and stay
  // listed.
  EXPECT_EQ(fl::listed_garage_cars(f.app), (std::vector<std::size_t>{0, 2}));

  // visible is the list of the previous refresh, with no value before the first one; want is the
  // garage index to select, and no value means the selection stands.
  struct Case {
    const char* what;
    std::optional<std::vector<std::size_t>> visible;
    std::vector<std::size_t> order, listed;
    std::size_t selected;
    std::optional<std::size_t> want;
    std::vector<std::size_t> order_after;
  };
  // A new list is written over the front of the order and the old tail stays: {0, 2} over {0, 1,
  // 2} gives {0, 2, 2}. Car 1 was in row 1, which now holds 2, so 2 is selected. With {0, 1} over
  // the same order, row 2 still holds 2 from the tail. An index found nowhere falls back to 0.
  const Case cases[] = {
      {"first refresh, listed", std::nullopt, {}, {0, 1}, 1, std::nullopt, {0, 1}},
      {"first refresh, not listed", std::nullopt, {}, {0, 1}, 5, 0, {0, 1}},
      {"a car drops out at the selection", {{0, 1, 2}}, {0, 1, 2}, {0, 2}, 1, 2, {0, 2, 2}},
      {"shrinks from three to two", {{0, 1, 2}}, {0, 1, 2}, {0, 1}, 2, 2, {0, 1, 2}},
      {"unchanged, in the order's tail", {{0, 1}}, {0, 1, 7}, {0, 1}, 7, std::nullopt, {0, 1, 7}},
      {"unchanged, nowhere", {{0, 1}}, {0, 1}, {0, 1}, 9, 0, {0, 1}},
  };
  for (const auto& c : cases) {
    fl::GarageView view{c.visible, c.order};
    EXPECT_EQ(fl::follow_listed_garage(view, c.listed, c.selected, true), c.want) << c.what;
    EXPECT_EQ(view.order, c.order_after) << c.what;  // never shrinks
    EXPECT_EQ(view.visible, c.listed) << c.what;
  }
  fl::GarageView view;
  // Index 9 is not listed, yet without a career no new selection is asked for.
  EXPECT_EQ(fl::follow_listed_garage(view, {3}, 9, false), std::nullopt);  // no career
}

}  // namespace
}  // namespace fe_rows_test
