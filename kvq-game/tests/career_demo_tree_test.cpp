// The career model on the demo data tree: its catalogues load, and a fresh
// career buys, fits and sells a part.
#include <gtest/gtest.h>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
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
  // Each era's finale, Classic's one-event tournament before its finale, and
  // the Classic club series (no era tournament: its era list leaves it out).
  ASSERT_EQ(c.tournaments.size(), 5u);
  EXPECT_EQ(cat::tournament_kind(c.tournaments.back()), 1);
  // The era lists hold 2 + 1 + 1 tournaments, which leaves out the fifth. The key of an era must
  // pick the last entry of its list, the finale.
  for (std::uint8_t era = 0; era < 3; ++era) {
    const auto in_era = cat::era_tournaments(c, era);
    ASSERT_EQ(in_era.size(), era == 0 ? 2u : 1u) << int(era);
    EXPECT_EQ(cat::tournament_for_key(c, static_cast<std::int8_t>(era)), in_era.back());
  }
  EXPECT_EQ(c.factories.size(), 2u);
  EXPECT_EQ(c.package_count, 3u);
  ASSERT_NE(cat::find_car(c, kvq_testkit::demo::kDemoCarId), nullptr);

  rec::Career career;
  rec::OwnedCar car;
  car.car_id = kvq_testkit::demo::kDemoCarId;
  // The parts must be filled in before the car goes into the garage, because push_back stores a
  // copy.
  kvq_game::career::economy::new_car_parts(car, c);
  ASSERT_EQ(car.parts, (std::vector<std::int16_t>{1}));
  career.garage.push_back(car);
  // Its list price less 1 % for a body of 0 to 5 % damage, in every year:
  // its fitted part is its stock part, and the catalogue values it at 100 %
  // from 1950 to 2000.
  for (const std::uint16_t year : {1950, 1975, 2000}) {
    career.year = year;
    // 6000 less 60 is 5940.
    EXPECT_EQ(kvq_game::career::economy::owned_car_value(career, c, car), std::optional<std::int64_t>(5940)) << year;
  }
  // The loop leaves the year at 2000, so it is set back before the shop steps.
  career.year = 1950;

  std::vector<shop::ShoppingItem> basket;
  // Adding to the basket is separate from paying: the purchase takes effect at the checkout, which
  // puts the part among the spares.
  shop::add_to_shopping_list(career, c, basket, shop::Buy{1});
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, basket).has_value());
  EXPECT_EQ(career.money, 11000 - 1000);
  ASSERT_EQ(career.spares.size(), 1u);
  // The bought part and the stock part share id 1. A state of 10 marks the bought one, so the
  // checks below can tell which of the two is on the car.
  career.spares[0].state = 10.0f;
  ASSERT_TRUE(shop::install_part(career, c, 0, 0));
  // The state moves with the part from the spares to the car.
  EXPECT_EQ(career.garage[0].part_state, (std::vector<rec::PartStatePair>{{1, 10.0f}}));
  ASSERT_EQ(career.spares.size(), 1u) << "the stock part came off";
  // The same basket is used again. The first checkout must have emptied it, or the second would
  // buy the part once more and the money below would be 1000 short.
  shop::add_to_shopping_list(career, c, basket, shop::SellSpare{0});
  ASSERT_TRUE(shop::checkout_shopping_list(career, c, basket).has_value());
  // The part that came off is unworn and sells for 800, against the 1000 paid for one.
  EXPECT_EQ(career.money, 11000 - 1000 + 800);
  EXPECT_TRUE(career.spares.empty());
}

}  // namespace career_demo_tree_test

namespace career_demo_tree_test {

// A full round trip: the player list gives the profile id, the file is read into a career and
// settings, and both are written out again. Anything the mapping dropped or changed on the way
// would show as a difference in the bytes.
TEST(CareerOnTheDemoTree, TheDemoProfileLoadsAndSavesToTheSameBytes) {
  namespace kc = kvq_game::career;
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  kvq_testkit::demo::write_demo_profile(dir.path());
  const auto saves = kvq_testkit::demo::demo_save_folder(dir.path());
  const auto listed = kc::save_folder::read_player_list(saves);
  ASSERT_EQ(listed, std::optional<std::string>("0DEMO"));
  const auto split = kc::save_folder::parse_leading_number(*listed);
  // The halves of the split name go into ProfileId in reverse order.
  const kc::save_folder::ProfileId id{split->second, split->first};
  // The profile found by listing the folder must be the one that the player list names.
  ASSERT_EQ(kc::save_folder::list_profiles(saves), std::vector<kc::save_folder::ProfileId>{id});
  const auto bytes = kvq_formats::files::read_file(kc::save_folder::profile_file_path(saves, id));
  ASSERT_TRUE(bytes.has_value());
  const auto catalogues = cat::load_game_catalogues(kvq_assets::GameDataRoot{dir.path()});
  ASSERT_TRUE(catalogues.has_value());
  const auto file = kc::save_folder::read_sav_profile(saves, id);
  ASSERT_TRUE(file.has_value());
  const auto career = kc::sav_career::sav_career_mapping(*file, *catalogues);
  ASSERT_EQ(career.garage.size(), 1u);
  EXPECT_EQ(career.garage[0].car_id, kvq_testkit::demo::kDemoCarId);
  EXPECT_EQ(career.garage[0].parts, (std::vector<std::int16_t>{1}));
  EXPECT_EQ(career.money, 11000);
  // The settings are read from the file on their own, beside the career, and the writer needs both
  // to rebuild the rows.
  const auto settings = kc::sav_settings::read_settings_rows(*file);
  // Saved again through the writer: the same bytes.
  kvq_testkit::TempDir again;
  // Writing to a second, fresh folder keeps the first file out of the comparison, so a write that
  // did nothing could not pass.
  ASSERT_TRUE(kc::save_folder::write_sav_profile(again.path(), id,
                                                 kc::sav_settings::build_sav_rows(career, *catalogues, id, settings))
                  .has_value());
  EXPECT_EQ(kvq_formats::files::read_file(kc::save_folder::profile_file_path(again.path(), id)), bytes);
}

}  // namespace career_demo_tree_test
