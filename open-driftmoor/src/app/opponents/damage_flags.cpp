#include "open_driftmoor/app/opponents/damage_flags.hpp"

#include <cmath>
#include <limits>

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::opponents {

std::int32_t damage_total(const results::ConditionBlock& block) noexcept {
  std::int32_t sum = 0;
  for (float f : block) {
    const double v = static_cast<double>(sum) + static_cast<double>(f);
    if (std::isnan(v)) {
      sum = 0;
    } else if (v >= 2147483647.0) {
      sum = std::numeric_limits<std::int32_t>::max();
    } else if (v <= -2147483648.0) {
      sum = std::numeric_limits<std::int32_t>::min();
    } else {
      sum = static_cast<std::int32_t>(v);
    }
  }
  return sum;
}

std::array<bool, 8> cars_within_damage_limit(const state::AppState& app) noexcept {
  const auto& race = app.race;
  if (race.recorded_damage_flags) return damage_flags_from_word(*race.recorded_damage_flags);
  // Once stored, the result's flags are the race's.
  if (race.end.result) return race.end.result->within_limit;
  std::array<bool, 8> flags;
  flags.fill(true);
  if (race.player_car) flags[0] = damage_total(race.player_car->vehicle.damage) <= race.end.damage_limits[0];
  for (std::size_t i = 0; i < race.opponent_cars.size() && i + 1 < 8; ++i)
    flags[i + 1] = damage_total(race.opponent_cars[i].vehicle.damage) <= race.end.damage_limits[i + 1];
  return flags;
}

std::uint64_t damage_flags_word(const std::array<bool, 8>& flags) noexcept {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(flags[i] ? 1 : 0) << (8 * i);
  return w;
}

std::array<bool, 8> damage_flags_from_word(std::uint64_t word) noexcept {
  std::array<bool, 8> flags{};
  for (std::size_t i = 0; i < 8; ++i) flags[i] = ((word >> (8 * i)) & 0xFF) != 0;
  return flags;
}

}  // namespace open_driftmoor::app::opponents
