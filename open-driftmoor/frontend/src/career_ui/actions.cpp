/*
 * Carries out the context action on the career screen's car and part pages: selling or withdrawing
 * a car, buying the shopping list, or repairing. career_car_action picks the handler from the page
 * and the selected row, and the handlers change the career through the economy functions. Outcomes
 * go back to the player through the session, as a status line or, for a few refusals, a numbered
 * notice. A pending finale offer is settled before anything else.
 */
#include "open_driftmoor/career_ui/actions.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui {
namespace {

namespace cat = kvq_game::career::catalogues;
namespace economy = kvq_game::career::economy;
namespace shop = kvq_game::career::shop;
using kvq_game::career::errors::CareerError;

constexpr std::uint32_t kNoticeLastCar = 60;
constexpr std::uint32_t kNoticeRepairMoney = 809;
constexpr std::uint32_t kNoticePartsMoney = 810;
// Used both for the quoted cost and for the repair itself, so the amount checked against the
// player's money covers the same work.
constexpr std::array<std::int16_t, 10> kRepairCategories{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::string upper(std::string t) {
  for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return t;
}

void notice(CareerSession& s, std::uint32_t id) {
  s.notice_text_id = id;
  s.notice_kind = kNoticePlain;
}

std::optional<std::size_t> selected_garage_car(const CareerSession& s) {
  // Kept between calls: the screens ask every frame (main thread).
  thread_local std::vector<CarRow> rows;
  car_rows(s, rows);
  // garage_index is only used for garage rows; other rows, and a selection past the end, count as
  // no owned car.
  if (s.car_row >= rows.size() || rows[s.car_row].row_kind != kGarageRow) return std::nullopt;
  return static_cast<std::size_t>(rows[s.car_row].garage_index);
}

// An id the catalogue does not know costs 0, so it adds nothing to the list's total.
std::int64_t part_price(const CareerSession& s, std::uint16_t id) {
  const auto* p = cat::find_part(s.catalogues, static_cast<std::int16_t>(id));
  return p ? shop::part_price_in_year(*p, s.career.year) : 0;
}

void car_row_action(CareerSession& s, std::size_t g) {
  const auto* entry = cat::find_car(s.catalogues, s.career.garage[g].car_id);
  const std::string name = entry ? entry->name : std::string();
  auto& car = s.career.garage[g];
  // One key steps a car through its sale: unlisted cars are listed, listed ones are withdrawn, and
  // a car with an offer is sold. The offer is tested first, so it is accepted even if an asking
  // price is still set.
  if (car.offer) {
    auto sold = economy::sell_garage_car(s.career, s.catalogues, g);
    if (sold) {
      s.status_line = fmt::format("SOLD {} FOR ${}", name, *sold);
      // The selected row stood for the car just sold, so the selection returns to the top.
      s.car_row = 0;
    } else {
      s.status_line = upper(sold.error().message());
    }
    return;
  }
  if (car.asking_price) {
    car.asking_price.reset();
    s.status_line = name + " TAKEN OFF THE MARKET";
    return;
  }
  const auto value = std::max<std::int64_t>(economy::owned_car_value(s.career, s.catalogues, car).value_or(0), 0);
  // A failed or negative valuation has become 0 by now, and the cap stops a larger value from
  // wrapping in 32 bits.
  const auto price = static_cast<std::uint32_t>(std::min<std::int64_t>(value, 0xFFFFFFFFll));
  auto listed = economy::offer_car_for_sale(s.career, g, price);
  if (!listed) {
    if (listed.error().is<CareerError::LastCarCannotBeSold>()) {
      notice(s, kNoticeLastCar);
    } else {
      s.status_line = upper(listed.error().message());
    }
    return;
  }
  s.status_line = fmt::format("{} LISTED AT ${}   (OFFERS COME IN AFTER A RACE)", name, price);
}

void part_row_action(CareerSession& s, std::size_t g) {
  if (!s.shopping_list.empty()) {
    // The whole list must be affordable before the first part is bought; having exactly the total
    // is enough.
    if (shopping_list_price(s) > s.career.money) {
      notice(s, kNoticePartsMoney);
      return;
    }
    std::size_t count = 0;
    std::int64_t sum = 0;
    while (!s.shopping_list.empty()) {
      const std::uint16_t id = s.shopping_list.front();
      const std::int64_t price = part_price(s, id);
      auto fitted = economy::buy_and_fit_part(s.career, s.catalogues, g, static_cast<std::int16_t>(id));
      if (!fitted) {
        s.status_line = upper(fitted.error().message());
        break;
      }
      // Removed only after it was bought and fitted, so a failure leaves that part and the ones
      // behind it on the list, while the earlier ones stay installed.
      s.shopping_list.erase(s.shopping_list.begin());
      ++count;
      sum += price;
    }
    if (count > 0) s.status_line = fmt::format("INSTALLED {} PART{}  (${})", count, count == 1 ? "" : "S", sum);
    return;
  }
  // Reached only with an empty shopping list: the same key buys parts while there are any to buy,
  // and repairs otherwise.
  const std::int64_t cost = economy::repair_cost_of_categories(s.career, s.catalogues, g, kRepairCategories);
  if (cost == 0) {
    s.status_line = "NOTHING TO REPAIR";
    return;
  }
  if (cost > s.career.money) {
    notice(s, kNoticeRepairMoney);
    return;
  }
  const economy::RepairScope scope =
      economy::Categories{std::vector<std::int16_t>(kRepairCategories.begin(), kRepairCategories.end())};
  auto paid = economy::quick_repair(s.career, s.catalogues, g, scope);
  s.status_line = paid ? fmt::format("REPAIRED FOR ${}", *paid) : upper(paid.error().message());
}

}  // namespace

std::int64_t shopping_list_price(const CareerSession& s) {
  std::int64_t total = 0;
  // Saturating addition keeps a huge total at the limit, where wrapping could turn it negative and
  // pass the money check.
  for (const std::uint16_t id : s.shopping_list) total = shop::saturating_add(total, part_price(s, id));
  return total;
}

std::vector<const cat::PartRecord*> parts_for_selected_car(const CareerSession& s) {
  std::vector<const cat::PartRecord*> out;
  parts_for_selected_car(s, out);
  return out;
}

// `out` is cleared first, so each early return leaves an empty list and not the previous car's
// parts. Passing the same vector again reuses its storage.
void parts_for_selected_car(const CareerSession& s, std::vector<const cat::PartRecord*>& out) {
  out.clear();
  const auto g = selected_garage_car(s);
  if (!g) return;
  const auto* car = cat::find_car(s.catalogues, s.career.garage[*g].car_id);
  if (car == nullptr) return;
  economy::parts_fitting_car(s.career, s.catalogues, *car, out);
}

void career_car_action(CareerSession& s) {
  // Declining uses up the key press on whatever page is open, so the same press cannot also sell
  // or repair something.
  if (s.finale_offer) {
    s.finale_offer = false;
    s.status_line = "FINALE DECLINED";
    return;
  }
  if (s.page != 1 && s.page != 2) return;
  const auto g = selected_garage_car(s);
  if (s.page == 1) {
    if (g) car_row_action(s, *g);
    return;
  }
  if (!g) {
    s.status_line = "SELECT AN OWNED CAR FIRST";
    return;
  }
  part_row_action(s, *g);
}

}  // namespace open_driftmoor::career_ui
