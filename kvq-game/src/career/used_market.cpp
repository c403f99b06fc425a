/*
 * Fills the used-car market with random cars from the catalogue and lets buyers make offers on
 * them and on the player's garage. A refill walks the catalogue once; each car that passes the age
 * draw gets looks, mileage, upgrades and wins, and is priced last, when those are set. The refill
 * is shared by two entry points that differ only in their source of random numbers. The order of
 * draws is part of the result: adding or moving one changes every later car for the same seed.
 */
#include "kvq_game/career/used_market.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "kvq_game/career/economy.hpp"
#include "kvq_game/market.hpp"
#include "kvq_race/opponents.hpp"

namespace kvq_game::career::used_market {
namespace {

using catalogues::CarDbEntry;
using catalogues::GameCatalogues;
using catalogues::PartRecord;
using record::Career;
using record::OwnedCar;

// Picks a band by a percentage draw, then a value within it. Bands must be in ascending order of
// last_p, which is inclusive, while max is exclusive: min 10 and max 15 give 10 to 14. An empty
// range takes no second draw, and a percentage beyond the last band gives 0.
template <typename Draw>
std::int32_t band_draw(const BandTable& table, Draw& draw) {
  const std::uint32_t p = draw() % 100u;
  for (const Band& b : table) {
    if (p > b.last_p) continue;
    if (b.min >= b.max) return b.min;
    return b.min + static_cast<std::int32_t>(draw() % static_cast<std::uint32_t>(b.max - b.min));
  }
  return 0;
}

bool is_engine(std::string_view name) { return name == "Engine" || name == "Engine (Standard)"; }

bool conflicts(const PartRecord& a, const PartRecord& b) {
  if (a.type_name == b.type_name && catalogues::part_category(a) == catalogues::part_category(b)) return true;
  return is_engine(a.type_name) && is_engine(b.type_name);
}

// The stock merge keeps a stock part unless a listed one is its twin; an
// "Engine" upgrade does not keep out a stock "Engine (Standard)".
bool merge_twin(const PartRecord& listed, const PartRecord& stock) {
  if (listed.type_name == stock.type_name && catalogues::part_category(listed) == catalogues::part_category(stock))
    return true;
  return (listed.type_name == "Engine" && stock.type_name == "Engine") ||
         (listed.type_name == "Engine (Standard)" && stock.type_name == "Engine (Standard)");
}

std::size_t listed_for_sale(const Career& career) {
  return static_cast<std::size_t>(
      std::count_if(career.garage.begin(), career.garage.end(), [](const OwnedCar& c) { return c.asking_price.has_value(); }));
}

struct Listed {
  const PartRecord* part;
  float state;
};

// The draw is passed by value, but both callers' lambdas hold a reference, so the generator state
// still advances for the caller.
template <typename Draw>
void refill(Career& career, const GameCatalogues& c, Draw draw) {
  const std::uint16_t year = career.year;
  for (const CarDbEntry& car : c.cars) {
    // Only cars at least two model years old, that are sold and have a variant key.
    if (catalogues::car_not_for_sale(car) || car.variant_key.empty()) continue;
    if (static_cast<std::int32_t>(car.first_year) >= static_cast<std::int32_t>(year) - 1) continue;
    if (catalogues::car_kind(car) == 2 || catalogues::car_kind(car) == 3) continue;
    // Capped at 60, the last index of the skip table.
    const auto age = std::min<std::int32_t>(static_cast<std::int32_t>(year) - car.first_year, 60);
    // The chance is out of 60. At age 6 the entry is 50, so 10 draws in 60 let the car through; at
    // ages 7 to 10 the entries are 70 or 80 and no draw does.
    if (draw() % 60u < kAgeSkipChance[static_cast<std::size_t>(age)]) continue;

    const auto paints = static_cast<std::uint32_t>(car.paint_sets.size());
    const std::uint32_t paint = paints != 0 ? draw() % paints : 0;
    const auto interiors = static_cast<std::uint32_t>(car.interior_colours.size());
    const std::uint32_t interior = interiors != 0 ? draw() % interiors : 0;
    std::uint32_t package = 0;
    // The package and the decal come from title_rand, not from draw, so the caller's seed does not
    // govern them.
    if (opponents::title_rand() % 100u >= 51u) {
      const std::uint32_t v = opponents::title_rand();
      package = c.package_count != 0 ? v % c.package_count : 0;
    }
    std::int8_t decal = -1;
    if (opponents::title_rand() % 100u >= 81u)
      decal = static_cast<std::int8_t>(static_cast<std::uint8_t>(opponents::title_rand() % 100u - 1u));

    OwnedCar used;
    used.car_id = car.car_id;
    used.paint_set = static_cast<std::uint8_t>(paint);
    used.trim = {static_cast<std::uint8_t>(interior), static_cast<std::uint8_t>(paint),
                 static_cast<std::uint8_t>(paint), static_cast<std::uint8_t>(package), decal};
    used.setup = record::kDefaultSetup;
    used.setup_backup = record::kDefaultSetup;
    for (const std::uint16_t id : car.stock_parts)
      if (const PartRecord* p = catalogues::find_part(c, static_cast<std::int16_t>(id)))
        used.stock.emplace_back(catalogues::part_id(*p), catalogues::part_initial_state(*p));
    used.mileage = static_cast<std::uint32_t>(std::max(0, band_draw(kMileageBands, draw)));

    // Upgrades: k distinct candidates tried, each accepted unless it clashes.
    std::vector<const PartRecord*> candidates = economy::parts_fitting_car(career, c, car);
    const std::int32_t percent = band_draw(kUpgradeBands, draw);
    // Rounded down: 37 candidates at 20 percent give 7.4, so 7 tries.
    const auto k = static_cast<std::size_t>(
        std::floor(static_cast<double>(candidates.size()) * static_cast<double>(percent) * 0.01));
    std::vector<Listed> merged;
    std::size_t left = candidates.size();
    for (std::size_t n = 0; n < k && left > 0; ++n) {
      const std::size_t at = draw() % static_cast<std::uint32_t>(left);
      const PartRecord* pick = candidates[at];
      // The last remaining candidate takes the place of the picked one, so none is tried twice. A
      // pick that clashes still uses up a try, and the car may end with fewer than k upgrades.
      candidates[at] = candidates[--left];
      const bool clash = std::any_of(merged.begin(), merged.end(), [pick](const Listed& l) { return conflicts(*l.part, *pick); });
      if (!clash) merged.push_back({pick, catalogues::part_initial_state(*pick)});
    }
    for (const auto& [id, state] : used.stock) {
      const PartRecord* p = catalogues::find_part(c, id);
      if (p == nullptr) continue;
      // The merged list grows with the stock parts too, so a second stock part of the same type
      // and category is also dropped.
      const bool twin = std::any_of(merged.begin(), merged.end(), [p](const Listed& l) { return merge_twin(*l.part, *p); });
      if (!twin) merged.push_back({p, state});
    }
    for (const Listed& l : merged) {
      used.parts.push_back(catalogues::part_id(*l.part));
      used.part_state.emplace_back(catalogues::part_id(*l.part), l.state);
    }
    used.wins = static_cast<std::uint32_t>(std::max(0, band_draw(kWinsBands, draw)));
    const auto value = economy::owned_car_value(career, c, used);
    // A missing, zero or negative value becomes a price of 0, and a value above 32 bits is held at
    // the maximum rather than wrapped.
    used.asking_price = value && *value > 0
                            ? static_cast<std::uint32_t>(std::min<std::int64_t>(*value, std::numeric_limits<std::uint32_t>::max()))
                            : 0u;
    // The player's own cars for sale count towards the limit. New cars go to the back, so the
    // front one has been listed longest.
    if (!career.market.empty() && listed_for_sale(career) + career.market.size() > kMarketLimit)
      career.market.erase(career.market.begin());
    career.market.push_back(std::move(used));
  }
}

market::MarketCar market_view(const OwnedCar& car) {
  return {car.asking_price, car.car_id, car.mileage, car.damage_pct, car.wins};
}

}  // namespace

const std::array<std::uint8_t, 61> kAgeSkipChance = {
    5,  10, 15, 20, 25, 35, 50, 70, 80, 80, 70, 50, 40, 30, 20, 10,          // ages 0-15
    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  // 16-33
    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  // 34-52
    4,  4,  4,  3,  3,  3,  2,  2,                                           // 53-60
};

// The state must not be 0, since shifts and exclusive ors of 0 stay 0. The low 8 bits are left out
// of the result: a state of 1 becomes 0x42021 and returns 0x420.
std::uint32_t xorshift_draw(std::uint32_t& s) noexcept {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s >> 8;
}

void refill_used_market(Career& career, const GameCatalogues& c, race::GameRandom& random) {
  refill(career, c, [&random] { return race::game_random(random); });
}

void refill_used_market_seeded(Career& career, const GameCatalogues& c, std::uint32_t& seed) {
  refill(career, c, [&seed] { return xorshift_draw(seed); });
}

void refresh_car_offers(Career& career, const GameCatalogues& c, race::GameRandom& random) {
  std::vector<market::CatalogueCar> cars;
  cars.reserve(c.cars.size());
  for (const CarDbEntry& e : c.cars) cars.push_back({e.car_id, e.first_year});
  const auto decide = [&](const OwnedCar& car) {
    // The argument is ignored on purpose: the market view carries no parts, so the value is worked
    // out from the full car captured here.
    const market::CarValue value = [&](const market::MarketCar&) { return economy::owned_car_value(career, c, car); };
    return market::used_car_buyer_decision(cars, career.year, value, market_view(car), random);
  };
  for (OwnedCar& car : career.garage) {
    // Any other answer leaves the car's earlier offer standing. A garage car stays in the garage
    // even on Sold; only its offer changes.
    const auto d = decide(car);
    if (d.code == market::BuyerCode::Offer || d.code == market::BuyerCode::Sold) car.offer = d.amount;
  }
  std::vector<std::size_t> sold;
  for (std::size_t i = 0; i < career.market.size(); ++i)
    if (decide(career.market[i]).code == market::BuyerCode::Sold) sold.push_back(i);
  // Erasing from the back keeps the remaining indexes valid: with 1 and 4 sold, removing 1 first
  // would shift 4 to 3.
  for (auto it = sold.rbegin(); it != sold.rend(); ++it)
    career.market.erase(career.market.begin() + static_cast<std::ptrdiff_t>(*it));
}

}  // namespace kvq_game::career::used_market
