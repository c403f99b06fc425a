#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_race/race_order.hpp"
#include "kvq_testkit/race_track.hpp"
#include "track_fixture.hpp"

namespace kvq_game::race_order {
namespace {

namespace tk = kvq_testkit::race_track;

class Progress : public ::testing::Test {
 protected:
  race::RaceTrack loop = race::testing::load_shape(tk::closed_loop(200));
  RaceProgress p;
  std::uint64_t tick = 448;
  Vec3 heading{0.0f, 0.0f, 1.0f};  // slice 0's forward

  // Moves the car to slice s on the next tick.
  bool drive_to(std::uint64_t s, std::uint32_t laps = 3) {
    const std::uint64_t prev = p.slice;
    p.slice = s;
    return update_car_race_progress(p, loop, prev, loop.slices[s].forward, ++tick, laps);
  }
  // Drives forward from the current slice to s, one slice a tick.
  int drive_forward_to(std::uint64_t s, std::uint32_t laps = 3) {
    int completed = 0;
    std::uint64_t k = p.slice;
    while (k != s) {
      k = (k + 1) % 200;
      completed += drive_to(k, laps) ? 1 : 0;
    }
    return completed;
  }
};

TEST_F(Progress, LineCrossedBackThenForwardCompletesNoLap) {
  p.last_lap_tick = 448;
  EXPECT_EQ(drive_forward_to(10), 0);
  EXPECT_FLOAT_EQ(p.progress, 0.05f);
  // Back over the line.
  for (std::uint64_t s : {5u, 0u, 198u, 195u}) EXPECT_FALSE(drive_to(s));
  EXPECT_EQ(p.reverse_crossings, 1u);
  EXPECT_LT(p.progress, 0.0f);
  // Forward again over it: the crossing is taken back, no lap.
  EXPECT_EQ(drive_forward_to(10), 0);
  EXPECT_EQ(p.reverse_crossings, 0u);
  EXPECT_EQ(p.laps, 0u);
  // A whole lap forward completes one, timed from the start tick.
  EXPECT_EQ(drive_forward_to(1), 1);
  EXPECT_EQ(p.laps, 1u);
  ASSERT_EQ(p.lap_ticks.size(), 1u);
  EXPECT_EQ(p.lap_ticks[0], tick - 1 - 448);
}

TEST_F(Progress, SecondLapOfTwoFinishesAndFreezesTheRecord) {
  p.last_lap_tick = 448;
  EXPECT_EQ(drive_forward_to(100, 2), 0);
  EXPECT_EQ(drive_forward_to(0, 2), 1);
  const std::uint64_t first_lap_end = tick;
  EXPECT_EQ(drive_forward_to(199, 2), 0);
  EXPECT_TRUE(drive_to(0, 2));
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(p.laps, 2u);
  ASSERT_EQ(p.lap_ticks.size(), 2u);
  EXPECT_EQ(p.lap_ticks[1], tick - first_lap_end);
  // Low byte of the lap mode 0: the finishing progress is e + the lap count.
  EXPECT_FLOAT_EQ(p.progress, 2.0f);
  EXPECT_EQ(p.slice_changed_tick, tick);
  const RaceProgress frozen = p;
  EXPECT_FALSE(drive_to(50, 2));
  EXPECT_EQ(p.progress, frozen.progress);
  EXPECT_EQ(p.laps, frozen.laps);
  EXPECT_EQ(p.slice, 50u);  // written by the caller, not by the update
}

// The lap list is sized for the race on the first update, so a lap
// completed mid-race (every tick's update) never reallocates it.
TEST_F(Progress, TheLapListKeepsItsBufferThroughTheRace) {
  EXPECT_FALSE(drive_to(1));
  const auto* laps = p.lap_ticks.data();
  ASSERT_NE(laps, nullptr);
  for (int lap = 0; lap < 3; ++lap) {
    drive_forward_to(100);
    EXPECT_EQ(drive_forward_to(1), 1) << lap;
  }
  EXPECT_TRUE(p.finished);
  ASSERT_EQ(p.lap_ticks.size(), 3u);
  EXPECT_EQ(p.lap_ticks.data(), laps);
}

TEST_F(Progress, ThresholdModeAndWrongWayCount) {
  p.lap_mode = 1;
  p.lap_threshold = 0.5f;
  p.low_threshold = 0.1f;
  p.last_progress = 0.3f;
  EXPECT_FALSE(drive_to(10));
  EXPECT_TRUE(p.fell_behind);
  EXPECT_TRUE(drive_to(120));
  EXPECT_EQ(p.laps, 1u);

  RaceProgress w;
  const Vec3 backwards{0.0f, 0.0f, -1.0f};
  for (int i = 0; i < 3; ++i) update_car_race_progress(w, loop, 0, backwards, 500, 3);
  EXPECT_EQ(w.wrong_way_ticks, 3u);
  w.wrong_way_mode = 1;
  update_car_race_progress(w, loop, 0, backwards, 501, 3);
  EXPECT_EQ(w.wrong_way_ticks, 3u);
  w.wrong_way_mode = 0;
  update_car_race_progress(w, loop, 0, heading, 502, 3);
  EXPECT_EQ(w.wrong_way_ticks, 0u);
  // A slice past the list is not tested for direction.
  w.slice = 5000;
  w.wrong_way_ticks = 2;
  update_car_race_progress(w, loop, 0, backwards, 503, 3);
  EXPECT_EQ(w.wrong_way_ticks, 2u);
}

TEST(RaceOrder, SortsByKeyAndKeepsTiesFromTheLastTick) {
  RaceOrder o;
  const std::vector<float> keys{3, 1, 2};
  update_race_order(o, keys);
  EXPECT_EQ(o.order, (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(o.place, (std::vector<std::uint64_t>{2, 0, 1}));

  // Equal keys: the car first on the previous tick stays first.
  const std::vector<float> ties{5, 5, 1};
  update_race_order(o, ties);
  EXPECT_EQ(o.order, (std::vector<std::uint64_t>{2, 1, 0}));

  // A NaN key never compares greater and does not move by itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  RaceOrder n;
  const std::vector<float> with_nan{2, nan, 1};
  update_race_order(n, with_nan);
  EXPECT_EQ(n.order, (std::vector<std::uint64_t>{0, 1, 2}));

  // A change in the number of cars restarts from car number order.
  const std::vector<float> four{4, 3, 2, 1};
  update_race_order(o, four);
  EXPECT_EQ(o.order, (std::vector<std::uint64_t>{3, 2, 1, 0}));
}

}  // namespace
}  // namespace kvq_game::race_order
