/*
 * Lists the garage places that may be shown and moves the selection when that list changes.
 * listed_garage_cars filters the garage by year, and follow_listed_garage compares a listing with
 * the one kept in GarageView from the call before, so the same view must be passed each time.
 */
#include "open_driftmoor/app/fe_lists/garage_order.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_lists {

// Returns places, not car ids: with start 10 and the second of three cars hidden, the result is
// 10, 12. A car missing from the catalogue is kept, and an empty catalogue hides nothing.
std::vector<std::size_t> cars_available_by_year(std::span<const std::uint16_t> car_ids, std::size_t start,
                                                bool year_filter, std::span<const kvq_formats::career::CarDbEntry> cars,
                                                const kvq_game::career::record::Career& career) {
  std::vector<std::size_t> out;
  const auto year = static_cast<std::int32_t>(career.year);
  for (std::size_t k = 0; k < car_ids.size(); ++k) {
    if (year_filter && !cars.empty()) {
      const auto it = std::find_if(cars.begin(), cars.end(), [&](const auto& e) { return e.car_id == car_ids[k]; });
      if (it != cars.end() && static_cast<std::int16_t>(it->first_year) > year) continue;
    }
    out.push_back(start + k);
  }
  return out;
}

std::vector<std::size_t> listed_garage_cars(const state::AppState& app) {
  const auto* s = career_session(app);
  if (s == nullptr) return {};
  std::vector<std::uint16_t> ids;
  ids.reserve(s->career.garage.size());
  for (const auto& car : s->career.garage) ids.push_back(car.car_id);
  // Only career play hides the models of later years.
  return cars_available_by_year(ids, 0, app.fe.fe_game_type == 4, s->catalogues.cars, s->career);
}

// Returns the garage index to select, or nullopt to leave the selection alone. The view is updated
// even when nullopt comes back.
std::optional<std::size_t> follow_listed_garage(GarageView& view, std::vector<std::size_t> listed,
                                                std::size_t selected, bool career_loaded) {
  auto previous = std::exchange(view.visible, listed);
  const auto previous_order = view.order;
  // A shorter listing overwrites only the front of the order: {0, 1, 2, 3} with {0, 2} listed
  // becomes {0, 2, 2, 3}. The old order is copied beforehand because the search below needs it.
  if (view.order.size() < listed.size()) view.order = listed;
  else std::copy(listed.begin(), listed.end(), view.order.begin());
  if (listed.empty() || !career_loaded) return std::nullopt;
  const std::size_t first = listed.front();
  // The car at the old place in the new list, else in the order's tail.
  const auto at = [&](std::size_t i) {
    if (i < listed.size()) return listed[i];
    if (i < view.order.size()) return view.order[i];
    return first;
  };
  // The selection keeps its row, not its car: with {0, 1, 2} before, {0, 2} now and car 1
  // selected, row 1 now gives car 2. The old visible list is searched before the old order.
  if (previous && *previous != listed) {
    const std::array<const std::vector<std::size_t>*, 2> lists{&*previous, &previous_order};
    for (const auto* list : lists) {
      const auto it = std::find(list->begin(), list->end(), selected);
      if (it != list->end()) return at(static_cast<std::size_t>(it - list->begin()));
    }
  }
  const bool listed_now = std::find(listed.begin(), listed.end(), selected) != listed.end();
  // The order has at least as many places as the listing by now, so this start lies within it.
  const bool in_tail = std::find(view.order.begin() + static_cast<std::ptrdiff_t>(listed.size()), view.order.end(),
                                 selected) != view.order.end();
  if (!listed_now && !in_tail) return first;
  return std::nullopt;
}

}  // namespace open_driftmoor::app::fe_lists
