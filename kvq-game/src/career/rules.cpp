/*
 * Applies the rules of career progress to the career record, using the catalogues. A tournament
 * run goes from enter_tournament, which takes the fee and picks the event, to
 * file_tournament_event after each race, which pays out and closes the run once enough results are
 * filed. The remaining events, the standings and the run in progress are worked out from those
 * filed results. Completed tournaments in turn decide the era and its finale, while missions keep
 * their own results and prize flags. Driver slot 0 is the player throughout.
 */
#include "kvq_game/career/rules.hpp"

#include <algorithm>

#include "kvq_game/career/economy.hpp"

namespace kvq_game::career::rules {
namespace {

using catalogues::tournament_era;
using catalogues::tournament_id;
using catalogues::tournament_kind;
using kvq_formats::career::TournamentEvent;
using record::TournamentState;

constexpr std::uint16_t kFinaleStatus = 2;

// Putting the value together byte by byte gives the same number on any host byte order and needs
// no alignment of b.
std::uint32_t le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Limits one payment or fee, not the balance it is added to or taken from.
std::int64_t capped(std::uint32_t amount) { return std::min(amount, kMoneyCap); }

bool is_finale(const TournamentRecord& t) { return catalogues::tournament_status(t) == kFinaleStatus; }

// Null means the career has no state for this id, which callers read as not started. The lookup
// uses find because operator[] would insert an entry.
const TournamentState* state_of(const Career& career, std::int16_t id) {
  const auto it = career.tournaments.find(id);
  return it == career.tournaments.end() ? nullptr : &it->second;
}

const TournamentRecord* find_tournament(const GameCatalogues& c, std::int16_t id) {
  for (const auto& t : c.tournaments)
    if (tournament_id(t) == id) return &t;
  return nullptr;
}

bool completed(const Career& career, const TournamentRecord& t) {
  const auto* s = state_of(career, tournament_id(t));
  return s != nullptr && s->completed;
}

// Every regular (not finale) career tournament of the era is completed; an
// era without one counts as completed.
bool era_done(const Career& career, const GameCatalogues& c, std::uint8_t era) {
  for (const auto* t : career_tournaments_of_era(c, era))
    if (!is_finale(*t) && !completed(career, *t)) return false;
  return true;
}

// Keeps completed and completions, so a finished tournament can be run again without losing its
// history. With no results left, the next entry costs the fee again.
void end_run(TournamentState& s) {
  s.events.clear();
  s.entered = false;
}

// Moves one entry along kCareerYears and returns at once, so a call never skips a year. The last
// year, or one not in the table, stays as it is.
void advance_year(Career& career) {
  for (std::size_t i = 0; i + 1 < kCareerYears.size(); ++i) {
    if (career.year == kCareerYears[i]) {
      career.year = kCareerYears[i + 1];
      return;
    }
  }
}

// A garage car built as the dealer builds a new one.
record::OwnedCar new_prize_car(const GameCatalogues& c, std::uint16_t car_id) {
  record::OwnedCar car;
  car.car_id = car_id;
  economy::new_car_parts(car, c);
  return car;
}

}  // namespace

// Places 1 to 4 come from raw_8 and places 5 to 8 from raw_24, four bytes each; index 0 is first
// place.
std::array<std::uint32_t, 8> event_place_prizes(const TournamentEvent& e) {
  std::array<std::uint32_t, 8> p{};
  for (std::size_t i = 0; i < 4; ++i) {
    p[i] = le32(e.raw_8.data() + 4 * i);
    p[i + 4] = le32(e.raw_24.data() + 4 * i);
  }
  return p;
}

std::array<std::uint32_t, 8> tournament_final_prizes(const TournamentRecord& t) {
  std::array<std::uint32_t, 8> p{};
  for (std::size_t i = 0; i < 8; ++i) p[i] = le32(t.raw_236.data() + 4 * i);
  return p;
}

// A finale gives 1 whatever the career holds; otherwise 2 means completed and 0 open.
// enter_tournament refuses status 1, so a finale cannot be entered that way.
std::uint8_t tournament_status(const Career& career, const TournamentRecord& t) {
  if (is_finale(t)) return 1;
  return completed(career, t) ? 2 : 0;
}

namespace {

// Calls `f(k)` for each event index not played yet, in order, until it
// returns false. A record's few events are marked in one word; only a
// longer list than that needs storage.
template <typename F>
void for_each_remaining_event(const Career& career, const TournamentRecord& t, F&& f) {
  const std::size_t count = t.events.size();
  constexpr std::size_t kInWord = 64;
  std::uint64_t word = 0;
  std::vector<bool> many;
  if (count > kInWord) many.assign(count, false);
  if (const auto* s = state_of(career, tournament_id(t))) {
    for (std::size_t p = 0; p < s->events.size(); ++p) {
      // A result without an event number stands for the event at its own place in the list.
      const std::size_t k = s->events[p].event ? *s->events[p].event : p;
      // Skips indexes the record does not have, which also keeps the shift below 64.
      if (k >= count) continue;
      if (count > kInWord)
        many[k] = true;
      else
        word |= std::uint64_t{1} << k;
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    const bool done = count > kInWord ? static_cast<bool>(many[k]) : ((word >> k) & 1u) != 0;
    if (!done && !f(k)) return;
  }
}

}  // namespace

// Clears out before filling it, so one vector can be reused between calls.
void remaining_tournament_events(const Career& career, const TournamentRecord& t, std::vector<std::size_t>& out) {
  out.clear();
  for_each_remaining_event(career, t, [&](std::size_t k) {
    out.push_back(k);
    return true;
  });
}

std::vector<std::size_t> remaining_tournament_events(const Career& career, const TournamentRecord& t) {
  std::vector<std::size_t> out;
  remaining_tournament_events(career, t, out);
  return out;
}

std::optional<std::size_t> next_tournament_event(const Career& career, const TournamentRecord& t) {
  return tournament_event_at(career, t, 0);
}

// Finds the nth remaining event, counted from 0. The answer is overwritten at each step, so an n
// past the end gives the last remaining event, and the result is empty only when none remain. With
// events 1, 3 and 4 left, n = 1 gives 3 and n = 9 gives 4.
std::optional<std::size_t> tournament_event_at(const Career& career, const TournamentRecord& t, std::size_t n) {
  std::optional<std::size_t> at;
  std::size_t seen = 0;
  for_each_remaining_event(career, t, [&](std::size_t k) {
    at = k;
    return seen++ < n;
  });
  return at;
}

namespace {
// Needs at least one filed result and fewer than the tournament has events. Being entered with
// nothing filed does not count, and neither does an id the catalogue lacks.
bool part_way(const GameCatalogues& c, std::int16_t id, const TournamentState& s) {
  const auto* t = find_tournament(c, id);
  return t != nullptr && !s.events.empty() && s.events.size() < t->events.size();
}
}  // namespace

std::optional<std::int16_t> tournament_in_progress(const Career& career, const GameCatalogues& c, std::int16_t id) {
  for (const auto& [tid, s] : career.tournaments)
    if (tid != id && part_way(c, tid, s)) return tid;
  return std::nullopt;
}

// Ends the runs that tournament_in_progress looks for, by the same test. Their filed results are
// lost, and nothing is paid back.
void abandon_other_tournaments(Career& career, const GameCatalogues& c, std::int16_t id) {
  for (auto& [tid, s] : career.tournaments)
    if (tid != id && part_way(c, tid, s)) end_run(s);
}

// Ends the run however far it has come. An id without state is left without one, since find does
// not insert.
void forfeit_tournament(Career& career, std::int16_t id) {
  if (const auto it = career.tournaments.find(id); it != career.tournaments.end()) end_run(it->second);
}

// Prefers a run already begun, with some but not all events left, then the first tournament
// without a completion, then index 0. Only an empty list gives no index.
std::optional<std::size_t> default_tournament_index(const Career& career, std::span<const TournamentRecord* const> list) {
  if (list.empty()) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t left = remaining_tournament_events(career, *list[i]).size();
    if (left > 0 && left < list[i]->events.size()) return i;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto* s = state_of(career, tournament_id(*list[i]));
    if (s == nullptr || s->completions == 0) return i;
  }
  return 0;
}

// The pointers lead into c.tournaments and hold only while that list is unchanged. Finales are
// included, so callers that want regular tournaments filter them out.
std::vector<const TournamentRecord*> career_tournaments_of_era(const GameCatalogues& c, std::uint8_t era) {
  std::vector<const TournamentRecord*> out;
  for (const auto& t : c.tournaments)
    if (tournament_kind(t) == 0 && tournament_era(t) == era) out.push_back(&t);
  return out;
}

std::vector<const TournamentRecord*> club_tournaments(const GameCatalogues& c) {
  std::vector<const TournamentRecord*> out;
  for (const auto& t : c.tournaments)
    if (tournament_kind(t) == 1 && !is_finale(t)) out.push_back(&t);
  return out;
}

bool car_eligible_for_tournament(const TournamentRecord& t, const record::OwnedCar& car) {
  return std::find(t.eligible_cars.begin(), t.eligible_cars.end(), car.car_id) != t.eligible_cars.end();
}

std::vector<std::size_t> eligible_garage_cars(const Career& career, const TournamentRecord& t) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < career.garage.size(); ++i)
    if (car_eligible_for_tournament(t, career.garage[i])) out.push_back(i);
  return out;
}

