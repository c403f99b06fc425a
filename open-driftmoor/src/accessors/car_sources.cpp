/*
 * Turns the car sources that screen texts name, such as "OwnedCar.Car" or "PrizeCars.Car", into
 * catalogue entries, and works out the damage, repair cost and rating shown for them. Set-up
 * sources read the lists in app.race_setup; garage, market and prize sources go through the career
 * session and end in a lookup by car number in its catalogues. The state is only read, and a
 * missing session, list or record gives an empty result. The resolved cars carry plain pointers
 * into those lists and catalogues, so use them before the state behind them changes.
 */
#include "open_driftmoor/accessors/car_sources.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_game/career/rules.hpp"
#include "kvq_game/career/shop.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::accessors::car_sources {
namespace {

namespace cat = kvq_game::career::catalogues;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An addition overflows only when both operands have the same sign, so the sign of b alone tells
// which end to stop at: kMax + 1 stays kMax.
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}
// Neither operand can be zero when the product overflows, so differing signs mean a result below
// kMin and equal signs one above kMax.
std::int64_t mul_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}
// trunc(x) as a 64-bit integer, saturating; NaN gives 0.
std::int64_t trunc_sat(double x) {
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(x)) return 0;
  // The constant is 2^63 as a double, one more than kMax, so equality is already out of range for
  // the cast.
  if (x >= 9.2233720368547758e18) return kMax;
  if (x <= -9.2233720368547758e18) return kMin;
  return static_cast<std::int64_t>(x);
}

// The part's damage: the owned car's stored state, else the record's base.
double part_damage(const OwnedCar& car, const kvq_formats::career::PartRecord& record, std::int16_t id) {
  // The first entry with the id wins should one be stored twice.
  for (const auto& [pid, state] : car.part_state)
    if (pid == id) return state;
  return cat::part_initial_state(record);
}

// The damage of one part category: the mean over the car's parts in it, the part's own value for a
// single one, 0 for none. Damages 20 and 40 give 30. Part ids the catalogue does not know are left
// out of both sum and count.
double category_value(const GameCatalogues& catalogues, const OwnedCar& car, std::int16_t category) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const auto id : car.parts) {
    const auto* record = cat::find_part(catalogues, id);
    if (record == nullptr || cat::part_category(*record) != category) continue;
    sum += part_damage(car, *record, id);
    ++count;
  }
  // Dividing only from two parts up gives the same result for one and avoids 0/0 for an empty
  // category.
  return count >= 2 ? sum / static_cast<double>(count) : sum;
}

std::string grouped(std::int64_t v) { return format_grouped_number(v); }

// An index past the list falls back to the first car here, while the garage and market selections
// below stop at the last one.
const CarDbEntry* set_up_car(const AppState& app) {
  if (!app.race_setup || app.race_setup->offered_cars.empty()) return nullptr;
  const auto& list = app.race_setup->offered_cars;
  const auto i = app.race_setup->selected_car < list.size() ? app.race_setup->selected_car : 0;
  return &list[i];
}

// A number the catalogue lacks gives nothing, so a result from here has a non-null record.
std::optional<ResolvedCar> catalogue_car(const AppState& app, std::uint16_t number) {
  const auto* s = career_session(app);
  if (s == nullptr) return std::nullopt;
  const auto* car = cat::find_car(s->catalogues, number);
  if (car == nullptr) return std::nullopt;
  return ResolvedCar{car, number};
}

// The test is on all_cars but the car comes from offered_cars, so both lists must hold something.
// compare_car_two relies on the first half of this test.
std::optional<ResolvedCar> first_compare_car(const AppState& app) {
  if (!app.race_setup || app.race_setup->all_cars.empty()) return std::nullopt;
  const auto* car = set_up_car(app);
  if (car == nullptr) return std::nullopt;
  return ResolvedCar{car, car->car_id};
}

// The dealer's selection: the entry of the dealer list at the dealer index.
std::optional<ResolvedCar> dealer_car(const AppState& app) {
  const auto* car = app::fe_lists::selected_dealer_car(app);
  if (car == nullptr) return std::nullopt;
  return ResolvedCar{car, car->car_id};
}

}  // namespace

// Null covers three cases at once: no career, a career of another type (the cast fails), and a
// career without a session. Callers need one check.
const career_ui::CareerSession* career_session(const AppState& app) {
  const auto* c = dynamic_cast<const career_ui::SessionCareer*>(app.career.get());
  return c ? c->session().get() : nullptr;
}

