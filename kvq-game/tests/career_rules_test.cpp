/*
 * Exercises the career rules on small hand-made catalogues: scoring a race, filing it, entering
 * and finishing tournaments, moving the year and era on, mission prizes and the random seed.
 * Records come from tournament(), event() and mission(), and the player is always slot 0 of a
 * finishing order. A typical test enters a tournament, files its events one after another through
 * run_to_end, then looks at the filing result and at the changed Career. Career state is keyed by
 * tournament id, while catalogue records are reached by index, so the same number can mean two
 * different tournaments.
 */
#include "kvq_game/career/rules.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "kvq_race/opponents.hpp"

namespace career_rules_test {

namespace ru = kvq_game::career::rules;
namespace rec = kvq_game::career::record;
using kvq_formats::career::FactoryRecord;
using kvq_formats::career::TournamentEvent;
using kvq_formats::career::TournamentRecord;
using kvq_game::career::catalogues::GameCatalogues;
using kvq_game::career::errors::CareerError;

// Writes the lowest byte first, so 1000 becomes E8 03 00 00. The caller must have four bytes free
// at the pointer.
void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Place prizes 1000, 900, ... 300 and a bonus of 400 per event.
TournamentEvent event() {
  TournamentEvent e;
  // The eight place prizes lie in two fields of four: 1000 to 700 in raw_8 and 600 to 300 in
  // raw_24.
  for (std::uint32_t i = 0; i < 4; ++i) {
    put32(e.raw_8.data() + 4 * i, 1000 - 100 * i);
    put32(e.raw_24.data() + 4 * i, 600 - 100 * i);
  }
  e.word_40 = 400;
  return e;
}

// Lets a test name just the values it cares about. Designated initialisers must follow the order
// of these fields, so moving one breaks callers that set several.
struct TournamentShape {
  std::int16_t id = 1;
  std::uint8_t kind = 0;
  std::uint8_t era = 0;
  // The tests use 2 for the finale of an era.
  std::uint16_t status = 0;
  std::size_t events = 2;
  std::uint32_t fee = 500;
  bool by_time = false;
  std::uint16_t prize_car = 0;
};

TournamentRecord tournament(const TournamentShape& s) {
  TournamentRecord t;
  t.word_0 = static_cast<std::uint16_t>(s.id);
  // Kind 1 makes a club event, any other kind a career tournament.
  t.type_row = s.kind == 1;
  t.type_column = s.era;
  t.word_228[0] = static_cast<std::uint8_t>(s.status);
  t.events.assign(s.events, event());
  // Final prizes by rank run from 8000 down to 1000, so rank 4 is worth 5000.
  for (std::uint32_t i = 0; i < 8; ++i) put32(t.raw_236.data() + 4 * i, 8000 - 1000 * i);
  t.word_232 = s.fee;
  t.flag_226 = s.by_time;
  t.word_224 = s.prize_car;
  // The same id as the car from career_with_car, which makes that career eligible.
  t.eligible_cars = {7};
  return t;
}

// Everything but the garage stays at its default, and the tests count on that: 11000 money, the
// year 1950 and the Classic era.
rec::Career career_with_car() {
  rec::Career c;
  rec::OwnedCar car;
  car.car_id = 7;
  c.garage.push_back(car);
  return c;
}

// Times rise with the slot number, so the lower slot wins a tie that is decided by time.
constexpr std::array<std::int32_t, 8> kTimes{100, 200, 300, 400, 500, 600, 700, 800};
constexpr std::array<std::uint8_t, 8> kAllBonus{1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::array<std::uint8_t, 8> kNoBonus{};

TEST(CareerRules, EventResultFromTheFinishingOrder) {
  const auto t = tournament({});
  struct Case {
    const char* what;
    std::vector<std::uint64_t> order;
    std::array<std::uint8_t, 8> flags;
    std::array<std::uint8_t, 8> points;
    std::array<std::uint32_t, 8> earned;
    std::uint8_t position;
    std::uint32_t prize, bonus;
  };
  // The order lists slots by finishing place, while points and earned are indexed by slot. Places
  // score 8, 7, 6 and so on, and the bonus halves with each place: for {0, 3, 1}, slot 3 is second
  // and earns 900 + 200 = 1100, slot 1 is third and earns 800 + 100 = 900. A player ranked ninth
  // counts as eighth, with 1 point and 300. A player missing from the order also gets position 8
  // and prize 300, but no points and nothing in earned.
  const Case cases[] = {
      {"0, 3, 1 with bonuses", {0, 3, 1}, kAllBonus, {8, 6, 0, 7}, {1400, 900, 0, 1100}, 1, 1000, 400},
      {"0, 3, 1 without", {0, 3, 1}, kNoBonus, {8, 6, 0, 7}, {1000, 800, 0, 900}, 1, 1000, 0},
      {"slot 0 ninth of ten", {1, 2, 3, 4, 5, 6, 7, 9, 0, 8}, kNoBonus,
       {1, 8, 7, 6, 5, 4, 3, 2}, {300, 1000, 900, 800, 700, 600, 500, 400}, 8, 300, 0},
      {"slots 8 and up take a rank only", {9, 8, 0}, kAllBonus, {6}, {900}, 3, 800, 400 >> 2},
      {"slot 0 missing: no bonus below 0", {1, 2}, kAllBonus, {0, 8, 7}, {0, 1400, 1100}, 8, 300, 0},
  };
  for (const auto& c : cases) {
    const auto r = ru::event_result_for_race(t.events, 1, c.order, kTimes, c.flags);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->points, c.points) << c.what;
    EXPECT_EQ(r->earned, c.earned) << c.what;
    EXPECT_EQ(r->position, c.position) << c.what;
    EXPECT_EQ(r->prize, c.prize) << c.what;
    EXPECT_EQ(r->bonus, c.bonus) << c.what;
    EXPECT_EQ(r->times, kTimes) << c.what;
    EXPECT_EQ(r->event, std::optional<std::uint8_t>(1)) << c.what;
  }
  // An event index from outside the events gives none.
  EXPECT_FALSE(ru::event_result_for_race(t.events, 2, cases[0].order, kTimes, kAllBonus));
}

TEST(CareerRules, FilingWithoutSlotZeroCreditsNoWrappedBonus) {
  auto career = career_with_car();
  GameCatalogues c;
  // Three events keep the tournament open after this one, so no final prize is mixed into the
  // money.
  c.tournaments = {tournament({.events = 3})};
  const std::vector<std::uint64_t> order = {1, 2};
  const auto f = ru::file_tournament_event(career, c, c.tournaments[0], 0, order, kTimes, kAllBonus, 0);
  ASSERT_TRUE(f);
  // A player who is not in the order is still paid the eighth place prize of 300, without any
  // bonus even though all the bonus flags are set.
  EXPECT_EQ(career.money, 11000 + 300);
  // A bad event index changes nothing.
  const auto before = career;
  EXPECT_FALSE(ru::file_tournament_event(career, c, c.tournaments[0], 7, order, kTimes, kAllBonus, 0));
  EXPECT_EQ(career, before);
}

// Files every event of the tournament with the player at `place` (1-based)
// among eight cars.
std::optional<ru::EventFiling> run_to_end(rec::Career& career, const GameCatalogues& c, const TournamentRecord& t,
                                          std::uint64_t place) {
  std::optional<ru::EventFiling> last;
  for (std::size_t e = 0; e < t.events.size(); ++e) {
    std::vector<std::uint64_t> order = {1, 2, 3, 4, 5, 6, 7};
    // Place 4 gives 1, 2, 3, 0, 4, 5, 6, 7. The place must lie between 1 and 8, or the insert
    // position falls outside the list.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(place - 1), 0);
    // The result of the last event is what callers get, since that is the one that ends the
    // tournament. With no events the result stays empty.
    last = ru::file_tournament_event(career, c, t, e, order, kTimes, kNoBonus, 0);
  }
  return last;
}

TEST(CareerRules, ARunThatEndsFourthResetsAndChargesAgain) {
  auto career = career_with_car();
  GameCatalogues c;
  c.tournaments = {tournament({})};
  const auto& t = c.tournaments[0];
  // The returned value is the index of the event to drive, so 0 is a success here and must not be
  // read as a failure.
  ASSERT_EQ(ru::enter_tournament(career, c, t, 0), 0u);
  EXPECT_EQ(career.money, 11000 - 500);
  const auto f = run_to_end(career, c, t, 4);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->finished);
  EXPECT_TRUE(f->reset);
  EXPECT_EQ(f->final_rank, 4);
  EXPECT_EQ(f->tournament_prize, 5000u);  // paid whatever the rank
  // The sum is 11000 - 500 + 1400 + 5000 = 16900: the fee, two fourth places at 700 and the final
  // prize for rank 4.
  EXPECT_EQ(career.money, 11000 - 500 + 2 * 700 + 5000);
  // Missing the top places wipes the run, so the state looks as if the tournament had never been
  // entered, while the money and the car's record are kept.
  const auto& s = career.tournaments.at(1);
  EXPECT_TRUE(s.events.empty());
  EXPECT_FALSE(s.entered);
  EXPECT_FALSE(s.completed);
  EXPECT_EQ(s.completions, 0u);
  EXPECT_EQ(career.garage[0].mileage, 6000u);
  EXPECT_EQ(career.garage[0].wins, 2u);  // every filed race
  const std::int64_t money = career.money;
  ASSERT_TRUE(ru::enter_tournament(career, c, t, 0));
  // The reset has cleared entered, so the full fee of 500 is due once more.
  EXPECT_EQ(career.money, money - 500);
  // Part-way through a run the entry is free, even without the money.
  ru::file_tournament_event(career, c, t, 0, std::vector<std::uint64_t>{0}, kTimes, kNoBonus, std::nullopt);
  career.money = 10;
  // Event 0 is done, which leaves 1 as the only index to return. The fee of 500 would not be
  // covered by 10.
  EXPECT_EQ(ru::enter_tournament(career, c, t, 5), 1u);
  EXPECT_EQ(career.money, 10);
}

