// The career model on the demo data tree: its catalogues load, and a fresh
// career buys, fits and sells a part.
#include <gtest/gtest.h>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace career_demo_tree_test {

namespace cat = kvq_game::career::catalogues;
namespace shop = kvq_game::career::shop;
namespace rec = kvq_game::career::record;

TEST(CareerOnTheDemoTree, BuysFitsAndSellsAPart) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  const auto loaded = cat::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  const auto& c = *loaded;
  ASSERT_EQ(c.tournaments.size(), 3u);
  for (std::uint8_t era = 0; era < 3; ++era) {
    const auto in_era = cat::era_tournaments(c, era);
    ASSERT_EQ(in_era.size(), 1u) << int(era);
    EXPECT_EQ(cat::tournament_for_key(c, static_cast<std::int8_t>(era)), in_era[0]);
  }
  EXPECT_EQ(c.factories.size(), 2u);
  EXPECT_EQ(c.package_count, 3u);
  ASSERT_NE(cat::find_car(c, kvq_testkit::demo::kDemoCarId), nullptr);

  rec::Career career;
  rec::OwnedCar car;
  car.car_id = kvq_testkit::demo::kDemoCarId;
  kvq_game::career::economy::new_car_parts(car, c);
  ASSERT_EQ(car.parts, (std::vector<std::int16_t>{1}));
  career.garage.push_back(car);

  std::vector<shop::ShoppingItem> basket;
  shop::add_to_shopping_list(career, c, basket, shop::Buy{1});
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, basket).has_value());
  EXPECT_EQ(career.money, 11000 - 1000);
  ASSERT_EQ(career.spares.size(), 1u);
  career.spares[0].state = 10.0f;
  ASSERT_TRUE(shop::install_part(career, c, 0, 0));
  EXPECT_EQ(career.garage[0].part_state, (std::vector<rec::PartStatePair>{{1, 10.0f}}));
  ASSERT_EQ(career.spares.size(), 1u) << "the stock part came off";
  shop::add_to_shopping_list(career, c, basket, shop::SellSpare{0});
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, basket).has_value());
  EXPECT_EQ(career.money, 11000 - 1000 + 800);
  EXPECT_TRUE(career.spares.empty());
}

}  // namespace career_demo_tree_test