// Selected index 7 in a garage of 3 gives the last car. The empty test must come before the clamp,
// as size() - 1 would wrap round on an empty garage. app.career can be dereferenced here because
// the session was found through it.
const OwnedCar* current_garage_car(const AppState& app) {
  const auto* s = career_session(app);
  if (s == nullptr || s->career.garage.empty()) return nullptr;
  const auto& g = s->career.garage;
  return &g[std::min(app.career->selected_garage_index(), g.size() - 1)];
}

// Same rule as the garage: an index past the market stops at its last car, and an empty market
// gives null before size() - 1 is taken.
const OwnedCar* selected_used_car(const AppState& app) {
  const auto* s = career_session(app);
  if (s == nullptr || s->career.market.empty()) return nullptr;
  const auto& m = s->career.market;
  return &m[std::min<std::uint64_t>(app.used_car_index, m.size() - 1)];
}

// Names match exactly, case included. Category 7 has no name of its own: callers that get 6 take 7
// in with it.
std::optional<std::uint32_t> damage_category(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint32_t> kNames[] = {
      {"ENGINEDAMAGE", 1},     {"BRAKESDAMAGE", 2},   {"TRANSMISSIONDAMAGE", 3},
      {"SUSPENSIONDAMAGE", 4}, {"SHOCKSDAMAGE", 5},   {"BODYWORKDAMAGE", 6},
      {"SWAYBARSDAMAGE", 8},   {"TIRESDAMAGE", 9},    {"COSMETICDAMAGE", 10}};
  for (const auto& [n, c] : kNames)
    if (n == name) return c;
  return std::nullopt;
}

// The damage behind one row, as a raw double; an unknown name gives nothing. The overall figure is
// the one stored on the car, not a mean of the categories.
std::optional<double> damage_row_values(const Career&, const GameCatalogues& catalogues, const OwnedCar& car,
                                        std::string_view name) {
  if (name == "OVERALLDAMAGE") return car.damage_pct;
  const auto category = damage_category(name);
  if (!category) return std::nullopt;
  // The mean of two category values, whatever their part counts. With 30 in category 6 and 10 in
  // category 7 the row is 20; with no part in category 7 it is 15, since an empty category counts
  // as 0.
  if (*category == 6) return (category_value(catalogues, car, 6) + category_value(catalogues, car, 7)) / 2.0;
  return category_value(catalogues, car, static_cast<std::int16_t>(*category));
}

// Adds up, for the parts in the given categories, the year's price times twice the damage as a
// percentage. A part priced 1000 with damage 12.7 gives trunc(25.4) = 25, so 1000 * 25 / 100 =
// 250. Parts without a record, and an empty category list, cost nothing.
std::int64_t repair_cost(const Career& career, const GameCatalogues& catalogues, const OwnedCar& car,
                         std::span<const std::uint32_t> categories) {
  std::int64_t total = 0;
  for (const auto id : car.parts) {
    const auto* record = cat::find_part(catalogues, id);
    if (record == nullptr) continue;
    const auto category = cat::part_category(*record);
    if (std::find(categories.begin(), categories.end(), static_cast<std::uint32_t>(category)) == categories.end())
      continue;
    const double damage = part_damage(car, *record, id);
    // The price in the career year: the shop's one table of yearly rises.
    const std::int64_t risen = kvq_game::career::shop::part_price_in_year(*record, career.year);
    // A profile's float damage can be anything: every step saturates.
    const std::int64_t term = mul_sat(risen, trunc_sat(2.0 * damage));
    // Dividing after the product keeps small prices from vanishing: 50 * 25 / 100 is 12, where 50
    // / 100 first would give 0. The remainder is dropped per part, not once on the total.
    total = add_sat(total, term / 100);
  }
  return total;
}

