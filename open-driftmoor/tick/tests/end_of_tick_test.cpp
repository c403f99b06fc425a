/*
 * Steps whole races with step_race and checks what the end of a tick leaves behind: the listener
 * camera, the camera feed, the viewed car's target and the end of a recording. A further test asks
 * directly for the racers in seat order. Fakes installed in the app's services record the calls
 * they get, and the tests read them after stepping. Many checks depend on whether race_tick is odd
 * or even, so the number of steps taken, or the tick set by hand, is part of each such setup.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/drawing.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace end_of_tick_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using kvq_game::race::seat_order::kNoSeat;
using kvq_game::race::seat_order::SeatedCar;

// A race with three opponents whose scene and sound services are replaced by recorders. The plain
// pointers give access to those recorders after the app has stepped.
struct CameraRace {
  AppState app;
  ts::RecordingScene* scene = nullptr;
  ts::RecordingSound* sound = nullptr;
  CameraRace() {
    ts::build_race(app, {.opponents = 3});
    scene = ts::install<ts::RecordingScene>(app.services.scene);
    sound = ts::install<ts::RecordingSound>(app.services.sound, app);
  }
};

TEST(EndOfTick, OddTicksHearTheListenerBuiltOneTickAhead) {
  CameraRace r;
  auto& race = r.app.race;
  // Negative values cannot be mistaken for the listener's eye, whose x comes out as 2 and 4 below.
  // The last checks can therefore tell whether the race camera got its own eye back.
  race.camera_context.eye.eye = {-1.0f, -2.0f, -3.0f};
  // Runs ticks 0 to 3.
  for (int i = 0; i < 4; ++i) sim::step_race(r.app);
  // Builds on ticks 1 and 3 only, each for the tick after.
  ASSERT_EQ(r.scene->builds.size(), 2u);
  EXPECT_EQ(r.scene->builds[0].tick, 2u);
  EXPECT_EQ(r.scene->builds[1].tick, 4u);
  EXPECT_TRUE(r.scene->builds[0].from_tick);
  EXPECT_EQ(r.scene->builds[0].alpha, 1.0f);
  // The newest sample's pose: the player's reference point raised by its lift.
  EXPECT_EQ(r.scene->builds[0].position, race.player_car->vehicle.position);
  ASSERT_EQ(r.sound->eyes.size(), 2u);
  EXPECT_EQ(r.sound->eyes[0].x, 2.0f);  // the audio heard the listener's eye
  EXPECT_EQ(r.sound->eyes[1].x, 4.0f);
  // Afterwards the race camera's eye is its own again.
  EXPECT_EQ(race.camera_context.eye.eye, (kvq_physics::Vec3{-1.0f, -2.0f, -3.0f}));
  // The listener keeps its own camera between ticks, here still with the eye built for tick 4.
  ASSERT_TRUE(race.listener_camera.has_value());
  EXPECT_EQ(race.listener_camera->eye.eye.x, 4.0f);
}

TEST(EndOfTick, FeedRecordsAndBothHistoriesCappedAt64) {
  AppState app;
  ts::build_race(app, {.opponents = 2});
  auto& player = app.race.player_car->vehicle;
  player.velocity = {1.0f, 2.0f, 3.0f};
  player.v_local = {4.0f, 5.0f, 6.0f};
  player.half_extents = {0.9f, 0.7f, 2.2f};
  player.cos_tilt = 0.5f;
  app.race.player_car->progress->slice = 17;
  app.race.player_car->progress->wrong_way_ticks = 3;
  app.race.race_tick = 1;  // an odd tick: the racers' phases leave the car alone
  sim::step_race(app);
  const auto& s = app.race.camera_context.feed.back();
  // The sample made in tick 1 is stamped with the tick after it.
  EXPECT_EQ(s.tick, 2u);
  EXPECT_EQ(s.slice, 17u);
  EXPECT_EQ(s.velocity, player.velocity);
  EXPECT_EQ(s.local_velocity, player.v_local);
  // Taken from the third half extent, 2.2, not from the second, 0.7.
  EXPECT_EQ(s.half_height, 2.2f);
  EXPECT_EQ(s.tilt, 0.5f);
  // Three wrong-way ticks still count as being on the route.
  EXPECT_EQ(s.on_route, 1);
  // These steps run ticks 2 to 201. Far more than 64 samples are added, so the oldest must be
  // dropped while the newest, stamped 202, stays.
  for (int i = 0; i < 200; ++i) sim::step_race(app);
  EXPECT_EQ(app.race.camera_context.feed.size(), 64u);  // no frame prunes it here
  EXPECT_EQ(app.race.camera_context.feed.back().tick, 202u);  // tick 201 + 1
  ASSERT_TRUE(app.race.listener_camera.has_value());
  EXPECT_LE(app.race.listener_camera->feed.size(), 64u);
}

TEST(EndOfTick, ViewingAnotherCarMovesTheTargetButKeepsThePlayersVelocities) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  // The list holds a seat for each racer index, with -1 for none, and the last number is the
  // player's own seat. Racer 0 is thus in seat 1, right after the player in seat 0.
  app.race.seat_table = open_driftmoor::app::race_start::race_state::SeatTable{{1, -1, -1}, 0};
  app.race.view_index = 1;  // ids 0 (own), 1: racer 0
  auto& other = app.race.opponent_cars[0].vehicle;
  other.body_lift = 0.25f;
  other.velocity = {9.0f, 9.0f, 9.0f};
  app.race.player_car->vehicle.velocity = {1.0f, 0.0f, 0.0f};
  app.race.race_tick = 1;  // an odd tick: the racers' phases leave the cars alone
  sim::step_race(app);
  const auto pose = sim::racer_pose(other);
  EXPECT_EQ(app.race.camera_target.reference, pose.reference);
  const auto& s = app.race.camera_context.feed.back();
  EXPECT_EQ(s.velocity, (kvq_physics::Vec3{1.0f, 0.0f, 0.0f}));
  const auto up = kvq_physics::column(other.orientation, 1);
  // The sample's position is the viewed car's reference point raised by its lift of 0.25 along the
  // car's own up axis, not along the world's.
  EXPECT_EQ(s.position, pose.reference + up * 0.25f);
  // The viewpoint stays with the player's car although the camera target has moved to the other
  // one.
  EXPECT_EQ(app.race.viewpoint.reference, app.race.player_car->vehicle.position);
}

TEST(EndOfTick, RacersInSeatOrder) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  std::vector<SeatedCar> out;
  // With neither a seat table nor a network session there is no order to give, and the list stays
  // empty.
  sim::seat_ordered_racers(app, out);
  EXPECT_TRUE(out.empty());

  app.race.seat_table = open_driftmoor::app::race_start::race_state::SeatTable{{5, -1, 2}, 3};
  sim::seat_ordered_racers(app, out);
  // Sorted by seat: racer 2 in seat 2, the player in seat 3 (no racer index), racer 0 in seat 5.
  // Racer 1 has no seat and comes last with kNoSeat.
  EXPECT_EQ(out, (std::vector<SeatedCar>{{2, 2u}, {3, std::nullopt}, {5, 0u}, {kNoSeat, 1u}}));

  // With the table gone, the order has to come from the session's seats.
  app.race.seat_table.reset();
  auto* s = ts::install<ts::FakeNetSession>(app.services.net_session);
  s->own_seat = 1;
  s->remote_seats = {0u, std::nullopt, 2u};
  sim::seat_ordered_racers(app, out);
  EXPECT_TRUE(out.empty());  // not an input-exchange race
  s->clock.input_exchange = true;
  sim::seat_ordered_racers(app, out);
  EXPECT_EQ(out, (std::vector<SeatedCar>{{0, 0u}, {1, std::nullopt}, {2, 2u}, {kNoSeat, 1u}}));
  s->clock.positional = true;
  // The list still holds four entries from the call before, so an empty result also shows that the
  // function clears what it is given.
  sim::seat_ordered_racers(app, out);
  EXPECT_TRUE(out.empty());
}

TEST(EndOfTick, RecordingStopsInTheTickTheRaceEnds) {
  // An even tick: stopped there, no audio step.
  CameraRace even;
  auto* replay = ts::install<ts::RecordingReplay>(even.app.services.replay);
  // Ticks 0 to 3 run with the race still open, so the next step is the even tick 4.
  for (int i = 0; i < 4; ++i) sim::step_race(even.app);
  EXPECT_EQ(replay->finish_calls, 0);
  even.app.race.player_car->progress->finished = true;
  const auto audio = even.sound->racers.size();
  sim::step_race(even.app);  // tick 4
  EXPECT_EQ(replay->finish_calls, 1);
  EXPECT_EQ(even.sound->racers.size(), audio);

  // The own link lost in the exchange stops it in that same tick.
  CameraRace lost;
  auto* r2 = ts::install<ts::RecordingReplay>(lost.app.services.replay);
  auto* s = ts::install<ts::FakeNetSession>(lost.app.services.net_session);
  s->own_seat = 0;
  // Seat 0 is the player's own, so the loss takes the player out of the race.
  s->lost = {0};
  sim::step_race(lost.app);
  EXPECT_EQ(lost.app.race.player_out, 1);
  EXPECT_EQ(r2->finish_calls, 1);

  // Never in a playback.
  CameraRace playback;
  auto* r3 = ts::install<ts::RecordingReplay>(playback.app.services.replay);
  r3->mode = 2;
  // The player is out before the step, which would end a recording. Only the playback mode set
  // above keeps the finish call from being made.
  playback.app.race.player_out = 1;
  sim::step_race(playback.app);
  EXPECT_EQ(r3->finish_calls, 0);
}

}  // namespace
}  // namespace end_of_tick_test
