/*
 * Tests what cars and parts cost and what happens to money, garage and spares when they are
 * bought, sold, worn or repaired. Most tests share a fixture of seven parts and two cars with
 * round prices, so that expected amounts can be worked out by hand. The operations change the
 * career passed to them and report a refusal as an error with a fixed text. Cars in the garage and
 * the market are addressed by index, while dealer cars and parts go by catalogue id.
 */
#include "kvq_game/career/economy.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "kvq_game/career/shop.hpp"
#include "kvq_testkit/career_model.hpp"

namespace career_economy_test {

namespace eco = kvq_game::career::economy;
namespace rec = kvq_game::career::record;
using kvq_testkit::career_model::CarSpec;
using kvq_testkit::career_model::PartSpec;

PartSpec part(std::int16_t id, std::int16_t category, std::string kind, std::uint32_t price) {
  PartSpec p;
  p.id = id;
  p.category = category;
  p.kind = std::move(kind);
  p.base_price = price;
  // The same name as in car() below, which is what makes these parts fit; a part renamed to
  // "Coupe" is refused further down.
  p.label = "Roadster";
  return p;
}

CarSpec car(std::uint16_t id, std::uint32_t price) {
  CarSpec c;
  c.id = id;
  c.name = "Roadster";
  c.price = price;
  // At 100 % throughout, the entries that a test sets are the ones that move a price.
  c.percents.fill(100.0f);
  return c;
}

// The odd entries are there for the edge cases: stock id 99 is not in the catalogue, part 6 comes
// later than the career's year, part 3 is a body kit, and parts 4 and 5 have the categories 0 and
// 11, outside the repair groups. SetUp builds everything afresh for each test, so a test may edit
// the catalogue freely.
struct EconomyFixture : ::testing::Test {
  kvq_game::career::catalogues::GameCatalogues c;
  rec::Career career;
  void SetUp() override {
    auto engine = part(1, 1, "Engine", 1000);
    engine.zones[2] = 1;
    engine.wear = 100.0f;  // f = 1.0
    auto brakes = part(2, 2, "Brakes", 500);
    auto body = part(3, 10, "Body", 300);
    auto plain = part(4, 0, "Odd", 10);
    auto spoiler = part(5, 11, "Wing", 10);
    auto later = part(6, 1, "Engine", 900);
    later.year = 1970;
    auto two_zones = part(7, 4, "Springs", 200);
    two_zones.zones[0] = two_zones.zones[1] = 1;
    auto first = car(10, 10000);
    first.stock = {2, 1, 99};
    first.fitting = {6, 2, 3, 1, 5};
    // Two rules read this table. An owned car takes entry year - 1950, a dealer car entry age - 2,
    // so this 50 % applies to an owned car in 1950 and to a dealer's car in 1952.
    first.percents[0] = 50.0f;
    first.percents[50] = 80.0f;
    first.one_year_percent = 90.0f;
    auto other = car(11, 50000);
    other.percents[0] = 87.5f;
    other.primary_order = -1;
    c = kvq_testkit::career_model::catalogues({engine, brakes, body, plain, spoiler, later, two_zones}, {first, other});
    career.year = 1960;
  }
  rec::OwnedCar owned(std::uint16_t id) const {
    rec::OwnedCar o;
    o.car_id = id;
    return o;
  }
};

TEST(QuickFixGroups, EachWordItsCategories) {
  const auto of = [](std::string_view w) {
    const auto c = eco::quickfix_categories(w);
    // No category is -1, so it can stand for a word that was not recognised.
    return c ? std::vector<std::int16_t>(c->begin(), c->end()) : std::vector<std::int16_t>{-1};
  };
  EXPECT_EQ(of("ENGINE"), (std::vector<std::int16_t>{1}));
  EXPECT_EQ(of("TIRES"), (std::vector<std::int16_t>{9}));
  EXPECT_EQ(of("BODYWORK"), (std::vector<std::int16_t>{6, 7}));
  EXPECT_EQ(of("SWAYBARS"), (std::vector<std::int16_t>{8}));
  EXPECT_EQ(of("COSMETIC"), (std::vector<std::int16_t>{10}));
  // Categories 0 and 11 are in no group, not even this one.
  EXPECT_EQ(of("OVERALL"), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(of("engine"), (std::vector<std::int16_t>{-1}));  // exact words only
  EXPECT_EQ(of(""), (std::vector<std::int16_t>{-1}));
}

TEST_F(EconomyFixture, CarValueTable) {
  struct Case {
    const char* what;
    std::uint16_t year;
    std::uint32_t mileage, wins;
    double damage_pct;
    std::int64_t value;
  };
  // The base is 10000 times the year's percent, and deductions are shares of that base: in 1949 it
  // is 5000, less 1 % or 50. In the first row damage of 3.7 takes 100, leaving 1300 for mileage
  // and wins together. Values past the end of a band table, such as damage 101 or mileage above a
  // million, deduct nothing, while 100.5 is cut to 100 and still counts.
  const Case cases[] = {
      {"8,600", 1960, 12000, 2, 3.7, 8600},
      {"mileage above a million", 1960, 1000001, 0, 0.0, 9900},
      {"mileage 20,001", 1960, 20001, 0, -1.0, 7000},
      {"damage 100.5 is 100", 1960, 0, 0, 100.5, 7400},
      {"damage 101", 1960, 0, 0, 101.0, 10000},
      {"damage 6", 1960, 0, 0, 6.0, 9400},
      {"year 1949 uses 1950", 1949, 0, 0, 0.0, 5000 - 50},
      {"year 2000", 2000, 0, 0, 0.0, 8000 - 80},
      {"year 2001 uses 100", 2001, 0, 0, 0.0, 10000 - 100},
  };
  for (const Case& k : cases) {
    career.year = k.year;
    auto o = owned(10);
    o.mileage = k.mileage;
    o.wins = k.wins;
    o.damage_pct = k.damage_pct;
    EXPECT_EQ(eco::owned_car_value(career, c, o), k.value) << k.what;
  }
  EXPECT_EQ(eco::owned_car_value(career, c, owned(77)), std::nullopt);
}

TEST_F(EconomyFixture, CarValueWithPartsAndItsFloor) {
  auto o = owned(10);
  eco::new_car_parts(o, c);
  EXPECT_EQ(eco::owned_car_value(career, c, o), 10000 - 100) << "stock fitted at their states cancel";
  // Stock worth far more than the car: the floor of 5 % of the base.
  for (int i = 0; i < 12; ++i) o.stock.emplace_back(1, 0.0f);
  // Fitted parts add to the value and stock parts reduce it. With the fitted ones gone nothing
  // offsets the stock, and the value drops to the floor: 5 % of 10000 is 500.
  o.parts.clear();
  EXPECT_EQ(eco::owned_car_value(career, c, o), 500);
  // A wild percent in the catalogue saturates instead of overflowing.
  c.cars[0].value_by_year[10] = 1e30f;
  const auto wild = eco::owned_car_value(career, c, owned(10));
  ASSERT_TRUE(wild.has_value());
  // A loose bound, because deductions still come off the saturated value.
  EXPECT_GT(*wild, std::int64_t{1} << 62);
}

TEST_F(EconomyFixture, DealerPrices) {
  const auto& first = c.cars[0];
  const auto& other = c.cars[1];
  EXPECT_EQ(eco::dealer_car_price(first, 1950), 10000u);
  EXPECT_EQ(eco::dealer_car_price(first, 1940), 10000u);
  EXPECT_EQ(eco::dealer_car_price(first, 1951), 9000u);
  EXPECT_EQ(eco::dealer_car_price(first, 1952), 5000u) << "age 2 is the first entry";
  // An age of 53 asks for entry 51, one past the last percent set in the fixture.
  EXPECT_EQ(eco::dealer_car_price(first, 2003), 10000u) << "53 years: 100 %";
  EXPECT_EQ(eco::dealer_car_price(other, 1952), 43750u);
  auto odd = other;
  odd.value_by_year[0] = -50.0f;
  EXPECT_EQ(eco::dealer_car_price(odd, 1952), 0u) << "a negative percent does not wrap";
  // 50000 at this percent is far beyond 32 bits, so the price stops at the largest unsigned value.
  odd.value_by_year[0] = 1e30f;
  EXPECT_EQ(eco::dealer_car_price(odd, 1952), 4294967295u);
}

TEST_F(EconomyFixture, BuyingAtTheDealerAndTheGarageLimit) {
  career.year = 1950;
  career.money = 10500;
  ASSERT_TRUE(eco::buy_dealer_car(career, c, 10, 2, rec::Trim{}).has_value());
  ASSERT_EQ(career.garage.size(), 1u);
  EXPECT_EQ(career.money, 500);
  EXPECT_EQ(career.garage[0].purchase_price, 10000u);
  EXPECT_EQ(career.garage[0].paint_set, 2);
  // The fitted parts are sorted by category, while the stock list keeps the catalogue's order. The
  // unknown stock id 99 is in neither.
  EXPECT_EQ(career.garage[0].parts, (std::vector<std::int16_t>{1, 2})) << "ordered by category";
  EXPECT_EQ(career.garage[0].stock, (std::vector<rec::PartStatePair>{{2, 0.0f}, {1, 0.0f}}));
  EXPECT_EQ(eco::buy_dealer_car(career, c, 99, 0, {}).error().message(), "unknown car id 99");
  // With both the money short and the garage full, the money error comes first; once there is
  // enough money, the limit of 80 shows.
  career.garage.resize(80, owned(10));
  EXPECT_EQ(eco::buy_dealer_car(career, c, 10, 0, {}).error().message(), "not enough money: need $10000, have $500");
  career.money = 1'000'000;
  EXPECT_EQ(eco::buy_dealer_car(career, c, 10, 0, {}).error().message(), "no more than 80 cars can be owned");
  EXPECT_EQ(career.garage.size(), 80u);
}

TEST_F(EconomyFixture, MarketOffersAndSales) {
  career.money = 100;
  auto cheap = owned(11);
  cheap.offer = 5;
  career.market = {cheap};
  ASSERT_TRUE(eco::buy_market_car(career, c, 0).has_value()) << "no asking price: bought for 0";
  EXPECT_EQ(career.money, 100);
  EXPECT_TRUE(career.market.empty());
  EXPECT_EQ(career.garage[0].offer, std::nullopt);
  // An index outside the list has no car to name, so the message gives id 0.
  EXPECT_EQ(eco::buy_market_car(career, c, 0).error().message(), "unknown car id 0");
  career.garage.push_back(owned(10));
  ASSERT_TRUE(eco::offer_car_for_sale(career, 1, 700).has_value());
  // One of the two cars is already up for sale, so any further offer is refused, even a new price
  // for that same car.
  EXPECT_EQ(eco::offer_car_for_sale(career, 0, 800).error().message(), "the last car cannot be sold");
  EXPECT_EQ(eco::offer_car_for_sale(career, 1, 900).error().message(), "the last car cannot be sold");
  // The asking price of 700 is not an offer. A sale needs a buyer's offer and pays that amount:
  // 100 + 650 = 750.
  EXPECT_EQ(eco::sell_garage_car(career, c, 1).error().message(), "no offer has been made for this car");
  career.garage[1].offer = 650;
  ASSERT_EQ(eco::sell_garage_car(career, c, 1), 650u);
  EXPECT_EQ(career.money, 750);
  EXPECT_EQ(career.garage.size(), 1u);
  EXPECT_EQ(eco::sell_garage_car(career, c, 4).error().message(), "unknown car id 0");
}

TEST_F(EconomyFixture, GarageOrder) {
  career.garage = {owned(10), owned(11), owned(77), owned(10)};
  eco::garage_order(career, c);
  std::vector<std::uint16_t> ids;
  for (const auto& o : career.garage) ids.push_back(o.car_id);
  // The car that is not in the catalogue is kept and comes first.
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{77, 11, 10, 10}));
}

