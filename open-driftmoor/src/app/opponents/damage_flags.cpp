#include "open_driftmoor/app/opponents/damage_flags.hpp"

#include <algorithm>
#include <cstdint>

#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::opponents {

namespace {

// One step of the running total: not a number gives 0, the rest saturates
// to the 32-bit range and truncates toward zero. The zone value is cleaned
// off the running chain: a NaN masks the sum and adds 0, and a huge value
// is held at 2^33, which saturates the same way, so that the 64-bit
// truncation below cannot overflow.
inline std::int32_t total_step(std::int32_t sum, float f) noexcept {
  const bool nan = f != f;
  const double g = nan ? 0.0 : std::min(std::max(static_cast<double>(f), -8589934592.0), 8589934592.0);
  const std::int32_t kept = nan ? 0 : sum;
  const auto t = static_cast<std::int64_t>(static_cast<double>(kept) + g);
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(t, INT32_MIN), INT32_MAX));
}

}  // namespace

std::int32_t damage_total(const results::ConditionBlock& block) noexcept {
  std::int32_t sum = 0;
  for (float f : block) sum = total_step(sum, f);
  return sum;
}

std::array<bool, 8> cars_within_damage_limit(const state::AppState& app) noexcept {
  const auto& race = app.race;
  if (race.recorded_damage_flags) return damage_flags_from_word(*race.recorded_damage_flags);
  // Once stored, the result's flags are the race's.
  if (race.end.result) return race.end.result->within_limit;
  static constexpr results::ConditionBlock kNone{};
  std::array<const results::ConditionBlock*, 8> blocks{};
  std::array<bool, 8> present{};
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
  std::array<std::int32_t, 8> sums{};
  for (std::size_t z = 0; z < 10; ++z)
    for (std::size_t c = 0; c < 8; ++c) sums[c] = total_step(sums[c], (*blocks[c])[z]);
  std::array<bool, 8> flags;
  for (std::size_t c = 0; c < 8; ++c) flags[c] = !present[c] || sums[c] <= race.end.damage_limits[c];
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
