#pragma once

// The end of a race: the damage-limit flags of the stored result, filing
// the result everywhere it counts, the plain leave, the reset of the race,
// and the mission's outcome and cue.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "open_driftmoor/app/opponents/damage_flags.hpp"
#include "open_driftmoor/app/results/types.hpp"


namespace open_driftmoor::app::race_end {

// Ticks after the player's finish before the race is over: with speech
// still running, storing the result waits up to the longer one.
inline constexpr std::uint64_t kRaceOverWait = 320;
inline constexpr std::uint64_t kRaceOverSpeechWait = 640;
// How long a page stays before it opens by itself.
inline constexpr std::uint64_t kTournamentPlaceTicks = 192;
inline constexpr std::uint64_t kPageTicks = 640;

// The damage totals and flags live with the opponents' damage flags.
using opponents::cars_within_damage_limit;
using opponents::damage_total;

// Runs once at race over: the placing speech and jingle, and the records page.
void post_race_speech(state::AppState& app);

// The records page: a copy of the track's record table with the player's
// time filed in; none when the track has no table. Clears the records-speech flag.
void make_records_page(state::AppState& app);

// Files the race and re-enters the front end; false (after the track
// records) when no front-end state is parked.
bool file_race_result(state::AppState& app);

struct Leave {
  bool left = false;
  std::uint8_t screen = 0;  // the front end's answer, or the hint when not left
};
// Leaves without filing: closes the career's event, cancels a running series.
Leave leave_race_to_fe(state::AppState& app, std::uint8_t hint);

void reset_race_state(state::AppState& app);

// ---- the way back to the menus ----
// Rebuilds the front end at the screen the race came from, with the
// history that leads there from "gamesetup"; beyond dropping the race's
// leftovers nothing happens when the front end was not parked.
void reenter_fe_after_race(state::AppState& app, bool aborted);
// The same with the save folder given (the process's is KVQ5_SAVE_DIR's).
void reenter_fe_after_race(state::AppState& app, bool aborted, const std::filesystem::path& save_folder);
// Reads the loaded profile back from disk and re-applies its options.
void reload_profile_at_fe_entry(state::AppState& app);
// The event type option and the game type in line with the profile.
void sync_tournament_event_type(state::AppState& app);

// The re-entry's choice of screens (a pure table, for the tests).
struct ReentryInput {
  bool replay_from_fe = false;
  bool aborted = false;
  std::uint8_t game_type = 0;
  bool network_game = false;
  bool host = false;
  std::uint32_t comms_mode = 0;
  bool career = false;
  bool factory_victory_due = false;
  bool every_stage_done = false;
  std::array<bool, 3> event_flags{};
  bool knockout_running = false;
};
struct ReentryScreens {
  std::vector<std::string> history;
  std::string target;
  std::optional<std::string> popup;
  friend bool operator==(const ReentryScreens&, const ReentryScreens&) = default;
};
ReentryScreens reentry_screens(const ReentryInput& in);
// The last player's profile file from player.lst, through the name gate;
// none when the list, the name or the file does not pass.
std::optional<std::filesystem::path> last_profile_file(const std::filesystem::path& save_folder);
void file_track_records_after_race(state::AppState& app);
void file_knockout_race(state::AppState& app);
void file_mission_result(state::AppState& app, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
results::MissionOutcome mission_outcome(const state::AppState& app);
// The pass or fail cue; `now`'s sub-second part picks the text.
void start_mission_result_cue(state::AppState& app,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
std::string player_car_name(const state::AppState& app);

namespace detail {
// The outcome from the race as it stands, ignoring a stored one.
results::MissionOutcome compute_mission_outcome(const state::AppState& app);
}  // namespace detail

}  // namespace open_driftmoor::app::race_end
