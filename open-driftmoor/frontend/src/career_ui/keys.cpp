/*
 * Handles the career screen's change and enter keys. career_screen_change moves the selection on
 * the current page, and career_screen_enter acts on it: it starts a mission, toggles a part on the
 * shopping list, buys a dealer car or hands the row to race_in. Refusals come back as a notice or
 * status line in the session, while a returned launch means a race is ready to start. The rows are
 * rebuilt from the session on each key, so stored positions are checked or clamped before use.
 */
#include "open_driftmoor/career_ui/keys.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/career_ui/actions.hpp"
#include "open_driftmoor/career_ui/missions.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "screen_text.hpp"

namespace open_driftmoor::career_ui {
namespace {

namespace cat = kvq_game::career::catalogues;
namespace economy = kvq_game::career::economy;
namespace rules = kvq_game::career::rules;

constexpr std::uint32_t kNoticeGarageFull = 61;
constexpr std::uint32_t kNoticeCarMoney = 802;
constexpr std::uint32_t kNoticeWrongCar = 813;
constexpr std::uint32_t kNoticeEntryMoney = 857;
constexpr std::uint32_t kNoticeForfeit = 858;
// The debug menu starts the next remaining event of a tournament.
constexpr std::size_t kNextEvent = 0;

void notice(CareerSession& s, std::uint32_t id, std::uint8_t kind) {
  s.notice_text_id = id;
  s.notice_kind = kind;
}

std::string upper(std::string t) {
  for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return t;
}

// (position + delta) mod n in 0..n-1, on 32-bit integers.
std::int32_t wrap(std::size_t position, std::int32_t delta, std::size_t count) {
  // A count of at least 1 keeps the modulo below from dividing by zero; an empty list thus gives
  // position 0.
  const auto n = static_cast<std::int32_t>(std::clamp<std::size_t>(count, 1, std::numeric_limits<std::int32_t>::max()));
  // The addition is done unsigned, where overflow wraps instead of being undefined.
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) + static_cast<std::uint32_t>(delta));
  const std::int32_t r = sum % n;
  // The remainder takes the sign of sum. Position 0 with delta -1 in 5 rows gives -1, then 4, the
  // last row.
  return r < 0 ? r + n : r;
}

void toggle_part(CareerSession& s) {
  const auto rows = car_rows(s);
  const auto parts = parts_for_selected_car(s);
  // Parts can be chosen for an owned car alone, and both stored rows may be out of date, so each
  // is checked against the lists just built.
  if (s.car_row >= rows.size() || rows[s.car_row].row_kind != kGarageRow || s.part_row >= parts.size()) {
    s.status_line = "SELECT AN OWNED CAR FIRST";
    return;
  }
  const cat::PartRecord& p = *parts[s.part_row];
  const auto id = static_cast<std::uint16_t>(cat::part_id(p));
  const std::string_view name = detail::name_text(s.catalogues, cat::part_name_text_id(p));
  // An id already on the list is taken off, so the same key adds and removes and an id is not
  // added twice.
  if (const auto it = std::find(s.shopping_list.begin(), s.shopping_list.end(), id); it != s.shopping_list.end()) {
    s.shopping_list.erase(it);
    s.status_line = fmt::format("REMOVED {}", name);
    return;
  }
  s.shopping_list.push_back(id);
  // The price is read after the push, so the total includes the new part.
  s.status_line = fmt::format("ADDED {}  (TOTAL ${})", name, shopping_list_price(s));
}

