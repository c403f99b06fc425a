#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_race/race/grid.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/collision.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/race_track.hpp"
#include "track_fixture.hpp"

namespace kvq_game::race {
namespace {

namespace tk = kvq_testkit::race_track;
using testing::load_shape;

TEST(GridSlot, StaggeredThreeSlicesApartOnAlternateSides) {
  RaceTrack t = load_shape(tk::closed_loop(200));
  const GridSettings g;
  struct Case {
    std::uint32_t slot;
    std::int32_t slots;
    std::uint64_t slice;
  };
  for (const Case c : {Case{7, 8, 11}, Case{6, 8, 14}, Case{0, 8, 32}, Case{1, 8, 29}, Case{0, 2, 11},
                       Case{1, 2, 11}, Case{0, 1, 11}}) {
    EXPECT_EQ(grid_slot_slice(t, 10, c.slot, c.slots, g).slice, c.slice) << c.slot << " of " << c.slots;
  }
  // Lanes left of slice 1: odd slots half a left lane to the left, even ones half a right lane right.
  EXPECT_EQ(grid_slot_slice(t, 10, 1, 8, g).lateral, -2.0f);
  EXPECT_EQ(grid_slot_slice(t, 10, 0, 8, g).lateral, 2.0f);
  EXPECT_EQ(grid_slot_slice(t, 10, 0, 8, g).height, 0.5f);

  // Spread: 117 slices a slot for 2 groups; the last slot 116 behind the
  // start, landing back over the line two slices before the lap's end.
  GridSettings spread;
  spread.spread = true;
  spread.spread_count = 2;
  EXPECT_EQ(grid_slot_slice(t, 10, 7, 8, spread).slice, 92u);
  EXPECT_EQ(grid_slot_slice(t, 10, 5, 8, spread).slice, 128u);
  EXPECT_EQ(grid_slot_on_route(t, 10, 7, 8, g, true).slice, 11u);
}

TEST(GridSlot, WithoutLeftLanesTheSlotsShareTheRoadWidth) {
  auto shape = tk::closed_loop(200);
  for (auto& s : shape.slices) {
    s.lanes_left = 0;
    s.lanes_right = 3;
    s.lane_width_right = 4.0f;
  }
  RaceTrack t = load_shape(shape);
  // w = 12, h = 0, m = 4: odd 6 - 4, even 6 + 4.
  EXPECT_EQ(grid_slot_slice(t, 10, 1, 8, {}).lateral, 2.0f);
  EXPECT_EQ(grid_slot_slice(t, 10, 2, 8, {}).lateral, 10.0f);
}

TEST(GridSlotPose, StartSliceFromTheMarkerOrTheDefaults) {
  RaceTrack t = load_shape(tk::closed_loop(200));
  GridSettings g;
  EXPECT_EQ(grid_slot_pose(t, {}, 7, 8, g).slice, 2u);  // start slice 1
  g.fixed_start = true;
  EXPECT_EQ(grid_slot_pose(t, {}, 7, 8, g).slice, 51u);  // 50 on a route of 100 or more
  const StartMarker markers[] = {{t.slices[120].position, 1.0f}, {t.slices[80].position, 2.0f}};
  const GridPose pose = grid_slot_pose(t, markers, 7, 8, g);
  EXPECT_EQ(pose.slice, 81u);
  const TrackSlice& s = t.slices[81];
  EXPECT_NEAR(pose.position.x, s.position.x - 2.0f * s.right.x, 1e-4f);
  EXPECT_NEAR(pose.position.y, 0.5f, 1e-6f);
  // Columns right, up, forward.
  EXPECT_NEAR(pose.orientation[0][2], s.forward.x, 1e-6f);
  EXPECT_NEAR(pose.orientation[2][0], s.right.z, 1e-6f);
  EXPECT_NEAR(pose.orientation[1][1], 1.0f, 1e-6f);
}

TEST(PlaceRaceCars, EachCarStandsOnItsSlotOnTheGround) {
  const tk::DrivingLoop loop = tk::driving_loop();
  RaceTrack t = load_shape({loop.slices, {}});
  const auto grid = kvq_physics::collision::build_collision_grid(loop.triangles, 20.0f);
  const auto specs = kvq_physics::specs::build_car_specs(kvq_testkit::physics::driving_car(0), false).value();
  std::vector<kvq_physics::vehicle::Vehicle> cars;
  std::vector<KeptCarState> kept(3);
  for (int i = 0; i < 3; ++i) {
    cars.push_back(kvq_physics::vehicle::init_vehicle({}, kvq_physics::kIdentity, specs.wheelbase, specs.mass, 0.8f,
                                                      0.35f));
    cars.back().game_tick = 7;
  }
  std::vector<GridCar> grid_cars;
  for (int i = 0; i < 3; ++i) grid_cars.push_back({&cars[i], &specs, &kept[i]});
  const std::int32_t numbers[] = {1, 2, 3};
  GridRace race{grid_cars, GridSettings{}, numbers, 10, 3, false};
  place_race_cars(race, t, grid, 0);
  for (int i = 0; i < 3; ++i) {
    const GridSlot slot = grid_slot_on_route(t, 10, static_cast<std::uint32_t>(i), 3, {}, false);
    const Vec3 expect = t.slices[slot.slice].position + t.slices[slot.slice].right * slot.lateral;
    EXPECT_NEAR(kept[i].position.x, expect.x, 0.05f) << i;
    EXPECT_NEAR(kept[i].position.z, expect.z, 0.05f) << i;
    EXPECT_EQ(kept[i].position, cars[i].position);
    EXPECT_EQ(cars[i].game_tick, 7u);
    // Facing along the slice.
    EXPECT_GT(kvq_physics::dot(kvq_physics::column(cars[i].orientation, 2), t.slices[slot.slice].forward), 0.99f);
  }
  // No grid settings: nothing is placed.
  kept[0].position = {1, 2, 3};
  race.settings.reset();
  place_race_cars(race, t, grid, 0);
  EXPECT_EQ(kept[0].position, (Vec3{1, 2, 3}));
}

TEST(RankRacers, ProgressThenTimeThenRacerNumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RacerStanding r[] = {{1.0f, 50}, {2.0f, 90}, {1.0f, 40}, {1.0f, 40}, {nan, 10}};
  EXPECT_EQ(rank_racers(r), (std::vector<std::uint64_t>{4, 1, 2, 3, 0}));
}

TEST(RaceEndRecords, EstimatesSaturatesAndBestLaps) {
  auto input = [](float progress, std::int64_t ticks) {
    ResultInput in;
    in.progress = progress;
    in.race_ticks = ticks;
    in.goal_progress = 3.0f;
    return in;
  };
  std::vector<ResultInput> in{input(3.0f, 9000), input(1.5f, 3448), input(0.01f, 5000),
                              input(std::numeric_limits<float>::quiet_NaN(), 5000), input(0.0f, 2000)};
  in[0].lap_times = {3000, 2900, 3100};
  in[0].status = 1;
  in[1].lap_times = {0};
  const std::uint64_t order[] = {0, 1, 2, 3};
  auto out = race_end_records(in, 1, order, 3, 0, false, false);
  ASSERT_EQ(out.size(), 5u);
  // The leader as it stands: best from its first lap down.
  EXPECT_EQ(out[0].best_lap, 2900);
  EXPECT_EQ(out[0].place, 1);
  // Half of a 3-lap race in 3000 racing ticks: 6000.
  EXPECT_EQ(out[1].finish_time, 6000);
  EXPECT_EQ(out[1].status, 2);
  EXPECT_EQ(out[1].lap_times, (std::vector<std::int32_t>{6000, 0, 0}));
  EXPECT_EQ(out[1].best_lap, 6000);
  EXPECT_EQ(in[1].lap_times.front(), 6000);
  // NaN progress gives 0; no progress at all saturates instead of going negative.
  EXPECT_EQ(out[3].finish_time, 0);
  EXPECT_EQ(out[4].finish_time, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(out[4].place, 0);
  EXPECT_EQ(out[4].best_lap, kNoBestLap);

  // The span flag: under 0.5 % of the span, about 250000 a lap.
  std::vector<ResultInput> span{input(0.0f, 448), input(0.01f, 5000)};
  auto spanned = race_end_records(span, 1, order, 3, 0, true, false);
  EXPECT_EQ(spanned[1].finish_time, 750000);

  // Elimination: a racer not ranked first gets the given ticks and status 3.
  std::vector<ResultInput> elim{input(1.0f, 448), input(1.0f, 448)};
  elim[1].rank = 2;
  auto eliminated = race_end_records(elim, 1, order, 2, 4242, false, true);
  EXPECT_EQ(eliminated[1].status, 3);
  EXPECT_EQ(elim[1].race_ticks, 4242);
  EXPECT_EQ(eliminated[1].best_lap, kNoBestLap);
}

}  // namespace
}  // namespace kvq_game::race
