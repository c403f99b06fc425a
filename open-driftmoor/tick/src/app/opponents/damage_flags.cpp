/*
 * Answers, for up to eight cars, whether each is within its damage limit, and converts the answers
 * to and from a 64-bit word with one byte per car. Index 0 is the player and 1 to 7 are opponents.
 * A recorded word takes precedence over a stored result, and live damage is judged only when
 * neither exists.
 */
#include "open_driftmoor/app/opponents/damage_flags.hpp"

#include <algorithm>
#include <cstdint>

#include "kvq_game/career/condition.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::opponents {

// The career's damage limit and the race stages share one total.
std::int32_t damage_total(const results::ConditionBlock& block) noexcept {
  return kvq_game::career::condition::damage_total(block);
}

std::array<bool, 8> cars_within_damage_limit(const state::AppState& app) noexcept {
  const auto& race = app.race;
  if (race.recorded_damage_flags) return damage_flags_from_word(*race.recorded_damage_flags);
  // Once stored, the result's flags are the race's.
  if (race.end.result) return race.end.result->within_limit;
  static constexpr results::ConditionBlock kNone{};
  std::array<const results::ConditionBlock*, 8> blocks{};
  std::array<bool, 8> present{};
  // Gives every index a valid block to point at, since fewer than eight cars may be racing.
  blocks.fill(&kNone);
  if (race.player_car) {
    blocks[0] = &race.player_car->vehicle.damage;
    present[0] = true;
  }
  const std::size_t opponents = std::min<std::size_t>(race.opponent_cars.size(), 7);
  for (std::size_t i = 0; i < opponents; ++i) {
    blocks[i + 1] = &race.opponent_cars[i].vehicle.damage;
    present[i + 1] = true;
  }
  std::array<bool, 8> flags;
  // A car that is not present counts as within its limit.
  for (std::size_t c = 0; c < 8; ++c)
    flags[c] = !present[c] || kvq_game::career::condition::within_damage_limit(race.end.damage_limits[c], *blocks[c]);
  return flags;
}

// Flag i lands in byte i: flags 0 and 2 alone give 0x10001.
std::uint64_t damage_flags_word(const std::array<bool, 8>& flags) noexcept {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(flags[i] ? 1 : 0) << (8 * i);
  return w;
}

std::array<bool, 8> damage_flags_from_word(std::uint64_t word) noexcept {
  std::array<bool, 8> flags{};
  // Any nonzero byte reads as true, so 0x0200 sets flag 1.
  for (std::size_t i = 0; i < 8; ++i) flags[i] = ((word >> (8 * i)) & 0xFF) != 0;
  return flags;
}

}  // namespace open_driftmoor::app::opponents
