/*
 * Checks how the used car market is refilled from the catalogue and how offers and sales are
 * settled. Small catalogues are built in memory, a career is set to a year, and the refill runs
 * over a range of seeds, since one seed may leave a car out. Assertions therefore hold for
 * whatever car turns up, and where a case must really occur, a counter or flag proves that it did.
 * A refill changes the career it is given, so the seed loops use a fresh career or a copy for each
 * run.
 */
#include "kvq_game/career/used_market.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kvq_race/opponents.hpp"
#include "kvq_testkit/career_model.hpp"

namespace career_used_market_test {

namespace um = kvq_game::career::used_market;
namespace rec = kvq_game::career::record;
namespace cm = kvq_testkit::career_model;
using kvq_game::career::catalogues::GameCatalogues;

cm::CarSpec catalogue_car(std::uint16_t id, std::uint16_t year) {
  cm::CarSpec c;
  c.id = id;
  c.first_year = year;
  c.percents.fill(100.0f);
  return c;
}

// The catalogue read back, every car given a variant key and two
// interiors.
GameCatalogues catalogue(const std::vector<cm::PartSpec>& parts, const std::vector<cm::CarSpec>& cars) {
  // The variant key and interiors are set on the finished catalogue, not through CarSpec. A test
  // that needs other values has to change them after this call.
  auto c = cm::catalogues(parts, cars);
  for (auto& car : c.cars) {
    car.variant_key = "base";
    car.interior_colours.resize(2);
  }
  return c;
}

cm::PartSpec part(std::int16_t id, std::int16_t category, std::string kind, float state = 0.0f) {
  cm::PartSpec p;
  p.id = id;
  p.category = category;
  p.kind = std::move(kind);
  p.initial_state = state;
  return p;
}

bool has(const rec::OwnedCar& car, std::int16_t id) {
  return std::find(car.parts.begin(), car.parts.end(), id) != car.parts.end();
}

TEST(CareerUsedMarket, OnlyCarsTwoModelYearsOld) {
  // In the year 2000 car 1 is one year old and must never be offered, while car 2 is exactly two
  // years old and may be.
  const auto c = catalogue({}, {catalogue_car(1, 1999), catalogue_car(2, 1998)});
  std::size_t seen = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    rec::Career career;
    career.year = 2000;
    auto random = kvq_game::race::seed_game_random(seed);
    um::refill_used_market(career, c, random);
    for (const auto& car : career.market) {
      EXPECT_EQ(car.car_id, 2) << seed;
      EXPECT_TRUE(car.asking_price.has_value());
      EXPECT_EQ(car.setup, rec::kDefaultSetup);
      ++seen;
    }
  }
  EXPECT_GT(seen, 0u);  // age 2 is left out 15 times in 60
}

TEST(CareerUsedMarket, NoPaintSchemesGivesPaintZero) {
  auto model = catalogue_car(3, 1960);
  model.paint_sets = 0;
  auto c = catalogue({}, {model});
  // Has to come after catalogue(), which gives the car two interiors. With no paint sets and no
  // interiors there is nothing to choose from, and the index has to be 0.
  c.cars[0].interior_colours.clear();
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    rec::Career career;
    career.year = 1990;
    um::refill_used_market_seeded(career, c, seed);
    for (const auto& car : career.market) {
      EXPECT_EQ(car.paint_set, 0);
      EXPECT_EQ(car.trim.interior, 0);
      EXPECT_EQ(car.trim.stripe1, 0);
      EXPECT_EQ(car.trim.stripe2, 0);
    }
  }
}

TEST(CareerUsedMarket, TheOldestMarketCarMakesRoom) {
  const auto c = catalogue({}, {catalogue_car(4, 1960)});
  rec::Career career;
  career.year = 1990;
  // Cars 900 to 919 fill the market to 20, in order of arrival. When car 4 is added at the back,
  // 900 has to leave the front, so the size stays 20 and 901 comes first. The five priced cars in
  // the garage do not change that limit.
  for (int i = 0; i < 20; ++i) {
    rec::OwnedCar m;
    m.car_id = static_cast<std::uint16_t>(900 + i);
    career.market.push_back(m);
  }
  for (int i = 0; i < 5; ++i) {
    rec::OwnedCar g;
    g.asking_price = 100;
    career.garage.push_back(g);
  }
  // A seed under which the car is made (the age test passes).
  for (std::uint32_t seed = 1; seed < 1000; ++seed) {
    // Each seed works on a copy, so cars added or dropped under one seed don't carry over to the
    // next.
    auto trial = career;
    std::uint32_t s = seed;
    um::refill_used_market_seeded(trial, c, s);
    // Under this seed the car was left out, so there is nothing to check.
    if (trial.market.back().car_id != 4) continue;
    ASSERT_EQ(trial.market.size(), 20u);
    EXPECT_EQ(trial.market.front().car_id, 901);
    return;
  }
  FAIL() << "no seed made the car";
}