TEST(CareerRules, QualifyingFinishesMoveTheYearOnce) {
  // Two of these starting years move and two stay, so both outcomes are covered by a finish in
  // second place.
  const struct {
    std::uint16_t year, after;
  } cases[] = {{1999, 2000}, {2000, 2000}, {1951, 1951}, {1950, 1956}};
  for (const auto& y : cases) {
    auto career = career_with_car();
    career.year = y.year;
    GameCatalogues c;
    // The second tournament is never completed, so finishing the first does not complete the era
    // as well.
    c.tournaments = {tournament({}), tournament({.id = 2})};
    const auto f = run_to_end(career, c, c.tournaments[0], 2);
    ASSERT_TRUE(f && f->finished);
    EXPECT_FALSE(f->reset);
    EXPECT_EQ(career.year, y.after) << y.year;
    EXPECT_TRUE(career.tournaments.at(1).completed);
    run_to_end(career, c, c.tournaments[0], 1);  // completed again: the year stays
    EXPECT_EQ(career.year, y.after) << y.year;
    // A completed tournament can be run again, and the count goes up although the year no longer
    // moves.
    EXPECT_EQ(career.tournaments.at(1).completions, 2u);
  }
}

TEST(CareerRules, EraMovesOnWithTheLastOpenTournamentOfTheCareersEra) {
  struct Case {
    const char* what;
    rec::CareerEra era;
    std::uint8_t tournament_era;
    rec::CareerEra after;
    bool advanced;
    bool evolution;
  };
  // The era moves only if the finished tournament belongs to the era the career is in. From Golden
  // it goes to Modern. There is no era after Modern, so the career stays there, but the filing
  // still reports an advance and evolution_complete is set.
  const Case cases[] = {
      {"last Golden in Golden", rec::CareerEra::Golden, 1, rec::CareerEra::Modern, true, false},
      {"last Classic in Golden", rec::CareerEra::Golden, 0, rec::CareerEra::Golden, false, false},
      {"last Modern in Modern", rec::CareerEra::Modern, 2, rec::CareerEra::Modern, true, true},
  };
  for (const auto& k : cases) {
    auto career = career_with_car();
    career.era = k.era;
    GameCatalogues c;
    // The era's finale takes no part in the check.
    c.tournaments = {tournament({.id = 1, .era = k.tournament_era}), tournament({.id = 2, .era = k.tournament_era}),
                     tournament({.id = 3, .era = k.tournament_era, .status = 2})};
    // With id 2 done, id 1 is the last one open apart from the finale.
    career.tournaments[2].completed = true;
    const auto f = run_to_end(career, c, c.tournaments[0], 1);
    ASSERT_TRUE(f) << k.what;
    EXPECT_EQ(f->era_advanced, k.advanced) << k.what;
    EXPECT_EQ(career.era, k.after) << k.what;
    EXPECT_EQ(career.evolution_complete, k.evolution) << k.what;
  }
}

