#pragma once

// The used-car market between career events: one batch of freshly made used
// cars (what age, mileage, wins, paint, trim and upgrades each has, and its
// asking price), the 24-car limit, and the offer pass over the cars put up
// for sale. Whether a buyer turns up is kvq_game::market's decision.

#include <array>
#include <cstdint>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_race/race/random.hpp"

namespace kvq_game::career::used_market {

// A band draw: p = draw mod 100 picks the band whose range holds it, then a
// value min .. max - 1 (min itself when min equals max).
struct Band {
  std::uint32_t last_p;  // the band holds p up to this one
  std::int32_t min;
  std::int32_t max;
};
using BandTable = std::array<Band, 4>;

inline constexpr BandTable kMileageBands{{{5, 0, 0}, {20, 2000, 15000}, {80, 15000, 25000}, {99, 25000, 100000}}};
inline constexpr BandTable kWinsBands{{{5, 0, 0}, {20, 1, 1}, {80, 3, 10}, {99, 11, 50}}};
inline constexpr BandTable kUpgradeBands{{{5, 0, 0}, {45, 1, 10}, {75, 11, 20}, {99, 21, 50}}};

// The chance out of 60 that a car of that age (years, at most 60) is left
// out of a refill. 70 and 80 are above 60: such cars never appear.
extern const std::array<std::uint8_t, 61> kAgeSkipChance;

// Cars listed for sale in the garage and on the market together.
inline constexpr std::size_t kMarketLimit = 24;

// One batch, drawing from the game generator (ages, paint, interior,
// bands, upgrades) and the career's linear generator (package, decal).
void refill_used_market(record::Career& career, const catalogues::GameCatalogues& c, race::GameRandom& random);

// The same batch with the 32-bit xorshift generator in place of the game
// generator's draws.
void refill_used_market_seeded(record::Career& career, const catalogues::GameCatalogues& c, std::uint32_t& seed);

// One xorshift draw: state ^= state << 13, >> 17, << 5; the draw is state >> 8.
std::uint32_t xorshift_draw(std::uint32_t& state) noexcept;

// Offers for the garage cars put up for sale, and the market cars sold
// elsewhere taken off the market.
void refresh_car_offers(record::Career& career, const catalogues::GameCatalogues& c, race::GameRandom& random);

}  // namespace kvq_game::career::used_market
