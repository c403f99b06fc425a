/*
 * Steps the values of a race being set up and supplies the wrapping and clamping arithmetic used
 * by the other steppers. step_race_setup_option ends the chain begun in step_fe_option: names it
 * does not know are tried as audio levels, and after that nothing happens. The lap, traffic and
 * direction steps, like the knockout track step, go through a TrackSlot that is read, changed and
 * written back. The remaining functions turn the current race setup into the track name to
 * display.
 */
#include "open_driftmoor/app/fe_choices/race_setup_steps.hpp"

#include <algorithm>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_choices {
namespace {

using race_setup::RaceSetupState;

// A catalogue is 1648 bytes a car; a few hundred cars at most.
constexpr std::uint64_t kMaxCarDbBytes = std::uint64_t{8} << 20;
// These two are compared with fe_game_type to decide which track record_track_name reports.
constexpr std::uint8_t kLoopedGame = 1;
constexpr std::uint8_t kKnockoutGame = 2;

// An index out of range falls back to the first entry. The result is a reference, so the empty
// case needs a string that outlives the call.
const std::string& entry_or_first(const std::vector<std::string>& list, std::uint64_t index) {
  static const std::string kEmpty;
  if (list.empty()) return kEmpty;
  return list[index < list.size() ? index : 0];
}

// The first paint record's key of the catalogue's first car; none when the
// file is missing, unreadable or holds no paint record.
std::optional<std::uint32_t> default_paint_key(const state::AppState& app) {
  const auto folder = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Data";
  const auto path = kvq_formats::files::find_file_nocase(folder, "kvq5.car");
  if (!path) return std::nullopt;
  const auto bytes = kvq_formats::files::read_file(*path, kMaxCarDbBytes);
  if (!bytes) return std::nullopt;
  const auto cars = kvq_formats::career::parse_car_db(*bytes);
  if (!cars || cars->empty() || cars->front().paint_sets.empty()) return std::nullopt;
  return cars->front().paint_sets.front().tag;
}

// Selects the new car's paint whose tag equals the default key, or paint 0 if none matches. With
// tags 7, 9, 4 and key 9 the colour index becomes 1. The colour is set afresh even when the wrap
// lands on the same car.
void step_catalogue_car(state::AppState& app, RaceSetupState& s, std::int32_t delta) {
  const auto key = default_paint_key(app);
  s.selected_car = wrap_step(s.selected_car, delta, s.offered_cars.size());
  s.colour_index = 0;
  if (key && s.selected_car < s.offered_cars.size()) {
    const auto& sets = s.offered_cars[s.selected_car].paint_sets;
    for (std::size_t i = 0; i < sets.size(); ++i)
      if (sets[i].tag == *key) {
        s.colour_index = i;
        break;
      }
  }
  s.custom_colour.reset();
}

void step_music_level(state::AppState& app, std::int32_t delta) {
  auto& level = app.audio_levels.music_level;
  // One step is 8 units within 0 to 127, so the ends are not on the same grid: 120 goes up to 127,
  // and the next step down gives 119.
  level = static_cast<std::uint8_t>(clamp_step(level, std::int64_t{8} * delta, 0, 127));
  auto& fa = app.fe_audio;
  // The new level is stored in either case, but the player is told of it only when it has a
  // playlist.
  if (fa.music && fa.output && !fa.music->playlist.empty())
    kvq_audio::music::player::music_set_level(*fa.music, *fa.output, level, fa.music_random);
}

bool step_audio_level(state::AppState& app, std::string_view name, std::int32_t delta) {
  if (name == "Audio.MusicLevel") {
    step_music_level(app, delta);
    return true;
  }
  std::uint8_t* level = audio_level_byte(app, name);
  if (level == nullptr) return false;
  *level = static_cast<std::uint8_t>(clamp_step(*level, std::int64_t{8} * delta, 0, 127));
  return true;
}

bool step_slot_value(RaceSetupState& s, std::string_view name, std::int32_t delta) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view prefix = name.substr(0, dot);
  const std::string_view field = name.substr(dot + 1);
  // Slot 0 stands for the single race. Knockout names use it too while knockout_race is 0, and
  // otherwise address the current knockout race.
  const std::uint64_t slot = prefix == "Knockout" && s.knockout_race != 0 ? s.knockout_race : 0;
  TrackSlot t = track_slot(s, slot);
  if (field == "Laps") {
    // Computed in 64 bits so that a large step down goes negative instead of wrapping. Laps stay
    // within 1 to 8: 3 laps with a delta of -5 give 1.
    const std::int64_t laps = std::int64_t{t.laps} + delta;
    t.laps = static_cast<std::uint32_t>(laps < 2 ? 1 : std::min<std::int64_t>(laps, 8));
  } else if (field == "Track") {
    t.track = wrap_step(t.track, delta, s.tracks.size());
  } else if (field == "Traffic") {
    t.traffic = static_cast<std::uint32_t>(clamp_step(t.traffic, delta, 0, 3));
  } else {
    // The caller passes no fields but the four known ones, so this branch is the direction. Bit 0
    // is backwards and bit 1 is mirror: a value of 2 means mirrored but not backwards, and 3 means
    // both.
    const auto v = clamp_step(race_setup::direction_bits(t.backwards, t.mirror), delta, 0, 3);
    t.backwards = (v & 1) != 0;
    t.mirror = (v >> 1) != 0;
  }
  set_track_slot(s, slot, t);
  return true;
}

}  // namespace

