#include "kvq_game/career/shop.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "kvq_testkit/career_model.hpp"

namespace career_shop_test {

namespace shop = kvq_game::career::shop;
namespace rec = kvq_game::career::record;
using kvq_testkit::career_model::CarSpec;
using kvq_testkit::career_model::PartSpec;

PartSpec part(std::int16_t id, std::int16_t category, std::string kind, std::uint32_t price, std::uint16_t year = 1950) {
  PartSpec p;
  p.id = id;
  p.category = category;
  p.kind = std::move(kind);
  p.base_price = price;
  p.year = year;
  return p;
}

// Parts: 1 engine 1000, 2 engine 2000 (same kind), 3 brakes 500, 4 the body
// kit, 5 a 1990 part. Car 7 takes 1, 2, 3 and 4.
struct ShopFixture : ::testing::Test {
  kvq_game::career::catalogues::GameCatalogues c = kvq_testkit::career_model::catalogues(
      {part(1, 1, "Engine", 1000), part(2, 1, "Engine", 2000), part(3, 2, "Brakes", 500), part(4, 10, "Body", 300),
       part(5, 3, "Gearbox", 1000, 1990)},
      {[] {
        CarSpec car;
        car.id = 7;
        car.fitting = {2, 3, 4, 1};
        return car;
      }()});
  rec::Career career;

  void SetUp() override {
    career.year = 1960;
    rec::OwnedCar car;
    car.car_id = 7;
    car.parts = {1, 4};
    career.garage.push_back(car);
  }
  const shop::PartRecord& p(std::int16_t id) const { return *kvq_game::career::catalogues::find_part(c, id); }
};

TEST_F(ShopFixture, PricesRiseWithTheYearsUpToSixtyTwo) {
  EXPECT_EQ(std::accumulate(shop::yearly_price_percent.begin(), shop::yearly_price_percent.end(), 0), 274);
  struct Case {
    std::uint16_t part_year;
    std::uint16_t year;
    std::int64_t price;
  };
  const Case cases[] = {{1950, 1960, 1300}, {1990, 1960, 1000}, {1960, 1960, 1000}, {1900, 2000, 3740}, {1950, 2012, 3740}};
  for (const Case& k : cases) {
    auto record = p(1);
    record.first_year = k.part_year;
    EXPECT_EQ(shop::part_price_in_year(record, k.year), k.price) << k.part_year << " in " << k.year;
  }
}

TEST_F(ShopFixture, SaleValuesAndRepairCostsByState) {
  career.year = 1950;
  struct Case {
    float state;
    std::int64_t sale, fix, replace;
  };
  const Case cases[] = {{0.0f, 800, 0, 200}, {10.0f, 600, 200, 400}, {40.0f, 0, 800, 1000}, {55.5f, 0, 1110, 1000}};
  for (const Case& k : cases) {
    EXPECT_EQ(shop::spare_sale_value(p(1), k.state, 1950), k.sale) << k.state;
    career.garage[0].part_state = {{1, k.state}};
    EXPECT_EQ(shop::repair_cost(career, c, 0, 1, false), k.fix) << k.state;
    EXPECT_EQ(shop::repair_cost(career, c, 0, 1, true), k.replace) << k.state;
  }
  EXPECT_EQ(shop::repair_cost(career, c, 5, 1, false), 0);
  EXPECT_EQ(shop::repair_cost(career, c, 0, 99, true), 0);
}

TEST_F(ShopFixture, RepairListAndTheBodyKit) {
  std::vector<shop::RepairItem> list;
  shop::add_part_to_repair_list(career, c, 0, list, 1, false);
  EXPECT_TRUE(list.empty()) << "an undamaged part is not listed";
  auto& car = career.garage[0];
  car.part_state = {{1, 10.0f}, {4, 20.0f}};
  car.damage.fill(3.0f);
  shop::add_part_to_repair_list(career, c, 0, list, 1, false);
  ASSERT_EQ(list.size(), 1u);
  career.money = 10;
  auto poor = shop::repair_parts(career, c, 0, list);
  ASSERT_FALSE(poor.has_value());
  EXPECT_EQ(poor.error().message(), "not enough money: need $260, have $10");
  career.money = 1000;
  ASSERT_EQ(shop::repair_parts(career, c, 0, list), 260);
  EXPECT_EQ(car.damage[0], 3.0f) << "no body kit in the list";
  EXPECT_TRUE(list.empty());
  shop::add_part_to_repair_list(career, c, 0, list, 4, true);
  ASSERT_EQ(shop::repair_parts(career, c, 0, list), 234);  // 390 less its 40 % sale part at state 20
  EXPECT_EQ(car.damage, (std::array<float, 10>{}));
  EXPECT_EQ(career.money, 1000 - 260 - 234);
  std::vector<shop::RepairItem> bad{{1, false}};
  EXPECT_EQ(shop::repair_parts(career, c, 3, bad).error().message(), "unknown car id 0");
}

TEST_F(ShopFixture, CheckoutSalesPayForPurchases) {
  career.year = 1950;
  career.money = 400;
  career.spares = {{2, 10.0f}};  // sells for 1200
  career.spares.push_back({3, 0.0f});  // 400
  std::vector<shop::ShoppingItem> list;
  shop::add_to_shopping_list(career, c, list, shop::Buy{2});
  shop::add_to_shopping_list(career, c, list, shop::SellSpare{1});
  shop::add_to_shopping_list(career, c, list, shop::SellSpare{1});
  shop::add_to_shopping_list(career, c, list, shop::SellSpare{0});
  // Sorted by the parts: the engine parts, then the brakes.
  EXPECT_EQ(list.back(), shop::ShoppingItem(shop::SellSpare{1}));
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, list).has_value());
  // 400 + 400 (once) + 1200 - 2000.
  EXPECT_EQ(career.money, 0);
  ASSERT_EQ(career.spares.size(), 1u);
  EXPECT_EQ(career.spares[0], (rec::SparePart{2, 0.0f}));
  EXPECT_TRUE(list.empty());
}