TEST_F(EconomyFixture, RaceWear) {
  auto o = owned(10);
  o.parts = {1, 2, 4, 5, 3, 7};
  o.part_state = {{1, 10.0f}, {2, 7.0f}, {4, 50.0f}, {5, 50.0f}};
  o.damage = {1.0f, 3.0f, 2.0f};
  career.garage = {o};
  // Part 1 sits in zone 2, which rose from 2 to 6; at a factor of 1.0 its state goes from 10 to
  // 14. Part 2 has no zone and stays at 7. Parts 4 and 5 are set to 0. The body kit gets 3, which
  // matches the mean of the ten new zones, 30 / 10. Parts 3 and 7 had no entry, so theirs are
  // appended in fitted order.
  eco::fold_race_wear(career, c, 0, {5.0f, 9.0f, 6.0f, 0, 0, 0, 0, 0, 0, 10.0f});
  const auto& after = career.garage[0];
  const std::vector<rec::PartStatePair> expected{{1, 14.0f}, {2, 7.0f}, {4, 0.0f}, {5, 0.0f}, {3, 3.0f}, {7, 7.5f}};
  EXPECT_EQ(after.part_state, expected);
  EXPECT_EQ(after.damage[9], 10.0f);
  eco::fold_race_wear(career, c, 3, {});  // nothing for a bad index
}

