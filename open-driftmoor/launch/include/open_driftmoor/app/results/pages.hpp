#pragma once

// The result pages over the frozen race: the list built from the race's
// outcome and the career, the steps through it, and the tournament speech.

#include <optional>
#include <string>
#include <vector>

#include "open_driftmoor/app/results/types.hpp"
#include "open_driftmoor/app/services/career.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::results {

inline constexpr std::uint32_t kCheatNoPages = 0x80;  // cheat bit 7
inline constexpr std::uint32_t kNoticeEraWonBase = 18153;
inline constexpr std::uint32_t kNoticeEraLost = 18156;
inline constexpr std::uint32_t kNoticeTournamentLost = 18160;
inline constexpr std::uint8_t kGameTypeMultiplayer = 3;

// The page's diagnostic text: the variant's name, its payload in parentheses.
std::string page_text(const ResultPage& page);

// The race's game type: the recording's while a replay plays back and it
// recorded one, else the race settings'.
std::optional<std::uint8_t> race_game_type(const state::AppState& app);

// The most pages race_result_pages gives: the summary, a tournament place,
// the standings and the records.
inline constexpr std::size_t kMostResultPages = 4;
// Fills `out` (cleared first) with the pages of the current state.
void race_result_pages(const state::AppState& app, std::vector<ResultPage>& out);
std::vector<ResultPage> race_result_pages(const state::AppState& app);

struct TournamentStanding {
  std::uint64_t place = 0;  // from 1
  bool finished = false;
  bool second = false;
};
// None when the race is no tournament event.
std::optional<TournamentStanding> tournament_place(const state::AppState& app);

struct TournamentRecord {
  services::TournamentEntry entry;
  std::uint64_t event = 0;
};
std::optional<TournamentRecord> current_tournament_record(const state::AppState& app);

void open_result_page(state::AppState& app);
void next_result_page(state::AppState& app);
void say_tournament_place(state::AppState& app);

}  // namespace open_driftmoor::app::results