// Takes a path of the form "source(name)", the closing bracket being optional. A path without "(",
// an unknown source or name, or a missing car gives a default DamageValue; a found value comes
// back with true as its first member.
DamageValue car_damage_accessor(const AppState& app, std::string_view path) {
  const auto open = path.find('(');
  if (open == std::string_view::npos) return {};
  const std::string_view source = path.substr(0, open);
  std::string_view name = path.substr(open + 1);
  if (!name.empty() && name.back() == ')') name.remove_suffix(1);
  const OwnedCar* car = nullptr;
  if (source == "UsedCar.Car") {
    car = selected_used_car(app);
  } else if (source == "OwnedCar.Car" || source == "DealerCar.Car" || source == "GenericCar.Car" ||
             source == "CARSETTINGS.CAR") {
    // These sources all mean the garage car here, even the dealer's and the set-up's, which
    // resolve_car_source maps to other cars. Damage is read from an OwnedCar, and a catalogue
    // entry is not one.
    car = current_garage_car(app);
  } else {
    return {};
  }
  const auto* s = career_session(app);
  if (car == nullptr || s == nullptr) return {};
  const auto v = damage_row_values(s->career, s->catalogues, *car, name);
  if (!v) return {};
  // std::clamp lets NaN through, and casting it would be undefined, so it is turned into 0 first.
  if (std::isnan(*v)) return {true, 0};
  // The bounds are those of a 32-bit integer, which keeps the cast in range. The cast drops the
  // fraction: 12.9 becomes 12.
  const double c = std::clamp(*v, -2147483648.0, 2147483647.0);
  return {true, static_cast<std::int32_t>(c)};
}

