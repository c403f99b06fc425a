#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/record.hpp"

namespace career_setup_test {

namespace rec = kvq_game::career::record;
namespace cond = kvq_game::career::condition;
namespace eco = kvq_game::career::economy;

std::size_t row_named(std::string_view name) {
  for (std::size_t i = 0; i < rec::car_setup_sliders.size(); ++i)
    if (rec::car_setup_sliders[i].name == name) return i;
  return rec::kSetupValues;
}

TEST(CarSetup, PositionCountsOfTheTable) {
  const std::int64_t expected[] = {100, 100, 40, 40, 60, 100, 80, 20, 20, 20, 20, 18, 16, 14, 12, 10, 20};
  for (std::size_t i = 0; i < rec::kSetupValues; ++i)
    EXPECT_EQ(rec::setup_positions(rec::car_setup_sliders[i]), expected[i]) << rec::car_setup_sliders[i].name;
}

TEST(CarSetup, StoringSnapsEveryValueAndKeepsACopy) {
  struct Case {
    const char* row;
    float value;
    float stored;
  };
  const Case cases[] = {
      {"FDownForce", 100.0f, 99.0f},  {"BrakeBias", 12.0f, 30.0f},
      {"SteeringToe", 0.04f, 0.0f},   {"Gear3", 0.405f, 0.35f},
      {"RideHeight", -7.5f, -7.0f},   {"ShockRate", std::numeric_limits<float>::quiet_NaN(), 0.7f},
      {"RDownForce", 1e30f, 99.0f},
  };
  for (const Case& c : cases) {
    rec::OwnedCar car;
    const std::size_t row = row_named(c.row);
    car.setup[row] = c.value;
    rec::store_car_setup(car);
    EXPECT_EQ(car.setup[row], c.stored) << c.row;
    EXPECT_FALSE(std::signbit(car.setup[row]) && car.setup[row] == 0.0f) << c.row << ": a negative zero";
    EXPECT_EQ(car.setup_backup, car.setup) << c.row;
  }
  // The default set-up lies on positions already.
  rec::OwnedCar plain;
  rec::store_car_setup(plain);
  EXPECT_EQ(plain.setup, rec::kDefaultSetup);
}

TEST(CarSetup, SliderPositionsSetOneValue) {
  struct Case {
    const char* row;
    std::int64_t position;
    float stored;
  };
  const Case cases[] = {
      {"FDownForce", 150, 99.0f}, {"SteeringToe", 50, 0.0f}, {"BrakeBias", -3, 30.0f},
      {"Gear3", 15, 0.35f},       {"ShockRate", 30, 1.0f},
  };
  for (const Case& c : cases) {
    rec::Setup setup = rec::kDefaultSetup;
    const auto stored = eco::set_setup_slider(setup, row_named(c.row), c.position);
    ASSERT_TRUE(stored.has_value()) << c.row;
    EXPECT_EQ(*stored, c.stored) << c.row;
    EXPECT_EQ(setup[row_named(c.row)], c.stored) << c.row;
  }
  rec::Setup setup = rec::kDefaultSetup;
  EXPECT_EQ(eco::set_setup_slider(setup, 17, 3), std::nullopt);
  EXPECT_EQ(setup, rec::kDefaultSetup);
}

TEST(CarSetup, ShownValues) {
  struct Case {
    const char* row;
    float value;
    std::int64_t index;
    const char* text;
  };
  const Case cases[] = {
      {"FDownForce", 100.0f, 99, "99"},
      {"SteeringToe", -0.04f, 50, "0.00"},
      {"FTirePressure", 31.6f, 7, "32"},
      {"Gear0", -2.0f, 0, "-0.50"},
  };
  for (const Case& c : cases) {
    const auto [index, count] = cond::setup_value_index(row_named(c.row), c.value);
    EXPECT_EQ(index, c.index) << c.row;
    EXPECT_EQ(count, rec::setup_positions(rec::car_setup_sliders[row_named(c.row)])) << c.row;
    EXPECT_EQ(cond::setup_value_text(row_named(c.row), c.value), c.text) << c.row;
  }
}

}  // namespace career_setup_test
