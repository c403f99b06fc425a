/*
 * Checks the factor by which each car's collision mass is multiplied: first the function that
 * fills a list of factors, then the whole collision pass that uses it. The first tests pass plain
 * vectors and need no race. The last one builds a race with three opponents, runs the pass with
 * the heavy switch on and then off, and reads the pair log, the weights beside it and the tick's
 * factors from the race's contacts.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "open_driftmoor/app/simulate/collision_weights.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace collision_weights_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::race_start::race_state::OpponentCar;
using open_driftmoor::app::state::AppState;

constexpr float kH = sim::kHeavyWeight;
constexpr float kT = sim::kTinyWeight;
constexpr float kP = sim::kPlainWeight;

std::vector<OpponentCar> cars_with_tiny(std::vector<bool> tiny) {
  std::vector<OpponentCar> cars(tiny.size());
  for (std::size_t i = 0; i < tiny.size(); ++i) cars[i].tiny = tiny[i];
  return cars;
}

// The bits are those of 1/12 rounded to a float, 3.0 and 1.0. The later tests compare floats
// exactly, so a value off by one bit would matter.
TEST(CollisionWeights, TheThreeWeightsHaveFixedBits) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kT), 0x3DAAAAABu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kH), 0x40400000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kP), 0x3F800000u);
}

// The result has one factor per car, whatever the list holds. With a first index of 2, list entry
// 3 means car 3 - 2 = 1, while entry 0 lies before the first car and is passed over.
TEST(CollisionWeights, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<bool> tiny;
    std::uint64_t first;
    std::uint8_t heavy;
    std::vector<std::uint64_t> list;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"switch off ignores the list", {false, true, false}, 0, 0, {0, 1, 2}, {kP, kT, kP}},
      {"heavy beats tiny", {true, false}, 0, 1, {0}, {kH, kP}},
      {"tiny not listed stays tiny", {true, true}, 0, 1, {1}, {kT, kH}},
      {"no race cars", {}, 0, 1, {0, 1}, {}},
      {"empty list makes none heavy", {false, true}, 0, 1, {}, {kP, kT}},
      {"a duplicate changes nothing", {false, false, false}, 0, 1, {2, 2, 0, 2}, {kH, kP, kH}},
      {"any non-zero switch", {false}, 0, 7, {0}, {kH}},
      {"indices count from the first", {false, false, false}, 2, 1, {3, 0}, {kP, kH, kP}},
      {"a list index past the cars", {false}, 0, 1, {1, 99}, {kP}},
  };
  for (const auto& c : cases) {
    const auto cars = cars_with_tiny(c.tiny);
    std::vector<float> out;
    sim::collision_weights(cars, c.first, c.heavy, c.list, out);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(CollisionWeights, AppendsAndKeepsTheListsStorage) {
  const auto cars = cars_with_tiny({false, true, false, false});
  const std::vector<std::uint64_t> list{3};
  std::vector<float> out{5.0f};
  sim::collision_weights(cars, 0, 1, list, out);
  EXPECT_EQ(out, (std::vector<float>{5.0f, kP, kT, kP, kH})) << "appended after what the list held";
  // The next tick's list empties and refills in place.
  const float* storage = out.data();
  out.clear();
  sim::collision_weights(cars, 0, 1, list, out);
  // clear() keeps the capacity and four factors fit where five were, so the address stays. A
  // function that assigned a new vector would fail here.
  EXPECT_EQ(out.data(), storage);
  EXPECT_EQ(out, (std::vector<float>{kP, kT, kP, kH}));
}

// HEAVY on, car 1 a remote seat, car 0 tiny: the seat's car and the player
// both meet the physics at 3x their collision mass, the tiny AI car at a
// twelfth, whatever pair they are in.
TEST(CollisionWeights, ThePassHandsHumanCarsTripleMassUnderHeavy) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  auto& race = app.race;
  race.player_car->vehicle.collision_mass = 10.0f;
  race.opponent_cars[0].vehicle.collision_mass = 12.0f;
  race.opponent_cars[0].tiny = true;
  race.opponent_cars[1].vehicle.collision_mass = 14.0f;
  race.opponent_cars[2].vehicle.collision_mass = 16.0f;
  // Only car 1 is driven by a person; cars 0 and 2 stay with the AI, and the switch must leave
  // them alone.
  race.remote_seats = {1};
  sim::TickContext ctx;
  ctx.driving.heavy = true;
  sim::collision_pass(app, ctx);

  constexpr std::uint64_t kHuman = sim::kHumanEntry;
  // The expected values are written as products so that they round like the pass's own and can be
  // compared exactly.
  const auto mass_times_weight = [&](std::uint64_t e) {
    if (e == kHuman) return 10.0f * 3.0f;
    if (e == 0) return 12.0f * (1.0f / 12.0f);
    if (e == 1) return 14.0f * 3.0f;
    return 16.0f;
  };
  const auto& log = race.contacts.pair_log;
  const auto& weights = race.contacts.pair_weights;
  // Four cars, the player among them, meet in 4 * 3 / 2 = 6 pairs.
  ASSERT_EQ(log.size(), 6u);
  ASSERT_EQ(weights.size(), log.size());
  // Without this flag the loop would also pass if no pair joined the two human cars.
  bool seat_met_player = false;
  for (std::size_t k = 0; k < log.size(); ++k) {
    EXPECT_EQ(weights[k].first, mass_times_weight(log[k].first)) << k;
    EXPECT_EQ(weights[k].second, mass_times_weight(log[k].second)) << k;
    seat_met_player = seat_met_player || (log[k] == std::pair<std::uint64_t, std::uint64_t>{1, kHuman});
  }
  EXPECT_TRUE(seat_met_player);
  // The factors cover the three opponents only; the player's triple mass shows in the pair weights
  // above.
  EXPECT_EQ(race.contacts.tick_factors, (std::vector<float>{kT, kH, kP}));

  // Switched off, the seat's car weighs its own mass again.
  ctx.driving.heavy = false;
  // Three factors after a second pass also show that the list was emptied first, since the
  // function itself appends.
  sim::collision_pass(app, ctx);
  EXPECT_EQ(race.contacts.tick_factors, (std::vector<float>{kT, kP, kP}));
}

}  // namespace
}  // namespace collision_weights_test
