/*
 * Checks the race rules by building a small race in an AppState, setting a few fields by hand,
 * running one simulation step and reading the same state back. car_resets serves crash countdowns
 * and reset requests, laps_and_finish handles the player's laps, speech and view key, and
 * race_order_step ranks the field and applies the knock-out and derby rules. The steps share
 * app.race, so progress values and the laps list must be in place before a step runs. Several
 * cases run a step twice to show that a press or a finish counts once. Lap speech draws from a
 * seeded generator, so some tests compare generator states as well as ids.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_race/race/random.hpp"
#include "kvq_race/race/slices.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_rules_test {

namespace sim = open_driftmoor::app::simulate;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::build_race;
using open_driftmoor::testing::RaceShape;
using open_driftmoor::testing::RecordingSound;
using kvq_physics::vehicle::Vehicle;

TEST(RaceRulesReset, RequestAcceptance) {
  struct Case {
    std::uint64_t tick;
    float vx;
    bool taken;
    std::uint32_t hold;
  };
  // Both limits are tested from either side: tick 768 is refused and 769 taken, and a speed of
  // 27.6 is refused while 27.5 is taken. A refused request on a fresh car leaves the hold at 0.
  const Case cases[] = {{768, 0.0f, false, 0}, {769, 0.0f, true, 159}, {1000, 27.6f, false, 0},
                        {1000, 27.5f, true, 159}, {1000, -22.0f, true, 159}};
  for (const auto& c : cases) {
    Vehicle v;
    v.velocity = {c.vx, 0.0f, 0.0f};
    EXPECT_EQ(sim::accept_request(v, true, c.tick), c.taken) << c.tick << " " << c.vx;
    EXPECT_EQ(v.reset_hold, c.hold);
  }
  // Two requests 100 steps apart: the second falls inside the hold.
  Vehicle v;
  ASSERT_TRUE(sim::accept_request(v, true, 1000));
  // The call itself counts the hold down, so it has to be made on each step, with or without a
  // request. The hold is 159 after tick 1000, 60 after the 99 idle calls up to tick 1198, and 59
  // after the refused request at 1200.
  for (int i = 0; i < 99; ++i) EXPECT_FALSE(sim::accept_request(v, false, 1002 + 2 * i));
  EXPECT_FALSE(sim::accept_request(v, true, 1200));
  EXPECT_EQ(v.reset_hold, 59u);
  // A finished car asks in vain.
  Vehicle done;
  done.race_state = kvq_physics::vehicle::CarRaceStatus::Finished;
  EXPECT_FALSE(sim::accept_request(done, true, 2000));
}

TEST(RaceRulesReset, CrashCountdownOnRoofUprightAndOffGrid) {
  AppState app;
  build_race(app, RaceShape{});
  const auto& grid = app.race.track_world->collision_grid;
  Vehicle car = app.race.player_car->vehicle;
  // Triangle 0 means no ground under the point. The first parts need ground here and the last part
  // needs none; without the two checks a changed fixture could quietly turn the roof case into the
  // off-grid case.
  ASSERT_NE(kvq_physics::collision::grid_triangle_at(grid, car.position), 0u);

  car.cos_tilt = -1.0f;
  car.reset_countdown = sim::kCrashCountdownSteps;
  // steps counts the calls that returned false and leaves out the one that fires, so 191 waiting
  // calls plus the firing one make 192. The limit of 400 turns a countdown that never fires into a
  // failure instead of an endless loop.
  int steps = 0;
  while (!sim::crash_countdown_step(car, grid)) ASSERT_LT(++steps, 400);
  EXPECT_EQ(steps + 1, 192);

  car.reset_countdown = sim::kCrashCountdownSteps;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(sim::crash_countdown_step(car, grid));
  // Righting the car in mid-countdown drops the countdown to 0 at once rather than pausing it, and
  // a countdown of 0 neither fires nor starts again by itself.
  car.cos_tilt = 0.8f;
  car.engine_alive = 5;
  EXPECT_FALSE(sim::crash_countdown_step(car, grid));
  EXPECT_EQ(car.reset_countdown, 0);
  EXPECT_FALSE(sim::crash_countdown_step(car, grid));  // idle stays idle

  car.cos_tilt = -1.0f;
  // Off the grid the same starting value fires after 22 calls instead of 192. The car is on its
  // roof again, so the missing ground is the only difference from the first part.
  car.position = {1.0e6f, 0.0f, 1.0e6f};
  ASSERT_EQ(kvq_physics::collision::grid_triangle_at(grid, car.position), 0u);
  car.reset_countdown = sim::kCrashCountdownSteps;
  steps = 0;
  while (!sim::crash_countdown_step(car, grid)) ASSERT_LT(++steps, 400);
  EXPECT_EQ(steps + 1, 22);
}

TEST(RaceRulesReset, PlayerRequestResetsExceptInSkidpad) {
  for (const bool skidpad : {false, true}) {
    AppState app;
    build_race(app, RaceShape{});
    auto& race = app.race;
    race.race_tick = 1000;
    if (skidpad) race.course_mode = "SkidPad";
    // The request arrives in the player word as the value 5 from bit 48 up, and car_resets turns
    // it into player_reset_request. Tick 1000 and speed 1 are within the limits of accept_request.
    race.racers.player_word = std::uint64_t{5} << 48;
    race.player_car->vehicle.velocity = {1.0f, 0.0f, 0.0f};
    // The engine starts at 0 and the velocity is not zero, so the values a reset writes, 1 and
    // zero, can be told from untouched ones.
    race.player_car->vehicle.engine_alive = 0;
    sim::TickContext ctx;
    sim::car_resets(app, ctx);
    EXPECT_TRUE(race.player_reset_request);
    // The hold is 159 in both modes because the request is accepted in both; skidpad only keeps it
    // from becoming a reset. A running hold is therefore no proof that the car was moved.
    EXPECT_EQ(race.player_car->vehicle.reset_hold, 159u);
    EXPECT_EQ(race.player_car->reset_count, skidpad ? 0u : 1u);
    if (!skidpad) {
      EXPECT_EQ(race.player_car->vehicle.engine_alive, 1u);
      EXPECT_EQ(race.player_car->vehicle.velocity, kvq_physics::Vec3{});
    }
  }
}

TEST(RaceRulesReset, AiRequestAndPendingResetMoveOpponents) {
  AppState app;
  build_race(app, RaceShape{});
  auto& race = app.race;
  race.race_tick = 2000;
  auto& a = race.opponent_cars[0];
  a.ai_kind = 2;
  a.ai = open_driftmoor::testing::fixture_driver();
  // An AI driver asks through notice_flag, and serving the request clears it, so one notice gives
  // one reset. Opponent 2 has no cause at all and must stay where it is.
  a.ai->notice_flag = 1;
  race.opponent_cars[1].pending_reset = 1;
  race.opponent_cars[1].vehicle.velocity = {50.0f, 0.0f, 0.0f};
  sim::TickContext ctx;
  sim::car_resets(app, ctx);
  EXPECT_EQ(a.ai->notice_flag, 0);
  EXPECT_EQ(a.reset_count, 1u);
  EXPECT_EQ(race.opponent_cars[1].reset_count, 1u);  // pending resets ignore the speed limit
  EXPECT_EQ(race.opponent_cars[1].pending_reset, 0);
  EXPECT_EQ(race.opponent_cars[2].reset_count, 0u);
}

// Places: player progress p, opponents' progress.
void set_progress(AppState& app, float player, std::initializer_list<float> opponents) {
  // Progress is completed laps plus the fraction of the current one, so 2.01 is just past the end
  // of lap 2. The list is matched to opponent_cars by index without a length check, so it must not
  // be longer than the opponents built.
  app.race.player_car->progress->progress = player;
  std::size_t i = 0;
  for (const float v : opponents) app.race.opponent_cars[i++].progress->progress = v;
}

TEST(RaceRulesOrder, KnockOutThreeLapsFourRacers) {
  AppState app;
  build_race(app, RaceShape{.opponents = 3, .laps = 3});
  auto& race = app.race;
  race.settings.knockout = true;
  auto* sound = open_driftmoor::testing::install<RecordingSound>(app.services.sound, app);
  sound->speech = true;
  race.racers.progress_snapshot.clear();
  sim::TickContext ctx;
  // Lap 1: opponent 2 completes it in 4th place (the player leads).
  race.race_tick = 3000;
  set_progress(app, 1.5f, {1.4f, 1.3f, 1.01f});
  // An entry in laps is an opponent index and the lap it completed. With 1.5, 1.4 and 1.3 ahead of
  // its 1.01, opponent 2 is 4th, the place that decides lap 1 of 3. It is then held at 1.0, and
  // slice_changed_tick takes race_tick as its finish tick.
  race.racers.laps = {{2, 1}};
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[2].knocked_out, 1);
  EXPECT_TRUE(race.opponent_cars[2].progress->finished);
  EXPECT_FLOAT_EQ(race.opponent_cars[2].progress->progress, 1.0f);
  EXPECT_EQ(race.opponent_cars[2].progress->slice_changed_tick, 3000u);
  EXPECT_EQ(race.opponent_cars[1].knocked_out, 0);
  // The same lap again: nobody is knocked out twice.
  race.race_tick = 3002;
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[2].progress->slice_changed_tick, 3000u);
  // Lap 2 in 3rd place: opponent 1; the car already out keeps its finish tick.
  race.race_tick = 4000;
  set_progress(app, 2.3f, {2.5f, 2.01f, 1.0f});
  race.racers.laps = {{1, 2}};
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[1].knocked_out, 1);
  EXPECT_EQ(race.opponent_cars[2].progress->slice_changed_tick, 3000u);
  EXPECT_FLOAT_EQ(race.opponent_cars[2].progress->progress, 1.0f);
  EXPECT_EQ(race.player_out, 0);
  // Lap 3 in 2nd place: opponent 0.
  race.race_tick = 5000;
  set_progress(app, 3.2f, {3.0f, 2.0f, 1.0f});
  race.racers.laps = {{0, 3}};
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[0].knocked_out, 1);
  EXPECT_EQ(race.player_out, 0);
  // Speech is switched on, so the empty list means that opponents dropping out do not queue the
  // elimination item; it belongs to the player.
  EXPECT_TRUE(sound->speech_items.empty());
}

TEST(RaceRulesOrder, PlayerBehindTheDecidingCarIsOut) {
  AppState app;
  build_race(app, RaceShape{.opponents = 3, .laps = 3});
  auto& race = app.race;
  race.settings.knockout = true;
  auto* sound = open_driftmoor::testing::install<RecordingSound>(app.services.sound, app);
  sound->speech = true;
  race.race_tick = 4000;
  // Opponent 1 is 3rd at the end of lap 2 and decides it. The player is 4th at 2.0 and goes out in
  // the same step without an entry of its own in laps, because the cut takes the deciding car and
  // those behind it.
  set_progress(app, 2.0f, {2.5f, 2.01f, 2.4f});
  race.racers.laps = {{1, 2}};
  sim::TickContext ctx;
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[1].knocked_out, 1);
  EXPECT_EQ(race.opponent_cars[0].knocked_out + race.opponent_cars[2].knocked_out, 0);
  EXPECT_EQ(race.player_out, 1);
  EXPECT_TRUE(race.player_car->progress->finished);
  // A racer cut from behind keeps its own progress less 0.01, here 2.0 - 0.01 = 1.99, which ranks
  // it below a deciding car held at exactly 2.
  EXPECT_FLOAT_EQ(race.player_car->progress->progress, 1.99f);
  EXPECT_EQ(race.player_car->progress->slice_changed_tick, 4000u);
  ASSERT_EQ(sound->speech_items.size(), 1u);
  EXPECT_EQ(sound->speech_items[0].first, "KO-eliminated.bnk (no priority)");
}

TEST(RaceRulesOrder, KnockOutPlaceRule) {
  // The arguments are the place, the race's laps and the completed lap. The deciding place is laps
  // + 2 - lap, so 3 + 2 - 3 = 2 and 3 + 2 - 1 = 4; the number of racers plays no part. In the last
  // case 0 + 2 - 5 falls below zero and must not match place 0.
  EXPECT_TRUE(sim::knockout_place_decides(2, 3, 3));
  EXPECT_TRUE(sim::knockout_place_decides(4, 3, 1));
  EXPECT_FALSE(sim::knockout_place_decides(99, 3, 1));
  EXPECT_FALSE(sim::knockout_place_decides(0, 0, 5));
}

TEST(RaceRulesOrder, EqualProgressKeepsOpponentsBeforePlayer) {
  AppState app;
  build_race(app, RaceShape{.opponents = 3, .laps = 3});
  auto& race = app.race;
  race.settings.knockout = true;
  // Opponent 2 and the player tie at 1.0. The tie puts the opponent 3rd and the player 4th, and
  // which of them decides a lap hangs on that order.
  set_progress(app, 1.0f, {1.5f, 1.2f, 1.0f});
  race.racers.laps = {{2, 1}};  // 3rd of the equal pair, so 4th place goes to the player
  race.race_tick = 3000;
  sim::TickContext ctx;
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[2].knocked_out, 0);  // place 3 decides only lap 2
  EXPECT_EQ(race.player_out, 0);
  // Lap 2 is decided by 3rd place, so the same standings now put opponent 2 out, and the player,
  // one place behind in the tie, goes with it.
  race.racers.laps = {{2, 2}};
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[2].knocked_out, 1);
  EXPECT_EQ(race.player_out, 1);
}

TEST(RaceRulesOrder, DerbyOfThreeRacers) {
  AppState app;
  build_race(app, RaceShape{.opponents = 2});
  auto& race = app.race;
  sim::TickContext ctx;
  ctx.driving.derby = true;
  // An entry pairs a seat with the opponent in it, and an empty one stands for this machine's
  // player. The derby rule judges the racers in list order, so here the player comes before both
  // opponents.
  ctx.car_order = {{0, std::nullopt}, {1, 0}, {2, 1}};
  race.racers.progress_snapshot.clear();
  auto& a = race.opponent_cars[0].vehicle;
  a.damage.fill(31.0f);
  a.damage[7] = 30.0f;  // seven above 30 and one at 30: not wrecked
  race.race_tick = 2000;
  sim::race_order_step(app, ctx);
  EXPECT_FALSE(race.opponent_cars[0].progress->finished);
  // The limit is strict and covers the whole array: one entry at exactly 30 kept the car in the
  // race, and 30.5 takes it out.
  a.damage[7] = 30.5f;
  sim::race_order_step(app, ctx);
  EXPECT_TRUE(race.opponent_cars[0].progress->finished);
  EXPECT_EQ(race.opponent_cars[0].knocked_out, 1);
  EXPECT_EQ(race.opponent_cars[0].progress->slice_changed_tick, 2000u);
  // The second wreck leaves the player standing, who was walked first and
  // so ends on the next step.
  race.race_tick = 2100;
  race.opponent_cars[1].vehicle.damage.fill(50.0f);
  sim::race_order_step(app, ctx);
  EXPECT_EQ(race.opponent_cars[1].knocked_out, 1);
  EXPECT_FALSE(race.player_car->progress->finished);
  // Nothing changes between these two steps. In the first the player was judged while opponent 1
  // still counted as standing; now it is alone and finishes. player_out stays 0, which tells the
  // last one standing from a knocked-out racer.
  sim::race_order_step(app, ctx);
  EXPECT_TRUE(race.player_car->progress->finished);
  EXPECT_EQ(race.player_out, 0);
  EXPECT_EQ(race.player_car->progress->slice_changed_tick, 2100u);
  EXPECT_EQ(race.opponent_cars[0].progress->slice_changed_tick, 2000u);  // ended once
}

// Gives neutral values for a test to change: equal progress means no gap, and ten laps keep low
// lap numbers clear of the final-lap call. At speed 20 on a lap of 600, one second is 20 / 600 of
// a lap, which the gap tests use to turn seconds into progress.
sim::LapSpeechInput speech_input(std::uint32_t lap, std::uint64_t place, std::uint64_t opponents) {
  sim::LapSpeechInput in;
  in.lap = lap;
  in.place = place;
  in.opponents = opponents;
  in.speed = 20.0f;
  in.lap_length = 600.0f;
  in.player_progress = 1.0f;
  in.leader_progress = 1.0f;
  in.race_laps = 10;
  return in;
}

// Seeds a new generator on each call, so the result depends on the input and seed alone. ids is
// not initialised, and only the n entries that lap_speech_ids reports are copied out.
std::vector<std::uint32_t> said(const sim::LapSpeechInput& in, std::uint32_t seed) {
  auto random = kvq_game::race::seed_game_random(seed);
  std::uint32_t ids[6];
  const std::size_t n = sim::lap_speech_ids(in, random, ids);
  return {ids, ids + n};
}

TEST(RaceRulesSpeech, LapPositionAndGapIds) {
  // A random bit picks between two variants of an id, 8 apart for the lap and 9 apart for the
  // position: lap 1 is 132 or 140, and 1st place is 53 or 62. Running 39 seeds checks the allowed
  // set without fixing which variant comes up.
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    const auto first = said(speech_input(1, 1, 3), seed);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[0] == 132 || first[0] == 140) << first[0];
    EXPECT_TRUE(first[1] == 53 || first[1] == 62) << first[1];

    const auto eighth = said(speech_input(3, 8, 7), seed);
    ASSERT_EQ(eighth.size(), 2u);
    EXPECT_TRUE(eighth[0] == 134 || eighth[0] == 142);
    EXPECT_TRUE(eighth[1] == 60 || eighth[1] == 61 || eighth[1] == 69 || eighth[1] == 70) << eighth[1];

    // 0.5 s behind the leader: no gap call; 12.7 s: 83 or 96.
    auto near = speech_input(1, 2, 3);
    near.leader_progress = 1.0f + 0.5f * 20.0f / 600.0f;
    EXPECT_EQ(said(near, seed).size(), 2u);
    auto far = speech_input(1, 2, 3);
    // 12.7 x 20 / 600 is about 0.423 of a lap, so the leader stands near 1.423 and a third id
    // follows the lap and position ids.
    far.leader_progress = 1.0f + 12.7f * 20.0f / 600.0f;
    const auto gap = said(far, seed);
    ASSERT_EQ(gap.size(), 3u);
    EXPECT_TRUE(gap[2] == 83 || gap[2] == 96) << gap[2];
  }
  // The draws: lap bit, position bit, second bit in 8th place, then the gap bit.
  auto copy = kvq_game::race::seed_game_random(7);
  // Replays the generator by hand with the same seed, 7. The draws have to stay separate
  // statements in this order, since each bit feeds its own part of the expected ids: the lap, the
  // position, then the step from 60 to 61 or from 69 to 70.
  const std::uint32_t lap_bit = kvq_game::race::game_random(copy) & 1u;
  const std::uint32_t pos_bit = kvq_game::race::game_random(copy) & 1u;
  const std::uint32_t extra = kvq_game::race::game_random(copy) & 1u;
  EXPECT_EQ(said(speech_input(1, 8, 7), 7),
            (std::vector<std::uint32_t>{132 + 8 * lap_bit, 60 + 9 * pos_bit + extra}));
}

TEST(RaceRulesSpeech, OneOpponentGapTable) {
  struct Case {
    float seconds_ahead;
    std::uint32_t id;
  };
  // Positive seconds put the player ahead: 6.5 s is 0.217 of a lap, so the opponent stands at
  // 0.783. place stays 1 in the negative cases too, so the sign comes from the two progress
  // values. The table is not symmetric, as 0.5 s ahead and 4.0 s behind share id 47.
  const Case cases[] = {{3.9f, 44}, {-4.0f, 47}, {-5.2f, 48}, {0.5f, 47}, {6.5f, 41}, {12.5f, 40}, {20.0f, 39}, {31.0f, 38}};
  for (const auto& c : cases) {
    auto in = speech_input(1, 1, 1);
    in.opponent_progress = 1.0f - c.seconds_ahead * 20.0f / 600.0f;
    const auto ids = said(in, 3);
    // Against a single opponent the gap call takes the slot where a larger field gets its position
    // call, so there are still two ids and not three.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], c.id) << c.seconds_ahead;
  }
}

TEST(RaceRulesSpeech, BestAndFinalLap) {
  // 640 beats both earlier laps, so an id from 49 to 52 follows the lap id. In the second list the
  // last lap only equals an earlier 640; a tie is no best lap, and the lap id stands alone. With
  // no opponents there is no position id to count.
  const std::uint64_t best[] = {700, 650, 640};
  const std::uint64_t equal[] = {700, 640, 640};
  auto in = speech_input(3, 1, 0);
  in.lap_ticks = best;
  in.lap_count = 3;
  auto ids = said(in, 5);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_GE(ids[1], 49u);
  EXPECT_LE(ids[1], 52u);
  in.lap_ticks = equal;
  EXPECT_EQ(said(in, 5).size(), 1u);

  // Completing lap 2 of 3 leaves the final lap, which adds an id from 107 to 112. No lap times are
  // set here, so the extra id does not come from a best lap.
  auto final_lap = speech_input(2, 1, 0);
  final_lap.race_laps = 3;
  ids = said(final_lap, 9);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_GE(ids[1], 107u);
  EXPECT_LE(ids[1], 112u);
}

// The player about to complete lap 1 on the next update.
void lap_ahead(AppState& app, std::uint32_t laps) {
  // Needs a race with a player car. The last progress of 0.95 with the car standing at slice 0
  // makes the next laps_and_finish see the line crossed and raise laps from 0 to 1. Both slice
  // records are set to match the position, so they agree on where the car is.
  auto& race = app.race;
  race.laps = laps;
  race.race_tick = 3000;
  auto& p = *race.player_car->progress;
  p.last_progress = 0.95f;
  p.slice = 0;
  race.player_car->refreshed_slice = 0;
  race.player_car->vehicle.position = race.track->slices[0].position;
}

TEST(RaceRulesLaps, SpeechDrawsDoNotDependOnTheSpeechPlayer) {
  // Keeps the generator's state after each run. The draws come from app.random, so skipping them
  // with speech off would leave two machines in different random states after the same lap.
  std::vector<kvq_game::race::GameRandom> ends;
  for (const bool speech : {true, false}) {
    AppState app;
    build_race(app, RaceShape{});
    auto* sound = open_driftmoor::testing::install<RecordingSound>(app.services.sound, app);
    sound->speech = speech;
    lap_ahead(app, 3);
    const auto before = app.random;
    sim::TickContext ctx;
    sim::laps_and_finish(app, ctx);
    ASSERT_EQ(app.race.player_car->progress->laps, 1u);
    EXPECT_NE(app.random, before);
    EXPECT_EQ(sound->said.empty(), !speech);
    if (speech) {
      EXPECT_TRUE(sound->said[0] == 132 || sound->said[0] == 140);
    }
    ends.push_back(app.random);
  }
  EXPECT_EQ(ends[0], ends[1]);
  // 99 laps, or the lap that ends the race: silent and no draws.
  for (const std::uint32_t laps : {99u, 1u}) {
    AppState app;
    build_race(app, RaceShape{});
    auto* sound = open_driftmoor::testing::install<RecordingSound>(app.services.sound, app);
    sound->speech = true;
    lap_ahead(app, laps);
    const auto before = app.random;
    sim::TickContext ctx;
    sim::laps_and_finish(app, ctx);
    // The lap count shows that the lap was really completed, so the unchanged generator means that
    // speech was held back and not that nothing happened.
    EXPECT_EQ(app.race.player_car->progress->laps, 1u);
    EXPECT_EQ(app.random, before) << laps;
    EXPECT_TRUE(sound->said.empty());
  }
}

TEST(RaceRulesLaps, PlayerKnockedOutAtLapOneInFourth) {
  AppState app;
  build_race(app, RaceShape{.opponents = 4, .laps = 3});
  auto& race = app.race;
  race.settings.knockout = true;
  auto* sound = open_driftmoor::testing::install<RecordingSound>(app.services.sound, app);
  sound->speech = true;
  lap_ahead(app, 3);
  // Three opponents are ahead and one is behind, so the player completes lap 1 in 4th. The race
  // has 3 laps, and 3 + 2 - 1 = 4 decides, even with a fifth car on the track. Opponent 3 is cut
  // from behind and drops from 0.5 to 0.49.
  const float behind[] = {1.5f, 1.4f, 1.3f, 0.5f};
  for (std::size_t i = 0; i < 4; ++i) race.opponent_cars[i].progress->progress = behind[i];
  sim::TickContext ctx;
  // The player's own lap sets off the knock-out inside this step; no entry in racers.laps and no
  // race_order_step is needed.
  sim::laps_and_finish(app, ctx);
  EXPECT_EQ(race.player_out, 1);
  EXPECT_TRUE(race.player_car->progress->finished);
  EXPECT_EQ(race.player_car->progress->slice_changed_tick, 3000u);
  EXPECT_EQ(race.opponent_cars[3].knocked_out, 1);
  EXPECT_FLOAT_EQ(race.opponent_cars[3].progress->progress, 0.49f);
  EXPECT_EQ(race.opponent_cars[2].knocked_out, 0);
  ASSERT_EQ(sound->speech_items.size(), 1u);
  EXPECT_EQ(sound->speech_items[0].first, "KO-eliminated.bnk (no priority)");
}

TEST(RaceRulesLaps, ViewKeyWrapsPastCodeOne) {
  struct Case {
    std::uint8_t index;
    std::uint32_t view1;
    std::uint8_t expected;
  };
  // With codes 3, 1, 5, 7 the step from index 0 meets code 1, which is passed over while
  // view1_flags is 0 and gives index 2; with the flag set it stops at 1. From index 3 it wraps to
  // 0.
  const Case cases[] = {{0, 0, 2}, {0, 1, 1}, {2, 0, 3}, {3, 0, 0}};
  for (const auto& c : cases) {
    AppState app;
    build_race(app, RaceShape{.player = false, .opponents = 1});
    app.race.view_codes = {3, 1, 5, 7};
    app.race.view_index = c.index;
    app.race.view1_flags = c.view1;
    // Bit 7 is the view key. The second bit is there to show that the step clears the whole word
    // and not just the bit it acts on.
    app.race.key_events = 0x80u | 0x01u;
    sim::TickContext ctx;
    sim::laps_and_finish(app, ctx);
    EXPECT_EQ(app.race.view_index, c.expected);
    EXPECT_EQ(app.race.key_events, 0u);
    EXPECT_EQ(app.race.view_key_count, 1u);
  }
  {
    // The frame's I_CYCLECAMERA press is the word's bit 7, taken once.
    AppState app;
    build_race(app, RaceShape{.player = false, .opponents = 1});
    // Index 1 holds code 0 here and is still chosen, so a zero code is not passed over the way
    // code 1 is.
    app.race.view_codes = {2, 0, 7};
    app.input.pressed_actions = std::uint64_t{1} << kvq_input::bindings::action::I_CYCLECAMERA;
    sim::TickContext ctx;
    sim::laps_and_finish(app, ctx);
    EXPECT_EQ(app.race.view_index, 1u);
    EXPECT_EQ(app.input.pressed_actions, 0u);
    sim::laps_and_finish(app, ctx);
    EXPECT_EQ(app.race.view_index, 1u);
  }
  AppState app;
  build_race(app, RaceShape{.player = false, .opponents = 1});
  app.race.key_events = 0x80u;
  sim::TickContext ctx;
  // With the playback camera the press is neither acted on nor counted, but the word is still
  // cleared, so the press cannot take effect on a later step.
  ctx.playback_camera = true;
  sim::laps_and_finish(app, ctx);
  EXPECT_EQ(app.race.view_key_count, 0u);
  EXPECT_EQ(app.race.key_events, 0u);
}

}  // namespace race_rules_test

namespace race_rules_order_more_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using kvq_physics::Vec3;

TEST(RaceRulesAir, AirStateFromEventFinishAndAirborne) {
  struct Case {
    bool event;
    bool finished;
    std::uint16_t airborne;
    std::uint8_t air;
  };
  // The cases show which cause wins: a mission or a finish gives 2, and the finish does so even
  // with an airborne count of 5, which alone gives 1.
  for (const Case c : {Case{true, false, 0, 2}, Case{false, true, 5, 2}, Case{false, false, 5, 1},
                       Case{false, false, 0, 0}}) {
    AppState app;
    ts::build_race(app, {.opponents = 1});
    auto& race = app.race;
    if (c.event) race.mission.emplace();
    race.player_car->progress->finished = c.finished;
    race.player_car->vehicle.airborne_count = c.airborne;
    race.race_tick = 1000;
    sim::TickContext ctx;
    sim::laps_and_finish(app, ctx);
    EXPECT_EQ(race.player_car->progress->air_state, c.air) << c.event << c.finished << c.airborne;
  }
}

TEST(RaceRulesOrderMore, PoliceRecordOfThePlayerIsMeasuredAgain) {
  AppState app;
  ts::build_race(app, {.opponents = 1});
  auto& rec = app.race.slice_tracker;
  auto& body = app.race.player_car->vehicle;
  // The car lies at (2, 0, -1) from this centre, which is 2 along ref_lateral. The velocity has
  // 7.5 along ref_forward; its other part is 3, so swapped axes would show.
  rec.slice_centre = body.position + Vec3{-2.0f, 0.0f, 1.0f};
  rec.ref_lateral = {1.0f, 0.0f, 0.0f};
  rec.ref_forward = {0.0f, 0.0f, 1.0f};
  body.velocity = {3.0f, 0.0f, 7.5f};
  sim::TickContext ctx;
  sim::race_order_step(app, ctx);
  EXPECT_EQ(rec.lateral, 0.0f) << "an invalid record is left alone";
  rec.valid = true;
  sim::race_order_step(app, ctx);
  EXPECT_FLOAT_EQ(rec.lateral, 2.0f);
  EXPECT_FLOAT_EQ(rec.along_speed, 7.5f);
  EXPECT_TRUE(rec.valid);
}

// Player 0.5, opponents 0.2 and 0.3, the active cop 0.1, traffic 0.9 and
// 0.05: the traffic pass order sorts every mover by its key, racers first
// in the key list (in seat-list order when the tick has one).
TEST(RaceRulesOrderMore, TrafficOrderKeysWithAndWithoutASeatList) {
  struct Case {
    bool seats;
    std::vector<std::uint64_t> order;
  };
  // Racers are numbers 0 to 2, the cop 3, traffic 4 and 5. Without seats the keys 0.5, 0.2, 0.3,
  // 0.1, 0.9, 0.05 sort to 5, 3, 1, 2, 0, 4. The seat list turns the racers' keys into 0.3, 0.5,
  // 0.2, so the same cars get other numbers.
  for (const Case& c : {Case{false, {5, 3, 1, 2, 0, 4}}, Case{true, {5, 3, 2, 0, 1, 4}}}) {
    AppState app;
    ts::build_race(app, {.opponents = 2, .cops = 1, .traffic = 2});
    auto& race = app.race;
    race.player_car->progress->progress = 0.5f;
    race.opponent_cars[0].progress->progress = 0.2f;
    race.opponent_cars[1].progress->progress = 0.3f;
    race.police->cops[0].active = 1;
    race.police->cops[0].lap_fraction = 0.1f;
    race.traffic->cars[0].lap_fraction = 0.9f;
    race.traffic->cars[1].lap_fraction = 0.05f;
    sim::TickContext ctx;
    // Seat 0 drives opponent 1, seat 1 this machine, seat 2 opponent 0.
    if (c.seats) ctx.car_order = {{0, 1}, {1, std::nullopt}, {2, 0}};
    sim::race_order_step(app, ctx);
    EXPECT_EQ(race.traffic->pass_order, c.order) << c.seats;
    EXPECT_EQ(race.traffic->key_offset, 4u) << "opponents + cops + 1";
  }
}

// A network race whose tick has no seat list: this machine's seat (1) as
// the player and the seated opponent 0 (seat 0); opponent 1 has no seat.
TEST(RaceRulesOrderMore, DerbyInANetworkRaceWithoutASeatList) {
  AppState app;
  ts::build_race(app, {.opponents = 2});
  auto& race = app.race;
  sim::TickContext ctx;
  ctx.driving.derby = true;
  race.racers.progress_snapshot.clear();
  race.race_tick = 3000;
  race.opponent_cars[0].vehicle.damage.fill(40.0f);
  // Both opponents are wrecked alike, so the missing seat is the only thing that can keep opponent
  // 1 from finishing below.
  race.opponent_cars[1].vehicle.damage.fill(40.0f);
  sim::race_order_step(app, ctx);
  EXPECT_FALSE(race.opponent_cars[0].progress->finished) << "no session, no seat list: no derby rule";

  auto* session = ts::install<ts::FakeNetSession>(app.services.net_session);
  // With no car_order the seats come from the session. The walk meets the wreck in seat 0 first,
  // so the player in seat 1 is already alone when its turn comes and needs no second step.
  session->own_seat = 1;
  session->remote_seats = {0, std::nullopt};
  sim::race_order_step(app, ctx);
  EXPECT_TRUE(race.opponent_cars[0].progress->finished);
  EXPECT_EQ(race.opponent_cars[0].knocked_out, 1);
  EXPECT_TRUE(race.player_car->progress->finished) << "the last one standing ends on the same walk";
  EXPECT_EQ(race.player_out, 0);
  EXPECT_FALSE(race.opponent_cars[1].progress->finished) << "a car without a seat is no racer here";
  using F = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(session->log->own_finishes, (std::vector<F>{{2552, 3000}, {2552, 3000}}));
}

}  // namespace
}  // namespace race_rules_order_more_test

namespace race_rules_launch_test {
namespace {

TEST(RaceRulesLaunch, ViewCodesFromTheHeaderElseTheSettingsAtMostFour) {
  open_driftmoor::app::state::AppState app;
  app.race.settings.camera_cycle = {3, 1, 4, 1, 5};
  open_driftmoor::app::race_start::options::set_view_codes(app);
  // Five entries are cut to the first four, and the repeated 1 is kept. A header then replaces the
  // list instead of adding to it, so its two entries are the whole result.
  EXPECT_EQ(app.race.view_codes, (std::vector<std::uint16_t>{3, 1, 4, 1}));
  app.race.header.emplace();
  app.race.header->camera_cycle = {9, 2};
  open_driftmoor::app::race_start::options::set_view_codes(app);
  EXPECT_EQ(app.race.view_codes, (std::vector<std::uint16_t>{9, 2})) << "the recording's in playback";
}

}  // namespace
}  // namespace race_rules_launch_test

namespace race_rules_field_order_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;

// Racers 0.5 (player), 0.2 and 0.3; cop 0 active at 0.1, cop 1 inactive at
// 0.7; traffic car 0 active at 0.9, traffic car 1 inactive at 0.3. The
// order is ascending by key, numbers 0-2 the racers, 3-4 the cops, 5-6 the
// traffic cars; inactive movers count as 0 and equal keys keep number order.
TEST(RaceRulesFieldOrder, CopsAndTrafficFollowTheRacersInTheOrder) {
  struct Case {
    const char* what;
    bool movers;
    bool seats;
    std::vector<std::uint64_t> order;
  };
  // Cop 1 and traffic car 1 store 0.7 and 0.3 although they are inactive. They count as 0, so 4
  // and 6 lead in number order; with the stored 0.7, number 4 would stand between 0 at 0.5 and 5
  // at 0.9.
  for (const Case& c : {Case{"racers only", false, false, {1, 2, 0}},
                        Case{"with cops and traffic", true, false, {4, 6, 3, 1, 2, 0, 5}},
                        Case{"in seat-list order", true, true, {4, 6, 3, 2, 0, 1, 5}}}) {
    AppState app;
    ts::build_race(app, {.opponents = 2, .cops = c.movers ? 2u : 0u, .traffic = c.movers ? 2u : 0u});
    auto& race = app.race;
    race.racers.progress_snapshot.clear();
    race.player_car->progress->progress = 0.5f;
    race.opponent_cars[0].progress->progress = 0.2f;
    race.opponent_cars[1].progress->progress = 0.3f;
    if (c.movers) {
      race.police->cops[0].active = 1;
      race.police->cops[0].lap_fraction = 0.1f;
      race.police->cops[1].active = 0;
      race.police->cops[1].lap_fraction = 0.7f;
      race.traffic->cars[0].active = 1;
      race.traffic->cars[0].lap_fraction = 0.9f;
      race.traffic->cars[1].active = 0;
      race.traffic->cars[1].lap_fraction = 0.3f;
    }
    sim::TickContext ctx;
    // Seat 0 drives opponent 1, seat 1 this machine, seat 2 opponent 0.
    if (c.seats) ctx.car_order = {{0, 1}, {1, std::nullopt}, {2, 0}};
    sim::race_order_step(app, ctx);
    EXPECT_EQ(race.race_order.order, c.order) << c.what;
    ASSERT_EQ(race.race_order.place.size(), c.order.size()) << c.what;
    // place is the inverse of order: order[0] = 4 means place[4] = 0. The size is asserted first
    // so that these lookups stay in range.
    for (std::size_t j = 0; j < c.order.size(); ++j) EXPECT_EQ(race.race_order.place[c.order[j]], j) << c.what;
  }
}

// A pending reset starts the free-slice search at the progress record's
// second slice, also when a crash countdown fires with it; a countdown alone
// at the current one. The pending reset is the car's byte or its progress
// record's fell-behind mark. The player's goes the same way in the resets
// and in the laps.
TEST(RaceRulesReset, PendingResetStartsFromTheSecondSlice) {
  enum class Who { opponent, player_resets, player_laps };
  enum class Cause { pending_byte, fell_behind, countdown, countdown_and_pending };
  struct Case {
    const char* what;
    Who who;
    Cause cause;
  };
  for (const Case& c : {Case{"opponent pending", Who::opponent, Cause::pending_byte},
                        Case{"opponent fell behind", Who::opponent, Cause::fell_behind},
                        Case{"opponent countdown", Who::opponent, Cause::countdown},
                        Case{"player pending", Who::player_resets, Cause::pending_byte},
                        Case{"player fell behind", Who::player_resets, Cause::fell_behind},
                        Case{"player countdown", Who::player_resets, Cause::countdown},
                        Case{"player countdown with a pending reset", Who::player_resets,
                             Cause::countdown_and_pending},
                        Case{"opponent countdown with a pending reset", Who::opponent, Cause::countdown_and_pending},
                        Case{"player pending in the laps", Who::player_laps, Cause::pending_byte},
                        Case{"player fell behind in the laps", Who::player_laps, Cause::fell_behind}}) {
    AppState app;
    ts::build_race(app, {.opponents = 1});
    auto& race = app.race;
    race.race_tick = 2000;
    const std::uint64_t n = race.track->slices.size();
    const std::uint64_t second = n / 2;
    auto& car = c.who == Who::opponent ? race.opponent_cars[0] : *race.player_car;
    const std::uint64_t current = car.progress->slice;
    // The two possible starts must be far apart, or a reset from the wrong slice could still land
    // in the range accepted at the end.
    ASSERT_LT(current + 10, second) << c.what;
    car.progress->second_slice = second;
    switch (c.cause) {
      case Cause::pending_byte: car.pending_reset = 1; break;
      case Cause::fell_behind: car.progress->fell_behind = true; break;
      case Cause::countdown_and_pending:
        car.pending_reset = 1;
        [[fallthrough]];
      case Cause::countdown:
        // A countdown of 1 with the car on its side fires on the very next step, so one call is
        // enough for these causes.
        car.vehicle.reset_countdown = 1;
        car.vehicle.cos_tilt = 0.0f;
        break;
    }
    sim::TickContext ctx;
    if (c.who == Who::player_laps)
      sim::laps_and_finish(app, ctx);
    else
      sim::car_resets(app, ctx);
    EXPECT_EQ(car.reset_count, 1u) << c.what;
    EXPECT_EQ(car.pending_reset, 0) << c.what;
    EXPECT_FALSE(car.progress->fell_behind) << c.what;
    const std::uint64_t at = kvq_game::race::nearest_track_slice(*race.track, car.vehicle.position, second);
    const std::uint64_t from = c.cause == Cause::countdown ? current : second;
    // The car may land from one slice before the start to three after it. The 1 is added to at
    // because the slices are unsigned, and from - 1 would wrap if from were 0.
    EXPECT_GE(at + 1, from) << c.what;
    EXPECT_LE(at, from + 3) << c.what;
  }
}

// In "skidpad" the player's fell-behind mark is cleared and ignored.
TEST(RaceRulesReset, SkidpadClearsTheFellBehindMark) {
  AppState app;
  ts::build_race(app, {.opponents = 1});
  auto& race = app.race;
  race.race_tick = 2000;
  race.course_mode = "SkidPad";
  race.player_car->progress->fell_behind = true;
  sim::TickContext ctx;
  sim::laps_and_finish(app, ctx);
  EXPECT_FALSE(race.player_car->progress->fell_behind);
  EXPECT_EQ(race.player_car->reset_count, 0u);
}

// Holds the log filter at debug for a scope. The destructor also runs when an assertion leaves the
// test early, so later tests do not inherit the filter. It goes back to the environment's filter,
// not to whichever one was set before.
struct ResetDebugFilter {
  ResetDebugFilter() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~ResetDebugFilter() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

// The opponent's reset event: why it went back, from and to which slice,
// and the car as it was found (36 km/h, its gear before the reset's 2).
TEST(RaceRulesReset, OpponentResetEventWhyTexts) {
  enum class Cause { countdown, ai_plain, ai_reason, remote_key };
  struct Case {
    Cause cause;
    const char* why;
  };
  const ResetDebugFilter debug;
  for (const Case& c : {Case{Cause::countdown, "why=\"crash countdown\""},
                        Case{Cause::ai_plain, "why=\"reset request\""},
                        Case{Cause::ai_reason, "why=\"stuck 5 s\""},
                        Case{Cause::remote_key, "why=\"reset request\""}}) {
    AppState app;
    ts::build_race(app, {.opponents = 1});
    auto& race = app.race;
    race.race_tick = 2000;
    auto& car = race.opponent_cars[0];
    car.vehicle.velocity = {10.0f, 0.0f, 0.0f};
    car.vehicle.gear = 4;
    sim::TickContext ctx;
    switch (c.cause) {
      case Cause::countdown:
        car.vehicle.reset_countdown = 1;
        car.vehicle.cos_tilt = 0.0f;
        break;
      case Cause::ai_plain:
      case Cause::ai_reason:
        car.ai_kind = 2;
        car.ai = ts::fixture_driver();
        car.ai->notice_flag = 1;
        // A driver's own notice text is reported as the reason; without one the event falls back
        // to "reset request".
        if (c.cause == Cause::ai_reason) car.ai->notice = "stuck 5 s";
        break;
      case Cause::remote_key:
        // With 0 in remote_car_keys, the same player word that asks for the player's reset
        // elsewhere resets opponent 0.
        ctx.remote_car_keys = {0};
        race.racers.player_word = std::uint64_t{5} << 48;
        break;
    }
    // Capturing starts only after the race is built, so messages from the setup cannot add to the
    // count.
    kvq_testkit::LogCapture log;
    sim::car_resets(app, ctx);
    // progress->slice is read after the reset and must still match the logged start, so the reset
    // moves the vehicle but leaves this record alone.
    const std::string from = "from_slice=" + std::to_string(car.progress->slice);
    // 10 x 3.6 gives kmh=36. The event has gear=4 while the car is now in gear 2, so its values
    // must be taken before the reset overwrites them.
    EXPECT_EQ(log.count({"opponent reset", "opponent=0", c.why, from.c_str(), "to_slice=", "kmh=36", "gear=4"}), 1u)
        << c.why;
    EXPECT_EQ(car.vehicle.gear, 2u);
  }
}

}  // namespace
}  // namespace race_rules_field_order_test