TEST_F(ShopFixture, CheckoutOfExactMoney) {
  career.year = 1950;
  career.money = 200;
  career.spares = {{3, 0.0f}};
  c.parts[2].word_92 = 1000;  // the brakes: a 1000 part selling for 800
  std::vector<shop::ShoppingItem> list{shop::SellSpare{0}, shop::Buy{1}};
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, list).has_value());
  EXPECT_EQ(career.money, 0);
  std::vector<shop::ShoppingItem> more{shop::Buy{1}};
  const auto r = shop::checkout_shopping_list(career, c, more);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "not enough money: need $1000, have $0");
  EXPECT_EQ(more.size(), 1u);
}

TEST_F(ShopFixture, AStaleSaleIndexNeverSellsAPartBoughtInTheSameCheckout) {
  career.year = 1950;
  career.money = 1000;
  career.spares = {{3, 0.0f}};
  // Index 1 names no spare when the list is checked: it is worth 0, and the
  // part bought first must not be sold under it.
  std::vector<shop::ShoppingItem> list{shop::Buy{1}, shop::SellSpare{1}};
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, list).has_value());
  EXPECT_EQ(career.money, 0);
  EXPECT_EQ(career.spares, (std::vector<rec::SparePart>{{3, 0.0f}, {1, 0.0f}}));
}

TEST_F(ShopFixture, InstallSwapsThePartOfTheSameKind) {
  auto& car = career.garage[0];
  car.part_state = {{1, 30.0f}};
  career.spares = {{3, 5.0f}, {2, 1.0f}};
  ASSERT_TRUE(shop::install_part(career, c, 0, 1));
  EXPECT_EQ(car.parts, (std::vector<std::int16_t>{4, 2}));
  EXPECT_EQ(car.part_state, (std::vector<rec::PartStatePair>{{2, 1.0f}}));
  EXPECT_EQ(career.spares, (std::vector<rec::SparePart>{{3, 5.0f}, {1, 30.0f}}));
  EXPECT_DOUBLE_EQ(car.damage_pct, 1.0 * 0.1111111119389534);
  EXPECT_FALSE(shop::install_part(career, c, 0, 9));
  EXPECT_FALSE(shop::install_part(career, c, 4, 0));
  shop::uninstall_part(career, c, 0, 2);
  EXPECT_EQ(car.parts, (std::vector<std::int16_t>{4}));
  EXPECT_EQ(career.spares.back(), (rec::SparePart{2, 1.0f}));
}

TEST_F(ShopFixture, PartListLeavesOutTheBodyKit) {
  career.spares = {{4, 0.0f}, {3, 0.0f}, {5, 0.0f}, {2, 0.0f}};
  const auto list = shop::shop_part_list(career, c, 0);
  const std::vector<shop::InstallEntry> expected{shop::Fitted{1}, shop::InStock{3}, shop::InStock{1}};
  EXPECT_EQ(list, expected);
  EXPECT_TRUE(shop::shop_part_list(career, c, 1).empty());
  EXPECT_EQ(shop::buy_catalogue_part(career, c, 77).error().message(), "unknown part id 77");
}

TEST_F(ShopFixture, MoneyAmountsAreHeldToTheirLimit) {
  career.money = 0;
  shop::add_money(career, 5'000'000'000);
  EXPECT_EQ(career.money, 999'999'999);
  shop::add_money(career, -5'000'000'000);
  EXPECT_EQ(career.money, 0);
}

}  // namespace career_shop_test