// Two rules are told apart here. Among upgrades, 10 and 11 exclude each other although their kinds
// differ. When the stock parts are merged in, stock part 20 gives way to upgrade 11, which has the
// same kind, but stays beside upgrade 10, whose kind is just "Engine".
TEST(CareerUsedMarket, EngineUpgradesNeverClashAndTheStockMergeKeepsItsOwn) {
  std::vector<cm::PartSpec> parts = {
      part(10, 1, "Engine"),
      part(11, 1, "Engine (Standard)"),
      part(20, 1, "Engine (Standard)", 5.0f),
  };
  auto model = catalogue_car(5, 1960);
  model.stock = {20};
  model.fitting = {10, 11};
  // Twelve brakes of different kinds widen the choice to 14 fitting parts, so a car can get
  // upgrades without an engine among them.
  for (std::int16_t i = 0; i < 12; ++i) {
    parts.push_back(part(static_cast<std::int16_t>(30 + i), 2, "Brakes " + std::to_string(i)));
    model.fitting.push_back(static_cast<std::uint16_t>(30 + i));
  }
  const auto c = catalogue(parts, {model});
  bool engine_upgrade = false, standard_upgrade = false;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    rec::Career career;
    career.year = 1990;
    // The copy keeps the loop counter as it is, whatever the call does with its seed argument.
    std::uint32_t s = seed;
    um::refill_used_market_seeded(career, c, s);
    if (career.market.empty()) continue;
    const auto& car = career.market.back();
    EXPECT_FALSE(has(car, 10) && has(car, 11)) << seed;
    if (has(car, 10)) {
      engine_upgrade = true;
      EXPECT_TRUE(has(car, 20)) << seed;  // an "Engine" upgrade keeps the stock "Engine (Standard)"
    }
    if (has(car, 11)) {
      standard_upgrade = true;
      EXPECT_FALSE(has(car, 20)) << seed;
    }
    // Upgrades first, then the stock part with its stock state.
    if (has(car, 20)) {
      EXPECT_EQ(car.parts.back(), 20);
      EXPECT_EQ(car.part_state.back(), (rec::PartStatePair{20, 5.0f}));
    }
    // parts and part_state run in parallel, one state for each part, so a part must be added to or
    // removed from both.
    EXPECT_EQ(car.parts.size(), car.part_state.size());
  }
  // The checks above sit behind conditions. These two flags make sure that both engine upgrades
  // came up within the 400 seeds.
  EXPECT_TRUE(engine_upgrade);
  EXPECT_TRUE(standard_upgrade);
}

TEST(CareerUsedMarket, NoFittingPartsLeavesTheStockParts) {
  auto model = catalogue_car(6, 1960);
  model.stock = {40, 41, 99};  // 99 is not in the parts catalogue
  const auto c = catalogue({part(40, 3, "Gear Box"), part(41, 4, "Springs")},
                           {model});
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    rec::Career career;
    career.year = 1990;
    um::refill_used_market_seeded(career, c, seed);
    // Stock part 99 is dropped without a trace, and the other two keep their stock order.
    for (const auto& car : career.market) EXPECT_EQ(car.parts, (std::vector<std::int16_t>{40, 41}));
  }
}

TEST(CareerUsedMarket, TheSeededTwinRepeatsItself) {
  const auto c = catalogue({}, {catalogue_car(7, 1950), catalogue_car(8, 1960), catalogue_car(9, 1970)});
  const auto run = [&c] {
    // The title seed lives outside the career, so each run sets it to the same value first.
    // Otherwise the second run could start from what the first one left behind.
    kvq_game::opponents::set_title_seed(1);
    rec::Career career;
    career.year = 1990;
    std::uint32_t seed = 305419896;
    um::refill_used_market_seeded(career, c, seed);
    // The second refill starts from the market and the seed variable as the first left them, so
    // repeated refills are covered too.
    um::refill_used_market_seeded(career, c, seed);
    return career.market;
  };
  const auto first = run();
  // Two empty markets would compare equal and prove nothing.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(run(), first);
  kvq_game::opponents::set_title_seed(1);
}

TEST(CareerUsedMarket, BandTables) {
  // p 0-5 gives min without a second draw; other bands min .. max - 1.
  EXPECT_EQ(um::kMileageBands[0].min, 0);
  EXPECT_EQ(um::kAgeSkipChance[7], 70);  // above 60: such cars never appear
  EXPECT_EQ(um::kAgeSkipChance[52], 5);
  EXPECT_EQ(um::kAgeSkipChance[60], 2);
  std::uint32_t x = 1;
  // Traced from 1: the shift left by 13 gives 8193, the shift right by 17 changes nothing, and the
  // shift left by 5 gives 270369. That is the new state, and the draw is the state without its low
  // 8 bits, here 1056.
  EXPECT_EQ(um::xorshift_draw(x), 270369u >> 8);
  EXPECT_EQ(x, 270369u);
}

TEST(CareerUsedMarket, OffersAndCarsSoldElsewhere) {
  const auto c = catalogue({}, {catalogue_car(1, 1980)});
  rec::Career career;
  career.year = 1990;
  rec::OwnedCar cheap;  // far below its value: a buyer takes it at once
  cheap.car_id = 1;
  cheap.asking_price = 1;
  // Both copies below are taken from cheap, after its car id and price are set, so the three cars
  // differ in nothing but the price.
  rec::OwnedCar dear = cheap;  // far above: an offer within 3 % of the value
  dear.asking_price = 1'000'000;
  rec::OwnedCar unlisted = cheap;
  unlisted.asking_price.reset();
  career.garage = {dear, unlisted, cheap};
  // The cheap cars stand in the middle and at the end, so the removal has to cope with both. A
  // sold market car disappears, whereas a sold garage car stays and carries its offer.
  career.market = {dear, cheap, dear, cheap};
  auto random = kvq_game::race::seed_game_random(3);
  um::refresh_car_offers(career, c, random);
  ASSERT_TRUE(career.garage[0].offer);
  // 3 % of the value of 10000 is 300. The offer follows the value and ignores the asking price of
  // a million.
  EXPECT_NEAR(static_cast<double>(*career.garage[0].offer), 10000.0, 300.0);
  EXPECT_FALSE(career.garage[1].offer);
  EXPECT_EQ(career.garage[2].offer, std::optional<std::uint32_t>(1));  // sold: the asking price
  ASSERT_EQ(career.market.size(), 2u);
  EXPECT_EQ(career.market[0].asking_price, dear.asking_price);
  EXPECT_EQ(career.market[1].asking_price, dear.asking_price);
}

}  // namespace career_used_market_test
