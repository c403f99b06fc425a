// The lists of named values and the garage and dealer selections.
#include "open_driftmoor/app/fe_lists.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace fe_lists_test {
namespace {

namespace od = open_driftmoor;
namespace fl = od::app::fe_lists;
using kvq_formats::career::CarDbEntry;
using od::app::state::AppState;

// The copy into fe_texts has to come before the move into all_texts, because the move leaves the
// string unspecified. Both maps get the same text, so a test need not care which of the two a list
// reads.
void add_text(AppState& app, std::uint32_t id, std::string text) {
  app.prepared.config.texts.fe_texts[id] = text;
  app.prepared.config.texts.all_texts[id] = std::move(text);
}

// The designation is built from the id, so car 2 is "S2", and the (SHORT) lists are recognised by
// it. The default years 1950 to 2000 take in the year 1950 that Career sets, so a car is kept out
// by its years only where a test passes others.
CarDbEntry car(std::uint16_t id, std::string name, std::uint32_t group, std::uint32_t sub, std::uint16_t first = 1950,
               std::uint16_t last = 2000) {
  CarDbEntry e;
  e.car_id = id;
  e.name = std::move(name);
  e.designation = "S" + std::to_string(id);
  e.group_text_id = group;
  e.text_id = sub;
  e.first_year = first;
  e.last_year = last;
  return e;
}

// An item that holds no text becomes "?" instead of being skipped, so positions in the result
// still match positions in the list and a wrong kind of item shows up in the comparison.
std::vector<std::string> texts(const fl::ListValue& v) {
  std::vector<std::string> out;
  for (const auto& i : v.items) {
    if (const auto* t = std::get_if<fl::TextItem>(&i)) out.push_back(t->text);
    else out.push_back("?");
  }
  return out;
}

// Returns a reference into the list, so the list must outlive it; callers keep theirs in a local
// variable. A bad index throws from at(), and an item that is not a car throws from std::get.
const fl::CarListEntry& entry(const fl::ListValue& v, std::size_t i) { return std::get<fl::CarItem>(v.items.at(i)).entry; }

// A front end with a race set-up and a running career. The session is held here and also by
// app.career, so a test that changes the catalogue or garage through session changes what the list
// functions see on their next call.
struct Career {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Career() {
    app.race_setup.emplace();
    session->career.year = 1950;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  // Only the car id is set; the garage entry refers to its catalogue car by that id, and its other
  // fields stay at their defaults.
  void own(std::uint16_t id) {
    session->career.garage.emplace_back();
    session->career.garage.back().car_id = id;
  }
};

// Without a race set-up even the known names give no list at all, which callers must tell apart
// from an empty one. Once the set-up exists, an unknown name still gives none.
TEST(AccessorList, NoRaceSetupNoList) {
  AppState app;
  for (const auto* name : {"Track.Track", "Track1.Laps", "Graphics.Resolutions", "Game.NumOpponents", "Nothing"})
    EXPECT_FALSE(fl::accessor_list(app, name)) << name;
  app.race_setup.emplace();
  EXPECT_FALSE(fl::accessor_list(app, "Nothing"));
}

// Each stored number is out of the usual range, to show how it becomes a selection. Laps are shown
// from "1", so the selected row is laps less one, held at 0 when laps is 0. Difficulty 7 is held
// to the last of three rows, 2. The opponents value passes through unchanged: 9 is selected in a
// list of 8, so a user of the list cannot assume that the selection is a valid index.
TEST(AccessorList, RaceSetupValues) {
  AppState app;
  app.race_setup.emplace();
  auto& s = *app.race_setup;
  s.race_laps = 0;
  s.opponents = 9;  // not clamped
  s.knockout_opponents = 0;
  s.difficulty = 7;
  struct Case {
    const char* name;
    std::size_t count;
    std::optional<std::uint64_t> selected;
  };
  const Case cases[] = {
      {"Track1.Laps", 8, 0},       {"Track1.Traffic", 4, 0},      {"Game.NumOpponents", 8, 9},
      {"Game.NumKOOpponents", 7, 0}, {"Game.Difficutly", 3, 2},     {"OpponentCar.Car", 5, 0},
      {"Track1.Direction", 4, 0},  {"Knockout.Traffic", 4, 0},    {"Game.Damage", 2, 1},
  };
  for (const auto& c : cases) {
    const auto v = fl::accessor_list(app, c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->items.size(), c.count) << c.name;
    EXPECT_EQ(v->selected, c.selected) << c.name;
  }
  EXPECT_EQ(texts(*fl::accessor_list(app, "Track1.Laps")).back(), "8");
  EXPECT_EQ(texts(*fl::accessor_list(app, "Game.NumKOOpponents")).front(), "1");
}

// knockout_race picks whose values the Knockout lists show. The single race has 5 laps, giving row
// 4, while slot 3 has 0 laps, giving row 0. The slot's traffic 9 is held to the last of four rows,
// 3, and its mirror flag alone gives direction row 2.
TEST(AccessorList, KnockoutSlots) {
  AppState app;
  app.race_setup.emplace();
  auto& s = *app.race_setup;
  s.race_laps = 5;
  s.knockout_races[3].laps = 0;
  s.knockout_races[3].traffic = 9;
  s.knockout_races[3].mirror = true;
  // Number 0 is the single race's own fields.
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Laps")->selected, 4u);
  s.knockout_race = 3;
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Laps")->selected, 0u);
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Traffic")->selected, 3u);
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Direction")->selected, 2u);
  // Past the slots: 2 laps, both flags clear.
  s.knockout_race = 12;
  // Two laps make row 1 by the same less-one rule.
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Laps")->selected, 1u);
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Direction")->selected, 0u);
  EXPECT_EQ(fl::accessor_list(app, "Knockout.Track")->selected, 0u);
}

TEST(AccessorList, PathArgumentAndShortNames) {
  AppState app;
  app.race_setup.emplace();
  app.race_setup->offered_cars = {car(1, "Alpha", 1, 2), car(2, "Beta", 1, 2)};
  // Set to the second car so that the prize list's selection of 0 further down is seen not to come
  // from this field.
  app.race_setup->selected_car = 1;
  EXPECT_EQ(texts(*fl::accessor_list(app, "CARSETTINGS.CAR")), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(texts(*fl::accessor_list(app, "CARSETTINGS.CAR(SHORT)")), (std::vector<std::string>{"S1", "S2"}));
  // Blanks around and two closing parentheses: the same argument.
  EXPECT_EQ(texts(*fl::accessor_list(app, " CARSETTINGS.CAR ( SHORT ))")), (std::vector<std::string>{"S1", "S2"}));
  // No prize car: the set-up's cars, the first selected.
  const auto prize = fl::accessor_list(app, "PrizeCars.Car(SHORT)");
  EXPECT_EQ(texts(*prize), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(prize->selected, 0u);
  // Blanks are trimmed from both parts and every closing parenthesis is dropped, so the name and
  // the argument can be compared directly.
  const auto split = fl::split_path("  Tournament.Data ( CASH ))");
  EXPECT_EQ(split.name, "Tournament.Data");
  EXPECT_EQ(split.argument, "CASH");
}

// A car carries only the headers that change from the car before it. Car 2 shares group and sub
// with car 1 and has none; car 3 changes only the sub and has one. Car 4 has a new group, so its
// sub header is repeated although car 3 had the same one.
TEST(CarListItem, HeadersAndNameParts) {
  AppState app;
  add_text(app, 10, "GROUP");
  add_text(app, 20, "SUBA");
  add_text(app, 21, "SUBB");
  const std::vector<CarDbEntry> cars{car(1, "Abc", 10, 20), car(2, "Abcdefg", 10, 20), car(3, "Xyz12", 10, 21),
                                     car(4, "Q", 11, 21)};
  const auto v = fl::catalogue_car_items(app, cars, 9);
  ASSERT_EQ(v.items.size(), 4u);
  EXPECT_FALSE(v.selected);  // the wanted index past the cars
  EXPECT_EQ(entry(v, 0).headers, (std::vector<std::string>{"GROUP", "SUBA"}));
  EXPECT_TRUE(entry(v, 1).headers.empty());
  EXPECT_EQ(entry(v, 2).headers, (std::vector<std::string>{"SUBB"}));
  EXPECT_EQ(entry(v, 3).headers, (std::vector<std::string>{"", "SUBB"}));  // a missing text is empty
  EXPECT_EQ(entry(v, 0).prefix, "Abc");
  EXPECT_EQ(entry(v, 0).rest, "");  // three characters: nothing from the fifth on
  EXPECT_EQ(entry(v, 1).prefix, "Abc");
  // The prefix is the first three characters and the rest starts at the fifth, so the fourth is in
  // neither: "Abcdefg" gives "Abc" and "efg".
  EXPECT_EQ(entry(v, 1).rest, "efg");
  EXPECT_EQ(entry(v, 0).swatch_tag, 1);
  EXPECT_EQ(entry(v, 3).is_last, 1);
  EXPECT_EQ(entry(v, 2).is_last, 0);
  EXPECT_EQ(fl::catalogue_car_items(app, cars, 2).selected, 2u);
}

TEST(DisplayResolutions, NoWindow) {
  AppState app;
  EXPECT_EQ(fl::display_resolutions(app), (std::vector<fl::DisplayResolution>{{640, 480, 32}}));
  app.race_setup.emplace();
  // The list shows row 0 for this index, but the stored 5 is left as it is, which is why the first
  // apply below finds it past the end and changes nothing.
  app.resolution_index = 5;
  const auto v = fl::accessor_list(app, "Graphics.Resolutions");
  EXPECT_EQ(texts(*v), (std::vector<std::string>{"640 x 480 x 32"}));
  EXPECT_EQ(v->selected, 0u);
  // Past the list: nothing applied; inside it the size, and mode 2 leaves.
  app.display_mode = 2;
  fl::apply_resolution_choice(app);
  EXPECT_EQ(app.display_mode, 2);
  app.resolution_index = 0;
  // A size no resolution has, so the 640 by 480 afterwards can only have come from the apply.
  app.display_size = {1, 1};
  fl::apply_resolution_choice(app);
  EXPECT_EQ(app.display_size, (std::pair<std::int32_t, std::int32_t>{640, 480}));
  EXPECT_EQ(app.display_mode, 0);
}

TEST(ListSource, FixedNetworkLists) {
  AppState app;
  add_text(app, 287, "OPEN");
  const auto players = fl::list_source(app, "Comms.PlayerList");
  ASSERT_TRUE(players);
  EXPECT_EQ(texts(*players), std::vector<std::string>(8, "OPEN"));
  EXPECT_FALSE(players->selected);
  const auto modem = fl::list_source(app, "Comms.ModemList");
  ASSERT_TRUE(modem);  // empty, not absent
  EXPECT_TRUE(modem->items.empty());
  EXPECT_EQ(fl::list_source(app, "Comms.Positional")->selected, 1u);
  EXPECT_FALSE(fl::list_source(app, "Track.Track"));  // no race set-up
  EXPECT_FALSE(fl::list_source(app, "Nothing"));
  // No replay folder: an empty list without a selection.
  const auto replays = fl::list_source(app, "Replay.List");
  ASSERT_TRUE(replays);
  EXPECT_TRUE(replays->items.empty());
  EXPECT_FALSE(replays->selected);
}

// Type 1 reads the looped tracks and their own index; types 0 and 2 read the ordinary ones. An
// index past the end falls back to the first name, so 7 in a list of two gives "A", and with no
// tracks the name is empty.
TEST(RecordsTrack, ByGameType) {
  od::app::race_setup::RaceSetupState s;
  EXPECT_EQ(fl::records_track_name(0, s), "");
  s.tracks = {"A", "B"};
  s.looped_tracks = {"L1"};
  s.race_track = 1;
  s.looped_track = 4;  // past the end: the first
  EXPECT_EQ(fl::records_track_name(0, s), "B");
  EXPECT_EQ(fl::records_track_name(1, s), "L1");
  s.race_track = 7;
  EXPECT_EQ(fl::records_track_name(2, s), "A");
}

// Garage cars come first and catalogue cars after them, with a section title only on the first car
// of a part. The catalogue selection is therefore moved on by the garage size: one owned car plus
// selected_car 1 gives row 2. With owned_car_selected set, the garage's own selection is used
// without that shift.
TEST(MergedList, TitlesWithAndWithoutGarage) {
  Career c;
  add_text(c.app, 570, "OWNED");
  add_text(c.app, 571, "NEW");
  c.session->catalogues.cars = {car(5, "Garage", 1, 1)};
  c.app.race_setup->offered_cars = {car(1, "One", 2, 2), car(2, "Two", 2, 2)};
  c.app.race_setup->selected_car = 1;
  auto v = fl::accessor_list(c.app, "zMergedList.Car");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->items.size(), 2u);  // an empty garage: the catalogue part carries both titles
  EXPECT_EQ(entry(*v, 0).section_title, "NEW");
  c.own(5);
  // The list is a snapshot, so it has to be asked for again after the garage has changed.
  v = fl::accessor_list(c.app, "zMergedList.Car");
  ASSERT_EQ(v->items.size(), 3u);
  EXPECT_EQ(entry(*v, 0).section_title, "OWNED");
  EXPECT_EQ(entry(*v, 1).section_title, "NEW");
  EXPECT_FALSE(entry(*v, 2).section_title);
  EXPECT_EQ(v->selected, 2u);  // 1 + the catalogue selection
  c.app.race_setup->owned_car_selected = true;
  EXPECT_EQ(fl::accessor_list(c.app, "zMergedList.Car")->selected, 0u);
}

// Here there is no career at all, and the result is the same as with an empty garage: the one car
// carries text 571, not 570.
TEST(MergedList, EmptyGarageEndsWithCatalogueTitle) {
  AppState app;
  add_text(app, 570, "OWNED");
  add_text(app, 571, "NEW");
  app.race_setup.emplace();
  app.race_setup->offered_cars = {car(1, "One", 2, 2)};
  const auto v = fl::accessor_list(app, "zMergedList.Car");
  ASSERT_EQ(v->items.size(), 1u);
  EXPECT_EQ(entry(*v, 0).section_title, "NEW");
}

// In 1950 the dealer leaves out car 1, built from 1952, car 4 for its class and car 5 as unlisted.
// Cars 2, 3 and 6 remain and come out as 6, 3, 2, the reverse of the catalogue, so the order must
// come from sorting. Cars 2 and 3 share group and sub, and 1948 goes before 1949.
TEST(GarageAndDealer, YearsKindsAndOrder) {
  Career c;
  auto& cars = c.session->catalogues.cars;
  cars = {car(1, "Late", 5, 5, 1952, 1960), car(2, "B2", 2, 9, 1949), car(3, "B1", 2, 9, 1948),
          car(4, "Kind", 1, 1), car(5, "Hidden", 1, 1), car(6, "A", 1, 3)};
  cars[3].car_class = 2;
  cars[4].unlisted = 1;
  const auto dealer = fl::dealer_cars(c.app);
  ASSERT_EQ(dealer.size(), 3u);
  EXPECT_EQ(dealer[0]->car_id, 6);  // group 1 first
  EXPECT_EQ(dealer[1]->car_id, 3);  // equal keys: the earlier model year first
  EXPECT_EQ(dealer[2]->car_id, 2);
  c.app.dealer_index = 40;
  EXPECT_EQ(fl::selected_dealer_car(c.app)->car_id, 2);  // the last
  c.own(1);
  c.own(6);
  // Game type 4 applies the year to the garage, so car 1 drops out and car 6 stays. Type 0 counts
  // both cars.
  c.app.fe.fe_game_type = 4;
  EXPECT_EQ(fl::usable_garage_cars(c.app).size(), 1u);  // not built yet in 1950
  c.app.fe.fe_game_type = 0;
  EXPECT_EQ(fl::usable_garage_cars(c.app).size(), 2u);
  const auto sel = fl::selected_garage_car(c.app);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->index, 0u);
}

// A nonzero custom colour wins over the paint set, even when the paint set number is past the end.
// Otherwise the set's first colour is used, and black when there is no such set. The highest of
// the three bytes is red, so 0x112233 gives 0x11, 0x22, 0x33, and alpha is 255 in each case.
TEST(GarageAndDealer, GarageSwatch) {
  auto e = car(1, "Car", 1, 1);
  e.paint_sets.resize(1);
  e.paint_sets[0].colours[0] = 0x112233;
  kvq_game::career::record::OwnedCar owned;
  owned.paint_set = 0;
  EXPECT_EQ(fl::garage_swatch(owned, &e).rgba, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 255}));
  owned.paint_set = 3;  // past the paint sets
  EXPECT_EQ(fl::garage_swatch(owned, &e).rgba, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  owned.custom[0] = 0x445566;
  EXPECT_EQ(fl::garage_swatch(owned, &e).rgba, (std::array<std::uint8_t, 4>{0x44, 0x55, 0x66, 255}));
}

}  // namespace
}  // namespace fe_lists_test
