/*
 * Checks that apply_race_settings and snapshot_race_settings are inverses over the RaceSettings
 * record inside the app state. A record with distinctive values is applied, read back, altered and
 * applied again, to show that nothing is lost, shared with the state or written outside the
 * record. The optional members get their own test, where absent must stay different from empty.
 */
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"

#include <gtest/gtest.h>

namespace settings_snapshot_test {

namespace rs = open_driftmoor::app::race_start;
namespace st = open_driftmoor::app::state;
using rs::settings::RaceSettings;

// Every field away from its default.
RaceSettings full_record() {
  RaceSettings r;
  r.traffic_ids = std::vector<std::uint16_t>{3, 1, 4};
  const auto entry = [](const char* driver, const char* car, std::uint32_t grid) {
    rs::settings::OpponentEntry e;
    e.driver_name = driver;
    e.car_name = car;
    e.grid = grid;
    return e;
  };
  r.career_opponents = std::vector<rs::settings::OpponentEntry>{entry("Ann", "car a", 2), entry("Bo", "car b", 5)};
  r.grid = 6;
  // The last value, 42, is the race number that apply_race_settings returns in the tests below.
  r.garage_paint = rs::settings::GaragePaint{1, 7, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 1, 42};
  r.paint = {200, 100, 50};
  r.opponents = 7;
  r.laps = 3;
  r.traffic = 5;
  r.cop_count = 2;
  r.backwards = true;
  r.mirror = true;
  r.cops = true;
  r.cops_race = true;
  r.damage = true;
  r.quick_knockout = true;
  r.skill = 2;
  return r;
}

TEST(RaceSettingsSnapshot, SnapshotAppliedUnchangedLeavesTheStateEqual) {
  st::AppState app;
  EXPECT_EQ(rs::apply_race_settings(app, full_record()), 42);
  EXPECT_EQ(app.race.settings.race, full_record());
  // Fields outside the record stay as they are.
  app.race.settings.track = "alps";
  // Set between the two applies, so the second one would expose any write outside the record.
  app.race.settings.seed = 99;

  RaceSettings snap = rs::snapshot_race_settings(app);
  EXPECT_EQ(snap, full_record());
  // A deep copy: changing the snapshot leaves the state alone.
  snap.traffic_ids->push_back(9);
  (*snap.career_opponents)[0].driver_name = "Changed";
  // Both edits went into storage held by the optionals, a list element added and a string changed,
  // which is where a shared copy would show.
  EXPECT_EQ(app.race.settings.race, full_record());

  // Takes a fresh snapshot because snap no longer matches the state.
  EXPECT_EQ(rs::apply_race_settings(app, rs::snapshot_race_settings(app)), 42);
  EXPECT_EQ(app.race.settings.race, full_record());
  EXPECT_EQ(app.race.settings.track, "alps");
  EXPECT_EQ(app.race.settings.seed, 99u);
}

TEST(RaceSettingsSnapshot, AbsentListsAndRecordsRemoveTheStates) {
  st::AppState app;
  rs::apply_race_settings(app, full_record());
  // Just the four optional members are cleared. The rest keep their non-default values, so the
  // later comparison with bare also shows that those still come through.
  RaceSettings bare = full_record();
  bare.traffic_ids.reset();
  bare.career_opponents.reset();
  bare.grid.reset();
  bare.garage_paint.reset();
  EXPECT_EQ(rs::apply_race_settings(app, bare), 0) << "no garage paint, no race number";
  EXPECT_FALSE(app.race.settings.race.traffic_ids);
  EXPECT_FALSE(app.race.settings.race.career_opponents);
  EXPECT_FALSE(app.race.settings.race.grid);
  EXPECT_FALSE(app.race.settings.race.garage_paint);
  EXPECT_EQ(rs::snapshot_race_settings(app), bare);
  // An empty list is kept apart from no list.
  RaceSettings empty = bare;
  empty.traffic_ids = std::vector<std::uint16_t>{};
  rs::apply_race_settings(app, empty);
  // Must stop the test on failure, since the next line dereferences the optional.
  ASSERT_TRUE(app.race.settings.race.traffic_ids);
  EXPECT_TRUE(app.race.settings.race.traffic_ids->empty());
}

}  // namespace settings_snapshot_test
