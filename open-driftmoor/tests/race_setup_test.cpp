// The front end's race set-up start state.
#include "open_driftmoor/app/race_setup.hpp"

#include <gtest/gtest.h>

#include "open_driftmoor/app/catalogue.hpp"

namespace race_setup_test {

namespace rs = open_driftmoor::app::race_setup;
namespace ce = open_driftmoor::career_ui;
namespace shop = open_driftmoor::app::standin::shop;
using kvq_formats::career::CarDbEntry;

// Checks the start state build_race_setup derives from its inputs: fixed defaults, environment
// switches, the two car lists, the starting colour and the record names. The tests reach it
// through build, which fills the inputs from one set of race options, two offered tracks and
// whatever cars, environment map, shop or records the test passes. The car rows come from entry,
// where each key becomes a colour set of its own, so a key's place in the list is also its colour
// index. The inputs point at locals of build, so the checks rely only on the returned state.
CarDbEntry entry(std::uint16_t id, std::vector<std::uint32_t> colour_keys, bool unlisted = false) {
  CarDbEntry e;
  e.car_id = id;
  e.unlisted = unlisted ? 1 : 0;
  for (const auto key : colour_keys) {
    kvq_formats::career::PaintSet p;
    p.colours[0] = key;
    e.paint_sets.push_back(p);
  }
  return e;
}

// Orders by car id, descending, so the sort is visible.
struct DescendingShop : shop::ShopService {
  std::vector<CarDbEntry> offered_cars(std::span<const CarDbEntry> db, std::uint32_t, bool) override {
    return {db.begin(), db.end()};
  }
  // Subtracting from 0xFFFF turns an ascending sort into a descending one: id 3 gives 65532 and id
  // 1 gives 65534, so car 3 comes first. The cast is needed because the subtraction yields an int,
  // which braces would refuse to narrow.
  shop::ShopKeys order_keys(const CarDbEntry& e) override { return {0, 0, static_cast<std::uint16_t>(0xFFFF - e.car_id)}; }
  void default_controller_bindings(open_driftmoor::app::standin::bindings::BindingList&, std::uint32_t) override {}
};

rs::RaceSetupState build(std::span<const CarDbEntry> db, const kvq_platform::env::Environment::Map& env = {},
                         shop::ShopService& s = shop::shop_service(), const ce::TrackRecords* records = nullptr) {
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map(env);
  // StartValues and Switches expect this traffic density and cops flag wherever no switch
  // overrides them, so a change here changes their expected values too.
  const kvq_formats::fetxt::RaceOptions options{.skill = 0, .num_laps = 1, .traffic_density = 2, .cops = true};
  const ce::OfferedTracks tracks{{"alps", "coast"}, {"coast"}};
  rs::RaceSetupInputs in;
  in.offered_tracks = &tracks;
  in.car_db = db;
  in.race_count = 5;
  in.race_options = &options;
  in.backwards = true;
  in.track_records = records;
  in.switches = &switches;
  return rs::build_race_setup(in, s);
}

TEST(RaceSetup, StartValues) {
  const auto s = build({});
  EXPECT_TRUE(s.offered_cars.empty());
  EXPECT_TRUE(s.all_cars.empty());
  EXPECT_EQ(s.colour_index, 0u);
  EXPECT_EQ(s.tracks, (std::vector<std::string>{"alps", "coast"}));
  EXPECT_EQ(s.looped_tracks, std::vector<std::string>{"coast"});
  EXPECT_EQ(s.title, "KNOCKOUT   ENTER STARTS A SERIES");
  ASSERT_EQ(s.knockout_races.size(), 7u);
  for (const auto& r : s.knockout_races) EXPECT_EQ(r, (rs::RaceChoice{0, 2, 0, false, false}));
  EXPECT_EQ(s.race_laps, 5u);
  EXPECT_EQ(s.race_traffic, 2u);
  EXPECT_TRUE(s.police);
  EXPECT_TRUE(s.race_backwards);
  EXPECT_FALSE(s.race_mirror);
  EXPECT_EQ(s.year, 1950u);
  EXPECT_EQ(s.opponents, 4u);
  EXPECT_EQ(s.knockout_opponents, 4u);
  EXPECT_EQ(s.difficulty, 1);
  EXPECT_TRUE(s.auto_car_choice);
  EXPECT_TRUE(s.damage);
  EXPECT_FALSE(s.menu_font);
  EXPECT_FALSE(s.custom_colour);
  // The first flag gives bit 0 and the second bit 1.
  EXPECT_EQ(rs::direction_bits(true, false), 1u);
  EXPECT_EQ(rs::direction_bits(false, true), 2u);
}

TEST(RaceSetup, Switches) {
  struct Case {
    const char* what;
    kvq_platform::env::Environment::Map env;
    std::uint8_t menu_mode;
    std::uint32_t traffic;
    bool police;
    std::uint8_t opponent_car;
  };
  // Each row after the first sets one variable; its other columns repeat the values of the row
  // without switches. A value that cannot be used falls back instead of being cut short: 300 does
  // not fit the 8-bit menu mode and gives 0, and "9a" gives the option's 2, not 9.
  const Case cases[] = {
      {"none", {}, 0, 2, true, 0},
      {"menu mode 3", {{"KVQ_MENU_MODE", "+3"}}, 3, 2, true, 0},
      {"menu mode 300", {{"KVQ_MENU_MODE", "300"}}, 0, 2, true, 0},
      {"menu mode x", {{"KVQ_MENU_MODE", "x"}}, 0, 2, true, 0},
      {"traffic 9 kept as read", {{"KVQ_TRAFFIC", "9"}}, 0, 9, true, 0},
      {"traffic not a number", {{"KVQ_TRAFFIC", "9a"}}, 0, 2, true, 0},
      {"cops 0", {{"KVQ_COPS", "0"}}, 0, 2, false, 0},
      {"opponent car", {{"KVQ_OPPCAR", "4"}}, 0, 2, true, 4},
  };
  for (const auto& c : cases) {
    const auto s = build({}, c.env);
    EXPECT_EQ(s.menu_mode, c.menu_mode) << c.what;
    EXPECT_EQ(s.race_traffic, c.traffic) << c.what;
    EXPECT_EQ(s.police, c.police) << c.what;
    EXPECT_EQ(s.opponent_car, c.opponent_car) << c.what;
  }
}

TEST(RaceSetup, CarsColourIndexAndRecordNames) {
  // The first entry's first colour key is 7; the first offered car holds it third.
  const std::vector<CarDbEntry> db = {entry(1, {7, 8}, true), entry(2, {5, 6, 7, 7}), entry(3, {})};
  const auto normal = build(db);
  ASSERT_EQ(normal.offered_cars.size(), 2u);  // the unlisted car is out of the shop's list
  EXPECT_EQ(normal.offered_cars[0].car_id, 2);
  // The key comes from car 1 although that car is unlisted. Car 2 holds 7 at places 2 and 3, and
  // the first match wins.
  EXPECT_EQ(normal.colour_index, 2u);
  // The value "0" leaves the unlisted car out, so having the variable set is not enough.
  EXPECT_EQ(build(db, {{"KVQ_ALL_CARS", "0"}}).offered_cars.size(), 2u);
  const auto all = build(db, {{"KVQ_ALL_CARS", ""}});
  ASSERT_EQ(all.offered_cars.size(), 3u);
  EXPECT_EQ(all.colour_index, 0u);  // the first car's own first set has the key

  // No colour sets on the first entry: the sentinel key matches nothing.
  const std::vector<CarDbEntry> plain = {entry(1, {}), entry(2, {7})};
  // Index 0 is also the result when no set matches, so here it does not mean that a key was found.
  EXPECT_EQ(build(plain).colour_index, 0u);
  // ... and a set stored with the sentinel's value is found by it.
  const std::vector<CarDbEntry> sentinel = {entry(1, {}, true), entry(2, {5, rs::kNoColourKey})};
  EXPECT_EQ(build(sentinel).colour_index, 1u);

  DescendingShop descending;
  const auto sorted = build(db, {}, descending);
  // The full list keeps the unlisted car 1, and the shop's keys order it: 3, 2, 1.
  ASSERT_EQ(sorted.all_cars.size(), 3u);
  EXPECT_EQ(sorted.all_cars[0].car_id, 3);
  EXPECT_EQ(sorted.all_cars[2].car_id, 1);

  // The flag decides which names are kept: "coast" is dropped although it is offered, and "dunes"
  // is kept although it is not.
  const ce::TrackRecords records{{}, {{"alps", true}, {"coast", false}, {"dunes", true}}};
  EXPECT_EQ(build({}, {}, shop::shop_service(), &records).record_names,
            (std::vector<std::string>{"alps", "dunes"}));
}

}  // namespace race_setup_test
