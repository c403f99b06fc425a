#pragma once

// The front end's race set-up record and its start value: the tracks and
// cars on offer, the single race's and a knockout series' choices, and the
// debug menu's page, row and font.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace kvq_game::text {
struct FeFont;
}

namespace open_driftmoor::app::race_setup {

using kvq_formats::career::CarDbEntry;

inline constexpr std::string_view kKnockoutTitle = "KNOCKOUT   ENTER STARTS A SERIES";
inline constexpr std::uint32_t kTrackListYear = 1950;
inline constexpr std::size_t kKnockoutRaces = 7;
// The colour key when the catalogue's first entry has no colour set.
inline constexpr std::uint32_t kNoColourKey = static_cast<std::uint32_t>(-786484);

struct RaceChoice {
  std::uint64_t track = 0;  // index into `tracks`
  std::uint32_t laps = 2;
  std::uint32_t traffic = 0;
  bool backwards = false;
  bool mirror = false;
  friend bool operator==(const RaceChoice&, const RaceChoice&) = default;
};
// One of the seven track slots of a knockout (direction bits: backwards, mirror).
using TrackSlot = RaceChoice;

// The front end loads the debug menu's font later; the record only holds it.
struct MenuFont {
  std::string name;
  std::shared_ptr<const kvq_game::text::FeFont> font;  // none until loaded
};

struct RaceSetupState {
  std::vector<std::string> tracks;
  std::vector<std::string> looped_tracks;
  std::vector<CarDbEntry> offered_cars;
  std::vector<CarDbEntry> all_cars;  // the shop's order
  std::vector<CarDbEntry> second_cars;  // "GenericCar2.Car": the cars up to the set-up's year
  // Race N+1 of a knockout series at position N (1 to 6); 0 is unused.
  std::vector<RaceChoice> knockout_races = std::vector<RaceChoice>(kKnockoutRaces);
  std::vector<std::string> record_names;
  std::string title{kKnockoutTitle};
  std::uint8_t debug_row = 0;
  std::optional<MenuFont> menu_font;
  std::optional<std::uint32_t> custom_colour;  // 24-bit; wins over colour_index
  std::uint64_t race_track = 0;
  std::uint64_t selected_car = 0;
  std::uint64_t knockout_race = 0;
  std::uint64_t second_car = 0;
  std::uint64_t colour_index = 0;  // the first offered car's paint set
  std::uint64_t looped_track = 0;
  std::uint32_t year = kTrackListYear;
  std::uint32_t opponents = 4;
  std::uint32_t knockout_opponents = 4;
  std::uint32_t race_laps = 2;
  std::uint32_t race_traffic = 0;  // as read, not clamped
  bool owned_car_selected = false;
  bool merged_changed = true;  // set by a reset, cleared by the merged car list's step
  bool auto_car_choice = true;
  bool damage = true;
  bool police = false;
  bool race_backwards = false;
  bool race_mirror = false;
  std::uint8_t menu_mode = 0;
  std::uint8_t difficulty = 1;
  std::uint8_t opponent_car = 0;
  // A record a copy of the set-up takes over rather than shares.
  std::optional<std::vector<std::uint8_t>> pending_record;
};

// Direction flags as the front-end values carry them: backwards bit 0,
// mirror bit 1.
std::uint32_t direction_bits(bool backwards, bool mirror);

struct RaceSetupInputs {
  const career_ui::OfferedTracks* offered_tracks = nullptr;
  std::span<const CarDbEntry> car_db;
  std::uint32_t race_count = 2;
  const kvq_formats::fetxt::RaceOptions* race_options = nullptr;
  bool backwards = false;
  const career_ui::TrackRecords* track_records = nullptr;
  const kvq_game::enhanced::EnvSwitches* switches = nullptr;
};

RaceSetupState build_race_setup(const RaceSetupInputs& in);

// ---- the lists and slots the game-type screens pick from ----

using kvq_game::career::small_rules::TournamentTracks;
using kvq_game::career::small_rules::TrackEntry;

inline constexpr std::uint32_t kAllTracksMode = 3;
inline constexpr std::uint32_t kAllCarsMode = 3;
inline constexpr std::uint32_t kAnyKindMode = 4;

// KVQ_ALL_TRACKS set to anything but "0" forces the low byte to 3.
std::uint32_t initial_track_list_mode(std::uint32_t mode, const kvq_game::enhanced::EnvSwitches& switches);
// Replaces both track lists for the year and mode; gives the year.
std::uint32_t rebuild_track_list(RaceSetupState& s, std::span<const TrackEntry> tracks,
                                 std::span<const TournamentTracks> tournaments, std::uint32_t year,
                                 std::uint32_t list_mode, const kvq_game::enhanced::EnvSwitches& switches);
std::vector<const std::string*> looped_track_refs(const RaceSetupState& s);

// The three sort keys of a catalogue car: its two list orders, its model year.
struct CarOrderKeys {
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::int16_t year = 0;
  friend auto operator<=>(const CarOrderKeys&, const CarOrderKeys&) = default;
};
CarOrderKeys car_order_keys(const CarDbEntry& car);
// Excluded cars never; then by the car's availability kind and the mode.
std::vector<CarDbEntry> select_race_cars(std::span<const CarDbEntry> cars, std::uint32_t list_mode,
                                         const kvq_game::enhanced::EnvSwitches& switches);
void rebuild_car_list(RaceSetupState& s, std::span<const CarDbEntry> cars, std::uint32_t list_mode,
                      const kvq_game::enhanced::EnvSwitches& switches);
// Every car not excluded whose model year is not after `year`, sorted.
void rebuild_year_car_list(RaceSetupState& s, std::span<const CarDbEntry> cars, std::uint32_t year);

void fill_track_slots(RaceSetupState& s);
// Index 0 is Track1; 1 to 6 the slots; larger indexes only pad the slots.
void set_track_slot(RaceSetupState& s, std::size_t index, const TrackSlot& slot);
// Draws all seven slots with the front end's generator; `seed` is advanced.
void make_random_knockout(RaceSetupState& s, std::uint32_t& seed);
// The knockout seed: the wall clock's nanoseconds, low 32 bits; 1 before 1970.
std::uint32_t knockout_seed(std::chrono::system_clock::time_point now);
// For a new game type; gives the paint set index of `paint_key` in the
// first car of the car list.
std::uint64_t reset_race_setup(RaceSetupState& s, std::uint32_t paint_key);
// A copy that takes the source's pending record.
RaceSetupState clone_race_setup(RaceSetupState& s);
// The selected looped track, the first when past the end, empty for none.
std::string selected_looped_track(const RaceSetupState& s);

}  // namespace open_driftmoor::app::race_setup
