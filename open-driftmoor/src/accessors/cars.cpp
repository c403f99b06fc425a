/*
 * Answers text requests about cars: names, class listings, attributes, colour numbers and the
 * parts shop's texts. car_family picks a branch by the requested name, then by the argument, and
 * mostly leaves finding the car to car_sources; some set-up names read app.race_setup directly
 * because their fallbacks differ. Fallthrough marks a name that no branch here handles, while
 * none() means the name was recognised but has nothing to show.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "accessors/families.hpp"
#include "kvq_game/career/shop.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/actions.hpp"
#include "open_driftmoor/career_ui/program.hpp"

// The car-source texts, the colour numbers and the parts shop's totals.
namespace open_driftmoor::accessors::families {
namespace {

namespace cs = car_sources;
namespace cat = kvq_game::career::catalogues;

constexpr std::array<std::uint32_t, 4> kOpponentCarModes{640, 642, 643, 644};

// Accepts null so that callers can pass a failed lookup straight in.
std::optional<std::string> car_name(const kvq_formats::career::CarDbEntry* car, bool short_name) {
  if (car == nullptr) return std::nullopt;
  return short_name ? car->designation : car->name;
}

std::optional<std::string> source_name(const AppState& app, std::string_view source, bool short_name) {
  const auto car = cs::resolve_car_source(app, source);
  if (!car) return std::nullopt;
  return car_name(car->car, short_name);
}

// Needs an existing race_setup with at least one offered car, else null; an index past the list
// means the first car.
const kvq_formats::career::CarDbEntry* set_up_car(const AppState& app) {
  if (!app.race_setup || app.race_setup->offered_cars.empty()) return nullptr;
  const auto& l = app.race_setup->offered_cars;
  return &l[app.race_setup->selected_car < l.size() ? app.race_setup->selected_car : 0];
}

// The car's class text (class code - 10), a space and its listing text
// (listing code + 13); classes below 10 have none.
std::optional<std::string> class_listing(const AppState& app, std::string_view source) {
  const auto car = cs::resolve_car_source(app, source);
  // The class test also keeps the subtraction below from wrapping round: class 12 gives text 2,
  // while class 9 would give a huge id.
  if (!car || car->car == nullptr || car->car->car_class < 10) return std::nullopt;
  auto klass = text_of(app, car->car->car_class - 10u);
  // Ids within 13 of the 32-bit limit are refused, since the sum would wrap round to a low,
  // unrelated text. Listing code 100 reads text 113.
  const auto listing = car->car->text_id <= UINT32_MAX - 13 ? text_of(app, car->car->text_id + 13) : std::nullopt;
  // Both halves are required; a lone class or listing text is not shown.
  if (!klass || !listing) return std::nullopt;
  return *klass + " " + *listing;
}

// Parts.InstallList: the first part the shop lists for the garage car.
std::optional<std::string> install_list_text(const AppState& app, const career_ui::CareerSession& s,
                                             std::string_view argument) {
  if (s.career.garage.empty()) return std::nullopt;
  // The same clamp as current_garage_car, repeated because the shop list needs the car's index and
  // not its pointer.
  const std::size_t car = std::min(app.career->selected_garage_index(), s.career.garage.size() - 1);
  const auto list = kvq_game::career::shop::shop_part_list(s.career, s.catalogues, car);
  if (list.empty()) return std::nullopt;
  std::int16_t id = 0;
  // A list entry is either a fitted part, which has its id, or one in stock, which has only a
  // position in the career's spares and needs a second lookup.
  if (const auto* fitted = std::get_if<kvq_game::career::shop::Fitted>(&list.front())) {
    id = fitted->part_id;
  } else {
    const auto spare = std::get<kvq_game::career::shop::InStock>(list.front()).spare;
    // The position is checked before use, so a list entry that points past the spares gives no
    // text.
    if (spare >= s.career.spares.size()) return std::nullopt;
    id = s.career.spares[spare].id;
  }
  const auto* part = cat::find_part(s.catalogues, id);
  if (part == nullptr) return std::nullopt;
  const std::uint32_t name_id = cat::part_name_text_id(*part);
  // Any non-empty argument asks for the text 500 above the part's name text; the limit test stops
  // the sum from wrapping round.
  if (!argument.empty()) return name_id <= UINT32_MAX - 500 ? text_of(app, name_id + 500) : std::nullopt;
  // A missing name text counts as empty, so the part's own name still shows after the space.
  return text_of(app, name_id).value_or(std::string()) + " " + part->name;
}

// An empty garage or market: the fixed texts.
std::optional<std::string> empty_list_text(const AppState& app, std::string_view argument, std::uint32_t id) {
  // The id is the caller's text for its empty list, 50 for the garage and 51 for the market. An
  // asking price is left blank, and any other attribute shows text 612.
  if (argument.empty() || argument == "SHORT") return text_of(app, id);
  if (argument == "ASKINGPRICE") return std::string();
  return text_of(app, 612);
}

}  // namespace

Answer car_family(AppState& app, std::string_view name, std::string_view argument) {
  const auto* session = cs::career_session(app);
  if (name == "OwnedCars.Car") {
    // No career at all gives none(), while a career without a car or session gets the fixed texts
    // below.
    if (!app.career) return none();
    const auto* car = cs::current_garage_car(app);
    if (car == nullptr || session == nullptr) return empty_list_text(app, argument, 50);
    if (argument == "SHORT") return source_name(app, "OwnedCars.Car", true);
    if (argument == "CLASSLISTING") return class_listing(app, name);
    // An attribute that yields no text is not an end here: control goes on to the car's full name.
    // The UsedCar.Car branch returns the empty result instead.
    if (!argument.empty()) {
      if (auto t = cs::owned_car_attribute_text(session->career, session->catalogues, *car, argument)) return t;
    }
    if (const auto* entry = cat::find_car(session->catalogues, car->car_id)) return text(entry->name);
    // The garage car's number is not in the catalogue, so the prepared car's name stands in.
    return text(app.prepared.car_name);
  }
  if (name == "UsedCar.Car") {
    if (!app.career) return none();
    const auto* car = cs::selected_used_car(app);
    if (car == nullptr || session == nullptr) return empty_list_text(app, argument, 51);
    const auto* entry = cat::find_car(session->catalogues, car->car_id);
    if (argument.empty()) return car_name(entry, false);
    if (argument == "SHORT") return car_name(entry, true);
    if (argument == "CLASSLISTING") return class_listing(app, name);
    return cs::owned_car_attribute_text(session->career, session->catalogues, *car, argument);
  }
  if (name == "DealerCar.Car" || name == "GenericCar.Car") {
    if (argument == "SHORT") return source_name(app, name, true);
    if (argument == "CLASSLISTING") return class_listing(app, name);
    return source_name(app, name, false);
  }
  if (name == "PrizeCars.Car") {
    // The era's prize comes first. Only without one does the set-up car answer, and then for the
    // full and short names alone.
    if (const auto prize = cs::era_prize_car(app)) return car_name(prize->car, argument == "SHORT");
    if (!argument.empty() && argument != "SHORT") return none();
    if (!app.race_setup) return text(app.prepared.car_name);
    return car_name(set_up_car(app), argument == "SHORT");
  }
  if (name == "zMergedList.Car") {
    if (argument == "CLASSLISTING") return class_listing(app, name);
    if (!argument.empty() && argument != "SHORT") return none();
    if (!app.race_setup) return text(app.prepared.car_name);
    if (!app.race_setup->owned_car_selected) return car_name(set_up_car(app), argument == "SHORT");
    // Reached only with an owned car selected, so the source resolves to the garage car.
    return source_name(app, name, argument == "SHORT");
  }
  if (name == "GenericCar2.Car") {
    if (!app.race_setup || (!argument.empty() && argument != "SHORT")) return none();
    const auto& list = app.race_setup->all_cars;
    // Past the list there is no text here, whereas compare_car_two falls back to the first car.
    if (app.race_setup->second_car >= list.size()) return none();
    return car_name(&list[app.race_setup->second_car], argument == "SHORT");
  }
  if (name == "OpponentCar.Car") {
    if (!app.race_setup) return none();
    const auto mode = app.race_setup->opponent_car;
    // Modes 0 to 3 read 640, 642, 643 and 644; every mode beyond the table reads 641.
    return text_of(app, mode < kOpponentCarModes.size() ? kOpponentCarModes[mode] : 641);
  }
  if (name == "DealerCar.Colour" || name == "DealerCar.IntColour" || name == "GenericCar.Colour" ||
      name == "OwnedCar.ExtColour" || name == "OwnedCar.IntColour" || name == "OwnedCar.S1Colour" ||
      name == "OwnedCar.S2Colour") {
    // The colour list's selected position; a garage colour's remembered one
    // past the list counts as the first. Without a list, the set-up's default.
    std::uint64_t index = app.race_setup ? app.race_setup->colour_index : 0;
    if (const auto model = app::fe_choices::colour_list_model(app, name)) {
      if (const auto at = app::fe_choices::colour_list_position(app, name)) {
        const bool garage = name.starts_with("OwnedCar.");
        // A garage position of 7 in a list of 5 becomes 0 and is shown as 1; for the other colours
        // the position is used as it stands.
        index = !garage || *at < app::fe_choices::colour_position_count(app, name, *model) ? *at : 0;
      }
    }
    // Positions count from 0 but are shown from 1.
    return text(std::to_string(index + 1));
  }
  if (name.starts_with("Parts.")) {
    // Every Parts text needs a session, even the fixed total of the repair list.
    if (session == nullptr) return none();
    if (name == "Parts.ShoppingList" && argument == "TOTAL")
      return text(std::to_string(career_ui::shopping_list_price(*session)));
    // The career keeps no repair list yet: its total is that of an empty list.
    if (name == "Parts.RepairShoppingList" && argument == "TOTAL") return text("0");
    if (name == "Parts.AllParts" && argument.empty()) {
      const auto* car = cs::current_garage_car(app);
      if (car == nullptr) return none();
      const auto* entry = cat::find_car(session->catalogues, car->car_id);
      auto t = text_of(app, 2550);
      if (entry == nullptr || !t) return none();
      // Only the first "%s" is replaced, and the 2 is its length. A text without one is shown
      // unchanged.
      if (const auto at = t->find("%s"); at != std::string::npos) t->replace(at, 2, entry->name);
      return text(std::move(*t));
    }
    if (name == "Parts.InstallList") return install_list_text(app, *session, argument);
    return Fallthrough{};
  }
  return Fallthrough{};
}

}  // namespace open_driftmoor::accessors::families
