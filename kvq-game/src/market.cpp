/*
 * Decides how a buyer answers a used car's asking price: a sale, no sale or a counter-offer. Wins,
 * price margin, damage and a mileage bonus are summed into a score, and the score plus 100 picks a
 * row of the buyer table. Sale rows roll against a chance; offer rows, and scores that fit no row,
 * lead to an offer near the car's value. A decision that reaches the table takes exactly one draw,
 * whichever way it ends.
 */
#include "kvq_game/market.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kvq_base/numeric.hpp"

namespace kvq_game::market {
namespace {

struct Row {
  std::int64_t low;
  std::int64_t high;  // inclusive
  std::int64_t value;
};

using MileageTable = std::array<Row, 4>;

// One table per age band: up to 10 years, 11 to 20, 21 to 30, older.
constexpr std::array<MileageTable, 4> kMileage = {{
    {{{0, 500, 3}, {501, 2000, 2}, {2001, 5000, 1}, {5001, 1000000, -1}}},
    {{{0, 500, 4}, {501, 2000, 3}, {2001, 5000, 2}, {10000, 1000000, -1}}},
    {{{0, 500, 8}, {501, 2000, 6}, {2001, 5000, 4}, {15000, 1000000, -1}}},
    {{{0, 500, 15}, {501, 2000, 10}, {2001, 5000, 5}, {20000, 1000000, -1}}},
}};

enum class RowKind { Offer, Sale };
struct BuyerRow {
  std::int64_t low;
  std::int64_t high;  // inclusive
  RowKind kind;
  std::uint32_t chance;  // percent, sale rows
};

// Over score + 100. Rows 2 and 3 both hold 95; both are offers.
constexpr std::array<BuyerRow, 7> kBuyers = {{
    {0, 83, RowKind::Offer, 0},
    {84, 89, RowKind::Offer, 0},
    {90, 95, RowKind::Offer, 0},
    {95, 99, RowKind::Offer, 0},
    {100, 104, RowKind::Sale, 80},
    {105, 109, RowKind::Sale, 90},
    {110, 1000000, RowKind::Sale, 100},
}};

std::int64_t add_saturating(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // A sum overflows only when both terms have the same sign, so the sign of b tells which end was
  // passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t model_age(std::span<const CatalogueCar> catalogue, std::uint16_t year, std::uint16_t car_id) {
  for (const CatalogueCar& c : catalogue) {
    if (c.car_id == car_id) return std::int64_t{year} - std::int64_t{c.model_year};
  }
  // A car missing from the catalogue counts as new and uses the first age band.
  return 0;
}

}  // namespace

std::int64_t mileage_bonus(std::int64_t age, std::uint32_t mileage) noexcept {
  const std::size_t band = age <= 10 ? 0 : age <= 20 ? 1 : age <= 30 ? 2 : 3;
  const MileageTable& table = kMileage[band];
  // From the last row: the first that holds the mileage wins.
  for (auto row = table.rbegin(); row != table.rend(); ++row) {
    if (mileage >= row->low && mileage <= row->high) return row->value;
  }
  // The older bands leave gaps. At age 15, 5000 miles give 2 and 12000 give -1, but 7000 is in no
  // row and gives 0, as does anything above 1000000.
  return 0;
}

BuyerDecision used_car_buyer_decision(std::span<const CatalogueCar> catalogue, std::uint16_t current_year,
                                      const CarValue& value_of, const MarketCar& car, const Draw& draw) {
  if (!car.asking_price) return {};
  const std::uint32_t asking = *car.asking_price;
  const std::optional<std::int64_t> valued = value_of(car);
  // Besides having no meaning as a price, a value of 0 would be the divisor of the margin below.
  if (!valued || *valued <= 0) return {};
  const std::int64_t value = *valued;

  // value > 0 and asking < 2^32: the difference cannot overflow.
  const double margin_f = static_cast<double>(value - std::int64_t{asking}) * 100.0 / static_cast<double>(value);
  const auto margin = kvq_base::saturating_cast<std::int64_t>(margin_f);
  const auto wear = kvq_base::saturating_cast<std::int64_t>(car.damage_pct);
  const std::int64_t bonus = mileage_bonus(model_age(catalogue, current_year, car.car_id), car.mileage);
  // Worked through: value 10000, asking 9500, 10 wins, 3 % damage, age 5 and mileage 1500 give 2 +
  // 5 - 3 + 2 = 6. The key is 106, a sale row with a 90 % chance.
  std::int64_t score = std::int64_t{car.wins / 5};
  score = add_saturating(score, margin);
  // The lowest 64-bit value has no positive counterpart and negating it would overflow, so it
  // becomes the maximum.
  score = add_saturating(score, wear == std::numeric_limits<std::int64_t>::min()
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : -wear);
  score = add_saturating(score, bonus);
  const std::int64_t key = add_saturating(score, 100);

  for (auto row = kBuyers.rbegin(); row != kBuyers.rend(); ++row) {
    if (key < row->low || key > row->high) continue;
    if (row->kind == RowKind::Sale) {
      const std::uint32_t r = draw();
      return {r % 100 < row->chance ? BuyerCode::Sold : BuyerCode::NoSale, asking};
    }
    // No further row is tried, so a key of 95 stops at the later of its two rows.
    break;
  }
  // An offer row, or a score outside the table: an offer within 3 % of the value.
  const std::uint32_t r = draw();
  // r % 601 - 300 runs from -300 to 300, which is -3 % to +3 %. With a value of 9990 and a
  // remainder of 450 the spread is 149.85, cut to 149, and the offer is 10139.
  const double spread = (static_cast<double>(r % 601) - 300.0) * 0.0001 * static_cast<double>(value);
  const double offer = static_cast<double>(value) + std::trunc(spread);
  // The buyer never offers more than was asked, however far the value lies above it.
  const double held = std::clamp(offer, 0.0, static_cast<double>(asking));
  return {BuyerCode::Offer, kvq_base::saturating_cast<std::uint32_t>(held)};
}

BuyerDecision used_car_buyer_decision(std::span<const CatalogueCar> catalogue, std::uint16_t current_year,
                                      const CarValue& value_of, const MarketCar& car,
                                      race::GameRandom& random) {
  return used_car_buyer_decision(catalogue, current_year, value_of, car,
                                 [&random] { return race::game_random(random); });
}

}  // namespace kvq_game::market
