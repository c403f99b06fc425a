#pragma once

// The end of a race: the damage-limit flags of the stored result, filing
// the result everywhere it counts, the plain leave, the reset of the race,
// and the mission's outcome and cue.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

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
