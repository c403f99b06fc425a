/*
 * Gathers what a race setup needs into one state: the tracks on offer, the car lists, a starting
 * colour and the race options. The traffic and police switches are read after the options they
 * replace, so a switch that is set wins over the stored setting.
 */
#include "open_driftmoor/app/race_setup.hpp"

#include <utility>

#include "numbers.hpp"
#include "open_driftmoor/app/catalogue.hpp"

namespace open_driftmoor::app::race_setup {
namespace {

using kvq_game::enhanced::Switch;

// Unset is off and so is exactly "0"; other text, even "00", is on.
bool switch_on(const kvq_game::enhanced::EnvSwitches& sw, Switch s) {
  const auto& v = sw.raw(s);
  return v && *v != "0";
}

std::uint8_t switch_u8(const kvq_game::enhanced::EnvSwitches& sw, Switch s) {
  const auto t = sw.text(s);
  return t ? detail::parse_unsigned<std::uint8_t>(*t).value_or(0) : 0;
}

}  // namespace

std::uint32_t direction_bits(bool backwards, bool mirror) {
  return (backwards ? 1u : 0u) | (mirror ? 2u : 0u);
}

RaceSetupState build_race_setup(const RaceSetupInputs& in, standin::shop::ShopService& shop) {
  const auto& sw = *in.switches;
  RaceSetupState s;
  if (in.offered_tracks) {
    s.tracks = in.offered_tracks->tracks;
    s.looped_tracks = in.offered_tracks->looped;
  }

  // 1.
  s.offered_cars = shop.offered_cars(in.car_db, 0, switch_on(sw, Switch::kvq_all_cars));

  // 2. The shop's exchange sort: each position takes every later entry that
  // orders before it.
  s.all_cars.assign(in.car_db.begin(), in.car_db.end());
  // The comparison is strict, so equal keys do not swap, yet a swap can still carry an entry past
  // its equals. Another sort may order ties differently.
  for (std::size_t i = 0; i < s.all_cars.size(); ++i) {
    for (std::size_t j = i + 1; j < s.all_cars.size(); ++j) {
      if (shop.order_keys(s.all_cars[j]) < shop.order_keys(s.all_cars[i])) std::swap(s.all_cars[i], s.all_cars[j]);
    }
  }

  // 3.
  std::uint32_t key = kNoColourKey;
  // The key comes from the database's first car but is looked up in the first offered car. Without
  // a match colour_index keeps its initial value.
  if (!in.car_db.empty()) {
    if (const auto first = catalogue::colour_set(in.car_db.front(), 0)) key = first->key;
  }
  if (!s.offered_cars.empty()) {
    const CarDbEntry& car = s.offered_cars.front();
    for (std::size_t i = 0; i < catalogue::colour_set_count(car); ++i) {
      if (catalogue::colour_set(car, i)->key == key) {
        s.colour_index = i;
        break;
      }
    }
  }

  // 4.
  if (in.track_records) {
    for (const auto& e : in.track_records->entries)
      if (e.flagged) s.record_names.push_back(e.name);
  }
  s.race_laps = in.race_count;
  const auto& options = *in.race_options;
  s.race_traffic = options.traffic_density;
  if (const auto t = sw.text(Switch::kvq_traffic)) {
    if (const auto v = detail::parse_unsigned<std::uint32_t>(*t)) s.race_traffic = *v;
  }
  s.police = options.cops;
  // Unlike switch_on, an unset switch leaves the option's value standing.
  if (const auto& cops = sw.raw(Switch::kvq_cops)) s.police = *cops != "0";
  s.race_backwards = in.backwards;
  s.menu_mode = switch_u8(sw, Switch::kvq_menu_mode);
  s.opponent_car = switch_u8(sw, Switch::kvq_oppcar);
  return s;
}

}  // namespace open_driftmoor::app::race_setup
