#include "kvq_game/market.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace market_test {

using namespace kvq_game::market;

const std::vector<CatalogueCar> kCatalogue = {{10, 1990}, {11, 1980}, {12, 1970}, {13, 1950}};

// The value function of a car valued at `v` (none when v is empty).
CarValue valued_at(std::optional<std::int64_t> v) {
  return [v](const MarketCar&) { return v; };
}

// Hands out the given draws in order and counts them.
struct Script {
  std::vector<std::uint32_t> draws;
  std::size_t used = 0;
  Draw draw() {
    return [this] { return draws.at(used++); };
  }
};

MarketCar car(std::optional<std::uint32_t> asking, std::uint16_t id = 10, std::uint32_t mileage = 0) {
  MarketCar c;
  c.asking_price = asking;
  c.car_id = id;
  c.mileage = mileage;
  return c;
}

TEST(UsedCarBuyer, CasesOfTheBuyerTable) {
  struct Case {
    const char* what;
    MarketCar car;
    std::int64_t value;
    std::uint32_t draw;
    BuyerDecision expected;
  };
  MarketCar worn = car(10000);
  worn.damage_pct = 20.9;  // counts 20
  MarketCar winner = car(12000);
  winner.wins = 74;  // 14 points
  const Case cases[] = {
      // Listed at its value, new, age 5: 0 + 3 = 3, the 80 % sale row.
      {"at value, sold", car(10000), 10000, 179, {BuyerCode::Sold, 10000}},
      {"at value, not sold", car(10000), 10000, 180, {BuyerCode::NoSale, 10000}},
      // 50 % above its value: about -47, an offer 97 % .. 103 % of the value.
      {"above value, lowest offer", car(15000), 10000, 0, {BuyerCode::Offer, 9700}},
      {"above value, highest offer", car(15000), 10000, 600, {BuyerCode::Offer, 10300}},
      {"above value, middle offer", car(15000), 10000, 601 + 300, {BuyerCode::Offer, 10000}},
      // Far below its value: margin 95, always sold.
      {"far below value", car(500), 10000, 99, {BuyerCode::Sold, 500}},
      // Age 45 and 30000 miles (-1), margin -0.5 counts 0: -1 -> 99, an offer;
      // above the asking price it is held to it.
      {"offer held to asking", car(10050, 13, 30000), 10000, 600, {BuyerCode::Offer, 10050}},
      // Score below -100 (margin -900): still an offer.
      {"below the table", car(100000), 10000, 300, {BuyerCode::Offer, 10000}},
      // Wear counts against: -20 + 3 = -17 -> 83, an offer.
      {"worn", worn, 10000, 300, {BuyerCode::Offer, 10000}},
      // -20 margin + 14 + 3 = -3 -> 97, the offer row that overlaps at 95.
      {"wins", winner, 10000, 600, {BuyerCode::Offer, 10300}},
      // Model missing from the catalogue: age 0, mileage 600 gives 2 -> 102, sale row.
      {"unknown model", car(10000, 99, 600), 10000, 0, {BuyerCode::Sold, 10000}},
  };
  for (const Case& c : cases) {
    Script s{{c.draw}};
    EXPECT_EQ(used_car_buyer_decision(kCatalogue, 1995, valued_at(c.value), c.car, s.draw()), c.expected)
        << c.what;
    EXPECT_EQ(s.used, 1u) << c.what;
  }
}

TEST(UsedCarBuyer, NoDecisionWithoutPriceOrValue) {
  for (const auto& [asking, value] :
       std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::int64_t>>>{
           {std::nullopt, 1000}, {1000, std::nullopt}, {1000, 0}, {1000, -5}}) {
    Script s{{}};
    EXPECT_EQ(used_car_buyer_decision(kCatalogue, 1995, valued_at(value), car(asking), s.draw()),
              (BuyerDecision{BuyerCode::NoDecision, 0}));
    EXPECT_EQ(s.used, 0u);
  }
}

TEST(UsedCarBuyer, MileageBandsByAge) {
  struct Case {
    std::int64_t age;
    std::uint32_t mileage;
    std::int64_t bonus;
  };
  const Case cases[] = {
      {5, 0, 3},        {5, 500, 3},      {5, 501, 2},      {5, 5000, 1},      {5, 5001, -1},
      {-3, 0, 3},       {10, 2001, 1},    {11, 0, 4},       {15, 7000, 0},     {15, 10000, -1},
      {25, 1000, 6},    {25, 14999, 0},   {25, 15000, -1},  {31, 0, 15},       {40, 20000, -1},
      {40, 1000001, 0}, {40, 4294967295u, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mileage_bonus(c.age, c.mileage), c.bonus) << c.age << " " << c.mileage;
}

TEST(UsedCarBuyer, ExtremeValuesSaturate) {
  // Wear NaN counts 0, huge wear pushes the score off the bottom: offers.
  MarketCar nan_wear = car(10000);
  nan_wear.damage_pct = std::numeric_limits<double>::quiet_NaN();
  Script a{{0}};
  EXPECT_EQ(used_car_buyer_decision(kCatalogue, 1995, valued_at(10000), nan_wear, a.draw()).code,
            BuyerCode::Sold);
  MarketCar huge_wear = car(10000);
  huge_wear.damage_pct = 1e300;
  Script b{{300}};
  EXPECT_EQ(used_car_buyer_decision(kCatalogue, 1995, valued_at(10000), huge_wear, b.draw()),
            (BuyerDecision{BuyerCode::Offer, 10000}));
  MarketCar negative_wear = car(10000);
  negative_wear.damage_pct = -1e300;
  // ...and a huge negative wear pushes it past the top of the table: an offer too.
  Script c{{300}};
  EXPECT_EQ(used_car_buyer_decision(kCatalogue, 1995, valued_at(10000), negative_wear, c.draw()),
            (BuyerDecision{BuyerCode::Offer, 10000}));
  // A value near the top of the range: the offer stays within the asking price.
  Script d{{0}};
  EXPECT_EQ(used_car_buyer_decision(kCatalogue, 1995, valued_at(std::numeric_limits<std::int64_t>::max()),
                                    car(4000000000u), d.draw()),
            (BuyerDecision{BuyerCode::Sold, 4000000000u}));
}

TEST(UsedCarBuyer, DrawsFromTheGameGenerator) {
  auto g = kvq_game::race::seed_game_random(7);
  auto copy = g;
  const std::uint32_t r = kvq_game::race::game_random(copy);
  const auto d = used_car_buyer_decision(kCatalogue, 1995, valued_at(10000), car(15000), g);
  EXPECT_EQ(g, copy);
  EXPECT_EQ(d.code, BuyerCode::Offer);
  EXPECT_EQ(d.amount, 10000u + static_cast<std::uint32_t>(static_cast<std::int32_t>(r % 601) - 300));
}

}  // namespace market_test
