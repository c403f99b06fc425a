// The front end's race set-up start state.
#include "open_driftmoor/app/race_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_formats/text.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/catalogue.hpp"

namespace race_setup_test {

namespace rs = open_driftmoor::app::race_setup;
namespace ce = open_driftmoor::career_ui;
using kvq_formats::career::CarDbEntry;

// Each key becomes one paint set with the key in colours[0], in the order given, so a key's
// position in the argument is the colour index the tests expect back. An empty list leaves the car
// with no paint sets.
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

// The two list-order words of the record (bytes 760 and 764).
void set_orders(CarDbEntry& e, std::int32_t first, std::int32_t second) {
  // Both words are written little-endian, byte i taking the bits from 8 * i up. raw_752 begins at
  // record byte 752, so offsets 8 and 12 land on bytes 760 and 764. The cast to unsigned comes
  // before the shift, so a negative order is split by its bit pattern. For example, 0xFFFE is
  // stored as FE FF 00 00.
  for (int i = 0; i < 4; ++i) {
    e.raw_752[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(first) >> (8 * i));
    e.raw_752[12 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(second) >> (8 * i));
  }
}

// The inputs point at locals that are gone once this returns, so the state has to own whatever it
// keeps; a field pointing back into the inputs would dangle in the callers.
rs::RaceSetupState build(std::span<const CarDbEntry> db, const kvq_platform::env::Environment::Map& env = {},
                         const ce::TrackRecords* records = nullptr) {
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map(env);
  // num_laps is 1 while race_count is 5, so the race_laps of 5 expected in StartValues can come
  // from race_count but not from these options. Traffic 2 and cops on do reach the state, unless a
  // switch overrides them.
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
  return rs::build_race_setup(in);
}

TEST(RaceSetup, StartValues) {
  // An empty car database is valid input: both car lists stay empty and the colour index falls
  // back to 0.
  const auto s = build({});
  EXPECT_TRUE(s.offered_cars.empty());
  EXPECT_TRUE(s.all_cars.empty());
  EXPECT_EQ(s.colour_index, 0u);
  EXPECT_EQ(s.tracks, (std::vector<std::string>{"alps", "coast"}));
  EXPECT_EQ(s.looped_tracks, std::vector<std::string>{"coast"});
  EXPECT_EQ(s.title, "KNOCKOUT   ENTER STARTS A SERIES");
  ASSERT_EQ(s.knockout_races.size(), 7u);
  // The knockout slots do not copy the single race's settings. They start at 2 laps, no traffic
  // and forwards, although the inputs give the single race 5 laps, traffic 2 and backwards.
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
  // The two flags take separate bits, the first argument bit 0 and the second bit 1, so neither
  // hides the other.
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
  // A switch that cannot be read leaves the ordinary value in place. 300 does not fit the 8-bit
  // menu mode and gives 0, where plain truncation would give 44. "9a" is refused whole instead of
  // being read as 9, so traffic stays at the options' 2. A number that does parse is not limited
  // to a range, as traffic 9 shows.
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
  // The colour key is taken from the first database entry even though that car is unlisted and not
  // offered. Key 7 is then looked up in car 2's sets {5, 6, 7, 7}, and the first match wins,
  // giving index 2 and not 3.
  const auto normal = build(db);
  ASSERT_EQ(normal.offered_cars.size(), 2u);  // the unlisted car is out of the shop's list
  EXPECT_EQ(normal.offered_cars[0].car_id, 2);
  EXPECT_EQ(normal.colour_index, 2u);
  EXPECT_EQ(build(db, {{"KVQ_ALL_CARS", "0"}}).offered_cars.size(), 2u);
  // KVQ_ALL_CARS adds the kind-1 cars, never an excluded one.
  auto with_kind_one = db;
  // Car 3 becomes kind 1, which leaves car 2 alone in the normal list. Setting the switch brings
  // car 3 back, while unlisted car 1 stays out, so the count is 2 and not 3.
  with_kind_one[2].car_class = 1;
  EXPECT_EQ(build(with_kind_one).offered_cars.size(), 1u);
  EXPECT_EQ(build(with_kind_one, {{"KVQ_ALL_CARS", ""}}).offered_cars.size(), 2u);

  // No colour sets on the first entry: the sentinel key matches nothing.
  const std::vector<CarDbEntry> plain = {entry(1, {}), entry(2, {7})};
  EXPECT_EQ(build(plain).colour_index, 0u);
  // ... and a set stored with the sentinel's value is found by it.
  const std::vector<CarDbEntry> sentinel = {entry(1, {}, true), entry(2, {5, rs::kNoColourKey})};
  EXPECT_EQ(build(sentinel).colour_index, 1u);

  auto descending = db;
  // The first order word falls as the id rises: car 1 gets 65534 and car 3 gets 65532. Sorting
  // upwards therefore reverses the list to 3, 2, 1. The unlisted car 1 is still in all_cars, which
  // does not apply the shop's filter.
  for (auto& e : descending) set_orders(e, 0xFFFF - e.car_id, 0);
  const auto sorted = build(descending);
  ASSERT_EQ(sorted.all_cars.size(), 3u);
  EXPECT_EQ(sorted.all_cars[0].car_id, 3);
  EXPECT_EQ(sorted.all_cars[2].car_id, 1);

  // Names whose flag is true are kept, in their given order. "dunes" is not among the offered
  // tracks, so record names are not checked against that list.
  const ce::TrackRecords records{{}, {{"alps", true}, {"coast", false}, {"dunes", true}}};
  EXPECT_EQ(build({}, {}, &records).record_names,
            (std::vector<std::string>{"alps", "dunes"}));
}

TEST(RaceSetupLists, TrackListModeSwitch) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t mode;
  };
  // The value is compared as text, not as a number: "0" counts as off, but "00" switches the mode
  // from 0x100 to 0x103.
  const Case cases[] = {{std::nullopt, 0x100}, {"0", 0x100}, {"00", 0x103}, {"", 0x103}, {"1", 0x103}};
  for (const auto& c : cases) {
    kvq_platform::env::Environment::Map env;
    if (c.value) env.emplace("KVQ_ALL_TRACKS", *c.value);
    const auto sw = kvq_game::enhanced::EnvSwitches::from_map(env);
    EXPECT_EQ(rs::initial_track_list_mode(0x100, sw), c.mode) << c.value.value_or("unset");
  }
  // Every track in mode 3, the tournament-only one included.
  const std::vector<rs::TrackEntry> tracks{{"alps", 1, 0, false}, {"coast", 2, 3, true}};
  rs::RaceSetupState s;
  const auto off = kvq_game::enhanced::EnvSwitches::from_map({});
  EXPECT_EQ(rs::rebuild_track_list(s, tracks, {}, 1960, 0, off), 1960u);
  EXPECT_EQ(s.tracks, std::vector<std::string>{"alps"});
  // The same state is rebuilt a second time, so the lists must be replaced. Appending would leave
  // "alps" in the list twice.
  rs::rebuild_track_list(s, tracks, {}, 1960, 0, kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_ALL_TRACKS", "00"}}));
  EXPECT_EQ(s.tracks, (std::vector<std::string>{"alps", "coast"}));
  EXPECT_EQ(s.looped_tracks, std::vector<std::string>{"coast"});
  ASSERT_EQ(rs::looped_track_refs(s).size(), 1u);
  // The references are pointers into s.looped_tracks itself, so they hold only until that list is
  // rebuilt or resized.
  EXPECT_EQ(rs::looped_track_refs(s)[0], &s.looped_tracks[0]);
}

