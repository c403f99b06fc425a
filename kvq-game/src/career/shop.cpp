/*
 * Prices, trades, repairs and fits car parts, working directly on the Career's money, spares and
 * garage. A price starts from the catalogue's base price, adjusted for the career year, and the
 * part's state then sets the share paid for a repair or received in a sale. Lists are drawn up
 * first against a const Career and settled later by repair_parts or checkout_shopping_list, which
 * check the money before changing anything and empty the list on success. Entries for spares hold
 * indices into career.spares, so they go stale when that vector changes.
 */
#include "kvq_game/career/shop.hpp"

#include <algorithm>
#include <limits>

#include "kvq_base/numeric.hpp"
#include "kvq_game/career/condition.hpp"

namespace kvq_game::career::shop {
namespace {

using catalogues::find_part;

// m = trunc(2 x state + 20) in single precision; below 1 counts as 0.
std::int64_t wear_percent(float state) noexcept {
  // State 0 gives 20, state 15.5 gives 51 and state 40 gives 100; a state of -10 or lower gives 0.
  const std::int64_t m = whole(2.0f * state + 20.0f);
  return m < 1 ? 0 : m;
}

// What a sale returns, in percent: 80 for state 0, 49 for state 15.5 and 0 from state 40 on.
std::int64_t sale_percent(float state) noexcept {
  const std::int64_t m = wear_percent(state);
  return m <= 100 ? 100 - m : 0;
}

// The sort key of the shop's lists.
struct Key {
  std::int16_t category;
  std::uint32_t price;
  std::int16_t id;
  // Compares in member order, so reordering the fields would reorder the shop's lists.
  auto operator<=>(const Key&) const = default;
};
Key key_of(const PartRecord& p) { return {catalogues::part_category(p), catalogues::part_base_price(p), catalogues::part_id(p)}; }

// For each i, every later j whose entry orders before i's is swapped into i.
template <class T, class Before>
void exchange_sort(std::vector<T>& v, Before before) {
  // Not stable: entries 2a, 2b, 1 end as 1, 2b, 2a, because the 1 swaps places with 2a. A library
  // sort could leave entries with equal keys in a different order.
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j)
      if (before(v[j], v[i])) std::swap(v[i], v[j]);
}

// damage_pct is a stored summary, so it has to be refreshed after the parts or their states
// change.
void recompute_damage(record::OwnedCar& car, const GameCatalogues& c) {
  car.damage_pct = condition::car_damage_summary(c, car).overall;
}

// With every set, all copies of id go, otherwise just the first. The state pairs go either way, so
// a caller that needs the old state must read it beforehand.
void drop_part(record::OwnedCar& car, std::int16_t id, bool every) {
  if (every) {
    std::erase(car.parts, id);
  } else if (const auto it = std::find(car.parts.begin(), car.parts.end(), id); it != car.parts.end()) {
    car.parts.erase(it);
  }
  std::erase_if(car.part_state, [id](const record::PartStatePair& s) { return s.first == id; });
}

}  // namespace

std::int64_t limit_money_amount(std::int64_t amount) noexcept {
  return std::clamp(amount, -kMaxMoneyAmount, kMaxMoneyAmount);
}

// Two limits apply: a single booking is cut to kMaxMoneyAmount in either direction, then the
// balance saturates instead of wrapping.
void add_money(Career& career, std::int64_t amount) noexcept {
  career.money = saturating_add(career.money, limit_money_amount(amount));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  // Overflow needs two operands of the same sign, so the sign of b alone tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t whole(float v) noexcept { return kvq_base::saturating_cast<std::int64_t>(v); }

// Multiplies before dividing, so percent_of(80, 1250) is 1000, and drops the fraction towards
// zero. Callers may pass the percentage first or second. A product that overflows is taken as the
// limit of its sign before the division.
std::int64_t percent_of(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r))
    return ((a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max()) / 100;
  return r / 100;
}