std::uint64_t wrap_step(std::uint64_t value, std::int64_t delta, std::uint64_t count) noexcept {
  // An empty list counts as one entry, which avoids a division by zero and makes the result 0.
  const std::uint64_t n = count == 0 ? 1 : count;
  // Both parts reduced first: neither the value nor the delta can overflow.
  const std::uint64_t v = value % n;
  // Adding one before negating keeps the smallest 64-bit value from overflowing. For -3 this gives
  // 2 + 1 = 3.
  const std::uint64_t mag = delta < 0 ? static_cast<std::uint64_t>(-(delta + 1)) + 1 : static_cast<std::uint64_t>(delta);
  const std::uint64_t d = mag % n;
  // Adding n before subtracting keeps the unsigned value from going below zero. Value 0, delta -1
  // and count 8 give (0 + 8 - 1) % 8 = 7.
  return delta < 0 ? (v + n - d) % n : (v + d) % n;
}

// Needs lo to be no greater than hi. A sum can overflow only in the direction of delta, so its
// sign tells which bound applies. Value 2, delta 5 and bounds 0 to 3 give 3.
std::int64_t clamp_step(std::int64_t value, std::int64_t delta, std::int64_t lo, std::int64_t hi) noexcept {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(value, delta, &sum)) sum = delta < 0 ? lo : hi;
  return std::clamp(sum, lo, hi);
}

// Slot 0 is assembled from the single-race fields, and higher slots come from knockout_races. A
// slot past the end yields a default TrackSlot.
TrackSlot track_slot(const RaceSetupState& s, std::uint64_t slot) {
  if (slot == 0) return TrackSlot{s.race_track, s.race_laps, s.race_traffic, s.race_backwards, s.race_mirror};
  if (slot < s.knockout_races.size()) return s.knockout_races[slot];
  return TrackSlot{};
}