TEST(RaceSetupLists, CarChoiceAndOrder) {
  std::vector<CarDbEntry> db;
  const auto add = [&](std::uint16_t id, std::uint16_t kind, std::int32_t first, std::int32_t second,
                       std::uint16_t year, bool excluded = false) {
    CarDbEntry e = entry(id, {}, excluded);
    e.car_class = kind;
    e.first_year = year;
    set_orders(e, first, second);
    db.push_back(e);
  };
  add(1, 0, 2, 0, 1960);
  add(2, 1, 1, 5, 1950);
  add(3, 2, 1, 5, 1940);
  add(4, 0, 0, 0, 1900, true);
  add(5, 3, 0, 0, 1950);
  const auto off = kvq_game::enhanced::EnvSwitches::from_map({});
  const auto ids = [](const std::vector<CarDbEntry>& cars) {
    std::vector<std::uint16_t> out;
    for (const auto& c : cars) out.push_back(c.car_id);
    return out;
  };
  // Mode 0 takes kinds 0 and 2, mode 3 adds kind 1, and mode 4 takes kinds 0, 1 and 3. Excluded
  // car 4 is left out in all three, although its order words of 0 would put it near the front.
  // Cars 2 and 3 tie on both order words, yet 3 comes first; a stable sort on those words alone
  // would put 2 first.
  EXPECT_EQ(ids(rs::select_race_cars(db, 0, off)), (std::vector<std::uint16_t>{3, 1}));
  EXPECT_EQ(ids(rs::select_race_cars(db, 3, off)), (std::vector<std::uint16_t>{3, 2, 1}));
  EXPECT_EQ(ids(rs::select_race_cars(db, 4, off)), (std::vector<std::uint16_t>{5, 2, 1}));
  const auto all_cars = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_ALL_CARS", "1"}});
  // The switch adds kind 1 to mode 0 but not kind 3, so car 5 is still absent.
  EXPECT_EQ(ids(rs::select_race_cars(db, 0, all_cars)), (std::vector<std::uint16_t>{3, 2, 1}));
  rs::RaceSetupState s;
  // The year is an inclusive upper bound on first_year: the 1950 cars stay and the 1960 car drops
  // out. Kind is not filtered here, but exclusion is, so car 4 of 1900 is missing. The result goes
  // to second_cars, apart from offered_cars.
  rs::rebuild_year_car_list(s, db, 1950);
  EXPECT_EQ(ids(s.second_cars), (std::vector<std::uint16_t>{5, 3, 2}));
  rs::rebuild_car_list(s, db, 0, off);
  EXPECT_EQ(ids(s.offered_cars), (std::vector<std::uint16_t>{3, 1}));
}

