/*
 * Settles the career after a race that build_event_launch recorded in pending_event.
 * file_tournament_result books a finished tournament event or finale and writes the result line,
 * finish_career_race closes a race that has no result to book, and park_race_car puts the race's
 * wear on the garage car. The filing functions consume pending_event while park_race_car just
 * reads it, so parking has to come before them. Missions are filed elsewhere.
 */
#include "open_driftmoor/career_ui/filing.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::filing");

namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;
using kvq_game::career::record::CareerEra;

std::string_view era_name(CareerEra era) {
  switch (era) {
    case CareerEra::Classic: return "Classic";
    case CareerEra::Golden: return "Golden";
    case CareerEra::Modern: return "Modern";
  }
  // Reached if the value is none of the named eras, so the caller still gets a valid name.
  return "Classic";
}

// Text for the log; a row outside the garage gives "None". The doubled braces print as single
// ones.
std::string snapshot(const CareerSession& s, std::size_t row) {
  if (row >= s.career.garage.size()) return "None";
  const auto& car = s.career.garage[row];
  return fmt::format("Some(OwnedCar {{ car_id: {}, mileage: {}, damage_pct: {}, damage: [{}] }})", car.car_id,
                     car.mileage, car.damage_pct, fmt::join(car.damage, ", "));
}

std::string upper(std::string t) {
  // std::toupper is undefined for negative values, so each char goes through unsigned char first.
  for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return t;
}

// A tournament with no record in the career counts as not completed.
bool completed(const CareerSession& s, const TournamentRecord& t) {
  const auto it = s.career.tournaments.find(cat::tournament_id(t));
  return it != s.career.tournaments.end() && it->second.completed;
}

}  // namespace

TournamentRaceFlags race_flags(const CareerSession& s) { return {s.last_race, s.end_of_era, s.era_changed}; }

// era_changed prints as the name of the career's current era, or None, rather than as true or
// false.
std::string debug_text(const TournamentRaceFlags& f, const CareerSession& s) {
  return fmt::format("TournamentRaceFlags {{ last_race: {}, end_of_era: {}, era_changed: {} }}", f.last_race,
                     f.end_of_era, f.era_changed ? era_name(s.career.era) : std::string_view("None"));
}

// Acts for a garage car alone. finish_career_race also folds the wear it is given, so passing the
// same wear to both would fold it twice.
void park_race_car(CareerSession& s, const CarWear& wear) {
  if (!s.pending_event || s.pending_event->kind != 1) return;
  const std::size_t row = s.pending_event->garage_row;
  const std::string before = snapshot(s, row);
  if (row < s.career.garage.size()) kvq_game::career::economy::fold_race_wear(s.career, s.catalogues, row, wear);
  KVQ_INFO("the car parked: 0x493CF0's fold and 0x4EDD40", field("before", before), field("after", snapshot(s, row)));
}

void file_tournament_result(CareerSession& s, const RaceOutcome& outcome, kvq_game::race::GameRandom& seed) {
  if (!s.pending_event) return;
  const PendingEvent pending = *s.pending_event;
  // Cleared before filing, so a second call for the same race finds nothing to file. A mission is
  // put back unchanged for its own filing code.
  s.pending_event.reset();
  if (pending.is_mission) {
    s.pending_event = pending;
    return;
  }
  if (pending.is_finale) {
    // The offer ends with this race, won or lost.
    s.finale_offer = false;
    const auto award = rules::award_finale_prize_car(s.career, s.catalogues, outcome.order, outcome.order.size());
    switch (award.outcome) {
      case rules::FinaleOutcome::Lost: s.status_line = "FINALE LOST"; break;
      case rules::FinaleOutcome::Won: {
        const auto* car = cat::find_car(s.catalogues, award.car_id);
        s.status_line = "FINALE WON: " + (car ? car->name : std::string()) + " IS YOURS";
        break;
      }
      case rules::FinaleOutcome::NoFinale: s.status_line.clear(); break;
    }
    s.tournament_index = 0;
    s.car_row = 0;
    return;
  }
  const auto& list = s.catalogues.tournaments;
  const auto t = std::find_if(list.begin(), list.end(),
                              [&](const TournamentRecord& r) { return r.word_0 == pending.tournament_id; });
  if (t == list.end()) return;
  const TournamentRecord copy = *t;
  // The line names the era just completed.
  const CareerEra era_before = s.career.era;
  const auto filed = rules::file_tournament_event(
      s.career, s.catalogues, copy, pending.event_index, outcome.order, outcome.times, outcome.bonus_flags,
      pending.kind == 1 ? std::optional<std::size_t>(pending.garage_row) : std::nullopt);
  // These two run before the check of filed, so they happen even if the event could not be filed.
  clear_tournament_in_progress(s.settings);
  refresh_market(s, seed);
  if (!filed) return;
  std::string line = fmt::format("RESULT: P{}  PRIZE ${}", filed->result.position, filed->result.prize);
  if (filed->result.bonus != 0) line += fmt::format("  BONUS ${}", filed->result.bonus);
  if (filed->finished) {
    line += fmt::format("   TOURNAMENT: RANK {}  ${}", filed->final_rank, filed->tournament_prize);
    if (filed->reset) line += "   (RANK > 3: TOURNAMENT RESET)";
  }
  if (filed->era_advanced) line += upper(fmt::format("   {} ERA COMPLETE", era_name(era_before)));
  s.status_line = line;
  s.era_changed = filed->era_advanced;
  // Advancing the era is what opens the finale offer; any other filed event withdraws it.
  s.finale_offer = filed->era_advanced;
  // Moves the selection to the first tournament still open. With four listed and the first two
  // completed it becomes 2; with all completed it stays on the last, 3.
  if (filed->finished && !filed->reset && !s.end_of_era) {
    const auto now = tournament_list(s);
    const auto open = std::find_if(now.begin(), now.end(), [&](const TournamentRecord* r) { return !completed(s, *r); });
    s.tournament_index = open != now.end() ? static_cast<std::size_t>(open - now.begin())
                                           : (now.empty() ? 0 : now.size() - 1);
  }
  if (!pending.keep_car_row) s.car_row = 0;
}

// Returns true for a tournament event alone. A finale or mission gives false, but its
// pending_event is cleared all the same and its wear is not folded.
bool finish_career_race(CareerSession& s, const std::optional<CarWear>& wear, kvq_game::race::GameRandom& seed) {
  if (!s.pending_event) return false;
  const PendingEvent pending = *s.pending_event;
  s.pending_event.reset();
  if (pending.is_finale) {
    s.finale_offer = false;
    return false;
  }
  if (pending.is_mission) return false;
  if (pending.kind == 1 && wear && pending.garage_row < s.career.garage.size())
    kvq_game::career::economy::fold_race_wear(s.career, s.catalogues, pending.garage_row, *wear);
  refresh_market(s, seed);
  s.era_changed = false;
  clear_tournament_in_progress(s.settings);
  return true;
}

}  // namespace open_driftmoor::career_ui
