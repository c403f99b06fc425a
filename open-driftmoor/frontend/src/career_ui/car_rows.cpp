/*
 * Draws the car row, the part row and the status line of the career screen. The car rows are
 * gathered once per call into a shared scratch list, and both rows read it, so they agree on which
 * car is selected. Besides showing names and prices, the text tells the player what BACKSPACE will
 * do, so its wording has to follow the conditions in career_car_action's handlers. The session is
 * only read here.
 */
#include "open_driftmoor/career_ui/car_rows.hpp"

#include <algorithm>
#include <array>

#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"
#include "open_driftmoor/career_ui/actions.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "screen_text.hpp"

namespace open_driftmoor::career_ui {
namespace {

namespace cat = kvq_game::career::catalogues;
namespace economy = kvq_game::career::economy;
using detail::Line;
using detail::put;

// Has to list the same categories as the array used by the repair action, or the price shown would
// differ from the one charged.
constexpr std::array<std::int16_t, 10> kRepairCategories{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

void car_row(const CareerSession& s, CareerRows rows, TextSink& out, const std::vector<CarRow>& list) {
  const Rgba& colour = rows.colour_of(1);
  if (list.empty()) {
    out.text("NO ELIGIBLE CAR", 0.08f, 0.54f, 0.045f, colour);
    return;
  }
  // A selection past the end shows the last car; the list is known to be non-empty here, so
  // `size() - 1` cannot wrap.
  const CarRow& r = list[std::min(s.car_row, list.size() - 1)];
  const std::string_view name = detail::car_name(s.catalogues, r.car_id);
  if (r.row_kind == kDealerRow) {
    put(out, 0.08f, 0.54f, 0.045f, colour, "BUY  < {} >  ${}", name, r.price);
    return;
  }
  // Must come before the garage lookup, since only garage rows are used to index the garage.
  if (r.row_kind != kGarageRow) {
    put(out, 0.08f, 0.54f, 0.045f, colour, "CAR  < {} >  (LOANED FOR THE FINALE)", name);
    return;
  }
  const auto& car = s.career.garage[static_cast<std::size_t>(r.garage_index)];
  if (car.asking_price) {
    put(out, 0.08f, 0.54f, 0.045f, colour, "CAR  < {} >  LISTED AT ${}  (BACKSPACE = WITHDRAW)", name, *car.asking_price);
  } else if (car.offer) {
    put(out, 0.08f, 0.54f, 0.045f, colour, "CAR  < {} >  OFFER ${}  (BACKSPACE = ACCEPT)", name, *car.offer);
  } else {
    const auto value = economy::owned_car_value(s.career, s.catalogues, car).value_or(0);
    put(out, 0.08f, 0.54f, 0.045f, colour, "CAR  < {} >  (GARAGE, VALUE ${}, BACKSPACE = SELL)", name, value);
  }
}

void part_row(const CareerSession& s, CareerRows rows, TextSink& out, const std::vector<CarRow>& list) {
  const Rgba& colour = rows.colour_of(2);
  // Unlike the car row, an out-of-range selection is not moved to the last car. It counts as no
  // owned car, just as the action code treats it, so no parts are offered for a car the key would
  // not act on.
  const bool garage_car = s.car_row < list.size() && list[s.car_row].row_kind == kGarageRow;
  if (!garage_car) {
    out.text("PART  -  (OWNED CARS ONLY)", 0.08f, 0.60f, 0.035f, colour);
    return;
  }
  auto& parts = detail::scratch().parts;
  // Looks up the selected car again through its own row buffer, so `list` stays valid although it
  // lives in the same scratch object as `parts`.
  parts_for_selected_car(s, parts);
  if (parts.empty()) {
    out.text("PART  -  NONE FOR THIS CAR", 0.08f, 0.60f, 0.035f, colour);
    return;
  }
  const std::size_t g = static_cast<std::size_t>(list[s.car_row].garage_index);
  const auto& car = s.career.garage[g];
  const cat::PartRecord& p = *parts[std::min(s.part_row, parts.size() - 1)];
  const auto id = cat::part_id(p);
  std::string_view state;
  // Installed is tested first and hides "(IN LIST)" for a part that is both. The list stores ids
  // as unsigned 16-bit values, hence the cast in the second search.
  if (std::find(car.parts.begin(), car.parts.end(), id) != car.parts.end())
    state = "  (INSTALLED)";
  else if (std::find(s.shopping_list.begin(), s.shopping_list.end(), static_cast<std::uint16_t>(id)) !=
           s.shopping_list.end())
    state = "  (IN LIST)";
  Line extra;
  // Follows the order of the part action: a non-empty list offers buying, and only an empty one
  // offers repair. Three listed parts worth 1200 show "LIST 3 = $1200"; with no list and no damage
  // to pay for, nothing is added.
  if (!s.shopping_list.empty()) {
    fmt::format_to(std::back_inserter(extra), "   LIST {} = ${}  (BACKSPACE = BUY)", s.shopping_list.size(),
                   shopping_list_price(s));
  } else if (const auto cost = economy::repair_cost_of_categories(s.career, s.catalogues, g, kRepairCategories);
             cost != 0) {
    fmt::format_to(std::back_inserter(extra), "   REPAIR ${}  (BACKSPACE)", cost);
  }
  put(out, 0.08f, 0.60f, 0.035f, colour, "PART {}/{}  < {}: {} >  ${}{}{}", s.part_row + 1, parts.size(),
      cat::part_label(p), detail::name_text(s.catalogues, cat::part_name_text_id(p)),
      kvq_game::career::shop::part_price_in_year(p, s.career.year), state, detail::view(extra));
}

}  // namespace

void career_car_and_part_rows(const CareerSession& s, CareerRows rows, TextSink& out) {
  auto& list = detail::scratch().car_rows;
  // Must run before the two row functions, because the scratch list still holds the rows of an
  // earlier call until it is refilled.
  car_rows(s, list);
  car_row(s, rows, out, list);
  part_row(s, rows, out, list);
  if (!s.status_line.empty()) out.text(s.status_line, 0.08f, 0.66f, 0.035f, kStatusColour);
}

}  // namespace open_driftmoor::career_ui