// The checks all come before the first change, so a refused entry leaves the money and the
// tournament state as they were.
std::expected<std::size_t, CareerError> enter_tournament(Career& career, const GameCatalogues&,
                                                         const TournamentRecord& t, std::size_t n) {
  const std::int16_t id = tournament_id(t);
  // Kind 1 is open in any era, the others only in the career's current one.
  if ((tournament_kind(t) != 1 && tournament_era(t) != static_cast<std::uint8_t>(career.era)) ||
      tournament_status(career, t) == 1)
    return std::unexpected(CareerError(CareerError::TournamentUnavailable{id}));
  if (eligible_garage_cars(career, t).empty()) return std::unexpected(CareerError(CareerError::NoEligibleCar{id}));
  const auto left = remaining_tournament_events(career, t);
  if (left.empty()) return std::unexpected(CareerError(CareerError::TournamentFinished{id}));
  // n counts among the remaining events and is held to the last: with events 2 and 5 left, n = 7
  // gives event 5. The list is not empty here, so size() - 1 cannot wrap.
  const std::size_t event = left[std::min(n, left.size() - 1)];
  const auto* s = state_of(career, id);
  // The fee is due while no result is filed; once the first one is, the later events of the run
  // cost nothing.
  if (s == nullptr || s->events.empty()) {
    const std::uint32_t fee = tournament_entry_fee(t);
    if (career.money < static_cast<std::int64_t>(fee))
      return std::unexpected(CareerError(CareerError::NotEnoughMoney{fee, career.money}));
    career.money -= capped(fee);
  }
  career.tournaments[id].entered = true;
  return event;
}