TEST(RaceSetupLists, SlotsKnockoutResetAndCopy) {
  rs::RaceSetupState s;
  s.knockout_races.clear();
  const rs::TrackSlot slot{1, 5, 3, true, false};
  // Slot 9 is out of range, so its values are dropped, but the call still restores the cleared
  // list to seven default slots. Slot 6 writes knockout_races[6], while slot 0 writes the single
  // race's own fields.
  rs::set_track_slot(s, 9, slot);
  ASSERT_EQ(s.knockout_races.size(), 7u);
  for (const auto& k : s.knockout_races) EXPECT_EQ(k, rs::TrackSlot{});
  rs::set_track_slot(s, 6, slot);
  EXPECT_EQ(s.knockout_races[6], slot);
  rs::set_track_slot(s, 0, slot);
  EXPECT_EQ((rs::TrackSlot{s.race_track, s.race_laps, s.race_traffic, s.race_backwards, s.race_mirror}), slot);

  // Seed 0: the first draw is 38, so Track1's traffic is 2.
  s.tracks = {"a", "b", "c"};
  // The seed is passed by reference and advanced by the draws, so a later call goes on with the
  // sequence. 38 modulo 4 gives the traffic of 2, within the 0 to 3 checked below.
  std::uint32_t seed = 0;
  rs::make_random_knockout(s, seed);
  EXPECT_EQ(s.race_traffic, 2u);
  EXPECT_NE(seed, 0u);
  for (const auto& k : s.knockout_races) {
    EXPECT_LT(k.track, 3u);
    EXPECT_GE(k.laps, 1u);
    EXPECT_LE(k.laps, 8u);
    EXPECT_LE(k.traffic, 3u);
  }
  rs::RaceSetupState empty;
  std::uint32_t seed2 = 0;
  // With no tracks there is nothing to draw from, and the track index must stay 0; reducing a draw
  // modulo a count of zero would be undefined.
  rs::make_random_knockout(empty, seed2);
  EXPECT_EQ(empty.race_track, 0u);
  // A clock set before the epoch must still give a small seed: minus one second yields 1, not the
  // 4294967295 that -1 becomes as an unsigned number.
  EXPECT_EQ(rs::knockout_seed(std::chrono::system_clock::time_point{} - std::chrono::seconds(1)), 1u);

  s.offered_cars = {entry(1, {4, 9, 9})};
  // These fields are moved off their start values first, so that the reset has something visible
  // to undo. The return value is the new colour index: key 9 is first found at 1 in {4, 9, 9}, and
  // the unknown key 77 gives 0.
  s.selected_car = 3;
  s.looped_track = 2;
  s.merged_changed = false;
  EXPECT_EQ(rs::reset_race_setup(s, 9), 1u);
  EXPECT_EQ(s.colour_index, 1u);
  EXPECT_EQ(s.race_laps, 2u);
  EXPECT_EQ(s.selected_car, 0u);
  EXPECT_EQ(s.looped_track, 0u);
  EXPECT_TRUE(s.merged_changed);
  for (const auto& k : s.knockout_races) EXPECT_EQ(k, rs::TrackSlot{});
  EXPECT_EQ(rs::reset_race_setup(s, 77), 0u);

  s.looped_tracks = {"x", "y"};
  // Index 5 is past the two names, so the selection falls back to the first one instead of reading
  // outside the list.
  s.looped_track = 5;
  EXPECT_EQ(rs::selected_looped_track(s), "x");
  s.looped_track = 1;
  EXPECT_EQ(rs::selected_looped_track(s), "y");
  EXPECT_EQ(rs::selected_looped_track(rs::RaceSetupState{}), "");

  s.pending_record = std::vector<std::uint8_t>{1};
  // Cloning hands the pending record over instead of copying it: the first clone takes it, the
  // source loses it, and a second clone gets none. Cloning therefore changes its argument.
  const auto first = rs::clone_race_setup(s);
  EXPECT_TRUE(first.pending_record);
  EXPECT_FALSE(s.pending_record);
  EXPECT_FALSE(rs::clone_race_setup(s).pending_record);
}

