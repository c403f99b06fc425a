/*
 * Works out which cars the front end has to show and what each looks like: model folder, number,
 * colours, decal, package and geometry swaps. gather_car_views collects the view elements from the
 * screen and the layouts stacked with it, and build_car_view_requests turns such a list into
 * requests. For each view it resolves the accessor to a car, lets the source's name choose the
 * colour rule, and falls back on the current car where the accessor gives none. Both functions
 * empty their output list first, and the app state is only read.
 */
#include "open_driftmoor/app/fe_room/requests.hpp"

#include <algorithm>

#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/default_car_colour.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

namespace cs = accessors::car_sources;
using kvq_formats::career::CarDbEntry;
using kvq_game::career::record::OwnedCar;

// Position types 1 to 3 are side views; gather_car_views does not count them as a main view.
bool side_view(std::int64_t position_type) { return position_type >= 1 && position_type <= 3; }

// Takes 0xRRGGBB and drops the top byte: 0xFF123456 gives 0x12, 0x34, 0x56.
CarRgb rgb_of(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

const CarDbEntry* current_car(const state::AppState& app) {
  if (!app.race_setup || app.race_setup->offered_cars.empty()) return nullptr;
  const auto& list = app.race_setup->offered_cars;
  // A selection past the end of the offered cars falls back to the first, so the result is null
  // only without a race setup or offered cars.
  return &list[app.race_setup->selected_car < list.size() ? app.race_setup->selected_car : 0];
}

// The interior list's entry, its first when out of range, `fallback` without a list.
CarRgb interior_at(const CarDbEntry& car, std::size_t index, const CarRgb& fallback) {
  if (car.interior_colours.empty()) return fallback;
  return car.interior_colours[index < car.interior_colours.size() ? index : 0];
}

template <class Parts>
void add_swaps(const state::AppState& app, const Parts& parts, CarViewRequest& r) {
  const auto* s = cs::career_session(app);
  if (s == nullptr) return;
  for (const auto id : parts) {
    const auto* part = kvq_game::career::catalogues::find_part(s->catalogues, static_cast<std::int16_t>(id));
    // A part the catalogues don't know is passed over and the others still count.
    if (part == nullptr) continue;
    for (const auto& swap : part->geometry_swaps) {
      // The pair is packed with its second half on top, so the word left out below is the pair
      // first 0, second 10.
      const std::uint32_t word = (std::uint32_t{swap.second} << 16) | swap.first;
      if (word != 0xA0000) r.swaps.push_back(swap);
    }
  }
}

}  // namespace

// "OwnedCars.Car(2)" gives "OwnedCars.Car". Without a bracket the find returns npos and the whole
// accessor is kept. The result points into the argument's text.
std::string_view car_source_name(std::string_view accessor) { return accessor.substr(0, accessor.find('(')); }

void gather_car_views(const fe::FeState& fe, std::vector<CarViewElement>& out) {
  out.clear();
  if (fe.fe_screen) kvq_game::layout::queries::append_car_views(*fe.fe_screen, out);
  // True for an empty list as well, so a screen with no car views also goes on to the layouts.
  if (!std::all_of(out.begin(), out.end(), [](const CarViewElement& v) { return side_view(v.position_type); }))
    return;
  // Walks from the last layout pushed to the first and stops at the first that adds a main view.
  // Side views of the layouts are dropped, while those of the screen itself stay in the list.
  for (auto it = fe.layout_stack.rbegin(); it != fe.layout_stack.rend(); ++it) {
    const auto before = static_cast<std::ptrdiff_t>(out.size());
    kvq_game::layout::queries::append_car_views(it->screen, out);
    out.erase(std::remove_if(out.begin() + before, out.end(),
                             [](const CarViewElement& v) { return side_view(v.position_type); }),
              out.end());
    if (static_cast<std::ptrdiff_t>(out.size()) != before) return;
  }
}

// The chosen body colour must equal a set's body colour exactly. On a match the stripes come from
// the first set, whichever set matched; without one, all four slots take the chosen colour.
CarViewColours default_rule_colours(const CarDbEntry& car, const CarRgb& chosen) {
  const auto set = std::find_if(car.paint_sets.begin(), car.paint_sets.end(),
                                [&](const auto& p) { return p.rgb[0] == chosen; });
  if (set == car.paint_sets.end()) return {chosen, chosen, chosen, chosen};
  const auto& first = car.paint_sets.front();
  return {chosen, first.rgb[1], first.rgb[2], interior_at(car, 0, chosen)};
}

// Empty when the car has no paint sets, which leaves the caller on the default colours.
std::optional<CarViewColours> owned_car_colours(const CarDbEntry& car, const OwnedCar& owned) {
  const std::size_t n = car.paint_sets.size();
  if (n == 0) return std::nullopt;
  // Body and stripes each pick their own set, and the remainder keeps every index in range: with 7
  // sets, index 9 means set 2.
  const auto& body_set = car.paint_sets[owned.paint_set % n];
  CarViewColours c{body_set.rgb[0], car.paint_sets[owned.trim.stripe1 % n].rgb[1],
                   car.paint_sets[owned.trim.stripe2 % n].rgb[2],
                   interior_at(car, owned.trim.interior, body_set.rgb[0])};
  // Custom items: 1 body, 2 interior, 3 stripe 1, 4 stripe 2.
  static constexpr std::size_t kSlot[] = {0, 3, 1, 2};
  // Runs last so that custom colours win over the paint sets. The slots are body, stripe 1, stripe
  // 2, interior, so custom item 1 goes to slot 3.
  for (std::size_t i = 0; i < 4; ++i)
    if (owned.custom[i]) c[kSlot[i]] = rgb_of(*owned.custom[i]);
  return c;
}