// The tests run from exact names to the "COST" suffix and then to the plain damage rows, and their
// order matters because the later ones are more general. A name that none of them knows gives
// nothing.
std::optional<std::string> owned_car_attribute_text(const Career& career, const GameCatalogues& catalogues,
                                                    const OwnedCar& car, std::string_view name) {
  if (name == "MILEAGE") return grouped(car.mileage);
  if (name == "ASKINGPRICE") return grouped(car.asking_price.value_or(0));
  if (name == "PURCHASEPRICE") return grouped(car.purchase_price);
  // As text this is the condition left, not the damage: 12.4 gives 87.6, shown as 88. It must
  // stand before the damage_row_values fallback, which would answer the same name with the damage
  // itself.
  if (name == "OVERALLDAMAGE") return grouped(trunc_sat(std::round(100.0 - car.damage_pct)));
  // Must precede the suffix test: stripped of "COST" it leaves "OVERALLDAMAGE", which
  // damage_category does not know.
  if (name == "OVERALLDAMAGECOST") {
    static constexpr std::uint32_t kAll[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return grouped(repair_cost(career, catalogues, car, kAll));
  }
  if (name.ends_with("COST")) {
    // Removing the four letters of "COST" leaves a row name: "BRAKESDAMAGECOST" becomes
    // "BRAKESDAMAGE", category 2.
    const auto category = damage_category(name.substr(0, name.size() - 4));
    if (!category) return std::nullopt;
    // Bodywork takes in category 7 as in damage_row_values, so the cost covers the same parts as
    // the damage shown.
    if (*category == 6) {
      static constexpr std::uint32_t kBody[] = {6, 7};
      return grouped(repair_cost(career, catalogues, car, kBody));
    }
    const std::uint32_t one[] = {*category};
    return grouped(repair_cost(career, catalogues, car, one));
  }
  if (const auto v = damage_row_values(career, catalogues, car, name)) return grouped(trunc_sat(std::round(*v)));
  return std::nullopt;
}

std::optional<ResolvedCar> compare_car_two(const AppState& app) {
  // Called for its checks: a result proves that race_setup is set and all_cars is not empty, so
  // the first entry below exists.
  if (!first_compare_car(app)) return std::nullopt;
  const auto& list = app.race_setup->all_cars;
  const auto i = app.race_setup->second_car < list.size() ? app.race_setup->second_car : 0;
  return ResolvedCar{&list[i], list[i].car_id};
}

std::optional<ResolvedCar> era_prize_car(const AppState& app) {
  const auto* s = career_session(app);
  if (s == nullptr) return std::nullopt;
  // The prize is found in three steps: the era's finale tournament, its prize car number, then the
  // catalogue entry. A gap at any step gives nothing.
  const auto* finale = kvq_game::career::rules::era_finale_tournament(s->career, s->catalogues);
  if (finale == nullptr) return std::nullopt;
  return catalogue_car(app, kvq_game::career::rules::tournament_prize_car(*finale));
}

namespace {

// The factory stages' prizes are the missions' prize cars: the first one not
// taken yet, or (the just-filed mission's own, while the career holds it)
// that one.
std::optional<ResolvedCar> factory_prize_car(const AppState& app, bool filed_first) {
  const auto* s = career_session(app);
  if (s == nullptr) return std::nullopt;
  const auto& missions = s->catalogues.factories;
  const auto& taken = s->career.prize_taken;
  const auto car_of = [&](std::size_t i) {
    return catalogue_car(app, static_cast<std::uint16_t>(kvq_game::career::rules::mission_prize_car(missions[i])));
  };
  // A mission index outside the catalogue is ignored and the search below runs instead.
  if (filed_first && s->career.current_mission && *s->career.current_mission < missions.size())
    return car_of(static_cast<std::size_t>(*s->career.current_mission));
  // A prize_taken list shorter than the missions counts as not taken past its end: with five
  // missions and two taken flags, both set, the third mission is chosen. If its car is not in the
  // catalogue the result is empty; later missions are not tried.
  for (std::size_t i = 0; i < missions.size(); ++i)
    if (i >= taken.size() || !taken[i]) return car_of(i);
  return std::nullopt;
}

}  // namespace

std::optional<ResolvedCar> resolve_car_source(const AppState& app, std::string_view source,
                                              std::optional<std::string_view> argument) {
  // Cuts off a bracketed part, so "UsedCar.Car(SHORT)" is looked up as "UsedCar.Car". Without a
  // bracket find gives npos and the whole source stays.
  source = source.substr(0, source.find('('));
  // Known arguments override the source, either by answering at once or by replacing it before the
  // tests below. Any other argument leaves the source as it is.
  if (argument) {
    if (*argument == "Chron") return std::nullopt;
    if (*argument == "EndOfEra") source = "PrizeCars.Car";
    else if (*argument == "CarCompare1") return first_compare_car(app);
    else if (*argument == "FactoryDriver") source = "FactoryDriver.Car";
    else if (*argument == "FactoryDriverPrize") source = "FDPrizeCars.Car";
  }
  const auto set_up = [&]() -> std::optional<ResolvedCar> {
    const auto* car = set_up_car(app);
    if (car == nullptr) return std::nullopt;
    return ResolvedCar{car, car->car_id};
  };
  // An OwnedCar has only the car's number for this purpose, so the garage car goes through the
  // catalogue, while set_up returns its list entry directly.
  const auto garage = [&]() -> std::optional<ResolvedCar> {
    const auto* car = current_garage_car(app);
    if (car == nullptr) return std::nullopt;
    return catalogue_car(app, car->car_id);
  };
  if (source == "zMergedList.Car") {
    if (app.race_setup && app.race_setup->owned_car_selected) return garage();
    return set_up();
  }
  if (source == "OwnedCar.Car" || source == "OwnedCars.Car") return garage();
  if (source == "UsedCar.Car") {
    const auto* car = selected_used_car(app);
    if (car == nullptr) return std::nullopt;
    return catalogue_car(app, car->car_id);
  }
  if (source == "PrizeCars.Car") return era_prize_car(app);
  if (source == "CarCompare1" || source == "CarCompare.Data") return first_compare_car(app);
  if (source == "GenericCar2.Car") return compare_car_two(app);
  if (source == "GenericCar.Car" || source == "OpponentCar.Car" || source == "CARSETTINGS.CAR") return set_up();
  if (source == "DealerCar.Car") return dealer_car(app);
  // The flag is the one difference between these two: FDPrizeCars.Car first tries the career's
  // current mission, FactoryDriver.Car goes straight to the first prize not taken.
  if (source == "FactoryDriver.Car") return factory_prize_car(app, false);
  if (source == "FDPrizeCars.Car") return factory_prize_car(app, true);
  return std::nullopt;
}

// The path is a digit from 0 to 4 followed by a car: "2CarCompareCar1" reads compare_values[2] of
// the first compared car. Any other text after the digit means the second car.
std::optional<std::uint8_t> car_rating_value(const AppState& app, std::string_view path) {
  if (path.empty() || path[0] < '0' || path[0] > '4') return std::nullopt;
  const std::size_t index = static_cast<std::size_t>(path[0] - '0');
  const auto car = path.substr(1) == "CarCompareCar1" ? first_compare_car(app) : compare_car_two(app);
  if (!car || car->car == nullptr) return std::nullopt;
  return static_cast<std::uint8_t>(car->car->compare_values[index]);
}

}  // namespace open_driftmoor::accessors::car_sources