// Works out the points, money and player's place of one race without touching the career, so it
// serves both the filing and the live standings. The order lists driver slots from first place
// down.
std::optional<EventResult> event_result_for_race(std::span<const TournamentEvent> events, std::size_t event_index,
                                                 std::span<const std::uint64_t> order,
                                                 const std::array<std::int32_t, 8>& times,
                                                 const std::array<std::uint8_t, 8>& bonus_flags) {
  // Indexes come from saves: a bad one files nothing.
  if (event_index >= events.size()) return std::nullopt;
  const auto prizes = event_place_prizes(events[event_index]);
  const std::uint32_t bonus = event_bonus(events[event_index]);
  EventResult r;
  std::optional<std::size_t> player_rank;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::uint64_t slot = order[rank];
    // Slots from 8 up have no entry in the arrays and earn nothing, but they still use up a rank.
    if (slot >= 8) continue;
    if (slot == 0 && !player_rank) player_rank = rank;
    // First place gets 8 points, seventh gets 2, and each rank after that gets 1.
    r.points[slot] = rank <= 6 ? static_cast<std::uint8_t>(8 - rank) : 1;
    std::uint32_t earned = prizes[std::min<std::size_t>(rank, 7)];
    // A flagged driver in the first three gets the bonus, halved for each place: 1000 becomes
    // 1000, 500 and 250.
    if (rank <= 2 && bonus_flags[slot] == 1) earned += bonus >> rank;
    r.earned[slot] = earned;
  }
  // A player missing from the order is placed eighth. The value stays within 1 to 8, which the
  // prize lookup below relies on.
  r.position = static_cast<std::uint8_t>(player_rank ? std::min<std::size_t>(8, 1 + *player_rank) : 8);
  r.prize = prizes[r.position - 1];
  // Without slot 0 in the order its award is 0: the bonus stays at 0.
  r.bonus = r.earned[0] > r.prize ? r.earned[0] - r.prize : 0;
  r.times = times;
  r.event = static_cast<std::uint8_t>(event_index);
  return r;
}

