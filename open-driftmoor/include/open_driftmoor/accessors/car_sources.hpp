#pragma once

// The car a screen shows, named by a car source such as "OwnedCar.Car" or
// "PrizeCars.Car", and the values of a car: per-category damage, repair
// costs, money values and rating bars. Everything only reads the state.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::career_ui {
struct CareerSession;
}

namespace open_driftmoor::accessors::car_sources {

using app::state::AppState;
using kvq_formats::career::CarDbEntry;
using kvq_game::career::catalogues::GameCatalogues;
using kvq_game::career::record::Career;
using kvq_game::career::record::OwnedCar;

struct ResolvedCar {
  const CarDbEntry* car = nullptr;
  std::uint16_t car_number = 0;
};
std::optional<ResolvedCar> resolve_car_source(const AppState& app, std::string_view source,
                                              std::optional<std::string_view> argument = std::nullopt);

// The career session behind the state's career; none without one.
const career_ui::CareerSession* career_session(const AppState& app);
// The garage car at the selected index (capped); none for an empty garage.
const OwnedCar* current_garage_car(const AppState& app);
// The market car at the state's used-car index (capped).
const OwnedCar* selected_used_car(const AppState& app);

// Category numbers of the damage names; none for another name.
std::optional<std::uint32_t> damage_category(std::string_view name);
// The damage of one category name (BODYWORKDAMAGE the mean of 6 and 7,
// OVERALLDAMAGE the car's summary); none for another name.
std::optional<double> damage_row_values(const Career& career, const GameCatalogues& catalogues, const OwnedCar& car,
                                        std::string_view name);
// The repair cost over the categories; every term and the sum saturate.
std::int64_t repair_cost(const Career& career, const GameCatalogues& catalogues, const OwnedCar& car,
                         std::span<const std::uint32_t> categories);

struct DamageValue {
  bool found = false;
  std::int32_t value = 0;
};
DamageValue car_damage_accessor(const AppState& app, std::string_view path);

std::optional<std::string> owned_car_attribute_text(const Career& career, const GameCatalogues& catalogues,
                                                    const OwnedCar& car, std::string_view name);

std::optional<std::uint8_t> car_rating_value(const AppState& app, std::string_view path);
std::optional<ResolvedCar> compare_car_two(const AppState& app);
std::optional<ResolvedCar> era_prize_car(const AppState& app);

}  // namespace open_driftmoor::accessors::car_sources
