#include "open_driftmoor/app/fe_lists/garage_order.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_lists {

std::vector<std::size_t> listed_garage_cars(const state::AppState& app) {
  std::vector<std::size_t> out;
  const auto* s = career_session(app);
  if (s == nullptr) return out;
  const bool career_play = app.fe.fe_game_type == 4;
  const auto year = static_cast<std::int32_t>(s->career.year);
  for (std::size_t i = 0; i < s->career.garage.size(); ++i) {
    if (career_play) {
      const auto id = s->career.garage[i].car_id;
      const auto& cars = s->catalogues.cars;
      const auto it = std::find_if(cars.begin(), cars.end(), [&](const auto& e) { return e.car_id == id; });
      if (it != cars.end() && static_cast<std::int16_t>(it->first_year) > year) continue;
    }
    out.push_back(i);
  }
  return out;
}

std::optional<std::size_t> follow_listed_garage(GarageView& view, std::vector<std::size_t> listed,
                                                std::size_t selected, bool career_loaded) {
  auto previous = std::exchange(view.visible, listed);
  const auto previous_order = view.order;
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
  if (previous && *previous != listed) {
    const std::array<const std::vector<std::size_t>*, 2> lists{&*previous, &previous_order};
    for (const auto* list : lists) {
      const auto it = std::find(list->begin(), list->end(), selected);
      if (it != list->end()) return at(static_cast<std::size_t>(it - list->begin()));
    }
  }
  const bool listed_now = std::find(listed.begin(), listed.end(), selected) != listed.end();
  const bool in_tail = std::find(view.order.begin() + static_cast<std::ptrdiff_t>(listed.size()), view.order.end(),
                                 selected) != view.order.end();
  if (!listed_now && !in_tail) return first;
  return std::nullopt;
}

}  // namespace open_driftmoor::app::fe_lists
