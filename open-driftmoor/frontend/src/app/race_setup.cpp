/*
 * Builds and updates the choices behind a race: the cars and tracks on offer, the single race's
 * settings and the knockout's slots. build_race_setup makes the first state from its inputs, with
 * environment switches overriding saved options; the rebuild functions then replace single lists
 * in place. Cars offered to the player pass through sorted_copies, so they share one ordering by
 * car_order_keys. Selections are stored as indices into these lists, so a list and the index that
 * points into it belong together.
 */
#include "open_driftmoor/app/race_setup.hpp"

#include <algorithm>
#include <utility>

#include "numbers.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/app/catalogue.hpp"

namespace open_driftmoor::app::race_setup {
namespace {

using kvq_game::enhanced::Switch;

// Present with any value but exactly "0" counts as on, so "00" or "no" also turns a switch on.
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

// `switches` and `race_options` are dereferenced unchecked and must be set; `offered_tracks` and
// `track_records` may be null, which leaves their lists as they were constructed.
RaceSetupState build_race_setup(const RaceSetupInputs& in) {
  const auto& sw = *in.switches;
  RaceSetupState s;
  if (in.offered_tracks) {
    s.tracks = in.offered_tracks->tracks;
    s.looped_tracks = in.offered_tracks->looped;
  }

  // 1.
  s.offered_cars = select_race_cars(in.car_db, 0, sw);

  // 2. The shop's exchange sort: each position takes every later entry that
  // orders before it.
  s.all_cars.assign(in.car_db.begin(), in.car_db.end());
  // Not a stable sort, so a library sort could order equal keys differently. With B1 and B2 equal
  // and A before both, B1 B2 A becomes A B2 B1, because A changes places with B1.
  for (std::size_t i = 0; i < s.all_cars.size(); ++i) {
    for (std::size_t j = i + 1; j < s.all_cars.size(); ++j) {
      if (car_order_keys(s.all_cars[j]) < car_order_keys(s.all_cars[i])) std::swap(s.all_cars[i], s.all_cars[j]);
    }
  }

  // 3.
  std::uint32_t key = kNoColourKey;
  // The key comes from the first car in database order but is looked up in the first offered car,
  // which may be a different one after sorting. Without a match colour_index keeps its initial
  // value.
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
  // Text that does not parse leaves the saved density in force, whereas the police switch below
  // takes any present value as an answer.
  if (const auto t = sw.text(Switch::kvq_traffic)) {
    if (const auto v = detail::parse_unsigned<std::uint32_t>(*t)) s.race_traffic = *v;
  }
  s.police = options.cops;
  if (const auto& cops = sw.raw(Switch::kvq_cops)) s.police = *cops != "0";
  s.race_backwards = in.backwards;
  s.menu_mode = switch_u8(sw, Switch::kvq_menu_mode);
  s.opponent_car = switch_u8(sw, Switch::kvq_oppcar);
  return s;
}

std::uint32_t initial_track_list_mode(std::uint32_t mode, const kvq_game::enhanced::EnvSwitches& switches) {
  // Swaps only the low byte and keeps the upper 24 bits of the mode; rebuild_track_list replaces
  // the whole value instead.
  return switch_on(switches, Switch::kvq_all_tracks) ? (mode & ~0xFFu) | kAllTracksMode : mode;
}

std::uint32_t rebuild_track_list(RaceSetupState& s, std::span<const TrackEntry> tracks,
                                 std::span<const TournamentTracks> tournaments, std::uint32_t year,
                                 std::uint32_t list_mode, const kvq_game::enhanced::EnvSwitches& switches) {
  if (switch_on(switches, Switch::kvq_all_tracks)) list_mode = kAllTracksMode;
  const auto year16 = static_cast<std::uint16_t>(year);
  // The mode is capped rather than cut to a byte, so 256 becomes 255 and not 0. The year is cut to
  // 16 bits, and that shortened year is what gets stored and returned.
  auto offered = kvq_game::career::small_rules::available_track_list(
      tracks, tournaments, year16, static_cast<std::uint8_t>(std::min<std::uint32_t>(list_mode, 0xFF)));
  s.tracks = std::move(offered.tracks);
  s.looped_tracks = std::move(offered.looped);
  s.year = year16;
  return s.year;
}

// The pointers refer to strings inside `s`, so they dangle once rebuild_track_list replaces the
// list or `s` goes away.
std::vector<const std::string*> looped_track_refs(const RaceSetupState& s) {
  std::vector<const std::string*> out;
  out.reserve(s.looped_tracks.size());
  for (const auto& t : s.looped_tracks) out.push_back(&t);
  return out;
}

CarOrderKeys car_order_keys(const CarDbEntry& car) {
  const auto [first, second] = kvq_game::career::catalogues::car_list_orders(car);
  // The year is read as signed 16 bits, so a stored 0xFFFF counts as -1.
  return {first, second, static_cast<std::int16_t>(car.first_year)};
}

namespace {

// Sorts the chosen entries by their keys and copies each once: an entry is
// large, so moving entries about in the sort would cost most of the time.
std::vector<CarDbEntry> sorted_copies(std::span<const CarDbEntry> cars, const std::vector<std::size_t>& chosen) {
  std::vector<std::pair<CarOrderKeys, std::size_t>> keyed;
  keyed.reserve(chosen.size());
  for (const std::size_t i : chosen) keyed.emplace_back(car_order_keys(cars[i]), i);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CarDbEntry> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(cars[k.second]);
  return out;
}

}  // namespace

std::vector<CarDbEntry> select_race_cars(std::span<const CarDbEntry> cars, std::uint32_t list_mode,
                                         const kvq_game::enhanced::EnvSwitches& switches) {
  // The switch only admits kind 1 in the ordinary modes. kAnyKindMode ignores it, and takes
  // everything except kind 2, which the other modes do accept.
  const bool kind_one = list_mode == kAllCarsMode || switch_on(switches, Switch::kvq_all_cars);
  std::vector<std::size_t> chosen;
  chosen.reserve(cars.size());
  for (std::size_t i = 0; i < cars.size(); ++i) {
    const CarDbEntry& car = cars[i];
    if (catalogue::excluded(car)) continue;
    const auto kind = kvq_game::career::catalogues::car_kind(car);
    const bool picked = list_mode == kAnyKindMode ? kind != 2 : (kind == 0 || kind == 2 || (kind == 1 && kind_one));
    if (picked) chosen.push_back(i);
  }
  return sorted_copies(cars, chosen);
}

void rebuild_car_list(RaceSetupState& s, std::span<const CarDbEntry> cars, std::uint32_t list_mode,
                      const kvq_game::enhanced::EnvSwitches& switches) {
  s.offered_cars = select_race_cars(cars, list_mode, switches);
}

void rebuild_year_car_list(RaceSetupState& s, std::span<const CarDbEntry> cars, std::uint32_t year) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < cars.size(); ++i) {
    if (catalogue::excluded(cars[i])) continue;
    // Both sides are widened to 64 bits because comparing a negative first year with an unsigned
    // year directly would turn it into a huge number and drop the car.
    if (static_cast<std::int64_t>(static_cast<std::int16_t>(cars[i].first_year)) <= static_cast<std::int64_t>(year))
      chosen.push_back(i);
  }
  s.second_cars = sorted_copies(cars, chosen);
}

