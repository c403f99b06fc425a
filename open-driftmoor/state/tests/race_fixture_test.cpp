/*
 * Builds races with build_race and checks what lands in app.race: how many bodies there are, where
 * they stand and which parts are absent. The first test takes the full field, gathers pointers to
 * its vehicles and compares them pair by pair. The second asks for a reduced shape and more
 * opponents than it gets. Both put vehicles through the same road check.
 */
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace race_fixture_test {
namespace {

namespace ts = open_driftmoor::testing;
using kvq_physics::vehicle::Vehicle;

// On the driving loop's road: radius 142 to 158, a little above y = 0.
void expect_on_the_road(const Vehicle& v, const char* what) {
  // Distance from the origin in the ground plane, leaving height out: a car at x = 150, z = 0
  // gives 150, the middle of the band.
  const float r = std::sqrt(v.position.x * v.position.x + v.position.z * v.position.z);
  EXPECT_GT(r, 142.0f) << what;
  EXPECT_LT(r, 158.0f) << what;
  EXPECT_GT(v.position.y, -0.5f) << what;
  EXPECT_LT(v.position.y, 2.0f) << what;
}

TEST(RaceFixture, FullFieldStandsOnTheRoadApart) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, ts::full_field());
  const auto& race = app.race;
  // Fatal on purpose, since the lines below dereference these optional parts.
  ASSERT_TRUE(race.player_car && race.track && race.track_world && race.police && race.traffic);
  EXPECT_EQ(race.opponent_cars.size(), 7u);
  EXPECT_EQ(race.police->cops.size(), 4u);
  EXPECT_EQ(race.traffic->bodies.size(), 4u);
  EXPECT_EQ(race.smackables.bodies.size(), 50u);
  EXPECT_FALSE(race.track_world->collision_grid.cells.empty());

  // The pointers lead into the race's own containers, so nothing may be added or removed there
  // while they are in use.
  std::vector<const Vehicle*> bodies{&race.player_car->vehicle};
  for (const auto& c : race.opponent_cars) bodies.push_back(&c.vehicle);
  for (const auto& c : race.police->cops) bodies.push_back(&c.vehicle);
  for (const auto& b : race.traffic->bodies) bodies.push_back(&b);
  for (const Vehicle* v : bodies) expect_on_the_road(*v, "car");
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    for (std::size_t j = i + 1; j < bodies.size(); ++j) {
      const float dx = bodies[i]->position.x - bodies[j]->position.x;
      const float dz = bodies[i]->position.z - bodies[j]->position.z;
      // The squared distance saves a root: 4 means more than 2 units between centres. The 16
      // bodies make 120 pairs.
      EXPECT_GT(dx * dx + dz * dz, 4.0f) << i << " and " << j << " overlap";
    }
  }
  // The racers start on different slices near the start, with their progress.
  std::set<std::uint64_t> slices;
  slices.insert(race.player_car->progress->slice);
  for (const auto& c : race.opponent_cars) slices.insert(c.progress->slice);
  // Eight racers need only five different slices, so a few may share one.
  EXPECT_GT(slices.size(), 4u);
  for (const auto& s : race.smackables.bodies) EXPECT_TRUE(s.resting);
}

TEST(RaceFixture, ShapesAndLimits) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, {.player = false, .opponents = 20, .track_world = false});
  EXPECT_FALSE(app.race.player_car.has_value());
  EXPECT_FALSE(app.race.track_world.has_value());
  // Asking for 20 opponents yields 15, the cap this test pins down.
  EXPECT_EQ(app.race.opponent_cars.size(), 15u);
  EXPECT_FALSE(app.race.police.has_value());
  EXPECT_FALSE(app.race.traffic.has_value());
  for (const auto& c : app.race.opponent_cars) expect_on_the_road(c.vehicle, "opponent");
}

}  // namespace
}  // namespace race_fixture_test
