/*
 * These tests check how the end of a race is turned into records, places and an order of cars.
 * Small helpers write progress and lap ticks straight into a built race, and the results functions
 * then rank cars by progress, time and slot. Slot 0 is the player and slot i + 1 is opponent i, in
 * records and orders alike. A finish time is the finishing tick less 448. Once a stored result is
 * set, the summary and the rows come from it rather than from the cars. The forced place is tested
 * in a child process, because it is set through the environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "kvq_platform/env.hpp"
#include "kvq_testkit/process.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_end_records_test {
namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::results;
using open_driftmoor::app::race_start::race_state::OpponentCar;
using open_driftmoor::app::state::AppState;

// Puts a car in the finished state. The lap count is taken before the list is moved, as the moved
// list can no longer be relied on for its size. The car must have progress, which is dereferenced
// unchecked.
void finish_car(OpponentCar& car, std::uint64_t tick, std::vector<std::uint64_t> laps, float progress) {
  auto& p = *car.progress;
  p.finished = true;
  p.slice_changed_tick = tick;
  p.laps = static_cast<std::uint32_t>(laps.size());
  p.lap_ticks = std::move(laps);
  p.progress = progress;
}

// Sets progress and laps but leaves the finished flag, the lap count and the tick alone, so it
// doesn't turn a finished car back into a running one.
void running(OpponentCar& car, float progress, std::vector<std::uint64_t> laps = {}) {
  car.progress->progress = progress;
  car.progress->lap_ticks = std::move(laps);
}

// A built race with a recording scene, whose pointer is kept so that a test can switch the track
// between circuit and linear.
struct Race {
  AppState app;
  ts::RecordingScene* scene = nullptr;
  explicit Race(std::size_t opponents, std::uint32_t laps = 3) {
    ts::RaceShape shape;
    shape.opponents = opponents;
    shape.laps = laps;
    ts::build_race(app, shape);
    scene = ts::install<ts::RecordingScene>(app.services.scene);
  }
  OpponentCar& player() { return *app.race.player_car; }
  // Opponent i appears as slot i + 1 in the results.
  OpponentCar& opp(std::size_t i) { return app.race.opponent_cars[i]; }
};

TEST(RaceOverRecords, RankingByProgressThenTimeThenSlot) {
  Race r(3);
  r.app.race.race_tick = 6000;
  // The laps add up to 4552, which is also 5000 - 448, the finish time expected below.
  finish_car(r.player(), 5000, {1500, 1500, 1552}, 3.0f);
  finish_car(r.opp(0), 4900, {1400, 1500, 1552}, 3.0f);   // same progress, sooner
  finish_car(r.opp(1), 5000, {1500, 1500, 1552}, 3.0f);   // the player's pair: the player first
  running(r.opp(2), 3.2f, {1000, 1000, 1000});             // more progress, still running: ahead of all
  const rs::RaceOverRecords out = rs::race_over_records(r.app);
  // Slot 3 leads on progress 3.2 although it is still running. Slot 1 beats the player by 100
  // ticks, and the player and slot 2 are equal, so the lower slot goes first.
  EXPECT_EQ(out.order, (std::vector<std::uint64_t>{3, 1, 0, 2}));
  ASSERT_EQ(out.records.size(), 4u);
  // Records are indexed by slot while places count from 1: the player is third in the order and
  // has place 3.
  EXPECT_EQ(out.records[0].place, 3u);
  EXPECT_EQ(out.records[0].finish_time, 5000u - 448u);
  EXPECT_EQ(out.records[0].best_lap, 1500u);
  EXPECT_EQ(out.records[0].status, rs::kStatusFinished);
  EXPECT_EQ(out.records[1].best_lap, 1400u);
  EXPECT_EQ(out.records[3].place, 1u);
  EXPECT_EQ(out.records[3].status, rs::kStatusFinished);  // estimated
  EXPECT_EQ(out.records[3].lap_times, (std::vector<std::uint32_t>{1000, 1000, 1000}));
  // A pure function: the state is the same and so is the answer.
  EXPECT_EQ(rs::race_over_records(r.app), out);
}

// Estimates scale the time driven so far up to the full distance. The race has run 4448 - 448 =
// 4000 ticks, so 1.5 of 3 laps gives 4000 * 3 / 1.5 = 8000. With zero or negative progress there
// is nothing to scale by, and the time becomes the largest signed 32-bit value. In quick knockout
// a car that isn't leading is out with time 0.
TEST(RaceOverRecords, EstimatesOfRunningOpponents) {
  struct Case {
    const char* what;
    bool linear;
    bool quick_knockout;
    float progress;
    std::uint32_t time;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"circuit, half way", false, false, 1.5f, 8000, rs::kStatusFinished},
      {"point to point, barely left the start", true, false, 0.002f, 750000, rs::kStatusFinished},
      {"circuit, no progress", false, false, 0.0f, 2147483647u, rs::kStatusFinished},
      {"circuit, behind the line", false, false, -0.01f, 2147483647u, rs::kStatusFinished},
      {"quick knockout, not leading", false, true, 1.5f, 0, rs::kStatusOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Race r(1);
    r.scene->linear = c.linear;
    r.app.race.settings.race.quick_knockout = c.quick_knockout;
    r.app.race.race_tick = 4448;
    finish_car(r.player(), 4000, {1300, 1300, 1300}, 3.0f);
    running(r.opp(0), c.progress);
    const auto out = rs::race_over_records(r.app);
    const rs::RaceEndRecord& e = out.records[1];
    EXPECT_EQ(e.finish_time, c.time);
    EXPECT_EQ(e.status, c.status);
    if (c.status == rs::kStatusFinished) {
      // No lap yet: the estimate is the first lap; an opponent's best starts at 99999.
      EXPECT_EQ(e.lap_times, (std::vector<std::uint32_t>{c.time, 0, 0}));
      // An estimate of 8000 is below the starting value and becomes the best lap, while 750000
      // leaves it at 99999.
      EXPECT_EQ(e.best_lap, std::min<std::uint32_t>(c.time, 99999));
    }
  }
}

TEST(RaceOverRecords, PlayerOutAndWithoutLapsNeverEstimated) {
  Race r(1);
  r.app.race.race_tick = 3000;
  r.app.race.player_out = 1;
  // One lap in 3000 - 448 = 2552 ticks would give an opponent an estimate of 7656. The player gets
  // no estimate and keeps time 0.
  running(r.player(), 1.0f);
  finish_car(r.opp(0), 2900, {800, 800, 852}, 3.0f);
  const auto out = rs::race_over_records(r.app);
  EXPECT_EQ(out.records[0].status, rs::kStatusOut);
  EXPECT_EQ(out.records[0].finish_time, 0u);
  EXPECT_EQ(out.records[0].best_lap, 0u);  // the player without laps
}

TEST(RaceOverRecords, WithoutThePlayerSlotZeroIsEmpty) {
  Race r(2);
  r.app.race.player_car->progress.reset();
  r.app.race.race_tick = 3000;
  finish_car(r.opp(0), 2900, {900, 900, 652}, 3.0f);
  finish_car(r.opp(1), 2800, {900, 900, 552}, 3.0f);
  const auto out = rs::race_over_records(r.app);
  // Slot 0 is missing from the order, but its record stays as an empty entry so that the others
  // can still be found by slot. Slot 2 finished 100 ticks sooner than slot 1.
  EXPECT_EQ(out.order, (std::vector<std::uint64_t>{2, 1}));
  ASSERT_EQ(out.records.size(), 3u);
  EXPECT_EQ(out.records[0], rs::RaceEndRecord{});
}

// The race over's kept lists: filled after the race filled them before, in
// another state (estimates, then the player gone, fewer laps), they give
// what a fresh call gives.
TEST(RaceOverRecords, AKeptScratchGivesWhatAFreshCallGives) {
  Race r(2);
  rs::RaceOverScratch scratch;
  // Prepares the lists before any car has finished, with space for the player and both opponents.
  rs::prepare_race_over(r.app, scratch);
  EXPECT_GE(scratch.made.records.size(), 3u);
  r.app.race.race_tick = 6000;
  finish_car(r.player(), 5000, {1500, 1500, 1552}, 3.0f);
  running(r.opp(0), 1.5f);
  finish_car(r.opp(1), 4800, {1400, 1400, 1552}, 3.0f);
  rs::race_over_records_into(r.app, scratch);
  EXPECT_EQ(scratch.made, rs::race_over_records(r.app));
  // The second fill has less to write than the first: no player and two laps instead of three.
  // Anything left over from the first fill, such as the player's record or a third lap time, would
  // make the comparison with a fresh call fail.
  r.app.race.player_car->progress.reset();
  r.app.race.laps = 2;
  finish_car(r.opp(0), 5900, {2000, 2000}, 2.0f);
  rs::race_over_records_into(r.app, scratch);
  const auto fresh = rs::race_over_records(r.app);
  EXPECT_EQ(scratch.made, fresh);
  EXPECT_EQ(fresh.records[0], rs::RaceEndRecord{});
  EXPECT_EQ(fresh.records[1].lap_times.size(), 2u);
}

TEST(RaceResultSummary, StoredOrComputedAndZerosPastTheCars) {
  Race r(2);
  r.app.race.race_tick = 6000;
  // The laps add up to 6 and not to the finish time, which shows that the time comes from the
  // finishing tick: 5000 - 448 = 4552.
  finish_car(r.player(), 5000, {1, 2, 3}, 3.0f);
  finish_car(r.opp(0), 4000, {1, 2, 3}, 3.0f);
  finish_car(r.opp(1), 4500, {1, 2, 3}, 3.0f);
  const rs::ResultSummary live = rs::race_result_summary(r.app);
  EXPECT_EQ(live.order, (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(live.finish_times, (std::array<std::int32_t, 8>{4552, 3552, 4052, 0, 0, 0, 0, 0}));

  rs::StoredResult stored;
  stored.records.resize(2);
  stored.records[1].finish_time = 77;
  stored.order = {1, 0};
  // The stored result now takes precedence over the cars. It has two records, so the third car in
  // the state no longer contributes a time and its entry is 0.
  r.app.race.end.result = stored;
  const rs::ResultSummary s = rs::race_result_summary(r.app);
  EXPECT_EQ(s.order, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(s.finish_times, (std::array<std::int32_t, 8>{0, 77, 0, 0, 0, 0, 0, 0}));
}

TEST(RaceResultRows, RanksOnceBetweenTicksAndAgainWhenThePairsMove) {
  Race r(3);
  r.app.race.race_tick = 1000;
  running(r.player(), 0.5f);
  running(r.opp(0), 0.7f);
  running(r.opp(1), 0.6f);
  running(r.opp(2), 0.1f);
  const auto first = rs::race_result_rows(r.app);
  EXPECT_EQ(std::vector<std::uint64_t>(first.begin(), first.end()), (std::vector<std::uint64_t>{1, 2, 0, 3}));
  // Mark the cache: a second call with the same pairs hands it back as it is.
  r.app.race.end.rows_cache.rows = {9, 9, 9, 9};
  const auto second = rs::race_result_rows(r.app);
  EXPECT_EQ(std::vector<std::uint64_t>(second.begin(), second.end()), (std::vector<std::uint64_t>{9, 9, 9, 9}));
  // Changing one car's progress is enough to make the cache stale. The new ranking replaces the
  // nines and puts slot 3 in front with 0.9.
  running(r.opp(2), 0.9f);
  const auto third = rs::race_result_rows(r.app);
  EXPECT_EQ(std::vector<std::uint64_t>(third.begin(), third.end()), (std::vector<std::uint64_t>{3, 1, 2, 0}));

  // Without the player the rows are still car slots; after race over, the stored order.
  r.app.race.player_car->progress.reset();
  // Removing the player also forces a new ranking. The remaining cars keep their slot numbers
  // instead of moving down by one.
  const auto slots = rs::race_result_rows(r.app);
  EXPECT_EQ(std::vector<std::uint64_t>(slots.begin(), slots.end()), (std::vector<std::uint64_t>{3, 1, 2}));
  r.app.race.end.result = rs::StoredResult{};
  r.app.race.end.result->order = {2, 0, 1};
  const auto stored = rs::race_result_rows(r.app);
  EXPECT_EQ(std::vector<std::uint64_t>(stored.begin(), stored.end()), (std::vector<std::uint64_t>{2, 0, 1}));
}

TEST(RaceEndOrderRule, PlacedByPlaceThenUnplacedBySlot) {
  std::vector<rs::RaceEndRecord> records(5);
  records[0].place = 2;
  records[1].place = 0;
  records[2].place = 1;
  records[3].place = 0;
  records[4].place = 2;
  std::vector<std::uint64_t> order;
  // Slot 2 has place 1. Slots 0 and 4 share place 2 and go by slot. Place 0 means unplaced, so
  // slots 1 and 3 come last rather than first.
  rs::order_by_place(records, order);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 0, 4, 1, 3}));
}

// Marks the process as the child. Without it the child test skips itself in an ordinary run, where
// no place is forced.
constexpr const char* kPlaceChild = "KVQ_TEST_RACE_PLACE_CHILD";

TEST(RaceOverRecordsChild, PrintsTheForcedPlace) {
  if (!kvq_platform::env::var_bytes(kPlaceChild)) GTEST_SKIP() << "run by the parent test";
  Race r(3);
  r.app.race.race_tick = 6000;
  finish_car(r.player(), 4000, {1, 1, 1}, 3.0f);  // the winner, forced to third
  finish_car(r.opp(0), 4100, {1, 1, 1}, 3.0f);
  finish_car(r.opp(1), 4200, {1, 1, 1}, 3.0f);
  finish_car(r.opp(2), 4300, {1, 1, 1}, 3.0f);
  const auto out = rs::race_over_records(r.app);
  // The parent test searches for this text, so the format here and the strings there must change
  // together.
  std::printf("order:%s places:%s times:%s\n", rs::slots_text(out.order).c_str(), rs::places_text(out.records).c_str(),
              rs::times_text(out.records).c_str());
  const auto rows = rs::race_result_rows(r.app);
  std::printf("rows:%s\n", rs::slots_text(rows).c_str());
}

TEST(RaceOverRecords, ForcedPlaceMovesThePlayerAndHandsOutTheTimes) {
  // The filter matches the child suite alone, so the child doesn't start this test again. Setting
  // the variables for a separate process leaves the other tests in this one unaffected.
  const auto child = kvq_testkit::run_child(KVQ_TESTS_PATH, {"--gtest_filter=RaceOverRecordsChild.*"},
                                            {{kPlaceChild, "1"}, {"KVQ_RACE_PLACE", "3"}});
  ASSERT_EQ(child.exit_code, 0) << child.err;
  // The natural times are 3552, 3652, 3752 and 3852 for slots 0 to 3. With the player moved to
  // third, the sorted times are handed out along the new order 1, 2, 0, 3, so slot 1 gets 3552 and
  // the player 3752. A skipped child would also exit with 0, so it is this text that proves it
  // ran.
  EXPECT_NE(child.out.find("order:[1, 2, 0, 3] places:[3, 1, 2, 4] times:[3752, 3552, 3652, 3852]"),
            std::string::npos)
      << child.out;
  EXPECT_NE(child.out.find("rows:[1, 2, 0, 3]"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace race_end_records_test
