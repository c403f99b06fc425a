/*
 * Each case fills a launch record as a host would send it, hands it to apply_network_settings and
 * checks what became of the race settings, the network launch state and the front end's track
 * name. Fixture supplies the local install that the record is matched against: three cars, one
 * track and the track chosen in the menus. Applying uses the record up, so a later call without a
 * new one takes the path of a local race, which clears the network fields. Log lines are checked
 * as well, where a warning is the visible result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "launch_session_fake.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/state.hpp"

namespace net_launch_settings_test {
namespace {

namespace nl = open_driftmoor::app::net::launch;
using open_driftmoor::app::state::AppState;
using kvq_formats::career::CarDbEntry;
using kvq_formats::career::TrackRecord;
using Rgb = std::array<std::uint8_t, 3>;

// Without first_body the car gets no paint set at all, which is how a test reaches the default
// stock colour.
CarDbEntry car(std::uint16_t id, std::string name, std::optional<Rgb> first_body = std::nullopt) {
  CarDbEntry e;
  e.car_id = id;
  e.name = std::move(name);
  if (first_body) {
    kvq_formats::career::PaintSet p;
    p.rgb[0] = *first_body;
    e.paint_sets.push_back(p);
  }
  return e;
}

// Packs up to seven car ids into the raw bytes, two per id with the low byte first, so id 11 is
// stored as 11, 0. Further ids are dropped, and slots not given keep what a new TrackRecord holds.
TrackRecord track(std::string name, std::vector<std::uint16_t> ids) {
  TrackRecord t;
  t.name = std::move(name);
  for (std::size_t k = 0; k < ids.size() && k < 7; ++k) {
    t.raw_124[2 * k] = static_cast<std::uint8_t>(ids[k]);
    t.raw_124[2 * k + 1] = static_cast<std::uint8_t>(ids[k] >> 8);
  }
  return t;
}

// The host's colour bytes are blue, green, red.
nl::NetTrafficRecord traffic(std::string model, Rgb rgb) { return {std::move(model), "x", {rgb[2], rgb[1], rgb[0]}}; }

// The 0 between 12 and 11 is an empty slot in the track's traffic table, there to show that
// reading goes on past it. The table names cars 12 and 11, Bus and Van.
struct Fixture {
  AppState app;
  std::vector<CarDbEntry> cars{car(11, "Van", Rgb{1, 2, 3}), car(12, "Bus", Rgb{9, 9, 9}), car(13, "Cab")};
  std::vector<TrackRecord> tracks{track("moor", {12, 0, 11})};
  std::string fe_track = "Coast";

  // Takes the record by value and moves it into the app, so each call hands over a fresh one;
  // fe_track may be rewritten by the call.
  void apply(nl::NetLaunchRecord r) {
    app.net_launch_record = std::move(r);
    nl::apply_network_settings(app, fe_track, {cars, tracks});
  }
};

TEST(NetLaunchSettings, HostTrafficKeepsTheInstalledModelsInOrderWithStockOrOwnColours) {
  Fixture f;
  kvq_testkit::LogCapture log;
  nl::NetLaunchRecord r;
  r.track = "Moor";
  // Names match without regard to case, so "van" finds Van and "BUS" finds Bus. Tram and Ferry
  // have no local car and are left out, and the remaining ones keep the host's order.
  r.traffic_records = {traffic("van", {1, 2, 3}), traffic("Tram", {0, 0, 0}), traffic("BUS", {9, 9, 8}),
                       traffic("Ferry", {0, 0, 0}), traffic("Cab", {0x8C, 0x8C, 0x90})};
  f.apply(std::move(r));
  EXPECT_FALSE(f.app.net_launch_record.has_value());
  const auto& s = f.app.race.settings;
  ASSERT_TRUE(s.race.traffic_ids.has_value());
  EXPECT_EQ(*s.race.traffic_ids, (std::vector<std::uint16_t>{11, 12, 13}));
  // Equal to the first table colour (or the default without a table): stock.
  const std::vector<std::optional<Rgb>> colours{std::nullopt, Rgb{9, 9, 8}, std::nullopt};
  EXPECT_EQ(f.app.race.traffic_colour_overrides, colours);
  EXPECT_EQ(log.count({"no such model in this install", "Tram"}), 1u);
  EXPECT_EQ(log.count({"no such model in this install", "Ferry"}), 1u);
  EXPECT_EQ(log.count("no such model in this install"), 2u);
  // The own table of the host's track, cycled over the host's five slots.
  EXPECT_EQ(log.count({"the traffic cars of the host's records", "own_table_says=\"[Bus, Van, Bus, Van, Bus]\""}), 1u);
  // The raw records keep all five cars, the two dropped above included.
  EXPECT_EQ(s.net_traffic.size(), 5u);
  EXPECT_EQ(s.net_traffic[0][0], 'v');
  EXPECT_EQ(s.net_traffic[0][48], 3);  // the colour as received
  EXPECT_EQ(f.fe_track, "Moor");
}

TEST(NetLaunchSettings, NoInstalledTrafficCarLeavesTheTrackListAndNoColours) {
  Fixture f;
  // A colour left from an earlier race. It must go even though no new traffic list is set, or it
  // would be applied to cars of the track's own list.
  f.app.race.traffic_colour_overrides = {Rgb{1, 1, 1}};
  nl::NetLaunchRecord r;
  r.traffic_records = {traffic("Tram", {0, 0, 0})};
  f.apply(std::move(r));
  EXPECT_FALSE(f.app.race.settings.race.traffic_ids.has_value());
  EXPECT_TRUE(f.app.race.traffic_colour_overrides.empty());
  EXPECT_EQ(f.fe_track, "Coast");
}

TEST(NetLaunchSettings, LapsPlayersAndFlagsTable) {
  struct Case {
    std::uint32_t players;
    std::uint32_t laps;
    std::uint8_t cheat7;
    std::uint8_t positional;
    std::uint8_t no_collision;
    std::uint32_t opponents;
    std::uint32_t race_laps;
    bool pass_skipped;
  };
  // Opponents are players minus one, at most 7: 3 players give 2, 8 give 7, and 0 gives 0 where a
  // plain subtraction would wrap. The car-to-car pass is skipped just when no_collision and
  // positional are both set.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 1, false},           // no players: no wrapped count; laps at least 1
      {3, 4, 0, 0, 1, 2, 4, false},           // no collision without positional keeps the pass
      {0xFFFFFFFFu, 5, 1, 1, 1, 7, 99, true}, // the count held to the seven slots; cheat bit 7: 99 laps
      {8, 2, 0, 1, 0, 7, 2, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    nl::NetLaunchRecord r;
    r.players = c.players;
    r.laps = c.laps;
    r.host_cheat_bit7 = c.cheat7;
    r.host_cheat_bit0 = 1;
    r.positional = c.positional;
    r.no_collision = c.no_collision;
    r.grid = 2;
    r.skill = 3;
    r.backwards = 1;
    // Set beforehand so that the check for false below proves that a network race turns the cops
    // off.
    f.app.race.settings.race.cops = true;
    f.apply(std::move(r));
    const auto& s = f.app.race.settings.race;
    SCOPED_TRACE(c.players);
    EXPECT_EQ(s.opponents, c.opponents);
    EXPECT_EQ(s.laps, c.race_laps);
    EXPECT_EQ(s.grid, std::optional<std::uint32_t>(2));
    EXPECT_TRUE(s.backwards);
    EXPECT_EQ(s.skill, 3);
    EXPECT_FALSE(s.cops);
    EXPECT_EQ(f.app.race.car_car_pass_skipped, c.pass_skipped);
    EXPECT_EQ(f.app.net_launch.hud_lap_mode, c.cheat7);
    // In the third case the race runs 99 laps while the HUD count stays at the 5 of the record.
    EXPECT_EQ(f.app.net_launch.hud_lap_count, std::max<std::uint32_t>(c.laps, 1));  // the HUD shows the record's
    EXPECT_EQ(f.app.grid_spread, c.cheat7 != 0);
    EXPECT_EQ(f.app.net_launch.cheat_override, (nl::NetCheatOverride{1, 0, c.cheat7}));
  }
}

TEST(NetLaunchSettings, CameraListAbsentOrEmptyKeepsTheFrontEndsCycle) {
  for (int variant = 0; variant < 3; ++variant) {
    Fixture f;
    f.app.race.settings.camera_cycle = {1, 4};
    nl::NetLaunchRecord r;
    if (variant == 1) r.cameras = std::vector<std::uint32_t>{};
    // Camera numbers are cut to 16 bits, so 0x10005 arrives as 5. The received list replaces the
    // front end's 1, 4 as a whole.
    if (variant == 2) r.cameras = std::vector<std::uint32_t>{0x10005u, 2};
    f.apply(std::move(r));
    const std::vector<std::uint16_t> expected =
        variant == 2 ? std::vector<std::uint16_t>{5, 2} : std::vector<std::uint16_t>{1, 4};
    EXPECT_EQ(f.app.race.settings.camera_cycle, expected);
  }
}

TEST(NetLaunchSettings, RecordFieldsCopiedAndTheOpponentSlotsWarned) {
  Fixture f;
  kvq_testkit::LogCapture log;
  nl::NetLaunchRecord r;
  // One seat with a slot and one without, to show that a missing slot survives the copy and does
  // not turn into slot 0.
  r.seat_grids = {nl::seat_grid_entry(4), nl::seat_grid_entry(std::nullopt)};
  r.seat_maps = {{{317, {0x6E6176}}}};
  r.launch_entries = {{"entry"}};
  r.option_values = {{"rand_seed", 77}, {"time", 3}};
  r.opponent_slots = 2;
  r.music = std::vector<std::uint32_t>{5, 6};
  r.track = "";
  f.apply(std::move(r));
  EXPECT_EQ(f.app.race.settings.net_seat_grids.size(), 2u);
  EXPECT_EQ(nl::seat_grid_slot(f.app.race.settings.net_seat_grids[0]), std::optional<std::uint32_t>(4));
  EXPECT_EQ(nl::seat_grid_slot(f.app.race.settings.net_seat_grids[1]), std::nullopt);
  EXPECT_EQ(f.app.net_launch.seat_maps.size(), 1u);
  EXPECT_EQ(f.app.net_launch.launch_entries.size(), 1u);
  EXPECT_EQ(f.app.net_launch.option_values.at("rand_seed"), 77u);
  EXPECT_EQ(log.count({"NUMOPPONENTRACECARS", "opponents=2"}), 1u);
  // No grid was set in the record, which the log shows as a dash.
  EXPECT_EQ(log.count({"settings applied", "startingpos=\"-\""}), 1u);
  // No session: the host's playlist; an empty track name keeps the front end's.
  EXPECT_EQ(f.app.net_launch.music_playlist, (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(f.fe_track, "Coast");
}

TEST(NetLaunchSettings, SessionTakesThePositionalFlagAndKeepsItsOwnMusicOutsideAJoinedRoom) {
  for (const bool joined : {false, true}) {
    Fixture f;
    kvq_testkit::FakeClock clock;
    kvq_testkit::launch::LaunchScript script;
    script.in_lobby_room = joined;
    auto session = std::make_unique<open_driftmoor::testing::ScriptedLaunchSession>(script, clock);
    // The app takes ownership of the session below; the plain pointer stays good for the check
    // because the app still holds it then.
    auto* raw = session.get();
    f.app.launch_session = std::move(session);
    nl::NetLaunchRecord r;
    r.positional = 1;
    r.music = std::vector<std::uint32_t>{9};
    f.apply(std::move(r));
    EXPECT_TRUE(raw->positional_mode());
    // The host's playlist is taken in a joined room; outside one it is left unset, though the
    // record carries music in both rounds.
    EXPECT_EQ(f.app.net_launch.music_playlist.has_value(), joined);
  }
}

// Each network field first gets a value other than its cleared one, as if a network race had just
// ended. The call is made directly, since Fixture::apply would store a record and so choose the
// network path.
TEST(NetLaunchSettings, LocalRaceClearsTheNetworkFields) {
  Fixture f;
  auto& app = f.app;
  app.race.settings.net_traffic.resize(2);
  app.race.settings.net_seat_grids.resize(1);
  app.grid_spread = true;
  app.net_launch.cheat_override = nl::NetCheatOverride{1, 1, 1};
  app.net_launch.option_values["time"] = 1;
  app.net_launch.seat_maps.resize(2);
  app.net_launch.launch_entries.resize(1);
  app.net_launch.hud_lap_mode = 1;
  app.race.car_car_pass_skipped = true;
  app.race.settings.race.laps = 6;
  nl::apply_network_settings(app, f.fe_track, {f.cars, f.tracks});
  EXPECT_TRUE(app.race.settings.net_traffic.empty());
  EXPECT_TRUE(app.race.settings.net_seat_grids.empty());
  EXPECT_FALSE(app.grid_spread);
  EXPECT_FALSE(app.net_launch.cheat_override.has_value());
  EXPECT_TRUE(app.net_launch.option_values.empty());
  EXPECT_TRUE(app.net_launch.seat_maps.empty());
  EXPECT_TRUE(app.net_launch.launch_entries.empty());
  EXPECT_EQ(app.net_launch.hud_lap_mode, 0);
  EXPECT_FALSE(app.race.car_car_pass_skipped);
  EXPECT_EQ(app.race.settings.race.laps, 6u);  // the front end's settings stay
}

}  // namespace
}  // namespace net_launch_settings_test
