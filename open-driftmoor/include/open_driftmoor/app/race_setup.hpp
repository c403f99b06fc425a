#pragma once

// The front end's race set-up record and its start value: the tracks and
// cars on offer, the single race's and a knockout series' choices, and the
// debug menu's page, row and font.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/app/standin/shop.hpp"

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
  std::vector<CarDbEntry> second_cars;  // "GenericCar2.Car"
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
  std::uint64_t colour_index = 0;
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

RaceSetupState build_race_setup(const RaceSetupInputs& in, standin::shop::ShopService& shop);

}  // namespace open_driftmoor::app::race_setup
