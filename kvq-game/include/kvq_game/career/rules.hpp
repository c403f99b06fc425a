#pragma once

// How a career moves on: entering a tournament, turning a finished race into
// an EventResult and filing it, paying prizes, ending a run, the year and
// the era, the era finale and its prize car, the factory missions and their
// prize cars, and the standings shown before and during a race. The career's
// draws are seeded by kvq_game::opponents::seed_from_setting_or_clock.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/errors.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_game/career/standings.hpp"

namespace kvq_game::career::rules {

using catalogues::FactoryRecord;
using catalogues::GameCatalogues;
using catalogues::TournamentRecord;
using errors::CareerError;
using record::Career;
using record::EventResult;

// Every amount that changes the money is first capped at this.
inline constexpr std::uint32_t kMoneyCap = 999'999'999;
inline constexpr std::uint8_t kNoEra = 255;
inline constexpr std::array<std::uint16_t, 17> kCareerYears = {1950, 1956, 1960, 1965, 1969, 1970, 1973, 1975, 1978,
                                                               1982, 1988, 1989, 1993, 1996, 1997, 1999, 2000};

// ---- what the rules read of the title's records ----
// A tournament event: the eight place prizes (bytes 8..39), the bonus (40).
std::array<std::uint32_t, 8> event_place_prizes(const kvq_formats::career::TournamentEvent& e);
inline std::uint32_t event_bonus(const kvq_formats::career::TournamentEvent& e) { return e.word_40; }
// A tournament: final prizes (236..267), entry fee (232), prize car (224),
// ranked by time (226), and the flag byte at 231 that keeps its last race
// from being called the era's decider.
std::array<std::uint32_t, 8> tournament_final_prizes(const TournamentRecord& t);
inline std::uint32_t tournament_entry_fee(const TournamentRecord& t) { return t.word_232; }
inline std::uint16_t tournament_prize_car(const TournamentRecord& t) { return t.word_224; }
inline bool tournament_ranked_by_time(const TournamentRecord& t) { return t.flag_226; }
inline bool tournament_hides_last_race(const TournamentRecord& t) { return t.word_228[3] != 0; }
// A factory mission: its group (the word at 32) and prize car (the word at 36).
inline std::uint16_t mission_group(const FactoryRecord& f) { return f.word_32; }
inline std::int16_t mission_prize_car(const FactoryRecord& f) { return static_cast<std::int16_t>(f.word_36); }

// ---- tournament progress ----

// 1 an era finale, 2 completed, else 0.
std::uint8_t tournament_status(const Career& career, const TournamentRecord& t);
std::vector<std::size_t> remaining_tournament_events(const Career& career, const TournamentRecord& t);
// The same into `out`, reusing its storage.
void remaining_tournament_events(const Career& career, const TournamentRecord& t, std::vector<std::size_t>& out);
std::optional<std::size_t> next_tournament_event(const Career& career, const TournamentRecord& t);
// Entry min(n, length - 1) of the remaining events.
std::optional<std::size_t> tournament_event_at(const Career& career, const TournamentRecord& t, std::size_t n);
// The first other tournament (by id) with results but not all of them.
std::optional<std::int16_t> tournament_in_progress(const Career& career, const GameCatalogues& c, std::int16_t id);
void abandon_other_tournaments(Career& career, const GameCatalogues& c, std::int16_t id);
void forfeit_tournament(Career& career, std::int16_t id);
std::optional<std::size_t> default_tournament_index(const Career& career, std::span<const TournamentRecord* const> list);
std::vector<const TournamentRecord*> career_tournaments_of_era(const GameCatalogues& c, std::uint8_t era);
std::vector<const TournamentRecord*> club_tournaments(const GameCatalogues& c);
bool car_eligible_for_tournament(const TournamentRecord& t, const record::OwnedCar& car);
std::vector<std::size_t> eligible_garage_cars(const Career& career, const TournamentRecord& t);

// ---- entering and filing ----

// The event index to race; a fresh run pays the entry fee.
std::expected<std::size_t, CareerError> enter_tournament(Career& career, const GameCatalogues& c,
                                                         const TournamentRecord& t, std::size_t n);

// The race's result. `order` lists car slots, first place first; `times`
// and `bonus_flags` are per slot (flag 1 earns the event bonus). None for an
// event index outside the tournament's events.
std::optional<EventResult> event_result_for_race(std::span<const kvq_formats::career::TournamentEvent> events,
                                                 std::size_t event_index, std::span<const std::uint64_t> order,
                                                 const std::array<std::int32_t, 8>& times,
                                                 const std::array<std::uint8_t, 8>& bonus_flags);

struct EventFiling {
  std::uint32_t tournament_prize = 0;  // 0 unless the tournament ended
  EventResult result;
  bool finished = false;
  std::uint8_t final_rank = 0;  // 1-8 when finished
  bool reset = false;           // the run ended without qualifying
  bool era_advanced = false;
  friend bool operator==(const EventFiling&, const EventFiling&) = default;
};

// None when the event index is outside the tournament's events (nothing changes).
std::optional<EventFiling> file_tournament_event(Career& career, const GameCatalogues& c, const TournamentRecord& t,
                                                 std::size_t event_index, std::span<const std::uint64_t> order,
                                                 const std::array<std::int32_t, 8>& times,
                                                 const std::array<std::uint8_t, 8>& bonus_flags,
                                                 std::optional<std::size_t> garage_car);

// ---- standings ----

using Standings = std::array<standings::StandingsEntry, 8>;

Standings tournament_standings(const Career& career, const TournamentRecord& t);
// With the given race's result appended (the filed results alone when the
// event index is outside the events).
Standings provisional_standings(const Career& career, const TournamentRecord& t, std::size_t event_index,
                                std::span<const std::uint64_t> order, const std::array<std::int32_t, 8>& times,
                                const std::array<std::uint8_t, 8>& bonus_flags);

// The HUD's standings: the provisional entries whose slot is below
// max(cars, 1), in order; with prizes entry i has final prize i added.
// `out` keeps its storage between calls.
void hud_standings(const Career& career, const TournamentRecord& t, std::size_t event_index,
                   std::span<const std::uint64_t> order, const std::array<std::int32_t, 8>& times,
                   const std::array<std::uint8_t, 8>& bonus_flags, std::size_t cars, bool with_prizes,
                   std::vector<standings::StandingsEntry>& out);

struct Earning {
  std::uint32_t number = 0;  // running, from 1
  std::uint32_t prize = 0;
  std::uint32_t bonus = 0;
  friend bool operator==(const Earning&, const Earning&) = default;
};
struct TournamentSummary {
  std::vector<Earning> earnings;
  bool with_prizes = false;
  std::uint32_t rank_prize = 0;  // read only with prizes
  std::uint32_t player_earned = 0;
  std::uint32_t event_number = 0;  // results filed + 1
  friend bool operator==(const TournamentSummary&, const TournamentSummary&) = default;
};
TournamentSummary hud_tournament_summary(const Career& career, const TournamentRecord& t, std::size_t event_index,
                                         std::span<const std::uint64_t> order, const std::array<std::int32_t, 8>& times,
                                         const std::array<std::uint8_t, 8>& bonus_flags, std::size_t cars,
                                         bool with_prizes);

struct LastRace {
  bool last_event = false;   // exactly one event remains
  bool decides_era = false;  // and it would finish the era
  friend bool operator==(const LastRace&, const LastRace&) = default;
};
LastRace tournament_last_race(const Career& career, const GameCatalogues& c, const TournamentRecord& t);

// ---- eras and the finale ----

std::uint8_t career_era_completed(const Career& career, const GameCatalogues& c);
const TournamentRecord* era_finale_tournament(const Career& career, const GameCatalogues& c);

enum class FinaleOutcome : std::uint8_t { Lost = 0, Won = 1, NoFinale = 2 };
struct FinaleAward {
  FinaleOutcome outcome = FinaleOutcome::NoFinale;
  std::uint16_t car_id = 0;
  friend bool operator==(const FinaleAward&, const FinaleAward&) = default;
};
// `order_length` entries of `order` count.
FinaleAward award_finale_prize_car(Career& career, const GameCatalogues& c, std::span<const std::uint64_t> order,
                                   std::size_t order_length);

// ---- missions ----

// Stores the result; gives the mission's group when that group is finished
// and its prize not taken. A mission index outside the list changes nothing.
std::optional<std::uint16_t> record_mission_result(Career& career, std::span<const FactoryRecord> missions,
                                                   std::size_t mission, std::int16_t result);
std::optional<std::int16_t> take_mission_prize_car(Career& career, const GameCatalogues& c);
bool mark_mission_prizes(Career& career, std::span<const FactoryRecord> missions, std::span<const std::int16_t> groups);

}  // namespace kvq_game::career::rules