// Files one race: pays the player, updates the car driven, appends the result and, with the last
// one, settles the tournament. A bad event index returns before anything has changed.
std::optional<EventFiling> file_tournament_event(Career& career, const GameCatalogues& c, const TournamentRecord& t,
                                                 std::size_t event_index, std::span<const std::uint64_t> order,
                                                 const std::array<std::int32_t, 8>& times,
                                                 const std::array<std::uint8_t, 8>& bonus_flags,
                                                 std::optional<std::size_t> garage_car) {
  auto result = event_result_for_race(t.events, event_index, order, times, bonus_flags);
  if (!result) return std::nullopt;
  EventFiling f;
  f.result = *result;
  career.money += capped(result->prize) + capped(result->bonus);
  if (garage_car && *garage_car < career.garage.size()) {
    auto& car = career.garage[*garage_car];
    car.mileage += 3000;
    if (!order.empty()) car.wins += 1;  // whatever the place
  }
  auto& state = career.tournaments[tournament_id(t)];
  state.entered = true;
  state.events.push_back(*result);
  // The number of filed results decides whether the run is over, not which events they belong to.
  if (state.events.size() < t.events.size()) return f;

  const auto order_now = standings::tournament_standings_order(state.events, tournament_ranked_by_time(t));
  std::size_t rank = 0;
  while (rank < order_now.size() && order_now[rank].driver != 0) ++rank;
  f.finished = true;
  f.final_rank = static_cast<std::uint8_t>(rank + 1);
  f.tournament_prize = tournament_final_prizes(t)[rank];
  career.money += capped(f.tournament_prize);

  // Outside kind 0, finishing all events is enough: the tournament counts as completed at any
  // rank, and neither the year nor the era moves.
  if (tournament_kind(t) != 0) {
    state.completions += 1;
    end_run(state);
    state.completed = true;
    return f;
  }
  // Kind 0 needs a place in the first three. Below that the run is cleared for another try, and
  // completions and an earlier completed flag stay as they were.
  if (f.final_rank <= 3) {
    // Read before the flag is set below, so that repeating a completed tournament does not move
    // the year again.
    const bool was_completed = state.completed;
    state.completions += 1;
    end_run(state);
    state.completed = true;
    if (!was_completed) advance_year(career);
    const std::uint8_t era = tournament_era(t);
    // The completed flag is already set, so era_done counts this tournament too. The second test
    // keeps a tournament of another era from moving the career on.
    if (era_done(career, c, era) && era == static_cast<std::uint8_t>(career.era)) {
      switch (career.era) {
        case record::CareerEra::Classic: career.era = record::CareerEra::Golden; break;
        case record::CareerEra::Golden: career.era = record::CareerEra::Modern; break;
        case record::CareerEra::Modern: career.evolution_complete = true; break;
      }
      // Also set when the last era is done, where career.era stays at Modern and
      // evolution_complete is raised instead.
      f.era_advanced = true;
    }
    return f;
  }
  end_run(state);
  f.reset = true;
  return f;
}

Standings tournament_standings(const Career& career, const TournamentRecord& t) {
  const auto* s = state_of(career, tournament_id(t));
  return standings::tournament_standings_order(s ? std::span<const EventResult>(s->events) : std::span<const EventResult>{},
                                               tournament_ranked_by_time(t));
}

// Ranks the filed results together with the given race and stores nothing. With a bad event index
// there is no race result and the filed ones are ranked alone.
Standings provisional_standings(const Career& career, const TournamentRecord& t, std::size_t event_index,
                                std::span<const std::uint64_t> order, const std::array<std::int32_t, 8>& times,
                                const std::array<std::uint8_t, 8>& bonus_flags) {
  const auto* s = state_of(career, tournament_id(t));
  const auto race = event_result_for_race(t.events, event_index, order, times, bonus_flags);
  return standings::tournament_standings_order(s ? std::span<const EventResult>(s->events) : std::span<const EventResult>{},
                                               race ? &*race : nullptr, tournament_ranked_by_time(t));
}

