/*
 * Works out which tournaments the career screen offers, which one is selected, and which cars can
 * enter it. The selection is only an index, tournament_index, into the list that tournament_list
 * builds from club_mode and the career's era, so changing either can make the same index mean
 * another tournament. Selecting therefore sets the mode first and looks up the index afterwards.
 * The car rows and the purchase in ensure_car follow from that selection, unless a finale offer
 * takes its place.
 */
#include "open_driftmoor/career_ui/tournaments.hpp"

#include <algorithm>
#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/app/catalogue.hpp"

namespace open_driftmoor::career_ui {
namespace {

KVQ_LOG_TARGET("open_driftmoor::career_ui::tournaments");

namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;

// Status 2 marks a finale. Era lists leave these out; finale_tournament looks one up through the
// career rules.
bool is_finale(const TournamentRecord& t) { return cat::tournament_status(t) == 2; }

void era_list(const CareerSession& s, std::uint8_t era, TournamentList& out) {
  cat::era_tournaments(s.catalogues, era, out);
  std::erase_if(out, [](const TournamentRecord* t) { return is_finale(*t); });
}

TournamentList era_list(const CareerSession& s, std::uint8_t era) {
  TournamentList out;
  era_list(s, era, out);
  return out;
}

// The selection's list, kept between calls so that a look-up allocates
// nothing (one per thread: the screens run on the main thread).
TournamentList& selection_scratch() {
  thread_local TournamentList list;
  return list;
}

// Brings both forms of the choice to one numbering, where 1 to 3 stand for eras 0 to 2. Once
// evolution is complete the choices start directly with the eras, so choice 0 becomes 1; before
// that, choice 0 stays 0 and means the career's own era.
std::uint32_t shifted(const CareerSession& s, std::uint32_t choice) {
  return s.career.evolution_complete ? choice + 1 : choice;
}

// Null means that the career has no entry for this tournament, which callers treat as not started.
const kvq_game::career::record::TournamentState* state_of(const CareerSession& s, const TournamentRecord& t) {
  const auto it = s.career.tournaments.find(cat::tournament_id(t));
  return it == s.career.tournaments.end() ? nullptr : &it->second;
}

// True strictly between start and finish: of five events, two recorded count as in progress, none
// or all five do not.
bool in_progress(const CareerSession& s, const TournamentRecord& t) {
  const auto* st = state_of(s, t);
  return st != nullptr && !st->events.empty() && st->events.size() < t.events.size();
}

}  // namespace

void tournament_list(const CareerSession& s, TournamentList& out) {
  if (s.club_mode)
    cat::ordered_tournaments(s.catalogues, out);
  else
    era_list(s, static_cast<std::uint8_t>(s.career.era), out);
}

TournamentList tournament_list(const CareerSession& s) {
  TournamentList out;
  tournament_list(s, out);
  return out;
}

// A choice outside 1 to 3 after the shift gives the list of the career's current era, without
// finales.
TournamentList tournaments_of_era(const CareerSession& s, std::uint32_t choice) {
  const std::uint32_t k = shifted(s, choice);
  if (k >= 1 && k <= 3) return cat::ordered_tournaments_in_era(s.catalogues, static_cast<std::uint8_t>(k - 1));
  return era_list(s, static_cast<std::uint8_t>(s.career.era));
}

// The list is overwritten by the next call on this thread, but the result points to a record and
// not into the list, so it outlives that call.
const TournamentRecord* selected_tournament(const CareerSession& s) {
  auto& list = selection_scratch();
  tournament_list(s, list);
  if (list.empty()) return nullptr;
  // The index may come from a longer list, so it is held to the last entry: index 9 in a list of 4
  // picks entry 3.
  return list[std::min(s.tournament_index, list.size() - 1)];
}

// Prefers a tournament in progress, then the first one never completed, then the first in the
// list. An empty list changes nothing, not even club_mode.
void choose_tournament_for_type(CareerSession& s, std::uint32_t choice) {
  const auto list = tournaments_of_era(s, choice);
  if (list.empty()) return;
  const TournamentRecord* pick = nullptr;
  for (const auto* t : list)
    if (in_progress(s, *t)) { pick = t; break; }
  if (pick == nullptr) {
    for (const auto* t : list) {
      const auto* st = state_of(s, *t);
      if (st == nullptr || st->completions == 0) { pick = t; break; }
    }
  }
  if (pick == nullptr) pick = list.front();
  const std::uint32_t k = shifted(s, choice);
  // Must be set before tournament_list is called, since the index has to count in the list that
  // this mode produces. If the pick is not in that list, the index stays as it was.
  s.club_mode = k >= 1 && k <= 3;
  const auto now = tournament_list(s);
  if (const auto it = std::find(now.begin(), now.end(), pick); it != now.end())
    s.tournament_index = static_cast<std::size_t>(it - now.begin());
}

// Takes positions as the profile settings store them and answers with the event's place among
// those still to be run. The tournament must be in the list for the current mode and era.
std::optional<std::size_t> select_tournament_by_catalogue_index(CareerSession& s, std::size_t catalogue_index,
                                                                std::size_t event_index) {
  if (catalogue_index >= s.catalogues.tournaments.size()) return std::nullopt;
  const auto id = cat::tournament_id(s.catalogues.tournaments[catalogue_index]);
  const auto list = tournament_list(s);
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const TournamentRecord* t) { return cat::tournament_id(*t) == id; });
  if (it == list.end()) return std::nullopt;
  s.tournament_index = static_cast<std::size_t>(it - list.begin());
  const auto order = rules::remaining_tournament_events(s.career, **it);
  // With events 1, 3 and 4 remaining, event 3 gives 1. An event already run gives no value, though
  // the tournament stays selected.
  const auto at = std::find(order.begin(), order.end(), event_index);
  if (at == order.end()) return std::nullopt;
  return static_cast<std::size_t>(at - order.begin());
}