TEST(CareerRules, ClubEventsAlwaysComplete) {
  auto career = career_with_car();
  GameCatalogues c;
  c.tournaments = {tournament({.kind = 1, .events = 1})};
  // Rank 8 would reset a career tournament. A club event is completed all the same and leaves the
  // year at 1950, where a career tournament would move it to 1956.
  const auto f = run_to_end(career, c, c.tournaments[0], 8);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->final_rank, 8);
  EXPECT_FALSE(f->reset);
  EXPECT_TRUE(career.tournaments.at(1).completed);
  EXPECT_EQ(career.year, 1950);
}

TEST(CareerRules, EnteringRefusals) {
  GameCatalogues c;
  // The records differ from an enterable one in a single respect where they are refused: wrong
  // era, finale status, no car, no events, or a fee above 11000.
  c.tournaments = {tournament({.id = 4, .era = 1}), tournament({.id = 5, .status = 2}), tournament({.id = 6}),
                   tournament({.id = 7, .events = 0}), tournament({.id = 8, .fee = 20000}),
                   tournament({.id = 9, .kind = 1, .era = 2})};
  const struct {
    // An index into the catalogue, not an id: 0 stands for tournament 4.
    std::size_t at;
    bool with_car;
    std::optional<std::string> error;
  } cases[] = {
      {0, true, "tournament 4 is not available in the current era"},
      {1, true, "tournament 5 is not available in the current era"},
      {2, false, "no eligible car in the garage for tournament 6"},
      {3, true, "tournament 7 has no remaining events"},
      {4, true, "not enough money: need $20000, have $11000"},
      {5, true, std::nullopt},  // a club event of any era
  };
  for (const auto& k : cases) {
    // The default career has the usual money but an empty garage, so the missing car is the only
    // reason to refuse.
    auto career = k.with_car ? career_with_car() : rec::Career{};
    const auto before = career;
    const auto r = ru::enter_tournament(career, c, c.tournaments[k.at], 0);
    if (k.error) {
      ASSERT_FALSE(r) << *k.error;
      EXPECT_EQ(r.error().message(), *k.error);
      // A refusal must come before any change: no fee taken and no tournament state left behind.
      EXPECT_EQ(career, before) << *k.error;
    } else {
      EXPECT_TRUE(r);
    }
  }
}