void fill_track_slots(RaceSetupState& s) {
  while (s.knockout_races.size() < kKnockoutRaces) s.knockout_races.emplace_back();
}

// Index 0 means the single race and writes the race fields, so knockout_races[0] is not touched
// here. Higher indices go to the knockout list, and those at or past kKnockoutRaces are dropped.
void set_track_slot(RaceSetupState& s, std::size_t index, const TrackSlot& slot) {
  if (index == 0) {
    s.race_track = slot.track;
    s.race_laps = slot.laps;
    s.race_traffic = slot.traffic;
    s.race_backwards = slot.backwards;
    s.race_mirror = slot.mirror;
    return;
  }
  fill_track_slots(s);
  if (index < kKnockoutRaces) s.knockout_races[index] = slot;
}

void make_random_knockout(RaceSetupState& s, std::uint32_t& seed) {
  const auto draw = [&seed] {
    // The caller's seed moves on with each draw, so the order traffic, direction, laps, track is
    // part of the result: the same seed and track count give the same knockout. From seed 0 the
    // first draw is 2531011 >> 16 = 38, and 38 & 3 gives traffic 2.
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFFu;
  };
  // At least 1, since `draw() % n` would otherwise divide by zero; with no tracks each slot gets
  // track 0.
  const std::uint64_t n = s.tracks.empty() ? 1 : s.tracks.size();
  fill_track_slots(s);
  for (std::size_t i = 0; i < kKnockoutRaces; ++i) {
    TrackSlot slot;
    slot.traffic = draw() & 3u;
    const std::uint32_t r = draw();
    slot.backwards = (r & 1u) != 0;
    slot.mirror = ((r >> 1) & 1u) != 0;
    slot.laps = (draw() & 7u) + 1;
    slot.track = draw() % n;
    set_track_slot(s, i, slot);
  }
}

std::uint32_t knockout_seed(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (ns < 0) return 1;
  // Keeps the low 32 bits, the part that changes fastest; times before the epoch have already
  // returned 1.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns));
}

std::uint64_t reset_race_setup(RaceSetupState& s, std::uint32_t paint_key) {
  set_track_slot(s, 0, TrackSlot{});
  // assign also cuts an overlong list back to kKnockoutRaces, which fill_track_slots cannot do
  // because it only grows the list.
  s.knockout_races.assign(kKnockoutRaces, TrackSlot{});
  s.looped_track = 0;
  s.selected_car = 0;
  s.knockout_race = 0;
  s.second_car = 0;
  s.merged_changed = true;
  s.colour_index = 0;
  // selected_car is now 0, so the paint is searched for in the front car; index 0 stands if no set
  // has the key.
  if (!s.offered_cars.empty()) {
    const CarDbEntry& car = s.offered_cars.front();
    for (std::size_t i = 0; i < catalogue::colour_set_count(car); ++i) {
      if (catalogue::colour_set(car, i)->key == paint_key) {
        s.colour_index = i;
        break;
      }
    }
  }
  return s.colour_index;
}

RaceSetupState clone_race_setup(RaceSetupState& s) {
  RaceSetupState copy = s;
  // The pending record moves to the copy and the source loses it, so the two states never both
  // hold it. This is why the source is not const.
  copy.pending_record = std::exchange(s.pending_record, std::nullopt);
  return copy;
}

std::string selected_looped_track(const RaceSetupState& s) {
  if (s.looped_tracks.empty()) return {};
  return s.looped_track < s.looped_tracks.size() ? s.looped_tracks[static_cast<std::size_t>(s.looped_track)]
                                                 : s.looped_tracks.front();
}

}  // namespace open_driftmoor::app::race_setup