void step_race_setup_option(state::AppState& app, std::string_view name, std::int32_t delta) {
  if (!app.race_setup) return;
  auto& s = *app.race_setup;
  if (name == "Game.Damage") {
    // Moves between off (0) and on (1) instead of toggling: a step up while on leaves it on, and a
    // step down turns it off.
    s.damage = std::int64_t{s.damage ? 1 : 0} + delta > 0;
  } else if (name == "Game.Difficutly") {
    s.difficulty = static_cast<std::uint8_t>(clamp_step(s.difficulty, delta, 0, 2));
  } else if (name == "Game.NumOpponents") {
    s.opponents = static_cast<std::uint32_t>(clamp_step(s.opponents, delta, 0, 7));
  } else if (name == "Game.NumKOOpponents") {
    s.knockout_opponents = static_cast<std::uint32_t>(clamp_step(s.knockout_opponents, delta, 1, 7));
    // Brings the race list to its fixed length whenever this option is stepped, even if the
    // opponent count was already at its limit.
    s.knockout_races.resize(race_setup::kKnockoutRaces);
  } else if (name == "OpponentCar.Car") {
    s.opponent_car = static_cast<std::uint8_t>(wrap_step(s.opponent_car, delta, 5));
  } else if (name == "Track1.Track") {
    s.race_track = wrap_step(s.race_track, delta, s.tracks.size());
  } else if (name == "LoopedTrack.Track") {
    const std::uint64_t n = s.looped_tracks.size();
    s.looped_track = wrap_step(std::min<std::uint64_t>(s.looped_track, n == 0 ? 0 : n - 1), delta, n);
  } else if (name == "GenericCar2.Car") {
    s.second_car = wrap_step(s.second_car, delta, s.second_cars.size());
  } else if (name == "GenericCar.Car") {
    const auto before = s.selected_car;
    s.selected_car = wrap_step(s.selected_car, delta, s.offered_cars.size());
    // A wrap that returns to the same car keeps its colour, unlike step_catalogue_car.
    if (s.selected_car != before) {
      s.colour_index = 0;
      s.custom_colour.reset();
    }
  } else if (name == "UsedCar.Car") {
    app.used_car_index = wrap_step(app.used_car_index, delta, fe_lists::used_car_refs(app).size());
    app.fe.services->refresh_track_list_pictures(app);
  } else if (name == "OwnedCars.Car" || name == "DealerCar.Car" || name == "CARSETTINGS.CAR") {
    step_catalogue_car(app, s, delta);
  } else if (name == "Track1.Laps" || name == "Track1.Traffic" || name == "Track1.Direction" ||
             name == "Knockout.Laps" || name == "Knockout.Track" || name == "Knockout.Traffic" ||
             name == "Knockout.Direction") {
    step_slot_value(s, name, delta);
  } else {
    step_audio_level(app, name, delta);
  }
}

// Empty only when there is no race setup; with an empty track list the name itself is an empty
// string. A knockout race takes its track from knockout_races, falling back to track 0 if its
// number is out of range, while knockout race 0 uses the single-race track.
std::optional<std::string> record_track_name(const state::AppState& app) {
  if (!app.race_setup) return std::nullopt;
  const auto& s = *app.race_setup;
  const auto type = app.fe.fe_game_type;
  if (type == kLoopedGame) return entry_or_first(s.looped_tracks, s.looped_track);
  std::uint64_t index = s.race_track;
  if (type == kKnockoutGame && s.knockout_race != 0)
    index = s.knockout_race < s.knockout_races.size() ? s.knockout_races[s.knockout_race].track : 0;
  return entry_or_first(s.tracks, index);
}

// Looks for a localised text of the catalogue track, ignoring case in the name. The given name is
// returned unchanged when no track matches, the track has no text id, or its text is empty.
std::string track_display_name(const state::AppState& app, std::string_view name) {
  for (const auto& t : app.prepared.config.track_catalogue.tracks) {
    if (!kvq_base::ascii::iequals(t.name, name)) continue;
    const auto id = kvq_game::career::catalogues::track_name_text_id(t);
    if (id == 0) break;
    if (auto text = fe_lists::fe_text(app, id); !text.empty()) return text;
    break;
  }
  return std::string(name);
}

// Presents the current track as a one-entry list with that entry selected, so list-based display
// code can show it.
std::optional<fe_lists::ListValue> current_track_item(const state::AppState& app) {
  const auto name = record_track_name(app);
  if (!name) return std::nullopt;
  fe_lists::ListValue v;
  v.items.emplace_back(fe_lists::TextItem{track_display_name(app, *name)});
  v.selected = 0;
  return v;
}

}  // namespace open_driftmoor::app::fe_choices
