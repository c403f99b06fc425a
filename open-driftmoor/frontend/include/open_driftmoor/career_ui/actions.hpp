#pragma once

// The career screen's action on the selected row: the finale offer
// declined; a garage car listed, taken off the market or sold to its offer;
// the shopping list bought and fitted, or the car repaired.

#include <cstdint>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

void career_car_action(CareerSession& s);
// The shopping list's parts in the career year (unknown ids add nothing).
std::int64_t shopping_list_price(const CareerSession& s);
// The parts that fit the selected row's garage car; empty for other rows.
std::vector<const kvq_game::career::catalogues::PartRecord*> parts_for_selected_car(const CareerSession& s);
// The same into `out`, reusing its storage.
void parts_for_selected_car(const CareerSession& s, std::vector<const kvq_game::career::catalogues::PartRecord*>& out);

}  // namespace open_driftmoor::career_ui