// Overwrites the first pair for id or appends one, so repeated calls don't pile up pairs.
void set_part_state(record::OwnedCar& car, std::int16_t id, float state) {
  for (auto& s : car.part_state) {
    if (s.first == id) {
      s.second = state;
      return;
    }
  }
  car.part_state.emplace_back(id, state);
}

std::int64_t part_price_in_year(const PartRecord& part, std::uint16_t year) {
  const std::uint16_t made = catalogues::part_year(part);
  // One table entry counts for each year since the part was made, up to the table's end. A part
  // from this year or a later one stays at its base price.
  const std::size_t n = made >= year ? 0 : std::min<std::size_t>(year - made, yearly_price_percent.size());
  std::int64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += yearly_price_percent[i];
  const std::int64_t base = catalogues::part_base_price(part);
  // The percentages are summed and applied once, not compounded: entries of 10 and 5 on a base of
  // 1000 would give 1150, not 1155.
  return base + base * s / 100;
}

std::int64_t spare_sale_value(const PartRecord& part, float state, std::uint16_t year) {
  return percent_of(sale_percent(state), part_price_in_year(part, year));
}

// A repair costs twice the state in percent; a replacement costs the new price less what the worn
// part would sell for. At price 1000 and state 10 that is 200 against 400, at state 0 it is 0
// against 200. An unknown car or part costs 0.
std::int64_t repair_cost(const Career& career, const GameCatalogues& c, std::size_t car, std::int16_t id, bool replace) {
  if (car >= career.garage.size()) return 0;
  const PartRecord* p = find_part(c, id);
  if (p == nullptr) return 0;
  const float s = condition::part_state_on(career.garage[car], *p);
  const std::int64_t price = part_price_in_year(*p, career.year);
  if (!replace) return percent_of(whole(2.0f * s), price);
  const std::int64_t cost = price - percent_of(price, sale_percent(s));
  return cost < 1 ? 0 : cost;
}

// Null means an unknown part id or a spare index past the end.
const PartRecord* shopping_item_part(const Career& career, const GameCatalogues& c, const ShoppingItem& item) {
  if (const auto* b = std::get_if<Buy>(&item)) return find_part(c, b->part_id);
  if (const auto* s = std::get_if<SellSpare>(&item))
    return s->spare < career.spares.size() ? find_part(c, career.spares[s->spare].id) : nullptr;
  return find_part(c, std::get<InstalledSpare>(item).part_id);
}

// Signed from the player's side: purchases are negative, sales positive, and entries without a
// part 0.
std::int64_t shopping_item_value(const Career& career, const GameCatalogues& c, const ShoppingItem& item) {
  const PartRecord* p = shopping_item_part(career, c, item);
  if (p == nullptr) return 0;
  if (std::holds_alternative<Buy>(item)) return -part_price_in_year(*p, career.year);
  // The index is in range here, because shopping_item_part found a part for it.
  if (const auto* s = std::get_if<SellSpare>(&item))
    return spare_sale_value(*p, career.spares[s->spare].state, career.year);
  return spare_sale_value(*p, std::get<InstalledSpare>(item).state, career.year);
}

// Body kits and parts the catalogue doesn't know are left out. InStock holds an index into
// career.spares, so the list must be rebuilt after the spares change.
std::vector<InstallEntry> shop_part_list(const Career& career, const GameCatalogues& c, std::size_t car) {
  std::vector<InstallEntry> out;
  if (car >= career.garage.size()) return out;
  const record::OwnedCar& owned = career.garage[car];
  const auto* entry = catalogues::find_car(c, owned.car_id);
  if (entry == nullptr) return out;
  // The catalogue part of each entry, beside it, for the sort.
  std::vector<std::pair<InstallEntry, const PartRecord*>> rows;
  for (const std::int16_t id : owned.parts) {
    const PartRecord* p = find_part(c, id);
    if (p != nullptr && !catalogues::is_body_kit(*p)) rows.emplace_back(Fitted{id}, p);
  }
  for (std::size_t i = 0; i < career.spares.size(); ++i) {
    const std::int16_t id = career.spares[i].id;
    for (const std::uint16_t fitting : entry->part_ids) {
      // Catalogue ids are unsigned and spare ids signed, so they are compared after a cast. The
      // loop runs on after a match, so an id listed twice yields two rows.
      if (static_cast<std::int16_t>(fitting) != id) continue;
      const PartRecord* p = find_part(c, id);
      if (p != nullptr && !catalogues::is_body_kit(*p)) rows.emplace_back(InStock{i}, p);
    }
  }
  exchange_sort(rows, [](const auto& a, const auto& b) { return key_of(*a.second) < key_of(*b.second); });
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(r.first);
  return out;
}