std::optional<CarViewColours> generic_car_colours(const CarDbEntry& car, std::optional<std::uint32_t> custom,
                                                  std::uint64_t paint_index) {
  const std::size_t n = car.paint_sets.size();
  // A custom colour replaces the body alone and paint_index is then ignored; stripes and interior
  // follow the first set.
  if (custom) {
    const CarRgb body = rgb_of(*custom);
    if (n == 0) {
      const CarRgb blue{0xD4, 0x10, 0x10};
      return CarViewColours{body, blue, blue, blue};
    }
    const auto& first = car.paint_sets.front();
    return CarViewColours{body, first.rgb[1], first.rgb[2], interior_at(car, 0, first.rgb[0])};
  }
  if (n == 0) return std::nullopt;
  // The set's body colour, its stripes and interior as the default rule matches them.
  return default_rule_colours(car, car.paint_sets[paint_index % n].rgb[0]);
}

void build_car_view_requests(const state::AppState& app, std::span<const CarViewElement> views,
                             std::vector<CarViewRequest>& out) {
  out.clear();
  const CarDbEntry* current = current_car(app);
  const CarRgb chosen = kDefaultCarColour;
  const auto* session = cs::career_session(app);
  for (const auto& view : views) {
    CarViewRequest r;
    // Position type 0 leaves the request's slot at its default.
    if (view.position_type != 0) r.slot = view.element;
    const std::string_view accessor = view.accessor ? std::string_view(*view.accessor) : std::string_view();
    const std::string_view source = car_source_name(accessor);
    std::optional<std::string_view> other;
    if (view.othersource) other = *view.othersource;
    const auto resolved = cs::resolve_car_source(app, accessor, other);
    if (!resolved || resolved->car == nullptr) {
      const bool empty_garage = session != nullptr && session->career.garage.empty();
      // An owned-car view over an empty garage shows nothing; other unresolved views show the
      // current car in the default colour.
      if (current == nullptr || (source == "OwnedCars.Car" && empty_garage)) continue;
      r.folder = std::string(catalogue::model_name(*current));
      r.number = current->car_id;
      r.colours = {chosen, chosen, chosen, chosen};
      out.push_back(std::move(r));
      continue;
    }
    const CarDbEntry& car = *resolved->car;
    r.folder = std::string(catalogue::model_name(car));
    r.number = resolved->car_number;
    std::optional<CarViewColours> colours;
    const OwnedCar* owned = nullptr;
    // The merged list mixes sources: its car is the player's own only while an owned car is
    // selected, and otherwise it is coloured like a generic one.
    const bool merged_garage = source == "zMergedList.Car" && session != nullptr && app.race_setup &&
                               app.race_setup->owned_car_selected;
    if (source == "UsedCar.Car") {
      owned = cs::selected_used_car(app);
    } else if (source == "OwnedCars.Car" || merged_garage) {
      owned = cs::current_garage_car(app);
    }
    if (owned != nullptr) {
      colours = owned_car_colours(car, *owned);
      if (colours) {
        r.package = owned->trim.package;
        // A negative decal means none, and the request's decal stays unset.
        if (owned->trim.decal >= 0) r.decal = static_cast<std::uint8_t>(owned->trim.decal);
      }
      add_swaps(app, owned->parts, r);
    } else if (source == "GenericCar.Car" || source == "zMergedList.Car") {
      const auto custom = app.race_setup ? app.race_setup->custom_colour : std::nullopt;
      const std::uint64_t index = app.race_setup ? app.race_setup->colour_index : 0;
      colours = generic_car_colours(car, custom, index);
    } else if (source == "DealerCar.Car" && session != nullptr && !car.paint_sets.empty()) {
      // The front end keeps no dealer paint or interior choice yet: the first of each.
      const auto& set = car.paint_sets.front();
      colours = CarViewColours{set.rgb[0], set.rgb[1], set.rgb[2], interior_at(car, 0, set.rgb[0])};
    }
    // Exactly one part list feeds the swaps: the owned car's parts above, or the stock parts here.
    if (owned == nullptr) add_swaps(app, car.stock_parts, r);
    r.colours = colours.value_or(default_rule_colours(car, chosen));
    out.push_back(std::move(r));
  }
  // Reached with nothing to show only when the screen has no views at all. Views that were skipped
  // on purpose, such as an empty garage, must not bring the current car back.
  if (!out.empty() || !views.empty() || current == nullptr) return;
  const auto* room = app.room.fe_room;
  if (room == nullptr || room->models.empty() || room->screen_id == "ID_TRACK") return;
  CarViewRequest r;
  r.folder = std::string(catalogue::model_name(*current));
  r.number = current->car_id;
  r.colours = {chosen, chosen, chosen, chosen};
  out.push_back(std::move(r));
}

}  // namespace open_driftmoor::app::fe_room