// Takes garage and prize rows. Failures before enter_tournament leave the career unentered; once
// it succeeds the entry stands, even if no launch can be built.
std::optional<CareerEventLaunch> race_in(CareerSession& s, const TournamentRecord& t, const CarRow& row) {
  const auto* car = cat::find_car(s.catalogues, row.car_id);
  if (car == nullptr) return std::nullopt;
  if (app::catalogue::sim_name(*car).empty()) {
    s.status_line = "CAR HAS NO SIMULATION DATA";
    return std::nullopt;
  }
  const bool garage_car = row.row_kind == kGarageRow;
  const auto garage_index = static_cast<std::size_t>(row.garage_index);
  // An open finale offer replaces the selected tournament t: the race uses the finale record's
  // event 0 and skips eligibility, forfeit and entry.
  if (s.finale_offer) {
    const auto* f = finale_tournament(s);
    // A finale record without events has nothing to race.
    if (f == nullptr || f->events.empty()) return std::nullopt;
    auto launch = build_event_launch(s, *car, *f, 0, garage_car, garage_index, true, true);
    if (launch) save_profile(s);
    return launch;
  }
  // garage_index is used as an index for garage rows alone; the first test shields prize rows,
  // whose index need not name a garage car.
  if (garage_car && !rules::car_eligible_for_tournament(t, s.career.garage[garage_index])) {
    notice(s, kNoticeWrongCar, kNoticePlain);
    return std::nullopt;
  }
  // The first press raises the confirm notice and stops; a later press gets past this once
  // forfeit_confirmed has been set.
  if (!s.forfeit_confirmed && rules::tournament_in_progress(s.career, s.catalogues, cat::tournament_id(t))) {
    notice(s, kNoticeForfeit, kNoticeConfirm);
    return std::nullopt;
  }
  auto entered = rules::enter_tournament(s.career, s.catalogues, t, kNextEvent);
  if (!entered) {
    const auto& e = entered.error();
    if (e.is<CareerError::NotEnoughMoney>())
      notice(s, kNoticeEntryMoney, kNoticePlain);
    else if (e.is<CareerError::NoEligibleCar>())
      notice(s, kNoticeWrongCar, kNoticePlain);
    else
      s.status_line = upper(e.message());
    return std::nullopt;
  }
  s.forfeit_confirmed = false;
  // The value in entered is the index of the event to run, chosen by enter_tournament.
  auto launch = build_event_launch(s, *car, t, *entered, garage_car, garage_index, false, true);
  if (launch) save_profile(s);
  return launch;
}

void buy(CareerSession& s, std::uint16_t car_id) {
  auto bought = economy::buy_dealer_car(s.career, s.catalogues, car_id, 0, {});
  if (!bought) {
    const auto& e = bought.error();
    if (e.is<CareerError::NotEnoughMoney>())
      notice(s, kNoticeCarMoney, kNoticePlain);
    else if (e.is<CareerError::GarageFull>())
      notice(s, kNoticeGarageFull, kNoticePlain);
    else
      s.status_line = upper(e.message());
    return;
  }
  s.status_line = fmt::format("BOUGHT {}", detail::car_name(s.catalogues, car_id));
  // The rows are rebuilt after the purchase, because the list from before it lacks the new garage
  // car. The selection then goes to the first garage row with this car id, or to row 0 if there is
  // none.
  const auto rows = car_rows(s);
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const CarRow& r) { return r.row_kind == kGarageRow && r.car_id == car_id; });
  s.car_row = it == rows.end() ? 0 : static_cast<std::size_t>(it - rows.begin());
}

}  // namespace

// Returns the new position on the page, or 0 for an unknown page. Moving on one page resets the
// rows that depend on it: a new tournament resets car and part, a new car resets the part.
std::int32_t career_screen_change(CareerSession& s, std::int32_t delta) {
  s.status_line.clear();
  std::int32_t position = 0;
  switch (s.page) {
    case 0:
      position = wrap(s.tournament_index, delta, tournament_list(s).size());
      s.tournament_index = static_cast<std::size_t>(position);
      s.car_row = 0;
      s.part_row = 0;
      break;
    case 1:
      position = wrap(s.car_row, delta, car_rows(s).size());
      s.car_row = static_cast<std::size_t>(position);
      s.part_row = 0;
      break;
    case 2:
      position = wrap(s.part_row, delta, parts_for_selected_car(s).size());
      s.part_row = static_cast<std::size_t>(position);
      break;
    default:
      break;
  }
  return position;
}

std::optional<CareerEventLaunch> career_screen_enter(CareerSession& s) {
  // Factory mode is handled first, since missions need neither a tournament nor a car row.
  if (s.factory_mode) return start_next_mission(s);
  if (s.page == 2) {
    toggle_part(s);
    return std::nullopt;
  }
  const auto* t = selected_tournament(s);
  if (t == nullptr) return std::nullopt;
  const auto rows = car_rows(s);
  if (rows.empty()) {
    s.status_line = "NO CAR AVAILABLE";
    return std::nullopt;
  }
  // rows is not empty here, so the clamp is valid; a stale car_row falls back to the last row.
  const CarRow row = rows[std::min(s.car_row, rows.size() - 1)];
  switch (row.row_kind) {
    case kGarageRow:
    case kPrizeRow:
      return race_in(s, *t, row);
    // Buying returns no launch; the bought car becomes the selected row, and another press is
    // needed to race it.
    case kDealerRow:
      buy(s, row.car_id);
      return std::nullopt;
    default:
      s.status_line = "NO CAR AVAILABLE";
      return std::nullopt;
  }
}

}  // namespace open_driftmoor::career_ui