void add_part_to_repair_list(const Career& career, const GameCatalogues& c, std::size_t car,
                             std::vector<RepairItem>& list, std::int16_t id, bool replace) {
  if (car >= career.garage.size()) return;
  const PartRecord* p = find_part(c, id);
  if (p == nullptr) return;
  if (condition::part_state_on(career.garage[car], *p) == 0.0f) return;  // NaN counts as damaged
  list.push_back({id, replace});
}

// The first pass prices the whole list, so a refusal leaves career and list as they were; the
// second books each item. Replacing keeps the same part id on the car and differs from repairing
// only in cost.
std::expected<std::int64_t, CareerError> repair_parts(Career& career, const GameCatalogues& c, std::size_t car,
                                                      std::vector<RepairItem>& list) {
  std::int64_t need = 0;
  for (const RepairItem& item : list) need = saturating_add(need, repair_cost(career, c, car, item.part_id, item.replace));
  if (career.money < need) return std::unexpected(CareerError(CareerError::NotEnoughMoney{need, career.money}));
  if (car >= career.garage.size()) return std::unexpected(CareerError(CareerError::UnknownCarId{0}));
  std::optional<std::int16_t> body_kit;
  for (const std::int16_t id : career.garage[car].parts) {
    const PartRecord* p = find_part(c, id);
    if (p != nullptr && catalogues::is_body_kit(*p)) {
      body_kit = id;
      break;
    }
  }
  std::int64_t total = 0;
  for (const RepairItem& item : list) {
    // Priced before the state is reset, because repair_cost reads the current state.
    const std::int64_t cost = repair_cost(career, c, car, item.part_id, item.replace);
    if (body_kit && item.part_id == *body_kit) career.garage[car].damage.fill(0.0f);
    add_money(career, -cost);
    set_part_state(career.garage[car], item.part_id, 0.0f);
    total = saturating_add(total, cost);
  }
  recompute_damage(career.garage[car], c);
  list.clear();
  return total;
}

// Moves a spare onto the car and sends the part it replaces, matched by category and type name, to
// the spares. The checks come before the first change, so false means nothing was altered.
bool install_part(Career& career, const GameCatalogues& c, std::size_t car, std::size_t spare) {
  if (spare >= career.spares.size()) return false;
  // Copied, because the push_back below may reallocate the spares.
  const record::SparePart chosen = career.spares[spare];
  const PartRecord* part = find_part(c, chosen.id);
  if (part == nullptr || car >= career.garage.size()) return false;
  record::OwnedCar& owned = career.garage[car];
  for (const std::int16_t id : owned.parts) {
    const PartRecord* fitted = find_part(c, id);
    if (fitted == nullptr || catalogues::part_category(*fitted) != catalogues::part_category(*part) ||
        fitted->type_name != part->type_name)
      continue;
    // The state is read here, before drop_part erases it.
    career.spares.push_back({id, condition::part_state_on(owned, *fitted)});
    drop_part(owned, id, /*every=*/true);
    // Leaving the loop is required: drop_part has changed the vector being walked.
    break;
  }
  // The swapped-out part went to the end, so the chosen index still holds.
  career.spares.erase(career.spares.begin() + static_cast<std::ptrdiff_t>(spare));
  owned.parts.push_back(chosen.id);
  set_part_state(owned, chosen.id, chosen.state);
  recompute_damage(owned, c);
  return true;
}

