#pragma once

// The garage cars' money and wear: a car's value, buying from the dealer and
// the used-car market, offering and selling, a new car's parts, the wear a
// race leaves, repairs by scope, buying and fitting one part, the parts a
// car takes, the dealer's cars and one set-up value from a slider.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/errors.hpp"
#include "kvq_game/career/record.hpp"

namespace kvq_game::career::economy {

using catalogues::CarDbEntry;
using catalogues::GameCatalogues;
using catalogues::PartRecord;
using errors::CareerError;
using record::Career;
using record::OwnedCar;

// The dealer's price of a catalogue car in a year: the list price up to its
// first year, then by the car's price percent for its age (100 beyond 52
// years), held to 0 .. 4,294,967,295.
std::uint32_t dealer_car_price(const CarDbEntry& car, std::uint16_t year);

// None when the car's id has no catalogue car.
std::optional<std::int64_t> owned_car_value(const Career& career, const GameCatalogues& c, const OwnedCar& car);

std::expected<void, CareerError> buy_dealer_car(Career& career, const GameCatalogues& c, std::uint16_t car_id,
                                                std::uint8_t paint_set, const record::Trim& trim);
std::expected<void, CareerError> buy_market_car(Career& career, const GameCatalogues& c, std::size_t market_index);
std::expected<void, CareerError> offer_car_for_sale(Career& career, std::size_t garage_index,
                                                    std::uint32_t asking_price);
// The offer received.
std::expected<std::uint32_t, CareerError> sell_garage_car(Career& career, const GameCatalogues& c,
                                                          std::size_t garage_index);

// Cars without a catalogue car first, then by the catalogue car's list
// orders and first year.
void garage_order(Career& career, const GameCatalogues& c);

// parts, stock and part_state of a new car from its catalogue car.
void new_car_parts(OwnedCar& car, const GameCatalogues& c);
// An older car with an empty stock list: fits the missing stock parts once.
void complete_stock_parts(OwnedCar& car, const GameCatalogues& c);

// A career race's wear: each part moves by its zones' change, the body kit
// takes the zones' mean; `zones` becomes the car's damage.
void fold_race_wear(Career& career, const GameCatalogues& c, std::size_t garage_index,
                    const std::array<float, 10>& zones);

std::int64_t repair_cost_of_categories(const Career& career, const GameCatalogues& c, std::size_t garage_index,
                                       std::span<const std::int16_t> categories);

struct Categories {
  std::vector<std::int16_t> list;
  friend bool operator==(const Categories&, const Categories&) = default;
};
struct Body {
  friend bool operator==(const Body&, const Body&) = default;
};
struct All {
  friend bool operator==(const All&, const All&) = default;
};
using RepairScope = std::variant<Categories, Body, All>;

// The part categories of a quick-fix repair group ("TIRES" ... "OVERALL");
// none for another word.
std::optional<std::span<const std::int16_t>> quickfix_categories(std::string_view word);

// Pays without a money check (the money may go below 0); gives the total.
std::expected<std::int64_t, CareerError> quick_repair(Career& career, const GameCatalogues& c,
                                                      std::size_t garage_index, const RepairScope& scope);

std::expected<void, CareerError> buy_and_fit_part(Career& career, const GameCatalogues& c, std::size_t garage_index,
                                                  std::int16_t part_id);

// The catalogue parts the car takes in the career year, body kits left out,
// ordered by (category, base price, id).
std::vector<const PartRecord*> parts_fitting_car(const Career& career, const GameCatalogues& c, const CarDbEntry& car);
// The same into `out`, reusing its storage (with the parts indexed nothing
// more is allocated).
void parts_fitting_car(const Career& career, const GameCatalogues& c, const CarDbEntry& car,
                       std::vector<const PartRecord*>& out);

// The car's state of the part, else the part's initial state.
float part_state_of(const Career& career, std::size_t garage_index, const PartRecord& part);
std::vector<const PartRecord*> fitted_catalogue_parts(const Career& career, const GameCatalogues& c,
                                                      std::size_t garage_index);

// The cars of `ids` on sale at the dealer in the year, in that order.
std::vector<const CarDbEntry*> dealer_cars(const GameCatalogues& c, std::uint16_t year,
                                           std::span<const std::uint16_t> ids);

// Sets set-up value `row` to the slider position (clamped); none for a row
// above 16 (rows come from layout texts). Gives the value stored.
std::optional<float> set_setup_slider(record::Setup& setup, std::size_t row, std::int64_t position);

}  // namespace kvq_game::career::economy