TEST_F(EconomyFixture, QuickRepairsAndTheirCosts) {
  career.money = 100;
  auto o = owned(10);
  o.parts = {1, 2};
  o.part_state = {{1, 10.0f}, {2, 20.0f}};
  o.damage.fill(4.0f);
  career.garage = {o};
  const std::int16_t engines[] = {1};
  // The cost grows with price and state alike: 1000 at state 10 and 500 at state 20 both come to
  // 260.
  EXPECT_EQ(eco::repair_cost_of_categories(career, c, 0, engines), 260);
  auto body = eco::quick_repair(career, c, 0, eco::Body{});
  ASSERT_EQ(body, 0) << "no body kit fitted";
  // The zones are cleared even though there was nothing to charge for.
  EXPECT_EQ(career.garage[0].damage, (std::array<float, 10>{}));
  auto all = eco::quick_repair(career, c, 0, eco::All{});
  ASSERT_EQ(all, 260 + 260);
  // A repair may take the money below zero, here to -420, unlike a purchase.
  EXPECT_EQ(career.money, 100 - 520) << "no money check";
  EXPECT_EQ(eco::quick_repair(career, c, 2, eco::All{}).error().message(), "unknown car id 0");
}

TEST_F(EconomyFixture, BuyAndFitAndTheFittingParts) {
  career.money = 2000;
  auto o = owned(10);
  eco::new_car_parts(o, c);
  career.garage = {o};
  ASSERT_TRUE(eco::buy_and_fit_part(career, c, 0, 1).has_value());
  // Buying and fitting in one step costs 1.3 times the base price: 1300 here, and 650 for the part
  // at 500 below.
  EXPECT_EQ(career.money, 2000 - 1300);
  EXPECT_EQ(career.spares, (std::vector<rec::SparePart>{{1, 0.0f}})) << "the swapped-out engine";
  // Kept so that the part can be put back after the refusal.
  auto foreign = c.parts[1];
  c.parts[1].name = "Coupe";
  EXPECT_EQ(eco::buy_and_fit_part(career, c, 0, 2).error().message(), "part 2 does not fit this car");
  c.parts[1] = foreign;
  EXPECT_EQ(eco::buy_and_fit_part(career, c, 0, 42).error().message(), "unknown part id 42");
  career.money = 10;
  EXPECT_EQ(eco::buy_and_fit_part(career, c, 0, 2).error().message(), "not enough money: need $650, have $10");
  const auto fitting = eco::parts_fitting_car(career, c, c.cars[0]);
  std::vector<std::int16_t> ids;
  for (const auto* p : fitting) ids.push_back(static_cast<std::int16_t>(p->part_id));
  // The car lists 6, 2, 3, 1, 5; the result is ordered by category: 1, 2, 11.
  EXPECT_EQ(ids, (std::vector<std::int16_t>{1, 2, 5})) << "no later part, no body kit";
}

