#include <gtest/gtest.h>

#include "kvq_race/police/state.hpp"
#include "police_harness.hpp"

namespace kvq_game::police::placement_testing {
namespace {

using testing::make_run;

TEST(PolicePlacement, StartListSlotsOnTheGroundAndNothingWithoutAList) {
  auto run = make_run(kvq_testkit::police::police_straight(60, 6.0f), false, {}, 3, true);
  // No start list: nothing moves.
  place_police_cars(run.police, run.track, run.grid_ptr(), 0);
  for (const auto& c : run.police.cops) EXPECT_EQ(c.position, Vec3{});

  traffic::TrafficPlacement list;
  list.start_slice = 1;
  list.count = 2;            // the player and one opponent
  list.lanes = {0, 1, 2};    // 0 stands behind the grid
  run.police.placement = list;
  const std::uint64_t tick_before = run.police.cops[0].vehicle.game_tick;
  place_police_cars(run.police, run.track, run.grid_ptr(), 5);
  const auto& c = run.police.cops;
  // Slots by the traffic's rule (with fewer than three cars, one slice ahead).
  for (std::size_t i = 0; i < c.size(); ++i) {
    const auto want = traffic::start_slot(run.track, false, list, i);
    EXPECT_EQ(c[i].slice, want.slice) << i;
    EXPECT_TRUE(std::isfinite(c[i].position.y));
    EXPECT_NEAR(c[i].position.y, 0.0f, 3.0f) << i;  // settled on the floor at y = 0
    EXPECT_EQ(c[i].needs_placing, 1);                 // the tick still deploys it
    EXPECT_EQ(c[i].vehicle.game_tick, tick_before);   // the tick counter only lent
  }
  // Odd and even slots stand on opposite sides.
  EXPECT_NE(traffic::start_slot(run.track, false, list, 0).across, traffic::start_slot(run.track, false, list, 1).across);
  // No grid: nothing moves.
  auto bare = make_run(kvq_testkit::police::police_straight(60, 6.0f), false, {}, 1, false);
  bare.police.placement = list;
  place_police_cars(bare.police, bare.track, nullptr, 0);
  EXPECT_EQ(bare.police.cops[0].position, Vec3{});
}

}  // namespace
}  // namespace kvq_game::police::placement_testing
