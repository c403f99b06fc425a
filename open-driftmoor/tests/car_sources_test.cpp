// Car sources and the values of a car: damage by category, repair costs
// with the price rises, attribute texts and rating bars.
#include "open_driftmoor/accessors/car_sources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace car_sources_test {
namespace {

namespace od = open_driftmoor;
namespace cs = od::accessors::car_sources;
using od::app::state::AppState;

kvq_formats::career::PartRecord part(std::uint16_t id, std::uint16_t category, std::uint32_t price,
                                     std::uint16_t year, float base = 0.0f) {
  kvq_formats::career::PartRecord p;
  p.part_id = id;
  p.part_type = category;
  p.word_92 = price;
  p.first_year = year;
  p.default_state = base;
  return p;
}

struct CareerFixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  CareerFixture() {
    kvq_formats::career::CarDbEntry car;
    car.car_id = 7;
    car.name = "Seven";
    session->catalogues.cars = {car};
    session->catalogues.parts = {part(1, 1, 1000, 1950, 4.0f), part(2, 1, 1000, 1950), part(3, 6, 100, 1950),
                                 part(4, 9, 200, 1880)};
    session->career.year = 1950;
    od::career_ui::CareerSession& s = *session;
    s.career.garage.emplace_back();
    s.career.garage[0].car_id = 7;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  kvq_game::career::record::OwnedCar& car() { return session->career.garage[0]; }
};

TEST(DamageRowValues, CategoryMeansAndBodywork) {
  CareerFixture f;
  const auto& s = *f.session;
  const auto value = [&](std::string_view name) { return cs::damage_row_values(s.career, s.catalogues, f.car(), name); };
  EXPECT_EQ(value("ENGINEDAMAGE"), 0.0);  // no parts
  f.car().parts = {1};
  EXPECT_EQ(value("ENGINEDAMAGE"), 4.0);  // the record's base damage
  f.car().parts = {1, 2, 99};             // part 99 has no record
  f.car().part_state = {{2, 10.0f}};
  EXPECT_EQ(value("ENGINEDAMAGE"), 7.0);  // the mean of 4 and 10
  f.car().parts = {3};
  f.car().part_state = {{3, 30.0f}};
  EXPECT_EQ(value("BODYWORKDAMAGE"), 15.0);  // category 7 has no part: that half is 0
  f.car().damage_pct = 12.5;
  EXPECT_EQ(value("OVERALLDAMAGE"), 12.5);
  EXPECT_EQ(value("WHEELDAMAGE"), std::nullopt);
  EXPECT_EQ(cs::owned_car_attribute_text(s.career, s.catalogues, f.car(), "OVERALLDAMAGE"), "88");
  const auto d = cs::car_damage_accessor(f.app, "OwnedCar.Car(BODYWORKDAMAGE)");
  EXPECT_TRUE(d.found);
  EXPECT_EQ(d.value, 15);
  EXPECT_FALSE(cs::car_damage_accessor(f.app, "UsedCar.Car(ENGINEDAMAGE)").found);  // empty market
  EXPECT_FALSE(cs::car_damage_accessor(f.app, "Other.Car(ENGINEDAMAGE)").found);
}

TEST(RepairCost, PriceRiseAndSaturation) {
  CareerFixture f;
  auto& s = *f.session;
  static constexpr std::uint32_t kTyres[] = {9};
  // A part 70 years older than the career year: the whole table, 274 %.
  f.car().parts = {4};
  f.car().part_state = {{4, 10.0f}};
  // (200 + 200 x 274 / 100) x trunc(2 x 10) / 100 = 748 x 20 / 100
  EXPECT_EQ(cs::repair_cost(s.career, s.catalogues, f.car(), kTyres), 149);
  EXPECT_EQ(cs::owned_car_attribute_text(s.career, s.catalogues, f.car(), "TIRESDAMAGECOST"), "149");
  // A damage of 1e30 from a profile saturates instead of overflowing.
  f.car().part_state = {{4, 1e30f}};
  EXPECT_EQ(cs::repair_cost(s.career, s.catalogues, f.car(), kTyres), std::numeric_limits<std::int64_t>::max() / 100);
  f.car().parts = std::vector<std::int16_t>(101, 4);  // the sum saturates too
  EXPECT_EQ(cs::repair_cost(s.career, s.catalogues, f.car(), kTyres), std::numeric_limits<std::int64_t>::max());
  f.car().part_state = {{4, std::nanf("")}};
  EXPECT_EQ(cs::repair_cost(s.career, s.catalogues, f.car(), kTyres), 0);
  // The repair cost of a group through the named value.
  f.car().parts = {4};
  f.car().part_state = {{4, 10.0f}};
  EXPECT_EQ(od::accessors::accessor_text(f.app, "QUICKFIX.TIRES"), "149");
  EXPECT_EQ(od::accessors::accessor_text(f.app, "QUICKFIX.OVERALL"), "149");
  EXPECT_EQ(od::accessors::accessor_text(f.app, "QUICKFIX.ENGINE"), "0");
}

TEST(ResolveCarSource, GarageCappedAndArguments) {
  CareerFixture f;
  auto& s = *f.session;
  s.career.garage.emplace_back();
  s.career.garage[1].car_id = 7;
  s.car_row = 9;  // past the end: the last garage car
  const auto car = cs::resolve_car_source(f.app, "OwnedCar.Car(ENGINEDAMAGE)");
  ASSERT_TRUE(car);
  EXPECT_EQ(car->car->name, "Seven");
  EXPECT_EQ(cs::resolve_car_source(f.app, "zMergedList.Car", "Chron"), std::nullopt);
  s.career.garage.clear();
  EXPECT_EQ(cs::resolve_car_source(f.app, "OwnedCar.Car"), std::nullopt);
  EXPECT_EQ(cs::resolve_car_source(f.app, "FactoryDriver.Car"), std::nullopt);
  EXPECT_EQ(cs::resolve_car_source(f.app, "Nothing.Car"), std::nullopt);
}

// The dealer's car is the dealer list's entry at the dealer index (held to
// the list), whatever the career screen's car rows offer.
TEST(ResolveCarSource, DealerCarIsTheDealersSelection) {
  CareerFixture f;
  auto& s = *f.session;
  for (const std::uint16_t id : {8, 9}) {
    kvq_formats::career::CarDbEntry car;
    car.car_id = id;
    car.name = id == 8 ? "Eight" : "Nine";
    car.first_year = 1940;
    car.last_year = 1960;
    s.catalogues.cars.push_back(car);
  }
  const auto name = [&] {
    const auto car = cs::resolve_car_source(f.app, "DealerCar.Car");
    return car && car->car != nullptr ? std::string(car->car->name) : std::string("none");
  };
  EXPECT_EQ(name(), "Eight");
  f.app.dealer_index = 1;
  EXPECT_EQ(name(), "Nine");
  EXPECT_EQ(cs::resolve_car_source(f.app, "DealerCar.Car")->car_number, 9);
  f.app.dealer_index = 5;
  EXPECT_EQ(name(), "Nine");
  s.career.year = 1970;  // neither on sale any more
  EXPECT_EQ(name(), "none");
}

TEST(CarRatingValue, ComparisonCars) {
  AppState app;
  od::app::race_setup::RaceSetupState setup;
  kvq_formats::career::CarDbEntry a, b;
  a.compare_values = {10, 20, 30, 40, 50};
  b.compare_values = {1, 2, 3, 4, 5};
  setup.offered_cars = {a};
  setup.all_cars = {b};
  app.race_setup = setup;
  EXPECT_EQ(cs::car_rating_value(app, "2"), 3);
  EXPECT_EQ(cs::car_rating_value(app, "2CarCompareCar1"), 30);
  EXPECT_EQ(cs::car_rating_value(app, "5"), std::nullopt);
  EXPECT_EQ(cs::car_rating_value(app, ""), std::nullopt);
  EXPECT_EQ(od::accessors::accessor_text(app, "CarCompare.Data(4)"), "05");
  app.race_setup->all_cars.clear();
  EXPECT_EQ(cs::compare_car_two(app), std::nullopt);
}

}  // namespace
}  // namespace car_sources_test
