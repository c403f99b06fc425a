/*
 * Checks the two damage figures of a car: the summary worked out from its fitted parts, and the
 * whole-number total of its damage zones that is held against a limit. The summary looks up each
 * fitted id in the catalogue and takes its state from the car, or from the catalogue if the car
 * has no entry for it.
 */
#include "kvq_game/career/condition.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kvq_testkit/career_model.hpp"

namespace career_condition_test {

namespace cond = kvq_game::career::condition;
namespace rec = kvq_game::career::record;
using kvq_testkit::career_model::PartSpec;

PartSpec part(std::int16_t id, std::int16_t category, float initial = 0.0f) {
  PartSpec p;
  p.id = id;
  p.category = category;
  p.initial_state = initial;
  return p;
}

TEST(CarCondition, OverallDamageIsTheMeanOverNineFigures) {
  const auto c = kvq_testkit::career_model::catalogues(
      {part(1, 1), part(2, 6, 40.0f), part(3, 6), part(4, 7), part(5, 11), part(6, 1, 55.0f)}, {});
  struct Case {
    const char* what;
    std::vector<std::int16_t> fitted;
    std::vector<rec::PartStatePair> states;
    double overall;
    float bodywork;
  };
  // Bodywork is a mean of category means. Category 6 has 40 (initial state) and 60, so 50;
  // category 7 has 100; together 75, where a plain mean of the three parts would give 66.7. That
  // 75 then enters the overall mean as one of the nine figures.
  const Case cases[] = {
      {"one engine part at 80", {1}, {{1, 80.0f}}, 80 * 0.1111111119389534, 0.0f},
      {"bodywork 40 and 60 with 100", {2, 3, 4}, {{3, 60.0f}, {4, 100.0f}}, 75 * 0.1111111119389534, 75.0f},
      {"unknown ids and categories left out", {99, 5}, {{5, 70.0f}}, 0.0, 0.0f},
      {"the first state entry, else the initial state", {1, 6}, {{1, 10.0f}, {1, 90.0f}}, 32.5 * 0.1111111119389534, 0.0f},
  };
  for (const Case& k : cases) {
    rec::OwnedCar car;
    car.parts = k.fitted;
    car.part_state = k.states;
    const auto s = cond::car_damage_summary(c, car);
    // The factor in the table is 1/9 in single precision; an exact 1/9 in double would differ by
    // more than this comparison allows.
    EXPECT_DOUBLE_EQ(s.overall, k.overall) << k.what;
    EXPECT_EQ(s.bodywork, k.bodywork) << k.what;
  }
}

TEST(CarCondition, DamageLimitCutsTheRunningSum) {
  struct Case {
    const char* what;
    std::array<float, 10> zones;
    std::int32_t total;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The sum is cut to a whole number after each zone: 1.7 gives 1, then 1 + 1.7 = 2.7 gives 2,
  // while 0.6 never gets past 0. In the last row the sum stops at 2147483647 before 1 is taken
  // off, which needs more precision than float has.
  const Case cases[] = {
      {"ten of 0.6", {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f}, 0},
      {"1.7 twice", {1.7f, 1.7f}, 2},
      {"not a number resets", {7.0f, nan, 5.0f}, 5},
      {"beyond the range", {3e9f, 3e9f, -1.0f}, 2147483646},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(cond::damage_total(k.zones), k.total) << k.what;
    // The limit is inclusive: a total equal to it passes, and a limit one lower fails.
    EXPECT_TRUE(cond::within_damage_limit(k.total, k.zones)) << k.what;
    EXPECT_FALSE(cond::within_damage_limit(k.total - 1, k.zones)) << k.what;
  }
}

}  // namespace career_condition_test
