#pragma once

// The used-car market between races: for a car with an asking price, whether
// a buyer turns up and what they pay. The career's market step asks this for
// every garage car offered for sale and every car of the used-car market.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "kvq_race/race/random.hpp"

namespace kvq_game::market {

// What the decision reads of a catalogue car.
struct CatalogueCar {
  std::uint16_t car_id = 0;
  std::uint16_t model_year = 0;
};

// What the decision reads of a car for sale.
struct MarketCar {
  std::optional<std::uint32_t> asking_price;  // money
  std::uint16_t car_id = 0;
  std::uint32_t mileage = 0;
  double damage_pct = 0.0;  // wear, percent; each point counts against the buyer
  std::uint32_t wins = 0;   // every 5 add a point
};

enum class BuyerCode : std::int32_t {
  NoDecision = -1,
  NoSale = 0,
  Offer = 1,
  Sold = 2,  // at the asking price
};

struct BuyerDecision {
  BuyerCode code = BuyerCode::NoDecision;
  std::uint32_t amount = 0;  // money: the offer, or the asking price
  friend bool operator==(const BuyerDecision&, const BuyerDecision&) = default;
};

// The car's money value (the career's owned_car_value), none when it has none.
using CarValue = std::function<std::optional<std::int64_t>(const MarketCar&)>;
// One draw of the game's random generator.
using Draw = std::function<std::uint32_t()>;

// Bonus points for the car's mileage in the table of its age band (years;
// below 0 counts as the youngest band).
std::int64_t mileage_bonus(std::int64_t age, std::uint32_t mileage) noexcept;

// The buyer's answer. Draws once when a decision results.
BuyerDecision used_car_buyer_decision(std::span<const CatalogueCar> catalogue, std::uint16_t current_year,
                                      const CarValue& value_of, const MarketCar& car, const Draw& draw);
BuyerDecision used_car_buyer_decision(std::span<const CatalogueCar> catalogue, std::uint16_t current_year,
                                      const CarValue& value_of, const MarketCar& car,
                                      race::GameRandom& random);

}  // namespace kvq_game::market
