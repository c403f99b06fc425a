/*
 * Prices, buys, sells, wears and repairs the cars of a career. The functions change the Career
 * passed in and look records up in GameCatalogues; the shop functions handle money, spares and
 * part states, and condition supplies the damage summary. Purchases check money and garage space
 * before they change anything. Race wear and repairs write part states first and then refresh the
 * car's damage_pct, which owned_car_value reads. Buying or selling a car re-sorts the garage, so
 * garage indexes and pointers taken earlier no longer name the same car.
 */
#include "kvq_game/career/economy.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kvq_base/numeric.hpp"
#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/shop.hpp"

namespace kvq_game::career::economy {
namespace {

using catalogues::find_car;
using catalogues::find_part;
using shop::percent_of;
using shop::saturating_add;
using shop::whole;

// The largest price that fits the 32-bit result of dealer_car_price.
constexpr std::int64_t kMaxDealerPrice = 4'294'967'295;

// Null when i is past the end. The pointer lasts only until the garage is resized or sorted.
OwnedCar* garage_car(Career& career, std::size_t i) { return i < career.garage.size() ? &career.garage[i] : nullptr; }

// A percentage of the car's value, zero or negative. The bounds are inclusive: 5000 costs nothing,
// 5001 costs 10 percent.
std::int64_t mileage_percent(std::uint32_t mileage) {
  if (mileage <= 5000) return 0;
  if (mileage <= 10000) return -10;
  if (mileage <= 15000) return -15;
  if (mileage <= 20000) return -25;
  if (mileage <= 1000000) return -30;
  return 0;
}

// The bands work on whole percents. The first one starts at 0, so an undamaged car also loses 1
// percent.
std::int64_t damage_percent(double damage_pct) {
  const auto w = kvq_base::saturating_cast<std::int64_t>(damage_pct);  // NaN: 0
  if (w < 0 || w > 100) return 0;
  if (w <= 5) return -1;
  if (w <= 10) return -6;
  if (w <= 15) return -11;
  if (w <= 25) return -16;
  return -26;
}

// Tells whether two parts fill the same role on a car; complete_stock_parts uses it to avoid
// adding a stock part beside its replacement.
bool same_kind(const PartRecord& a, const PartRecord& b) {
  return a.type_name == b.type_name && catalogues::part_category(a) == catalogues::part_category(b);
}

// The defaulted comparison goes through the fields in the order they are declared: category, then
// price, then id. Moving a field changes the order of the part lists.
struct PartKey {
  std::int16_t category;
  std::uint32_t price;
  std::int16_t id;
  auto operator<=>(const PartKey&) const = default;
};
PartKey key_of(const PartRecord& p) {
  return {catalogues::part_category(p), catalogues::part_base_price(p), catalogues::part_id(p)};
}

// Catalogue lists store ids unsigned while parts use signed ones, so 65535 looks up part -1.
// Unknown ids are dropped and repeated ids stay.
std::vector<const PartRecord*> resolve(const GameCatalogues& c, std::span<const std::uint16_t> ids) {
  std::vector<const PartRecord*> out;
  for (const std::uint16_t id : ids)
    if (const PartRecord* p = find_part(c, static_cast<std::int16_t>(id))) out.push_back(p);
  return out;
}

const PartRecord* fitted_body_kit(const GameCatalogues& c, const OwnedCar& car) {
  for (const std::int16_t id : car.parts) {
    const PartRecord* p = find_part(c, id);
    if (p != nullptr && catalogues::is_body_kit(*p)) return p;
  }
  return nullptr;
}

// Each point of state costs 2 percent of the part's price in the career year: state 10 on a part
// priced 500 is 20 percent, or 100. State 0 costs nothing.
std::int64_t fix_cost(const Career& career, const OwnedCar& car, const PartRecord& p) {
  return percent_of(whole(2.0f * condition::part_state_on(car, p)), shop::part_price_in_year(p, career.year));
}

// damage_pct is a stored copy of the summary, so this must follow a change to the fitted parts'
// states.
void recompute_damage(OwnedCar& car, const GameCatalogues& c) {
  car.damage_pct = condition::car_damage_summary(c, car).overall;
}

// Having exactly the price is enough. When both checks would fail, the caller hears about the
// money.
std::expected<void, CareerError> check_purchase(const Career& career, std::int64_t price) {
  if (career.money < price) return std::unexpected(CareerError(CareerError::NotEnoughMoney{price, career.money}));
  if (career.garage.size() >= errors::kGarageLimit) return std::unexpected(CareerError(CareerError::GarageFull{}));
  return {};
}

}  // namespace

// Full price up to the first year, then a percentage by age. A car first sold in 1960 has age 3 in
// 1963 and uses value_by_year[1].
std::uint32_t dealer_car_price(const CarDbEntry& car, std::uint16_t year) {
  if (year <= car.first_year) return car.price;
  const std::uint32_t age = static_cast<std::uint32_t>(year - car.first_year);
  float percent = 100.0f;
  // The percentage for age 1 lies outside the table, whose entry 0 is for age 2. Ages above 52
  // keep 100 percent.
  if (age == 1) {
    percent = catalogues::car_one_year_percent(car);
  } else if (age <= 52) {
    percent = car.value_by_year[age - 2];
  }
  // In 64 bits and held to the price's range: a negative or huge percent
  // must not wrap into an enormous price.
  const std::int64_t scaled =
      kvq_base::saturating_cast<std::int64_t>(static_cast<double>(percent) * static_cast<double>(car.price));
  // The division drops the fraction: 20000 at 75 percent is 1500000 / 100 = 15000.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(scaled / 100, 0, kMaxDealerPrice));
}

// An index past the garage gives the state of a new part instead of an error.
float part_state_of(const Career& career, std::size_t i, const PartRecord& part) {
  if (i >= career.garage.size()) return catalogues::part_initial_state(part);
  return condition::part_state_on(career.garage[i], part);
}

std::vector<const PartRecord*> fitted_catalogue_parts(const Career& career, const GameCatalogues& c, std::size_t i) {
  std::vector<const PartRecord*> out;
  if (i >= career.garage.size()) return out;
  for (const std::int16_t id : career.garage[i].parts)
    if (const PartRecord* p = find_part(c, id)) out.push_back(p);
  return out;
}

// Starts from the catalogue value for the year, adds the fitted parts, takes off the stock parts,
// and applies wins, mileage and damage. A car that is not in the catalogue has no value, which
// differs from a value of 0.
std::optional<std::int64_t> owned_car_value(const Career& career, const GameCatalogues& c, const OwnedCar& car) {
  const CarDbEntry* entry = find_car(c, car.car_id);
  if (entry == nullptr) return std::nullopt;
  double percent = 100.0;
  // Indexed by calendar year: 1950 and earlier use entry 0, 1975 uses entry 25 and 2000 uses entry
  // 50. Later years keep 100 percent.
  if (career.year <= 2000) percent = entry->value_by_year[career.year < 1950 ? 0 : career.year - 1950];
  const std::int64_t v = kvq_base::saturating_cast<std::int64_t>(static_cast<double>(entry->price) * percent * 0.01);
  std::int64_t fitted = 0;
  for (const std::int16_t id : car.parts)
    if (const PartRecord* p = find_part(c, id))
      fitted = saturating_add(fitted, shop::spare_sale_value(*p, condition::part_state_on(car, *p), career.year));
  // The stock parts' value is subtracted below, so a car that still has them in the recorded state
  // nets to zero here, and only changed or worn parts move the total.
  std::int64_t stock = 0;
  for (const auto& [id, state] : car.stock)
    if (const PartRecord* p = find_part(c, id)) stock = saturating_add(stock, shop::spare_sale_value(*p, state, career.year));
  // Each win adds 1 percent of v.
  const std::int64_t wins = percent_of(car.wins, v);
  const std::int64_t mileage = percent_of(mileage_percent(car.mileage), v);
  const std::int64_t damage = percent_of(damage_percent(car.damage_pct), v);
  // Held to 64 bits: a catalogue's percent may be any float.
  std::int64_t total = saturating_add(v, fitted);
  total = saturating_add(total, -stock);  // sale values are never negative
  // All three are shares of v, not of the running total, so they do not compound. With v 10000, 3
  // wins, mileage 12000 and damage 8, they are +300, -1500 and -600, which leaves 8200 if the
  // parts cancel out.
  for (const std::int64_t term : {wins, mileage, damage}) total = saturating_add(total, term);
  // The value never drops below about 5 percent of v: for v 10000, a total of 200 is raised to
  // 500.
  const double floor = static_cast<double>(v) * static_cast<double>(0.05f);
  return floor > static_cast<double>(total) ? kvq_base::saturating_cast<std::int64_t>(floor) : total;
}

// Sorts in place, so a garage index held by a caller may name another car afterwards.
void garage_order(Career& career, const GameCatalogues& c) {
  // (has a catalogue car, primary order, secondary order, first year)
  const auto key = [&c](const OwnedCar& car) {
    const CarDbEntry* e = find_car(c, car.car_id);
    // The leading 0 puts cars without a catalogue entry before the others.
    if (e == nullptr) return std::tuple<int, std::int32_t, std::int32_t, std::uint16_t>{0, 0, 0, 0};
    const auto [primary, secondary] = catalogues::car_list_orders(*e);
    return std::tuple<int, std::int32_t, std::int32_t, std::uint16_t>{1, primary, secondary, e->first_year};
  };
  auto& g = career.garage;
  // An exchange sort, which is not stable: cars with equal keys can change places.
  for (std::size_t i = 0; i < g.size(); ++i)
    for (std::size_t j = i + 1; j < g.size(); ++j)
      if (key(g[j]) < key(g[i])) std::swap(g[i], g[j]);
}

// Needs car.car_id to be set. For an unknown car all three lists are left empty.
void new_car_parts(OwnedCar& car, const GameCatalogues& c) {
  car.parts.clear();
  car.stock.clear();
  car.part_state.clear();
  const CarDbEntry* entry = find_car(c, car.car_id);
  if (entry == nullptr) return;
  auto records = resolve(c, entry->stock_parts);
  // The stock list is taken before the sort, so it keeps the order of the catalogue entry, while
  // the fitted parts below go by category, price and id.
  for (const PartRecord* p : records) car.stock.emplace_back(catalogues::part_id(*p), catalogues::part_initial_state(*p));
  std::stable_sort(records.begin(), records.end(),
                   [](const PartRecord* a, const PartRecord* b) { return key_of(*a) < key_of(*b); });
  for (const PartRecord* p : records) {
    car.parts.push_back(catalogues::part_id(*p));
    shop::set_part_state(car, catalogues::part_id(*p), catalogues::part_initial_state(*p));
  }
}

// Fills in a car that has no stock list, keeping the parts it already has. Afterwards the car has
// its stock list, plus a fitted part for each kind that was missing.
void complete_stock_parts(OwnedCar& car, const GameCatalogues& c) {
  // A stock list marks a car as complete, so a second call does not add the parts again.
  if (!car.stock.empty()) return;
  const CarDbEntry* entry = find_car(c, car.car_id);
  if (entry == nullptr) return;
  const auto stock = resolve(c, entry->stock_parts);
  // A snapshot taken before parts are added: two stock parts of the same kind are both fitted when
  // the car had neither.
  std::vector<const PartRecord*> fitted;
  for (const std::int16_t id : car.parts)
    if (const PartRecord* p = find_part(c, id)) fitted.push_back(p);
  for (const PartRecord* s : stock) {
    if (std::any_of(fitted.begin(), fitted.end(), [s](const PartRecord* f) { return same_kind(*f, *s); })) continue;
    const std::int16_t id = catalogues::part_id(*s);
    car.parts.push_back(id);
    // A state already recorded for the id is kept, so wear is not reset.
    if (std::none_of(car.part_state.begin(), car.part_state.end(), [id](const auto& e) { return e.first == id; }))
      car.part_state.emplace_back(id, catalogues::part_initial_state(*s));
  }
  for (const PartRecord* s : stock) car.stock.emplace_back(catalogues::part_id(*s), catalogues::part_initial_state(*s));
}

// Takes the zone damage after a race and moves each part's state by the change since car->damage.
// New states are collected first and written at the end, so the calculations all see the old
// values.
void fold_race_wear(Career& career, const GameCatalogues& c, std::size_t i, const std::array<float, 10>& zones) {
  OwnedCar* car = garage_car(career, i);
  if (car == nullptr) return;
  std::vector<record::PartStatePair> pairs;
  const PartRecord* body_kit = nullptr;
  for (const std::int16_t id : car->parts) {
    const PartRecord* p = find_part(c, id);
    if (p == nullptr) continue;
    const std::int16_t category = catalogues::part_category(*p);
    if (category < 1 || category > 10) {
      // Parts outside categories 1..10 do not wear and are set to 0.
      pairs.emplace_back(id, 0.0f);
      continue;
    }
    if (body_kit == nullptr && catalogues::is_body_kit(*p)) body_kit = p;
    const auto& flags = catalogues::part_zone_flags(*p);
    float a = 0.0f;
    float b = 0.0f;
    int n = 0;
    // a sums the old damage and b the new damage over the zones this part is flagged for.
    for (std::size_t z = 0; z < 10; ++z) {
      if (flags[z] == 0) continue;
      a += car->damage[z];
      b += zones[z];
      ++n;
    }
    // One zone needs no division. With no flagged zone both stay 0 and the state does not change.
    if (n > 1) {
      a /= static_cast<float>(n);
      b /= static_cast<float>(n);
    }
    // A higher wear value means slower wear: 0 gives a factor of 1.5, 100 gives 1.0 and 200 gives
    // 0.5.
    const float f = 1.5f - 0.005f * catalogues::part_wear_value(*p);
    // Only the difference counts: with factor 1, old damage 10, new damage 30 and state 5, the
    // result is 25.
    float state = condition::part_state_on(*car, *p) + f * b - f * a;
    if (state > 100.0f) state = 100.0f;
    if (state < 0.0f) state = 0.0f;
    pairs.emplace_back(id, state);
  }
  // The body kit gets the mean of all ten zones instead of its flagged ones. Its pair is added
  // last, so it is written after the one from the loop.
  if (body_kit != nullptr) {
    double sum = 0.0;
    for (const float z : zones) sum += z;
    pairs.emplace_back(catalogues::part_id(*body_kit), static_cast<float>(sum * 0.1));
  }
  // Replaced only after the loop, which needs the old damage as its baseline.
  car->damage = zones;
  for (const auto& [id, state] : pairs) shop::set_part_state(*car, id, state);
  recompute_damage(*car, c);
}

// A quote that changes nothing. It goes by part, so a category listed twice is not charged twice.
std::int64_t repair_cost_of_categories(const Career& career, const GameCatalogues& c, std::size_t i,
                                       std::span<const std::int16_t> categories) {
  if (i >= career.garage.size()) return 0;
  std::int64_t total = 0;
  for (const std::int16_t id : career.garage[i].parts) {
    const PartRecord* p = find_part(c, id);
    if (p == nullptr || std::find(categories.begin(), categories.end(), catalogues::part_category(*p)) == categories.end())
      continue;
    total = saturating_add(total, fix_cost(career, career.garage[i], *p));
  }
  return total;
}

// The word must match exactly, in capitals. The returned span views the static array, so it stays
// valid after the call.
std::optional<std::span<const std::int16_t>> quickfix_categories(std::string_view word) {
  static constexpr std::array<std::int16_t, 10> kAll{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Group {
    std::string_view word;
    std::size_t first, count;  // within kAll
  };
  // Positions are one below the category numbers: BODYWORK starts at 5 and takes two, which are
  // categories 6 and 7.
  static constexpr std::array<Group, 10> kGroups{{{"ENGINE", 0, 1},
                                                  {"BRAKES", 1, 1},
                                                  {"TRANSMISSION", 2, 1},
                                                  {"SUSPENSION", 3, 1},
                                                  {"SHOCKS", 4, 1},
                                                  {"BODYWORK", 5, 2},
                                                  {"SWAYBARS", 7, 1},
                                                  {"TIRES", 8, 1},
                                                  {"COSMETIC", 9, 1},
                                                  {"OVERALL", 0, 10}}};
  for (const Group& g : kGroups)
    if (g.word == word) return std::span<const std::int16_t>(kAll).subspan(g.first, g.count);
  return std::nullopt;
}

// Sets the chosen parts to state 0 and charges for each. The body kit is included for scopes other
// than Categories; with Categories it is repaired only if its own category is listed.
std::expected<std::int64_t, CareerError> quick_repair(Career& career, const GameCatalogues& c, std::size_t i,
                                                      const RepairScope& scope) {
  OwnedCar* car = garage_car(career, i);
  if (car == nullptr) return std::unexpected(CareerError(CareerError::UnknownCarId{0}));
  const PartRecord* body_kit = fitted_body_kit(c, *car);
  std::vector<std::int16_t> ids;
  if (const auto* cats = std::get_if<Categories>(&scope)) {
    for (const std::int16_t category : cats->list)
      for (const std::int16_t id : car->parts)
        if (const PartRecord* p = find_part(c, id); p != nullptr && catalogues::part_category(*p) == category)
          ids.push_back(id);
  } else {
    if (std::holds_alternative<All>(scope))
      for (const std::int16_t id : car->parts)
        if (find_part(c, id) != nullptr) ids.push_back(id);
    // With All the kit is now listed twice. The second pass finds it at state 0, so it costs
    // nothing more.
    if (body_kit != nullptr) ids.push_back(catalogues::part_id(*body_kit));
  }
  std::int64_t total = 0;
  for (const std::int16_t id : ids) {
    const PartRecord* p = find_part(c, id);
    if (p == nullptr) continue;
    // The cost depends on the state, so it must be worked out before the state is cleared.
    const std::int64_t cost = fix_cost(career, *car, *p);
    shop::set_part_state(*car, id, 0.0f);
    shop::add_money(career, -cost);  // no money check: callers compare first
    total = saturating_add(total, cost);
  }
  // Repairing by category leaves the zone damage alone. fold_race_wear then still measures from it
  // and does not add old damage to the parts again.
  if (!std::holds_alternative<Categories>(scope)) car->damage.fill(0.0f);
  recompute_damage(*car, c);
  return total;
}

std::expected<void, CareerError> buy_and_fit_part(Career& career, const GameCatalogues& c, std::size_t i,
                                                  std::int16_t id) {
  const PartRecord* p = find_part(c, id);
  if (p == nullptr) return std::unexpected(CareerError(CareerError::UnknownPartId{id}));
  const OwnedCar* car = garage_car(career, i);
  const CarDbEntry* entry = car != nullptr ? find_car(c, car->car_id) : nullptr;
  // Covers both an index past the garage and a car that is not in the catalogue.
  if (entry == nullptr) return std::unexpected(CareerError(CareerError::UnknownCarId{0}));
  // A part belongs to the car whose catalogue name equals its label.
  if (catalogues::part_label(*p) != entry->name) return std::unexpected(CareerError(CareerError::PartDoesNotFit{id}));
  const std::int64_t price = shop::part_price_in_year(*p, career.year);
  if (career.money < price) return std::unexpected(CareerError(CareerError::NotEnoughMoney{price, career.money}));
  if (auto bought = shop::buy_catalogue_part(career, c, id); !bought) return bought;
  // Relies on the purchase having put the new part at the end of the spares, so nothing may touch
  // the spares in between.
  shop::install_part(career, c, i, career.spares.size() - 1);
  return {};
}

std::vector<const PartRecord*> parts_fitting_car(const Career& career, const GameCatalogues& c, const CarDbEntry& car) {
  std::vector<const PartRecord*> out;
  parts_fitting_car(career, c, car, out);
  return out;
}

// Replaces the content of out, which lets a caller reuse its storage.
void parts_fitting_car(const Career& career, const GameCatalogues& c, const CarDbEntry& car,
                       std::vector<const PartRecord*>& out) {
  // The parts of each fitting id in the car's fitting order, catalogue order
  // within an id (a repeated fitting id lists its parts again).
  const auto fits = [&](const PartRecord& p) {
    // Leaves out body kits and parts newer than the career year; a part from the current year
    // counts.
    return catalogues::part_year(p) <= career.year && !catalogues::is_body_kit(p);
  };
  out.clear();
  bool indexed = true;
  for (const std::uint16_t fitting : car.part_ids) {
    const auto group = catalogues::indexed_parts_of(c, static_cast<std::int16_t>(fitting));
    if (!group) {
      // One unusable group is enough to drop the index and start over, so the result never mixes
      // both ways.
      indexed = false;
      break;
    }
    for (const std::uint32_t at : *group)
      if (fits(c.parts[at])) out.push_back(&c.parts[at]);
  }
  if (!indexed) {
    // No index (or a stale one): one pass over the catalogue, grouped by id.
    out.clear();
    std::unordered_map<std::int16_t, std::vector<const PartRecord*>> by_id;
    std::bitset<65536> wanted;  // spares the map a lookup for every part that does not fit
    for (const std::uint16_t fitting : car.part_ids) {
      // Gives each fitting id an entry, even one without parts, so that the lookups further down
      // cannot miss.
      by_id.try_emplace(static_cast<std::int16_t>(fitting));
      wanted.set(fitting);
    }
    for (const PartRecord& p : c.parts) {
      if (!wanted.test(static_cast<std::uint16_t>(catalogues::part_id(p)))) continue;
      const auto it = by_id.find(catalogues::part_id(p));
      if (it != by_id.end() && fits(p)) it->second.push_back(&p);
    }
    for (const std::uint16_t fitting : car.part_ids) {
      // find cannot return end here, because the first loop entered every fitting id.
      const auto& group = by_id.find(static_cast<std::int16_t>(fitting))->second;
      out.insert(out.end(), group.begin(), group.end());
    }
  }
  // Puts the list in order of category, price and id, whichever way it was filled.
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t j = i + 1; j < out.size(); ++j)
      if (key_of(*out[j]) < key_of(*out[i])) std::swap(out[i], out[j]);
}

// Keeps the order of ids, and lists a repeated id again.
std::vector<const CarDbEntry*> dealer_cars(const GameCatalogues& c, std::uint16_t year,
                                           std::span<const std::uint16_t> ids) {
  std::vector<const CarDbEntry*> out;
  for (const std::uint16_t id : ids) {
    const CarDbEntry* e = find_car(c, id);
    // Both years are inclusive: a car with first year 1965 and last year 1970 is offered in 1965
    // and in 1970. Cars without a paint set are left out.
    if (e == nullptr || e->paint_sets.empty() || e->first_year > year || e->last_year < year) continue;
    if (catalogues::car_kind(*e) == 2 || catalogues::car_kind(*e) == 3 || catalogues::car_not_for_sale(*e)) continue;
    out.push_back(e);
  }
  return out;
}

std::expected<void, CareerError> buy_dealer_car(Career& career, const GameCatalogues& c, std::uint16_t car_id,
                                                std::uint8_t paint_set, const record::Trim& trim) {
  const CarDbEntry* entry = find_car(c, car_id);
  if (entry == nullptr) return std::unexpected(CareerError(CareerError::UnknownCarId{car_id}));
  const std::uint32_t price = dealer_car_price(*entry, career.year);
  // Nothing has changed yet, so a refused purchase leaves the career as it was.
  if (auto ok = check_purchase(career, price); !ok) return ok;
  shop::add_money(career, -static_cast<std::int64_t>(price));
  OwnedCar car;
  car.car_id = car_id;
  car.paint_set = paint_set;
  car.trim = trim;
  car.purchase_price = price;
  // Looks up the parts by car_id, so it must come after that is set.
  new_car_parts(car, c);
  career.garage.push_back(std::move(car));
  // The new car may end up anywhere in the garage, not necessarily last.
  garage_order(career, c);
  return {};
}

std::expected<void, CareerError> buy_market_car(Career& career, const GameCatalogues& c, std::size_t index) {
  if (index >= career.market.size()) return std::unexpected(CareerError(CareerError::UnknownCarId{0}));
  const std::uint32_t price = career.market[index].asking_price.value_or(0);
  // Must come before the car is moved out of the market, or a refusal would lose it.
  if (auto ok = check_purchase(career, price); !ok) return ok;
  OwnedCar car = std::move(career.market[index]);
  career.market.erase(career.market.begin() + static_cast<std::ptrdiff_t>(index));
  // Without this the car would still count as for sale in offer_car_for_sale.
  car.asking_price.reset();
  car.offer.reset();
  car.purchase_price = price;
  shop::add_money(career, -static_cast<std::int64_t>(price));
  career.garage.push_back(std::move(car));
  garage_order(career, c);
  return {};
}

std::expected<void, CareerError> offer_car_for_sale(Career& career, std::size_t index, std::uint32_t asking_price) {
  const auto for_sale = static_cast<std::size_t>(
      std::count_if(career.garage.begin(), career.garage.end(), [](const OwnedCar& car) { return car.asking_price.has_value(); }));
  // Counts the cars not yet for sale. One of them must remain: of three cars two can be offered,
  // and the third is refused.
  const std::size_t kept = career.garage.size() > for_sale ? career.garage.size() - for_sale : 0;
  if (kept <= 1) return std::unexpected(CareerError(CareerError::LastCarCannotBeSold{}));
  if (index >= career.garage.size()) return std::unexpected(CareerError(CareerError::UnknownCarId{0}));
  career.garage[index].asking_price = asking_price;
  // An offer made before the new asking price no longer stands.
  career.garage[index].offer.reset();
  return {};
}

std::expected<std::uint32_t, CareerError> sell_garage_car(Career& career, const GameCatalogues& c, std::size_t index) {
  if (index >= career.garage.size()) return std::unexpected(CareerError(CareerError::UnknownCarId{0}));
  // Copied out, because the car it belongs to is erased before the amount is returned.
  const auto offer = career.garage[index].offer;
  if (!offer) return std::unexpected(CareerError(CareerError::NoOfferForCar{}));
  shop::add_money(career, *offer);
  career.garage.erase(career.garage.begin() + static_cast<std::ptrdiff_t>(index));
  garage_order(career, c);
  return *offer;
}

// Moves a slider to a position and returns the value stored. A position out of range goes to the
// nearest end; a row outside the table gives nullopt and changes nothing.
std::optional<float> set_setup_slider(record::Setup& setup, std::size_t row, std::int64_t position) {
  if (row >= record::kSetupValues) return std::nullopt;
  const auto& r = record::car_setup_sliders[row];
  // Held at 0 or more, so the clamp below has a valid range even for a slider without positions.
  const std::int64_t top = std::max<std::int64_t>(record::setup_positions(r) - 1, 0);
  setup[row] = record::setup_value_at(r, std::clamp<std::int64_t>(position, 0, top));
  return setup[row];
}

}  // namespace kvq_game::career::economy
