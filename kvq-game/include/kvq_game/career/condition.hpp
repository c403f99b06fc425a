#pragma once

// A garage car's condition: the overall damage from its parts' states, the
// race's damage-limit check, and the set-up values' snapping and display.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"

namespace kvq_game::career::condition {

struct DamageSummary {
  double overall = 0.0;  // percent; what the car keeps as damage_pct
  // Categories 1..10 (engine, brakes, transmission, suspension, shocks,
  // bodywork 6 and 7, sway bars, tyres, cosmetic): their parts' mean state.
  std::array<float, 10> categories{};
  float bodywork = 0.0f;  // the mean of categories 6 and 7
};

// A fitted part's state: the car's first entry for its id, else the part's
// initial state.
float part_state_on(const record::OwnedCar& car, const catalogues::PartRecord& part);

DamageSummary car_damage_summary(const catalogues::GameCatalogues& c, const record::OwnedCar& car);

// The ten zone values summed one at a time, each sum cut toward zero to a
// saturating signed 32-bit integer (not a number as 0). The race stages'
// damage totals are this one function.
std::int32_t damage_total(const std::array<float, 10>& zones) noexcept;
// limit >= damage_total(zones).
bool within_damage_limit(std::int32_t limit, const std::array<float, 10>& zones) noexcept;

// (index, position count) of a value on row's slider. A row above 16 panics.
std::pair<std::int64_t, std::int64_t> setup_value_index(std::size_t row, float value);
// The snapped value with the row's digits ("99", "0.00", "32").
std::string setup_value_text(std::size_t row, float value);

}  // namespace kvq_game::career::condition