// Keeps only the selected tournament's progress out of the forfeit. With no selection the flag
// stays unset as well.
void confirm_forfeit(CareerSession& s) {
  const auto* t = selected_tournament(s);
  if (t == nullptr) return;
  rules::abandon_other_tournaments(s.career, s.catalogues, cat::tournament_id(*t));
  s.forfeit_confirmed = true;
}

const TournamentRecord* finale_tournament(const CareerSession& s) {
  return rules::era_finale_tournament(s.career, s.catalogues);
}

std::vector<CarRow> car_rows(const CareerSession& s) {
  std::vector<CarRow> rows;
  car_rows(s, rows);
  return rows;
}

// A finale offer replaces the whole list with its prize car. Otherwise the player's eligible cars
// come first, each with its garage index, followed by cars the dealer can sell; one model may
// appear in both groups.
void car_rows(const CareerSession& s, std::vector<CarRow>& rows) {
  rows.clear();
  if (s.finale_offer) {
    if (const auto* f = finale_tournament(s)) rows.push_back({kPrizeRow, rules::tournament_prize_car(*f), 0, 0});
    return;
  }
  const auto* t = selected_tournament(s);
  if (t == nullptr) return;
  for (std::size_t g = 0; g < s.career.garage.size(); ++g)
    if (rules::car_eligible_for_tournament(*t, s.career.garage[g]))
      rows.push_back({kGarageRow, s.career.garage[g].car_id, 0, g});
  for (const std::uint16_t id : t->eligible_cars) {
    const auto* car = cat::find_car(s.catalogues, id);
    if (car == nullptr || app::catalogue::sim_name(*car).empty()) continue;
    const auto year = static_cast<std::int32_t>(s.career.year);
    // Both ends of the sale period count: with 1970 to 1975, a car is offered in 1970 and in 1975.
    if (year < static_cast<std::int16_t>(car->first_year) || year > static_cast<std::int16_t>(car->last_year)) continue;
    if (cat::car_kind(*car) == 2 || cat::car_kind(*car) == 3 || cat::car_not_for_sale(*car)) continue;
    const std::uint32_t price = kvq_game::career::economy::dealer_car_price(*car, s.career.year);
    // The row's price is signed, so a larger unsigned price is capped instead of turning negative,
    // which would make it the cheapest in ensure_car.
    rows.push_back({kDealerRow, id,
                    static_cast<std::int32_t>(std::min<std::uint32_t>(price, std::numeric_limits<std::int32_t>::max())),
                    0});
  }
}

// Buys a car only when dealer rows are all there is; a single garage or prize row means that the
// player already has something to drive.
void ensure_car(CareerSession& s) {
  const auto rows = car_rows(s);
  if (rows.empty() || std::any_of(rows.begin(), rows.end(), [](const CarRow& r) { return r.row_kind != kDealerRow; }))
    return;
  // Among equal prices the first row wins, which follows the order of the tournament's
  // eligible_cars.
  const auto cheapest = std::min_element(rows.begin(), rows.end(),
                                         [](const CarRow& a, const CarRow& b) { return a.price < b.price; });
  if (auto bought = kvq_game::career::economy::buy_dealer_car(s.career, s.catalogues, cheapest->car_id, 0, {});
      !bought)
    KVQ_WARN("ensure_car", field("error", bought.error().message()));
}

}  // namespace open_driftmoor::career_ui
