#pragma once

// Small rules of the game model: the tracks offered for a race, the package
// count of the car catalogue, a car's family name, random opponent
// personalities, the controller binding rows, a trace text of the front
// end's screen stack and the numeric test of KVQ_SKY_LEVEL.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_settings/enhanced.hpp"

namespace kvq_game::career::small_rules {

// ---- the track list ----

// Kind 3: a track that only tournaments use.
inline constexpr std::uint8_t kTournamentOnlyTrack = 3;
// List mode 3 offers every track (KVQ_ALL_TRACKS).
inline constexpr std::uint8_t kAllTracksMode = 3;

// What the list reads of a track record.
struct TrackEntry {
  std::string name;
  std::uint16_t track_id = 0;
  std::uint8_t kind = 0;
  bool second_list = false;  // the looped-track flag
};
// What the list reads of a tournament record.
struct TournamentTracks {
  std::vector<std::uint16_t> track_ids;
  std::uint8_t era = 0;    // 0 Classic, 1 Golden, 2 Modern
  bool all_eras = false;   // open in every year
};

// The title's records as the list reads them: a track's kind is the low
// byte at 108 and its looped flag the word at 110; a tournament's tracks are
// its first list and its all-eras flag the byte at 230.
TrackEntry track_entry(const kvq_formats::career::TrackRecord& record);
TournamentTracks tournament_tracks(const kvq_formats::career::TournamentRecord& record);
// The same of each record, in order.
std::vector<TrackEntry> track_entries(std::span<const kvq_formats::career::TrackRecord> records);
std::vector<TournamentTracks> tournament_entries(std::span<const kvq_formats::career::TournamentRecord> records);

// The first year of each era (Classic, Golden, Modern).
inline constexpr std::array<std::uint16_t, 3> kEraStartYears = {1970, 1989, 2000};

struct OfferedTracks {
  std::vector<std::string> tracks;
  std::vector<std::string> looped;  // the offered tracks with the second-list flag
};

OfferedTracks available_track_list(std::span<const TrackEntry> tracks, std::span<const TournamentTracks> tournaments,
                                   std::uint16_t year, std::uint8_t list_mode);

// ---- packages.ini ----

// The `count` of the `header` section: 0 without the file or the section, 1
// without the key, 0 for a text that is not a signed decimal or is negative.
std::uint32_t packages_ini_count_of(std::string_view text);
// The same of "packages.ini" in `folder`, found without regard to case.
std::uint32_t packages_ini_count(const std::filesystem::path& folder);

// ---- a car's family name ----

// The short family name of the car's model designation; the table is empty
// for now, so no car has one.
std::optional<std::string> car_family_name(const kvq_formats::career::CarDbEntry& car);

// ---- personalities ----

// Up to n ids of the personalities whose group equals the filter (all
// without one), each drawn once with the title's step on `seed`.
std::vector<std::uint16_t> pick_random_personalities(std::span<const kvq_formats::career::PersonalityRecord> personalities,
                                                     std::optional<std::int32_t> group, std::uint32_t n,
                                                     std::uint32_t& seed);

// ---- binding rows ----

inline constexpr std::size_t kBindingRowCount = kvq_input::bindings::kRowCount;
extern const std::array<std::string_view, kBindingRowCount> kBindingRowNames;

struct BindingRowsRecord {
  std::array<std::string, kBindingRowCount> names;
};

// The game action of a binding row's name; none for a name without one.
using ActionOfRow = std::function<std::optional<std::size_t>(std::string_view)>;
// The action of each of the nineteen names, as the rows list them.
std::optional<std::size_t> row_action(std::string_view name);

// Names the rows, then binds each row's input to its action's code, taking
// the input from any other action first. Rows without an action are skipped.
void set_binding_rows(BindingRowsRecord& rows, kvq_input::bindings::ActionInput& input,
                      std::span<const kvq_input::bindings::Binding, kBindingRowCount> bindings,
                      const ActionOfRow& action_of = row_action);

// ---- the screen stack ----

// One level of the front end's navigation stack, bottom first.
struct StackLevel {
  std::vector<std::string> screens;
  std::optional<std::string> name;
};

// "[a b] *name | [c] *-".
std::string screen_stack_text(std::span<const StackLevel> levels);

// ---- KVQ_SKY_LEVEL ----

// Set, and an unsigned decimal (one optional "+") that fits 64 bits.
bool debug_switch_is_number(const enhanced::EnvSwitches& switches = enhanced::ensure_env_switches());

}  // namespace kvq_game::career::small_rules
