// The opponents a playback launches: written into the race header by a live
// race, carried through the saved replay, and read back by the stages.
#include <gtest/gtest.h>

#include "kvq_race/opponents.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_stages/opponent_stage.hpp"
#include "open_driftmoor/app/replay/save.hpp"
#include "open_driftmoor/app/state.hpp"

namespace race_stages_replay_test {

namespace rst = open_driftmoor::app::race_stages;
namespace os = open_driftmoor::app::race_stages::opponent_stage;
using open_driftmoor::app::state::AppState;
using kvq_game::replay::ReplayCarRecord;

// Follows the opponents from a live race into the race header, through a saved replay and back
// into a playback. ReplayDemo holds the app; its build runs the stages, and play_back, called
// between two builds, makes the next one a playback. cars_of reduces the result to what must
// match: model, grid slot and colour. These two log texts show which way a build went, since equal
// cars alone could also come from a lucky draw.
constexpr std::string_view kDrawLine = "opponent cars (0x4F4FA0)";
constexpr std::string_view kRedrawLine =
    "replay: no opponent records in the setup, the opponents are drawn again (PORT-DEVIATION D22)";

// The directory is declared before the app, so it is destroyed after it and the data tree outlasts
// the state loaded from it.
struct ReplayDemo {
  kvq_testkit::TempDir dir;
  AppState app;
  explicit ReplayDemo(std::uint32_t opponents) {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
    app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
    auto& s = app.race.settings;
    s.track = kvq_testkit::demo::kDemoTrack;
    s.car = kvq_testkit::demo::kDemoCar;
    s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
    s.race.opponents = opponents;
    s.opponent_car_rule = 4;  // random cars: a second draw differs
    app.race.player_car.emplace();
    app.race.header.emplace();
  }
  rst::RaceStages build(std::uint32_t title_seed) {
    // The title seed is shared by the whole process, so it is set before every build. The other
    // seed starts at 77 each time, which leaves the title seed as the only one that differs
    // between builds.
    kvq_game::opponents::set_title_seed(title_seed);
    std::uint32_t seed = 77;
    return rst::build_race_stages(app, {}, seed);
  }
  void play_back() {
    app.race.recorder.emplace();
    app.race.recorder->state = kvq_game::replay::StreamState::Playing;
  }
};

struct CarView {
  std::string model;
  std::uint32_t slot;
  std::array<std::uint8_t, 3> colour;
  friend bool operator==(const CarView&, const CarView&) = default;
};
std::vector<CarView> cars_of(const AppState& app) {
  std::vector<CarView> out;
  // Names, cars and colours are parallel lists: entry i of each describes the same opponent, so
  // the names and colours must be at least as long as the cars.
  for (std::size_t i = 0; i < app.race.opponent_cars.size(); ++i)
    out.push_back({app.race.opponent_names[i], app.race.opponent_cars[i].grid_slot, app.race.opponent_colours[i]});
  return out;
}

TEST(ReplayOpponents, LiveRaceRecordsThemAPlaybackLaunchesTheSameCars) {
  ReplayDemo r(3);
  r.build(11);
  ASSERT_TRUE(r.app.race.header->opponent_records);
  // This is a copy, so the check after the playback compares with the records as the live race
  // wrote them.
  const auto records = *r.app.race.header->opponent_records;
  ASSERT_EQ(records.size(), 3u);
  for (const auto& rec : records) EXPECT_TRUE(rec.extra_colours);  // the look goes with it
  const auto live = cars_of(r.app);
  ASSERT_EQ(live.size(), 3u);

  // The same race played back: another title seed would draw other cars.
  r.play_back();
  kvq_testkit::LogCapture log;
  r.build(999);
  EXPECT_EQ(cars_of(r.app), live);
  EXPECT_EQ(log.count(kDrawLine), 0u);
  EXPECT_EQ(log.count(kRedrawLine), 0u);
  EXPECT_EQ(*r.app.race.header->opponent_records, records);  // a playback leaves them as they were
}

TEST(ReplayOpponents, PlaybackGearboxIsTheRecordingsSecondByteElseItsFirst) {
  struct Case {
    std::uint8_t first, second;
    bool automatic;
  };
  // A second byte of 0 or 1 decides alone: {1, 0} is manual whatever the first byte says, and {0,
  // 1} is automatic. A 2 hands the choice to the first byte, so {0, 2} is manual and {2, 2} is
  // automatic.
  for (const Case c : {Case{1, 0, false}, Case{0, 1, true}, Case{0, 2, false}, Case{2, 2, true}}) {
    ReplayDemo r(2);
    r.build(11);
    r.app.race.header->gearbox_first = c.first;
    r.app.race.header->gearbox_second = c.second;
    r.play_back();
    r.build(11);
    ASSERT_EQ(r.app.race.opponent_cars.size(), 2u);
    for (const auto& car : r.app.race.opponent_cars)
      EXPECT_EQ(car.vehicle.automatic, c.automatic) << int(c.first) << " " << int(c.second);
  }
}

TEST(ReplayOpponents, SavedReplayCarriesThemToALaterPlayback) {
  ReplayDemo r(3);
  r.build(11);
  const auto live = cars_of(r.app);
  // The header is turned into a replay record and then into bytes, so the cars compared below have
  // been through the file format and not just through memory.
  const auto bytes = kvq_game::replay::write_prpl_replay(open_driftmoor::app::replay::save::setup_record(*r.app.race.header));
  auto loaded = kvq_game::replay::read_prpl_replay(bytes);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->opponent_cars);