void hud_standings(const Career& career, const TournamentRecord& t, std::size_t event_index,
                   std::span<const std::uint64_t> order, const std::array<std::int32_t, 8>& times,
                   const std::array<std::uint8_t, 8>& bonus_flags, std::size_t cars, bool with_prizes,
                   std::vector<standings::StandingsEntry>& out) {
  const auto all = provisional_standings(career, t, event_index, order, times, bonus_flags);
  // At least 1, so the player's row, driver 0, is kept even when cars is 0.
  const std::size_t below = std::max<std::size_t>(cars, 1);
  out.clear();
  for (const auto& e : all)
    if (e.driver < below) out.push_back(e);
  if (!with_prizes) return;
  const auto prizes = tournament_final_prizes(t);
  // Prizes follow the place in the filtered list: if the leader was dropped above, the next driver
  // gets the first prize.
  for (std::size_t i = 0; i < out.size() && i < prizes.size(); ++i) out[i].money += prizes[i];
}

// Gathers what the player has earned so far, with the given race counted in, and changes nothing
// in the career.
TournamentSummary hud_tournament_summary(const Career& career, const TournamentRecord& t, std::size_t event_index,
                                         std::span<const std::uint64_t> order, const std::array<std::int32_t, 8>& times,
                                         const std::array<std::uint8_t, 8>& bonus_flags, std::size_t cars,
                                         bool with_prizes) {
  TournamentSummary out;
  const auto* s = state_of(career, tournament_id(t));
  const std::span<const EventResult> filed = s ? std::span<const EventResult>(s->events) : std::span<const EventResult>{};
  std::vector<std::pair<std::size_t, EventResult>> pairs;
  for (std::size_t p = 0; p < filed.size(); ++p) {
    const std::size_t k = filed[p].event ? *filed[p].event : p;
    // A result already filed for this event is left out, so the race added below does not count
    // twice.
    if (k != event_index) pairs.emplace_back(k, filed[p]);
  }
  if (auto race = event_result_for_race(t.events, event_index, order, times, bonus_flags))
    pairs.emplace_back(event_index, *race);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<standings::StandingsEntry> list;
  hud_standings(career, t, event_index, order, times, bonus_flags, cars, with_prizes, list);
  std::size_t h = 0;
  while (h < list.size() && list[h].driver != 0) ++h;
  // Without a row for the player the first row is used. An empty list also gives 0, which is why
  // the size is tested again before list[h] is read.
  if (h == list.size()) h = 0;

  std::uint32_t number = 0;
  // Numbers count the rows shown, not the events: if the second of three events paid nothing, the
  // third is row 2. Event indexes above 9 are left out.
  for (const auto& [k, r] : pairs)
    if (k <= 9 && (r.prize != 0 || r.bonus != 0)) out.earnings.push_back({++number, r.prize, r.bonus});
  out.with_prizes = with_prizes;
  if (with_prizes && h < 8) out.rank_prize = tournament_final_prizes(t)[h];
  out.player_earned = h < list.size() ? list[h].money : 0;
  out.event_number = static_cast<std::uint32_t>(filed.size() + 1);
  return out;
}

// Tells whether one event is left and whether the era hangs on it. The early returns leave
// decides_era at its default, as for a tournament already completed before.
LastRace tournament_last_race(const Career& career, const GameCatalogues& c, const TournamentRecord& t) {
  LastRace r;
  r.last_event = remaining_tournament_events(career, t).size() == 1;
  if (!r.last_event || tournament_hides_last_race(t)) return r;
  const auto* s = state_of(career, tournament_id(t));
  if (s != nullptr && s->completions != 0) return r;
  std::size_t open = 0;
  for (const auto* other : career_tournaments_of_era(c, static_cast<std::uint8_t>(career.era)))
    if (!is_finale(*other) && !completed(career, *other)) ++open;
  // True when exactly one regular tournament of the career's current era is still open.
  r.decides_era = open == 1;
  return r;
}

// Searches from Modern back to Classic, so the latest finished era wins. An era without regular
// tournaments passes era_done and counts as finished; an empty catalogue gives Modern.
std::uint8_t career_era_completed(const Career& career, const GameCatalogues& c) {
  if (c.tournaments.empty()) return static_cast<std::uint8_t>(record::CareerEra::Modern);
  for (const auto era : {record::CareerEra::Modern, record::CareerEra::Golden, record::CareerEra::Classic})
    if (era_done(career, c, static_cast<std::uint8_t>(era))) return static_cast<std::uint8_t>(era);
  return kNoEra;
}