// The demo tree's set-up keeps what the catalogue-order lists gave it.
TEST(RaceSetupLists, DemoTreeKeepsItsSetUp) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const auto c = kvq_game::career::catalogues::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()});
  ASSERT_TRUE(c);
  namespace sr = kvq_game::career::small_rules;
  std::vector<sr::TrackEntry> tracks;
  for (const auto& t : c->tracks) tracks.push_back(sr::track_entry(t));
  std::vector<sr::TournamentTracks> tournaments;
  for (const auto& t : c->tournaments) tournaments.push_back(sr::tournament_tracks(t));
  const auto offered = sr::available_track_list(tracks, tournaments, rs::kTrackListYear, 0);
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map({});
  const kvq_formats::fetxt::RaceOptions options{};
  rs::RaceSetupInputs in;
  in.offered_tracks = &offered;
  in.car_db = c->cars;
  in.race_options = &options;
  in.switches = &switches;
  const auto s = rs::build_race_setup(in);
  // The cars of kind 1 (the dealer's roadster) join the list only with every car asked for.
  std::vector<CarDbEntry> listed;
  // The expected list is built in catalogue order and the vectors are compared element by element,
  // so this checks the order of the offered cars as well as which ones are there.
  for (const auto& e : c->cars)
    if (!open_driftmoor::app::catalogue::excluded(e) && kvq_game::career::catalogues::car_kind(e) != 1)
      listed.push_back(e);
  EXPECT_EQ(s.offered_cars, listed);
  EXPECT_EQ(s.all_cars, c->cars);
  EXPECT_NE(std::find(s.tracks.begin(), s.tracks.end(), "alps"), s.tracks.end());
  const bool abc = std::any_of(s.offered_cars.begin(), s.offered_cars.end(), [](const CarDbEntry& e) {
    return kvq_formats::text::equals_ascii_nocase(open_driftmoor::app::catalogue::model_name(e), "abc");
  });
  EXPECT_TRUE(abc);
}

}  // namespace race_setup_test
