#pragma once

// The parts shop's rules: prices that rise with the career year, sale values
// and repair costs by a part's state, the shopping and repair lists and
// their money checks, fitting and taking off parts. A garage car is named by
// its index in the career's garage; a part by its catalogue id.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/errors.hpp"
#include "kvq_game/career/record.hpp"

namespace kvq_game::career::shop {

using catalogues::GameCatalogues;
using catalogues::PartRecord;
using errors::CareerError;
using record::Career;

// Every single amount added to or taken from the money is first held to
// this size; the sum itself is not held.
inline constexpr std::int64_t kMaxMoneyAmount = 999'999'999;
std::int64_t limit_money_amount(std::int64_t amount) noexcept;
// money += limit_money_amount(amount), saturating.
void add_money(Career& career, std::int64_t amount) noexcept;

// Percent by which a part's price grows per year of age, from its first year.
inline constexpr std::array<std::int32_t, 62> yearly_price_percent{
    1, 2, 2, 2, 2, 3, 4, 5, 4, 5, 6, 7, 8, 12, 4, 5, 4, 2, 3, 2, 3, 4, 3, 5, 6, 7, 2, 4, 5, 8, 9,
    2, 5, 4, 6, 3, 7, 4, 7, 6, 6, 4, 7, 3, 6, 8, 3, 4, 5, 2, 4, 3, 4, 2, 5, 2, 1, 3, 7, 5, 4, 3};

std::int64_t part_price_in_year(const PartRecord& part, std::uint16_t year);
// 80 % of the price new, 0 from state 40 on.
std::int64_t spare_sale_value(const PartRecord& part, float state, std::uint16_t year);
// Fix (replace false) or replace a fitted part; 0 for a bad car index or part.
std::int64_t repair_cost(const Career& career, const GameCatalogues& c, std::size_t car, std::int16_t part_id,
                         bool replace);

struct Buy {
  std::int16_t part_id = 0;
  friend bool operator==(const Buy&, const Buy&) = default;
};
struct SellSpare {
  std::size_t spare = 0;  // index into the career's spares
  friend bool operator==(const SellSpare&, const SellSpare&) = default;
};
// A spare listed for sale that has since been fitted: valued, never sold.
struct InstalledSpare {
  std::int16_t part_id = 0;
  float state = 0.0f;
  friend bool operator==(const InstalledSpare&, const InstalledSpare&) = default;
};
using ShoppingItem = std::variant<Buy, SellSpare, InstalledSpare>;

struct RepairItem {
  std::int16_t part_id = 0;
  bool replace = false;  // false: fix
  friend bool operator==(const RepairItem&, const RepairItem&) = default;
};

struct Fitted {
  std::int16_t part_id = 0;
  friend bool operator==(const Fitted&, const Fitted&) = default;
};
struct InStock {
  std::size_t spare = 0;
  friend bool operator==(const InStock&, const InStock&) = default;
};
using InstallEntry = std::variant<Fitted, InStock>;

const PartRecord* shopping_item_part(const Career& career, const GameCatalogues& c, const ShoppingItem& item);
// The money change the item brings (negative for a purchase); 0 when unknown.
std::int64_t shopping_item_value(const Career& career, const GameCatalogues& c, const ShoppingItem& item);

// The car's fitted parts and the spares that fit it, body kits left out,
// ordered by (category, base price, id).
std::vector<InstallEntry> shop_part_list(const Career& career, const GameCatalogues& c, std::size_t car);

// Appends (id, replace) for a damaged fitted or catalogue part.
void add_part_to_repair_list(const Career& career, const GameCatalogues& c, std::size_t car,
                             std::vector<RepairItem>& list, std::int16_t part_id, bool replace);
// Pays for the whole list or changes nothing; empties it; gives the total.
std::expected<std::int64_t, CareerError> repair_parts(Career& career, const GameCatalogues& c, std::size_t car,
                                                      std::vector<RepairItem>& list);

// Fits the spare, swapping out the fitted part of the same category and kind.
bool install_part(Career& career, const GameCatalogues& c, std::size_t car, std::size_t spare);
void uninstall_part(Career& career, const GameCatalogues& c, std::size_t car, std::int16_t part_id);

void add_to_shopping_list(const Career& career, const GameCatalogues& c, std::vector<ShoppingItem>& list,
                          ShoppingItem item);
// Into the spares at its initial state; no money check.
std::expected<void, CareerError> buy_catalogue_part(Career& career, const GameCatalogues& c, std::int16_t part_id);
// Checks the money for the whole list (sales pay for purchases), buys and
// sells, empties the list.
std::expected<void, CareerError> checkout_shopping_list(Career& career, const GameCatalogues& c,
                                                        std::vector<ShoppingItem>& list);

// ---- shared with the car economy ----

// Overwrites the first entry of the id, or appends one.
void set_part_state(record::OwnedCar& car, std::int16_t part_id, float state);
// a + b, held to the 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept;
// trunc(v) saturating to 64 bits, NaN 0.
std::int64_t whole(float v) noexcept;
// a x b / 100 truncating, saturating on overflow.
std::int64_t percent_of(std::int64_t a, std::int64_t b) noexcept;

}  // namespace kvq_game::career::shop