// Falls back to the first record when no era is finished or the finished one has no finale, so
// null means only that the catalogue is empty.
const TournamentRecord* era_finale_tournament(const Career& career, const GameCatalogues& c) {
  const std::uint8_t era = career_era_completed(career, c);
  if (era != kNoEra)
    for (const auto& t : c.tournaments)
      if (tournament_kind(t) == 0 && tournament_era(t) == era && is_finale(t)) return &t;
  return c.tournaments.empty() ? nullptr : &c.tournaments.front();
}

FinaleAward award_finale_prize_car(Career& career, const GameCatalogues& c, std::span<const std::uint64_t> order,
                                   std::size_t order_length) {
  const auto* f = era_finale_tournament(career, c);
  if (f == nullptr) return {};
  const std::uint16_t car = tournament_prize_car(*f);
  // The span's first() must not be asked for more than it holds, hence the smaller of the two
  // lengths.
  order = order.first(std::min(order_length, order.size()));
  // Winning takes slot 0 at the front; an empty order is a loss. Both outcomes name the car, but
  // only a win adds it to the garage.
  if (order.empty() || order.front() != 0) return {FinaleOutcome::Lost, car};
  career.garage.push_back(new_prize_car(c, car));  // no garage limit here
  return {FinaleOutcome::Won, car};
}

// Stores a mission result and returns the mission's group when that leaves the group finished and
// its prize still open; in other cases it returns nothing.
std::optional<std::uint16_t> record_mission_result(Career& career, std::span<const FactoryRecord> missions,
                                                   std::size_t a, std::int16_t result) {
  // Checked before the store: an index from outside never writes past the list.
  if (a >= missions.size()) return std::nullopt;
  // New entries start at 0, which the search below reads as not finished. Storing a result of 0
  // therefore leaves the mission open.
  if (career.missions.size() < missions.size()) career.missions.resize(missions.size(), 0);
  career.missions[a] = result;
  career.current_mission = a;
  const std::uint16_t group = mission_group(missions[a]);
  const auto first_open = std::find(career.missions.begin(), career.missions.end(), std::int16_t{0});
  // Only the first open mission is looked at, which relies on missions being finished in list
  // order. With groups 1, 1, 2, finishing the first leaves index 1 open in the same group, so
  // nothing is returned; finishing the second moves the search to group 2 and returns 1.
  if (first_open != career.missions.end()) {
    const auto i = static_cast<std::size_t>(first_open - career.missions.begin());
    if (i < missions.size() && mission_group(missions[i]) == group) return std::nullopt;
  }
  // The flag belongs to the mission just filed, not to its group as a whole.
  if (a < career.prize_taken.size() && career.prize_taken[a]) return std::nullopt;
  return group;
}

// Works on the current_mission that record_mission_result stored. It does not look at prize_taken,
// and each successful call adds a car, so call it once for each group that function returns.
std::optional<std::int16_t> take_mission_prize_car(Career& career, const GameCatalogues& c) {
  if (!career.current_mission || *career.current_mission >= c.factories.size()) return std::nullopt;
  const auto a = static_cast<std::size_t>(*career.current_mission);
  const std::int16_t car = mission_prize_car(c.factories[a]);
  career.garage.push_back(new_prize_car(c, static_cast<std::uint16_t>(car)));
  if (career.prize_taken.size() < c.factories.size()) career.prize_taken.resize(c.factories.size(), false);
  career.prize_taken[a] = true;
  return car;
}

// Sets the flag on the last mission of each group, the one that finishes it when missions are done
// in order: with groups 1, 1, 2, group 1 marks index 1. Groups without a mission are skipped. The
// result is true only if a flag was newly set, which lets the migration skip a needless write.
bool mark_mission_prizes(Career& career, std::span<const FactoryRecord> missions, std::span<const std::int16_t> groups) {
  bool changed = false;
  for (const std::int16_t g : groups) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < missions.size(); ++i)
      if (mission_group(missions[i]) == static_cast<std::uint16_t>(g)) last = i;
    if (!last) continue;
    if (career.prize_taken.size() < missions.size()) career.prize_taken.resize(missions.size(), false);
    if (!career.prize_taken[*last]) changed = true;
    career.prize_taken[*last] = true;
  }
  return changed;
}

}  // namespace kvq_game::career::rules
