#pragma once

// The garage and dealer selections the car lists, car sources and colour
// lists share: the usable garage cars, the dealer's offer and its order, the
// selected entries and the garage list's items. Empty without a career.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_game/career/record.hpp"
#include "open_driftmoor/app/fe_lists.hpp"

namespace open_driftmoor::career_ui {
struct CareerSession;
}

namespace open_driftmoor::app::fe_lists {

// The loaded career's session; none without one.
career_ui::CareerSession* career_session(const state::AppState& app);

struct GarageCar {
  kvq_game::career::record::OwnedCar* car = nullptr;
  std::size_t index = 0;                 // in the garage
  const CarDbEntry* entry = nullptr;     // none: no catalogue record
};
// The garage car at the selection index held to the garage.
std::optional<GarageCar> selected_garage_car(const state::AppState& app);
// Garage order; a career game leaves out cars not built yet in its year.
std::vector<GarageCar> usable_garage_cars(const state::AppState& app);
// The catalogue's offer in the career's year, in the dealer's order.
std::vector<const CarDbEntry*> dealer_cars(const state::AppState& app);
// The order alone, over any entries (an exchange sort).
void sort_dealer_cars(std::vector<const CarDbEntry*>& cars);
const CarDbEntry* selected_dealer_car(const state::AppState& app);

// The garage car's body colour as a list swatch.
Swatch garage_swatch(const kvq_game::career::record::OwnedCar& car, const CarDbEntry* entry);

struct FoundRow {
  bool found = false;
  std::uint64_t row = 0;
};
// One car item per usable garage car appended to `items`.
FoundRow garage_car_list_items(const state::AppState& app, std::vector<ListItem>& items, std::size_t selected,
                               bool last_flag);

}  // namespace open_driftmoor::app::fe_lists
