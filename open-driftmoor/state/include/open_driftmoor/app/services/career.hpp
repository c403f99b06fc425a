#pragma once

// What the race tick and the race end ask of the career: its tournament
// and mission state, the filings of a finished race, and the track records.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_game/career/standings.hpp"
#include "kvq_race/race/random.hpp"
#include "open_driftmoor/app/results/types.hpp"

namespace open_driftmoor::app::race_end {
}

namespace open_driftmoor::app::services {

// The career fields the race end reads.
struct CareerView {
  bool tournament_state = false;
  std::uint64_t mission_marker = 0;  // non-zero while the current event is a mission
  std::uint8_t era_final = 0;        // 1 while the race is an era's final race
  std::uint16_t selected_tournament = 0;
  std::uint64_t current_event = 0;
};

// A copy of one tournament table entry.
struct TournamentEntry {
  std::uint16_t id = 0;
  std::string name;
  friend bool operator==(const TournamentEntry&, const TournamentEntry&) = default;
};

struct TournamentFlags {
  bool finished = false;
  bool second = false;  // read by the tournament speech
};

// The standings page of a tournament race: the standings with this race
// filed (best first, the race's cars only) and the player's earnings.
struct TournamentHudPage {
  std::vector<kvq_game::career::standings::StandingsEntry> standings;
  bool ranked_by_time = false;
  bool final = false;  // the tournament's last event: the final prizes are in
  struct Earning {
    std::uint32_t number = 0;  // the event's running number, from 1
    std::uint32_t prize = 0;
    std::uint32_t bonus = 0;
  };
  std::vector<Earning> earnings;
  std::optional<std::uint32_t> rank_prize;  // with the final prizes only
  std::uint32_t player_earned = 0;
};

// What a filed tournament race leaves: the career screen's result line
// (empty when the career wrote none) and the money.
struct TournamentFiling {
  std::string status_line;
  std::int64_t money = 0;
  friend bool operator==(const TournamentFiling&, const TournamentFiling&) = default;
};

// The active mission's front-end texts.
struct MissionInfo {
  std::uint32_t id = 0;
  std::array<std::uint32_t, 3> pass_texts{};
  std::array<std::uint32_t, 3> fail_texts{};
};

struct MissionFiling {
  std::uint32_t mission = 0;
  results::ConditionBlock block{};
  std::uint64_t time = 0;
  std::uint64_t cones = 0;
  std::uint8_t passed = 0;
  std::uint8_t picked = 0;
  std::uint32_t text_id = 0;
  std::string player;
};

class RaceCareer {
 public:
  virtual ~RaceCareer() = default;
  // None: no career.
  virtual std::optional<CareerView> career() const = 0;
  // 0 Classic, 1 Golden, 2 Modern, 255 none.
  virtual std::uint8_t career_era_completed() const = 0;
  virtual std::optional<TournamentEntry> tournament_entry(std::uint16_t id) const = 0;
  // The car slots of the standings rows after this race, best first.
  virtual std::vector<std::uint64_t> tournament_standings_with_race(
      const TournamentEntry& entry, std::uint64_t event, std::span<const std::uint64_t> order,
      const std::array<std::int32_t, 8>& times, const std::array<bool, 8>& within_limit) const = 0;
  virtual TournamentFlags tournament_standings(const TournamentEntry& entry) const = 0;
  // The standings page for `cars` cars; none without the tournament.
  virtual std::optional<TournamentHudPage> tournament_hud_page(const TournamentEntry& /*entry*/,
                                                               std::uint64_t /*event*/,
                                                               std::span<const std::uint64_t> /*order*/,
                                                               const std::array<std::int32_t, 8>& /*times*/,
                                                               const std::array<bool, 8>& /*within_limit*/,
                                                               std::size_t /*cars*/) const {
    return std::nullopt;
  }
  // The name of a car of the career's car list.
  virtual std::optional<std::string> career_car_name(std::uint16_t car_id) const = 0;
  // The name of a car of the game catalogues; none when they cannot be read.
  virtual std::optional<std::string> catalogue_car_name(std::uint16_t car_id) const = 0;
  virtual void park_race_car(const results::ConditionBlock& block) = 0;
  // Answers the career screen's result line and the money after the filing.
  virtual TournamentFiling file_tournament_result(const results::ResultSummary& summary,
                                                  const std::array<bool, 8>& within_limit) = 0;
  // False when there was no event to close.
  virtual bool close_career_event(const std::optional<results::ConditionBlock>& block,
                                  kvq_game::race::GameRandom& random) = 0;
  virtual void clear_tournament_state() = 0;

  // The active mission's texts and goal tests.
  virtual std::optional<MissionInfo> mission_info() const = 0;
  // The mission-run record: none without one; its time when it is of the timed variant.
  virtual std::optional<std::optional<std::uint64_t>> mission_run() const = 0;
  virtual bool mission_goals_met(std::uint32_t place, std::uint64_t cone_hits,
                                 const results::ConditionBlock& block) const = 0;
  virtual bool mission_goals_met_stored(std::uint32_t place, std::int64_t time, std::uint64_t cones,
                                        const results::ConditionBlock& block) const = 0;
  virtual void file_career_mission(const MissionFiling& filing) = 0;
  virtual void drop_mission_run() = 0;

  // Files a knockout race from the places of slots 0 to 8 (99 absent): the
  // series' racers still in it, in slot order, take their slots' places.
  virtual void file_knockout_round(kvq_game::career::standings::KnockoutSeries& series,
                                   const std::array<std::uint32_t, 9>& positions, std::uint32_t opponents);

  // ---- the blocking race loop's calls ----
  // Writes the pending track records (the career's one pending-save slot;
  // nothing when none is staged).
  virtual std::expected<void, std::string> flush_track_records_save();
  // ---- end of the blocking race loop's block ----
};

}  // namespace open_driftmoor::app::services