void uninstall_part(Career& career, const GameCatalogues& c, std::size_t car, std::int16_t id) {
  if (car >= career.garage.size()) return;
  record::OwnedCar& owned = career.garage[car];
  if (std::find(owned.parts.begin(), owned.parts.end(), id) == owned.parts.end()) return;
  const PartRecord* p = find_part(c, id);
  // A part missing from the catalogue can still be taken off and becomes a spare with state 0.
  const float state = p != nullptr ? condition::part_state_on(owned, *p) : 0.0f;
  drop_part(owned, id, /*every=*/false);
  recompute_damage(owned, c);
  career.spares.push_back({id, state});
}

void add_to_shopping_list(const Career& career, const GameCatalogues& c, std::vector<ShoppingItem>& list,
                          ShoppingItem item) {
  list.push_back(item);
  // Entries without a part are ranked by purchases first, the others by key. Mixed together these
  // rules need not form the consistent order std::sort requires; exchange_sort ends whatever the
  // answers are.
  exchange_sort(list, [&](const ShoppingItem& j, const ShoppingItem& i) {
    const PartRecord* pj = shopping_item_part(career, c, j);
    const PartRecord* pi = shopping_item_part(career, c, i);
    if (pj == nullptr || pi == nullptr) return std::holds_alternative<Buy>(j) && !std::holds_alternative<Buy>(i);
    return key_of(*pj) < key_of(*pi);
  });
}

// Doesn't check the balance, so a caller that must not overdraw has to do so first, as
// checkout_shopping_list does.
std::expected<void, CareerError> buy_catalogue_part(Career& career, const GameCatalogues& c, std::int16_t id) {
  const PartRecord* p = find_part(c, id);
  if (p == nullptr) return std::unexpected(CareerError(CareerError::UnknownPartId{id}));
  career.spares.push_back({id, catalogues::part_initial_state(*p)});
  add_money(career, -part_price_in_year(*p, career.year));
  return {};
}

std::expected<void, CareerError> checkout_shopping_list(Career& career, const GameCatalogues& c,
                                                        std::vector<ShoppingItem>& list) {
  std::int64_t total = 0;
  for (const ShoppingItem& item : list) total = saturating_add(total, shopping_item_value(career, c, item));
  // Sales offset purchases: buying for 1000 and selling for 300 needs 700. The lowest 64-bit value
  // has no positive counterpart, so it maps to the highest.
  const std::int64_t need = total == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                               : -total;
  if (career.money < need) return std::unexpected(CareerError(CareerError::NotEnoughMoney{need, career.money}));
  // Sale indices name the spares as they stood when the list was checked:
  // a part bought in this checkout is never sold by a stale index.
  const std::size_t spares_at_start = career.spares.size();
  // Sold spares are erased only after the loop, so the indices hold while the list is walked;
  // purchases append at the end and shift nothing.
  std::vector<std::size_t> sold;
  for (const ShoppingItem& item : list) {
    if (const auto* b = std::get_if<Buy>(&item)) {
      (void)buy_catalogue_part(career, c, b->part_id);  // an unknown part is skipped
    } else if (const auto* s = std::get_if<SellSpare>(&item)) {
      if (s->spare >= spares_at_start || std::find(sold.begin(), sold.end(), s->spare) != sold.end()) continue;
      const record::SparePart& spare = career.spares[s->spare];
      if (const PartRecord* p = find_part(c, spare.id)) add_money(career, spare_sale_value(*p, spare.state, career.year));
      sold.push_back(s->spare);
    }
  }
  // Highest index first: removing 4 leaves 1 in place, whereas removing 1 first would move 4 to 3.
  std::sort(sold.begin(), sold.end(), std::greater<>());
  for (const std::size_t i : sold) career.spares.erase(career.spares.begin() + static_cast<std::ptrdiff_t>(i));
  list.clear();
  return {};
}

}  // namespace kvq_game::career::shop