  // A fresh run with the replay loaded and no header of its own.
  ReplayDemo later(3);
  later.app.replay = std::move(*loaded);
  // Without a header, the loaded replay is the only place the records can come from. The seed 4242
  // instead of 11 keeps a fresh draw from simply repeating the live one.
  later.app.race.header.reset();
  later.play_back();
  kvq_testkit::LogCapture log;
  later.build(4242);
  EXPECT_EQ(cars_of(later.app), live);
  EXPECT_EQ(log.count(kDrawLine), 0u);
}

TEST(ReplayOpponents, UnknownCarOrOtherCountDrawsAgainLoggedUnlessNoOpponents) {
  struct Case {
    const char* name;
    std::uint32_t opponents;
    bool drop_one;     // a record fewer than the opponents
    bool unknown_car;  // the first record's car is not in this install
    std::size_t redraw_lines;
  };
  for (const Case c : {Case{"unknown car", 3, false, true, 1}, Case{"fewer records", 3, true, false, 1},
                       Case{"no opponents", 0, false, true, 0}}) {
    SCOPED_TRACE(c.name);
    // The row without opponents still starts with a live race of three, because otherwise there
    // would be no first record to alter. Its count is set to 0 only before the playback.
    ReplayDemo r(c.opponents == 0 ? 3 : c.opponents);
    r.build(11);
    auto& records = *r.app.race.header->opponent_records;
    // No car in the demo tree has this id. One unknown car is enough to have the whole field drawn
    // again, not just that opponent.
    if (c.unknown_car) records[0].car_type = 31000;
    if (c.drop_one) records.pop_back();
    r.app.race.settings.race.opponents = c.opponents;
    r.play_back();
    kvq_testkit::LogCapture log;
    r.build(12);
    EXPECT_EQ(log.count(kRedrawLine), c.redraw_lines);
    if (c.opponents != 0) {
      EXPECT_EQ(log.count(kDrawLine), 1u);
    }
    // The field has the size the settings ask for, even when the header holds fewer or more
    // records.
    EXPECT_EQ(r.app.race.opponent_cars.size(), c.opponents);
  }
}

TEST(ReplayOpponents, NetworkReplayAndNetworkRaceNeitherReadNorWriteRecords) {
  ReplayDemo r(2);
  r.build(11);
  ASSERT_TRUE(r.app.race.header->opponent_records);
  // The replay of a network race launches its seats' cars, never the records.
  r.app.race.seat_table.emplace();
  // The seat table alone marks the race as a network one. The first build has left usable records
  // in the header, so a playback that still read them would show up as a missing draw line.
  r.play_back();
  kvq_testkit::LogCapture log;
  r.build(12);
  // The draw here is the normal course and not a fallback, so the notice about missing records
  // must stay out.
  EXPECT_EQ(log.count(kRedrawLine), 0u);
  EXPECT_EQ(log.count(kDrawLine), 1u);
}