TEST(CareerRules, RemainingEventsAndTheirPick) {
  auto career = career_with_car();
  const auto t = tournament({.events = 4});
  auto& s = career.tournaments[1];
  rec::EventResult done;
  done.event = 2;
  s.events.push_back(done);
  s.events.push_back(rec::EventResult{});  // no index: done at its position, 1
  // A result with an event index marks that event as done, one without it marks the event at its
  // own place in the list. Here that makes 2 and 1 done, leaving 0 and 3.
  EXPECT_EQ(ru::remaining_tournament_events(career, t), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(ru::next_tournament_event(career, t), 0u);
  EXPECT_EQ(ru::tournament_event_at(career, t, 9), 3u);  // beyond the list: the last
  EXPECT_FALSE(ru::tournament_event_at(career, tournament({.events = 0}), 0));
}

TEST(CareerRules, EraCompletedAndTheFinale) {
  rec::Career career;
  GameCatalogues none;
  // With no career tournaments to check, no era counts as open, and the answer is the last era, 2.
  // The catalogue of club events below gives the same answer.
  EXPECT_EQ(ru::career_era_completed(career, none), 2);
  EXPECT_EQ(ru::era_finale_tournament(career, none), nullptr);
  EXPECT_EQ(ru::award_finale_prize_car(career, none, std::vector<std::uint64_t>{0}, 1).outcome, ru::FinaleOutcome::NoFinale);

  GameCatalogues clubs;  // three eras without career tournaments
  clubs.tournaments = {tournament({.id = 1, .kind = 1}), tournament({.id = 2, .kind = 1, .era = 1})};
  EXPECT_EQ(ru::career_era_completed(career, clubs), 2);

  GameCatalogues c;
  // Era 0 has one normal tournament and the finale, which carries prize car 31. Eras 1 and 2 have
  // one tournament each, which stay open throughout.
  c.tournaments = {tournament({.id = 1, .era = 0}), tournament({.id = 2, .era = 0, .status = 2, .prize_car = 31}),
                   tournament({.id = 3, .era = 1}), tournament({.id = 4, .era = 2})};
  EXPECT_EQ(ru::career_era_completed(career, c), ru::kNoEra);
  EXPECT_EQ(ru::era_finale_tournament(career, c), &c.tournaments[0]);  // none complete: the first
  // This is id 1, the record at index 0. The finale at index 1 is not needed for the era to count
  // as completed.
  career.tournaments[1].completed = true;
  EXPECT_EQ(ru::career_era_completed(career, c), 0);
  EXPECT_EQ(ru::era_finale_tournament(career, c), &c.tournaments[1]);
  // Completing the era opens the finale, whose status goes from 2 to 1, while the completed
  // tournament now reports 2.
  EXPECT_EQ(ru::tournament_status(career, c.tournaments[1]), 1);
  EXPECT_EQ(ru::tournament_status(career, c.tournaments[0]), 2);
  // A lost finale still names the car that was at stake.
  EXPECT_EQ(ru::award_finale_prize_car(career, c, std::vector<std::uint64_t>{1, 0}, 2),
            (ru::FinaleAward{ru::FinaleOutcome::Lost, 31}));
  // The player leads the order here, but the last argument of 0 turns it into a loss.
  EXPECT_EQ(ru::award_finale_prize_car(career, c, std::vector<std::uint64_t>{0, 1}, 0).outcome, ru::FinaleOutcome::Lost);
  career.garage.resize(80);  // the garage limit does not apply
  EXPECT_EQ(ru::award_finale_prize_car(career, c, std::vector<std::uint64_t>{0}, 1),
            (ru::FinaleAward{ru::FinaleOutcome::Won, 31}));
  EXPECT_EQ(career.garage.size(), 81u);
  EXPECT_EQ(career.garage.back().car_id, 31);
}

TEST(CareerRules, ProgressAcrossTournaments) {
  auto career = career_with_car();
  GameCatalogues c;
  c.tournaments = {tournament({.id = 1, .events = 3}), tournament({.id = 2, .events = 3}), tournament({.id = 3})};
  // One of three events is filed, so this is the only tournament part-way through.
  career.tournaments[2].events.resize(1);
  career.tournaments[2].entered = true;
  career.tournaments[3].events.resize(2);  // all its events: not part-way
  career.tournaments[9].events.resize(1);  // no catalogue record: skipped
  // The id passed in is left out of the search: leaving out 1 finds 2, and leaving out 2 finds
  // nothing.
  EXPECT_EQ(ru::tournament_in_progress(career, c, 1), std::optional<std::int16_t>(2));
  EXPECT_EQ(ru::tournament_in_progress(career, c, 2), std::nullopt);
  const std::vector<const TournamentRecord*> list = {&c.tournaments[0], &c.tournaments[1], &c.tournaments[2]};
  // The result is an index into the given list, not an id. The tournament in progress, id 2, is at
  // index 1.
  EXPECT_EQ(ru::default_tournament_index(career, list), 1u);
  // Clears runs that are part-way, except the one named. The two results of tournament 3 survive
  // because that run is complete.
  ru::abandon_other_tournaments(career, c, 1);
  EXPECT_TRUE(career.tournaments[2].events.empty());
  EXPECT_FALSE(career.tournaments[2].entered);
  EXPECT_EQ(career.tournaments[3].events.size(), 2u);
  EXPECT_EQ(ru::default_tournament_index(career, list), 0u);  // no state or no completions
  for (auto& [id, s] : career.tournaments) s.completions = 1;
  career.tournaments[1].completions = 1;
  EXPECT_EQ(ru::default_tournament_index(career, list), 0u);
  EXPECT_EQ(ru::default_tournament_index(career, {}), std::nullopt);
  ru::forfeit_tournament(career, 3);
  EXPECT_TRUE(career.tournaments[3].events.empty());
  ru::forfeit_tournament(career, 44);  // no state: nothing
  // The lookup must not create an empty state for an id that had none.
  EXPECT_FALSE(career.tournaments.contains(44));
}

TEST(CareerRules, StandingsDuringTheRace) {
  auto career = career_with_car();
  const auto t = tournament({.events = 3});
  // Slot 1 wins the first event with 8 points and 1000, slot 0 is second with 7 and 900. The race
  // under way reverses this, which makes 15 points and 1900 for both.
  career.tournaments[1].events.push_back(*ru::event_result_for_race(t.events, 0, std::vector<std::uint64_t>{1, 0, 2},
                                                                    kTimes, kNoBonus));
  const std::vector<std::uint64_t> order = {0, 1, 2};
  // Provisional: slots 0 and 1 on 15 points and equal money; slot 0 is faster.
  const auto p = ru::provisional_standings(career, t, 1, order, kTimes, kNoBonus);
  EXPECT_EQ(p[0].driver, 0u);
  EXPECT_EQ(p[0].points, 15u);
  // The filed results alone still have slot 1 in front, so the provisional race was not stored in
  // the career.
  EXPECT_EQ(ru::tournament_standings(career, t)[0].driver, 1u);
  std::vector<kvq_game::career::standings::StandingsEntry> hud;
  ru::hud_standings(career, t, 1, order, kTimes, kNoBonus, 2, true, hud);
  ASSERT_EQ(hud.size(), 2u);
  // The true flag adds the final prize by rank to the 1900 from the races.
  EXPECT_EQ(hud[0].money, 1900u + 8000u);
  EXPECT_EQ(hud[1].money, 1900u + 7000u);
  ru::hud_standings(career, t, 1, order, kTimes, kNoBonus, 0, false, hud);
  // The list is refilled and not appended to, or it would hold three entries now.
  EXPECT_EQ(hud.size(), 1u);  // at least one car

  const auto s = ru::hud_tournament_summary(career, t, 1, order, kTimes, kNoBonus, 3, true);
  // The entries are event number counted from 1, prize and bonus. The race under way is included,
  // and so event index 1 shows as number 2.
  EXPECT_EQ(s.earnings, (std::vector<ru::Earning>{{1, 900, 0}, {2, 1000, 0}}));
  EXPECT_EQ(s.rank_prize, 8000u);
  EXPECT_EQ(s.player_earned, 1900u + 8000u);
  EXPECT_EQ(s.event_number, 2u);
}

TEST(CareerRules, TheLastRaceAndTheEra) {
  auto career = career_with_car();
  GameCatalogues c;
  c.tournaments = {tournament({.id = 1}), tournament({.id = 2}), tournament({.id = 3, .status = 2})};
  // One of two events is done, so the next race is the last of this tournament. The two flags of
  // LastRace stand for the last race of the tournament and of the era.
  career.tournaments[1].events.resize(1);
  career.tournaments[2].completed = true;
  EXPECT_EQ(ru::tournament_last_race(career, c, c.tournaments[0]), (ru::LastRace{true, true}));
  c.tournaments[0].word_228[3] = 1;  // its own flag keeps the era out of it
  EXPECT_EQ(ru::tournament_last_race(career, c, c.tournaments[0]), (ru::LastRace{true, false}));
  c.tournaments[0].word_228[3] = 0;
  // Tournament 2 is open again, so the era cannot end with this race although the tournament does.
  career.tournaments[2].completed = false;
  EXPECT_EQ(ru::tournament_last_race(career, c, c.tournaments[0]), (ru::LastRace{true, false}));
  career.tournaments[1].events.clear();
  // With two events left, neither flag may be set.
  EXPECT_EQ(ru::tournament_last_race(career, c, c.tournaments[0]), (ru::LastRace{false, false}));
}

FactoryRecord mission(std::uint16_t group, std::int16_t prize) {
  FactoryRecord f;
  f.word_32 = group;
  // The signed id is stored in an unsigned word and read back as signed.
  f.word_36 = static_cast<std::uint16_t>(prize);
  return f;
}

TEST(CareerRules, MissionsAndTheirPrizes) {
  // Missions 0 and 1 form group 1 and mission 2 is alone in group 2. A group's prize hangs on its
  // last mission, which is index 1 for the first group.
  const std::vector<FactoryRecord> missions = {mission(1, 50), mission(1, 51), mission(2, 52)};
  rec::Career career;
  EXPECT_EQ(ru::record_mission_result(career, missions, 0, 1), std::nullopt);  // mission 1 of group 1 still open
  // The result list starts empty and is filled with zeros up to the number of missions.
  EXPECT_EQ(career.missions, (std::vector<std::int16_t>{1, 0, 0}));
  // Returns the group number once all missions of the group have a result and its prize is still
  // to be had.
  EXPECT_EQ(ru::record_mission_result(career, missions, 1, 3), std::optional<std::uint16_t>(1));
  EXPECT_EQ(career.current_mission, 1u);
  // An index past the missions: nothing stored, nothing written past the list.
  const auto before = career;
  EXPECT_EQ(ru::record_mission_result(career, missions, 3, 1), std::nullopt);
  EXPECT_EQ(career, before);

  GameCatalogues c;
  c.factories = missions;
  EXPECT_EQ(ru::take_mission_prize_car(career, c), std::optional<std::int16_t>(51));
  EXPECT_EQ(career.garage.back().car_id, 51);
  EXPECT_EQ(career.prize_taken, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(ru::record_mission_result(career, missions, 1, 3), std::nullopt);  // prize already taken
  career.current_mission = 7;
  // An index beyond the missions gives no car, so a stale current_mission does no harm.
  EXPECT_EQ(ru::take_mission_prize_car(career, c), std::nullopt);

  rec::Career fresh;
  // Group 9 has no missions and marks nothing. The return value says whether anything was newly
  // marked, so the same call again gives false.
  const std::vector<std::int16_t> groups = {2, 1, 9};
  EXPECT_TRUE(ru::mark_mission_prizes(fresh, missions, groups));
  EXPECT_EQ(fresh.prize_taken, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(ru::mark_mission_prizes(fresh, missions, groups));
}

TEST(CareerRules, SeedFromTheSettingOrTheClock) {
  // A fixed time replaces the real clock, so the fallback seed is a known 1000.
  const auto clock = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
  const struct {
    const char* value;
    std::uint32_t seed;
  } cases[] = {{"+42", 42}, {"-42", 1000}, {"4x", 1000}, {"99999999999", 1000}};
  for (const auto& k : cases) {
    kvq_platform::env::Environment::Map map{{"KVQ_FE_TIME", k.value}};
    const auto g = kvq_game::opponents::seed_from_setting_or_clock(kvq_game::enhanced::EnvSwitches::from_map(map), clock);
    // The six words: the seed plus the generator's offsets.
    const std::uint32_t s = k.seed;
    // The sums wrap at 32 bits by design of unsigned arithmetic: for 42 the fifth word is 42 -
    // 1640677507, which becomes 2654289831.
    EXPECT_EQ(g.s, (std::array<std::uint32_t, 6>{s + 4063039062u, s + 2284922601u, s + 3324304687u, s + 117621916u,
                                                 s - 1640677507u, s + 1876900708u}))
        << k.value;
  }
}

}  // namespace career_rules_test
