/*
 * Works out which cars the garage and dealer lists show and turns garage cars into list items. The
 * functions reach the career data through career_session and return an empty result when there is
 * none. Garage cars travel with their index in the garage, because filtering makes list rows and
 * garage places differ. The pointers handed out lead into the garage and the catalogues, so they
 * hold only while those containers stay unchanged.
 */
#include "open_driftmoor/app/fe_lists/cars.hpp"

#include <algorithm>
#include <tuple>

#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_lists {
namespace {

namespace cat = kvq_game::career::catalogues;

constexpr std::uint8_t kCareerGame = 4;

// Both end years count: a car of 1998 to 2002 is offered in 1998 and in 2002 but not in 2003.
// Kinds 2 and 3 are left out whatever the year.
bool offered(const CarDbEntry& e, std::int16_t year) {
  const auto first = static_cast<std::int16_t>(e.first_year);
  const auto last = static_cast<std::int16_t>(e.last_year);
  const auto kind = cat::car_kind(e);
  return first <= year && year <= last && kind != 2 && kind != 3 && !cat::car_not_for_sale(e);
}

// Group text, sub-group text, first model year.
auto dealer_key(const CarDbEntry& e) {
  return std::make_tuple(e.group_text_id, e.text_id, static_cast<std::int16_t>(e.first_year));
}

}  // namespace

// A dynamic_cast of a null pointer gives null, so a missing career and one of another type end
// alike. The session comes back non-const even from a const app, so callers can change the career
// through it.
career_ui::CareerSession* career_session(const state::AppState& app) {
  const auto* c = dynamic_cast<const career_ui::SessionCareer*>(app.career.get());
  return c ? c->session().get() : nullptr;
}

std::optional<GarageCar> selected_garage_car(const state::AppState& app) {
  auto* s = career_session(app);
  // The test for an empty garage must come first, or size() - 1 below would wrap round.
  if (s == nullptr || s->career.garage.empty()) return std::nullopt;
  auto& garage = s->career.garage;
  // An index past the end means the last car: 5 in a garage of 3 becomes 2.
  const std::size_t i = std::min(app.career->selected_garage_index(), garage.size() - 1);
  return GarageCar{&garage[i], i, cat::find_car(s->catalogues, garage[i].car_id)};
}

std::vector<GarageCar> usable_garage_cars(const state::AppState& app) {
  std::vector<GarageCar> out;
  auto* s = career_session(app);
  if (s == nullptr) return out;
  const bool career_game = app.fe.fe_game_type == kCareerGame;
  const auto year = static_cast<std::int16_t>(s->career.year);
  for (std::size_t i = 0; i < s->career.garage.size(); ++i) {
    auto& car = s->career.garage[i];
    const auto* entry = cat::find_car(s->catalogues, car.car_id);
    // A car without a catalogue entry has no known year and stays in the list.
    if (career_game && entry != nullptr && static_cast<std::int16_t>(entry->first_year) > year) continue;
    out.push_back({&car, i, entry});
  }
  return out;
}

// Swaps can reorder cars with equal keys: B1, B2, A becomes A, B2, B1. Another sort may order such
// ties differently, and app.dealer_index counts places in this order.
void sort_dealer_cars(std::vector<const CarDbEntry*>& cars) {
  for (std::size_t i = 0; i < cars.size(); ++i)
    for (std::size_t j = i + 1; j < cars.size(); ++j)
      if (dealer_key(*cars[j]) < dealer_key(*cars[i])) std::swap(cars[i], cars[j]);
}

std::vector<const CarDbEntry*> dealer_cars(const state::AppState& app) {
  std::vector<const CarDbEntry*> out;
  const auto* s = career_session(app);
  if (s == nullptr) return out;
  const auto year = static_cast<std::int16_t>(s->career.year);
  for (const auto& e : s->catalogues.cars)
    if (offered(e, year)) out.push_back(&e);
  sort_dealer_cars(out);
  return out;
}

const CarDbEntry* selected_dealer_car(const state::AppState& app) {
  const auto cars = dealer_cars(app);
  if (cars.empty()) return nullptr;
  // The list is built anew on each call and may have shrunk, so the index is clamped to the last
  // car.
  return cars[std::min<std::uint64_t>(app.dealer_index, cars.size() - 1)];
}

// The custom colour comes first, then the first colour of the car's paint set, and black if
// neither exists.
Swatch garage_swatch(const kvq_game::career::record::OwnedCar& car, const CarDbEntry* entry) {
  std::uint32_t rgb = 0;  // red in bits 16-23
  if (car.custom[0]) {
    rgb = *car.custom[0] & 0xFFFFFFu;
  } else if (entry != nullptr && car.paint_set < entry->paint_sets.size()) {
    rgb = entry->paint_sets[car.paint_set].colours[0];
  }
  Swatch s;
  s.tag = 0;
  // 0xFF8000 gives red 255, green 128, blue 0, with full alpha.
  s.rgba = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            255};
  return s;
}

FoundRow garage_car_list_items(const state::AppState& app, std::vector<ListItem>& items, std::size_t selected,
                               bool last_flag) {
  FoundRow found;
  const auto cars = usable_garage_cars(app);
  CarListState list_state;
  static const CarDbEntry kNoEntry{};
  for (std::size_t k = 0; k < cars.size(); ++k) {
    const auto& g = cars[k];
    const bool last = k + 1 == cars.size();
    // selected is a garage index, but the row reported is the place in items, which may already
    // hold other rows.
    if (g.index == selected) found = {true, items.size()};
    // Three cars with last_flag set get the closing pairs (1, 0), (1, 0) and (0, 1).
    items.push_back(car_list_item(app, g.entry ? *g.entry : kNoEntry, list_state, garage_swatch(*g.car, g.entry),
                                  last ? 0 : 1, last && last_flag ? 1 : 0));
  }
  return found;
}

}  // namespace open_driftmoor::app::fe_lists