TEST(ReplayOpponents, RecordsMapBothWaysPartsFilteredAndTheLookFallback) {
  kvq_formats::career::CarDbEntry car;
  car.car_id = 7;
  car.name = "Seven";
  kvq_formats::career::PaintSet set;
  set.rgb = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  car.paint_sets = {set};
  const std::vector<kvq_formats::career::CarDbEntry> catalogue{car};
  kvq_formats::career::PartRecord part;
  part.part_id = 5;
  const std::vector<kvq_formats::career::PartRecord> parts{part};

  os::OpponentEntry e;
  e.car = car;
  e.driver_name = "Ann";
  e.parts = {5, 6};
  e.grid_slot = 1;
  e.personality = 12;
  // These pairs differ from the neutral 1 and 0 that a record without driving values gives, so a
  // lost value cannot pass unnoticed.
  e.driving = {2, 0.5f, 2, 0.5f, 2, 0.5f, 2, 0.5f};
  e.scale = 1.5f;
  e.package = 3;
  e.paint = {{{10, 10, 10}, {20, 20, 20}, {30, 30, 30}}};
  e.interior = {40, 40, 40};
  e.extra = -1;
  const ReplayCarRecord rec = os::opponent_record(e);
  EXPECT_EQ(rec.car_type, 7);
  // The extra value of -1 travels in an unsigned field as all ones and is read back as -1 below.
  EXPECT_EQ(rec.race_number, 0xFFFFFFFFu);
  const std::vector<ReplayCarRecord> one{rec};
  const auto back = os::replay_opponents(one, 1, catalogue, parts);
  ASSERT_TRUE(back);
  const auto& b = back->entries[0];
  EXPECT_EQ(b.driver_name, "Ann");
  EXPECT_EQ(b.parts, std::vector<std::uint16_t>{5});  // 6 is not in the parts catalogue
  EXPECT_EQ(b.grid_slot, 1u);
  EXPECT_EQ(b.driving, e.driving);
  EXPECT_EQ(b.scale, 1.5f);
  EXPECT_EQ(b.extra, -1);
  EXPECT_EQ(b.personality, 12);
  ASSERT_TRUE(back->looks[0]);
  // A look is the package followed by four colours: the three paint colours, then the interior.
  EXPECT_EQ(*back->looks[0], (os::OpponentLook{3, {e.paint[0], e.paint[1], e.paint[2], e.interior}}));
  // One record for two opponents gives no result at all, not a partly filled list.
  EXPECT_FALSE(os::replay_opponents(one, 2, catalogue, parts));  // the count must match

  // A record without a look (a title file) shows its main colour's set.
  ReplayCarRecord plain = rec;
  // Dropping the extra colours takes away the look, and dropping the skills brings back the
  // neutral driving values; the two are independent parts of a record.
  plain.extra_colours.reset();
  plain.skills.reset();
  plain.colour = {1, 2, 3};
  const std::vector<ReplayCarRecord> plain_one{plain};
  const auto p = os::replay_opponents(plain_one, 1, catalogue, parts);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->looks[0]);
  EXPECT_EQ(p->entries[0].driving, (std::array<float, 8>{1, 0, 1, 0, 1, 0, 1, 0}));  // no driving values
  // No interior colour: the set's body; no matching set: the main colour everywhere.
  EXPECT_EQ(os::main_colour_look(car, {1, 2, 3}), (os::OpponentLook{0, {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 2, 3}}}}));
  // The catalogue holds its own copy of the car, so this changes only the direct calls below.
  car.interior_colours = {{50, 60, 70}};
  EXPECT_EQ(os::main_colour_look(car, {1, 2, 3}).colours[3], (kvq_formats::career::Rgb{50, 60, 70}));
  // Without a matching set the interior colour 50, 60, 70 is passed over too, and the fourth
  // colour is the main one.
  EXPECT_EQ(os::main_colour_look(car, {9, 9, 9}), (os::OpponentLook{0, {{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}}}}));
}

}  // namespace race_stages_replay_test
