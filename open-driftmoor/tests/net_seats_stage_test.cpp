/*
 * Runs build_race_stages on the demo race with a scripted session of three players and checks what
 * two received seat records leave in the race state. Seat 0's record names a car that the install
 * has and seat 1's does not, so one seat takes the sender's values and the other keeps its own
 * car. The same run is then followed to the handover of both cars to network input and to the
 * reservation in the session. Log lines show which path a seat took where the state alone would
 * not.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kvq_assets/track.hpp"
#include "kvq_race/opponents.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/launch_script.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "launch_session_fake.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/state.hpp"

namespace net_seats_stage_test {
namespace {

namespace rst = open_driftmoor::app::race_stages;
using kvq_testkit::launch::SeatMapBuilder;
using open_driftmoor::app::state::AppState;

// The demo race with a live session of three players: two seats.
TEST(NetSeatsStage, SeatRecordsBuildTheRemoteCarsAndReserveTheSeats) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  AppState app;
  app.game_data_root = dir.path();
  app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
  auto& s = app.race.settings;
  s.track = kvq_testkit::demo::kDemoTrack;
  s.car = kvq_testkit::demo::kDemoCar;
  s.car_id = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
  // No local opponents are asked for, so the two cars counted below can only come from the
  // session's other players.
  s.race.opponents = 0;
  // With three cars on the grid the last zero-based slot is 2, where the car ends up; the record's
  // log line still shows the slot as sent, 9 + 1 = 10.
  s.net_seat_grids = {open_driftmoor::app::net::launch::seat_grid_entry(9)};  // past the grid: the back slot
  app.race.player_car.emplace();
  kvq_testkit::FakeClock clock;
  kvq_testkit::launch::LaunchScript script;
  script.players_mask = 0b111;
  script.own_id = 0;
  script.own_seat = 0;
  script.players = {{{'M', 'e'}, 0}, {{'A', 'n', 'n'}, 1}, {{'B', 'o'}, 2}};
  auto session = std::make_unique<open_driftmoor::testing::ScriptedLaunchSession>(script, clock);
  // Taken before ownership moves into app, so the pointer is valid only while app keeps the
  // session.
  auto* fake = session.get();
  app.launch_session = std::move(session);
  app.net_launch.seat_maps = {
      SeatMapBuilder().text(317, "OPC").text(318, "opc").text(316, "NETPLATE").number(545, 0).number(571, 1)
          .number(591, 1).number(589, 12).build(),
      SeatMapBuilder().text(317, "nosuch").build(),
  };
  kvq_testkit::LogCapture log;
  kvq_game::opponents::set_title_seed(5);
  std::uint32_t seed = 77;
  rst::build_race_stages(app, {}, seed);

  const auto& cars = app.race.opponent_cars;
  ASSERT_EQ(cars.size(), 2u);  // the session's other players
  EXPECT_EQ(app.race.opponent_names[0], "opc");
  EXPECT_EQ(cars[0].grid_slot, 2u);
  EXPECT_TRUE(cars[0].tiny);
  EXPECT_TRUE(cars[0].vehicle.tcs);
  EXPECT_FALSE(cars[0].vehicle.automatic);
  EXPECT_FALSE(cars[1].tiny);
  EXPECT_EQ(log.count({"network opponent's car (0x4EEDA0", "seat=0", "plate=\"NETPLATE\"", "grid=\"10\""}), 1u);
  EXPECT_EQ(log.count({"not in this install", "seat=1", "file=\"nosuch\""}), 1u);
  EXPECT_EQ(log.count({"carries its owner's carinfo", "seat=0", "traction=Some(1)"}), 1u);
  // Counted without a seat, this proves that seat 1, whose file was not found, logged no carinfo.
  EXPECT_EQ(log.count("carries its owner's carinfo"), 1u);
  // Step 9: both cars take their input from the network.
  for (const auto& c : cars) EXPECT_FALSE(c.vehicle.ai_driven || c.vehicle.traction_control);
  EXPECT_EQ(fake->seat_order, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(fake->bookkeeping_clears, 1u);
  EXPECT_EQ(log.count({"network seats reserved", "seats=2", "host=true"}), 1u);
}

}  // namespace
}  // namespace net_seats_stage_test