TEST(FittingParts, IndexedAndScannedListsAgree) {
  // Ids repeat in the catalogue and in the fitting list; the index must give
  // the scan's parts in the scan's order, and a changed catalogue scans.
  std::vector<PartSpec> parts;
  const std::int16_t ids[] = {4, 2, 4, 9, 2, 4, 7};
  const std::int16_t categories[] = {1, 2, 3, 1, 10, 3, 5};
  const std::uint32_t prices[] = {50, 50, 40, 10, 5, 40, 7};
  for (std::size_t i = 0; i < std::size(ids); ++i) parts.push_back(part(ids[i], categories[i], "Odd", prices[i]));
  parts[4].kind = "Body";   // a body kit never fits
  parts[5].year = 1990;     // too late
  auto fitted = car(10, 1000);
  fitted.fitting = {4, 2, 4, 8, 9};
  auto c = kvq_testkit::career_model::catalogues(parts, {fitted});
  rec::Career career;
  career.year = 1960;
  // Ids repeat, so the position in the catalogue is recorded too. Subtracting the pointers works
  // because the results point into cat.parts.
  const auto names = [&](const kvq_game::career::catalogues::GameCatalogues& cat) {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> out;
    for (const auto* p : eco::parts_fitting_car(career, cat, cat.cars[0]))
      out.emplace_back(p->part_id, static_cast<std::uint32_t>(p - cat.parts.data()));
    return out;
  };
  const auto scanned = names(c);
  // The car lists 4 twice and two usable parts have that id, which makes four; one part each for 2
  // and 9 makes six, and 8 matches nothing.
  ASSERT_EQ(scanned.size(), 6u) << "4 twice over (positions 0, 2), 2, 9";
  kvq_game::career::catalogues::index_parts(c);
  EXPECT_EQ(names(c), scanned);
  EXPECT_EQ(kvq_game::career::catalogues::find_part(c, 4), &c.parts[0]) << "the first of its id";
  EXPECT_EQ(kvq_game::career::catalogues::find_part(c, 8), nullptr);
  // Lookups must notice that the index no longer matches the parts, or this id would not be found.
  c.parts[6].part_id = 8;  // changed in place after the index
  EXPECT_EQ(kvq_game::career::catalogues::find_part(c, 8), &c.parts[6]);
  c.parts[3].part_id = 2;
  auto unindexed = c;
  // Without the group starts the copy has to scan, which gives the reference result.
  unindexed.part_group_starts.clear();
  EXPECT_EQ(names(c), names(unindexed));
  c.parts.push_back(c.parts[0]);
  unindexed.parts.push_back(c.parts[0]);
  EXPECT_EQ(names(c), names(unindexed));
  // Id 4 now has three usable parts and is listed twice, so six; id 2 has two and id 8 one, which
  // makes nine.
  EXPECT_EQ(names(c).size(), 9u);
}

TEST_F(EconomyFixture, DealerCarsAndStockCompletion) {
  c.cars[1].car_class = 2;
  const std::uint16_t ids[] = {11, 10, 99};
  const auto offered = eco::dealer_cars(c, 1960, ids);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0]->car_id, 10);
  EXPECT_TRUE(eco::dealer_cars(c, 2001, ids).empty());
  auto o = owned(10);
  // Part 6 takes the engine category, so stock engine 1 is not fitted. It is still recorded as
  // stock, next to the brakes that are added.
  o.parts = {6};  // an engine already fitted
  eco::complete_stock_parts(o, c);
  EXPECT_EQ(o.parts, (std::vector<std::int16_t>{6, 2}));
  EXPECT_EQ(o.stock, (std::vector<rec::PartStatePair>{{2, 0.0f}, {1, 0.0f}}));
  eco::complete_stock_parts(o, c);
  EXPECT_EQ(o.parts.size(), 2u) << "once only";
}

}  // namespace career_economy_test
