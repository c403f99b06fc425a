/*
 * Checks how a finished race becomes a stored result, how the result pages then open by time, and
 * how the two lead on to the filing. Race steps the app by hand: check_at sets the tick, runs the
 * race-over check on odd ticks only, and runs the page step once a result is stored. NetRace and
 * TournamentRace add the session or career state that other paths need. Most tests mark cars as
 * finished with finish_at and then look for the exact tick at which something changes, so the tick
 * numbers are the point of the checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_audio/speech.hpp"
#include "kvq_testkit/career.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "race_capture.hpp"

namespace race_over_test {
namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::results;
namespace re = open_driftmoor::app::race_end;
namespace sim = open_driftmoor::app::simulate;
using open_driftmoor::app::race_start::race_state::OpponentCar;
using open_driftmoor::app::state::AppState;

// Marks a car as finished at this tick. The third lap takes what the divisions leave over, so the
// laps add up to the tick: 1000 gives 333, 333 and 334. The car must already have a progress
// object.
void finish_at(OpponentCar& car, std::uint64_t tick, float progress = 3.0f) {
  auto& p = *car.progress;
  p.finished = true;
  p.slice_changed_tick = tick;
  p.lap_ticks = {tick / 3, tick / 3, tick - 2 * (tick / 3)};
  p.progress = progress;
}

struct Race {
  AppState app;
  ts::RecordingSound* sound = nullptr;
  ts::RecordingReplay* replay = nullptr;
  ts::RecordingFrontEnd* front_end = nullptr;
  // Three opponents and the player make the four records that the tests count.
  explicit Race(std::size_t opponents = 3) {
    ts::RaceShape shape;
    shape.opponents = opponents;
    ts::build_race(app, shape);
    sound = ts::install<ts::RecordingSound>(app.services.sound, app);
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
  }
  // Runs the race-over check (and the page step once a result exists) for `tick`.
  void check_at(std::uint64_t tick) {
    // The tick is set before either step, since both read it. The odd-tick condition here repeats
    // the rhythm of the race step, so a test must pick odd ticks to reach the check.
    app.race.race_tick = tick;
    if ((tick & 1u) == 1) sim::race_over_check(app);
    if (app.race.result_stored) sim::result_page_step(app);
  }
  // The first tick in [from, to] at which the result is stored; 0 if none.
  std::uint64_t stored_tick(std::uint64_t from, std::uint64_t to) {
    // Each tick is visited in turn because the check may keep state from one call to the next.
    // Start above 0, as 0 is the answer for no result.
    for (std::uint64_t t = from; t <= to; ++t) {
      check_at(t);
      if (app.race.end.result) return t;
    }
    return 0;
  }
};

// The result is due once more than 320 ticks have passed since the finish. From 1000 that is 1321.
// From 1001 it is 1322, which is even, so the check first sees it at 1323.
TEST(RaceOverCheck, StoredOnTheFirstOddTickAfterTheWait) {
  for (std::uint64_t finish : {1000u, 1001u}) {
    SCOPED_TRACE(finish);
    Race r;
    finish_at(*r.app.race.player_car, finish);
    const std::uint64_t at = r.stored_tick(finish, finish + 400);
    EXPECT_EQ(at, finish == 1000 ? 1321u : 1323u);  // never the even 1322
    EXPECT_TRUE(r.app.race.end.result_made);
    EXPECT_TRUE(r.app.race.result_stored);
    const auto& result = *r.app.race.end.result;
    EXPECT_TRUE(result.ready);
    // A result made locally leaves its tick at 0, while the network path below stamps the tick of
    // its making.
    EXPECT_EQ(result.tick, 0u);
    EXPECT_EQ(result.records.size(), 4u);
    // Once a race: a later tick keeps it.
    const auto order = result.order;
    // A progress of 9 would move this opponent in the order if the result were built again.
    r.app.race.opponent_cars[0].progress->progress = 9.0f;
    r.check_at(at + 2);
    EXPECT_EQ(r.app.race.end.result->order, order);
  }
}

TEST(RaceOverCheck, BusySpeechHoldsBackStoringTheFirstRecords) {
  Race r;
  const std::uint64_t finish = 1000;
  finish_at(*r.app.race.player_car, finish);
  r.app.race.opponent_cars[0].progress->progress = 1.5f;  // running: its estimate reads the tick
  r.app.race.race_tick = 1321;
  // Builds the records for tick 1321 by hand, the first tick at which the wait is over. The stored
  // ones must equal these although they are stored at 1331, so the first records are kept while
  // the speech runs. A rebuild at 1331 would change the running car's estimate.
  const rs::RaceOverRecords expected = rs::race_over_records(r.app);
  r.sound->busy = true;
  EXPECT_EQ(r.stored_tick(1321, 1330), 0u);
  r.sound->busy = false;
  EXPECT_EQ(r.stored_tick(1331, 1340), 1331u);
  EXPECT_EQ(r.app.race.end.result->records, expected.records);
  EXPECT_EQ(r.app.race.end.result->order, expected.order);

  Race forever;
  finish_at(*forever.app.race.player_car, finish);
  forever.sound->busy = true;
  // Speech can't hold the result back for good. After a second 320 ticks it is stored anyway, on
  // the first odd tick past 1640.
  EXPECT_EQ(forever.stored_tick(finish, finish + 700), finish + 641);
}

TEST(RaceOverCheck, NothingWithoutAFinishOrWithASessionOrAfterTheResultMade) {
  Race unfinished;
  EXPECT_EQ(unfinished.stored_tick(1, 2001), 0u);

  Race session;
  finish_at(*session.app.race.player_car, 100);
  ts::install<ts::FakeNetSession>(session.app.services.net_session);
  EXPECT_EQ(session.stored_tick(100, 1000), 0u);

  Race made;
  finish_at(*made.app.race.player_car, 100);
  // The flag alone stops the check, even though no result is present.
  made.app.race.end.result_made = true;
  EXPECT_EQ(made.stored_tick(100, 1000), 0u);
}

TEST(RaceOverCheck, PlaybackSetsItsEndFlagAndRebuildsAStoredResultOnce) {
  Race plain;
  // Mode 2 is playback. With no earlier result nothing is stored, and the only effect is the flag
  // that ends the playback.
  plain.replay->mode = 2;
  finish_at(*plain.app.race.player_car, 100);
  EXPECT_EQ(plain.stored_tick(100, 1000), 0u);
  EXPECT_TRUE(plain.app.race.end.playback_ends);
  EXPECT_FALSE(plain.app.race.end.result_made);

  Race replayed;
  replayed.replay->mode = 2;
  finish_at(*replayed.app.race.player_car, 100);
  rs::StoredResult old;
  // One record and a one-car order can't match the four cars of this race, so a rebuild is easy to
  // see.
  old.records.resize(1);
  old.order = {0};
  old.mission = rs::MissionOutcome{5, 1, 2};
  old.tick = 77;
  replayed.app.race.end.result = old;
  replayed.app.race.result_stored = true;
  // 100 + 321, the first tick at which the wait is over.
  replayed.check_at(421);
  const auto& result = *replayed.app.race.end.result;
  EXPECT_TRUE(replayed.app.race.end.playback_ends);
  EXPECT_EQ(result.records.size(), 4u);
  EXPECT_EQ(result.order.size(), 4u);
  EXPECT_EQ(result.mission, old.mission);  // only records and order are replaced
  EXPECT_EQ(result.tick, 77u);
  // An order no rebuild would give. It survives the next check, so the rebuild happens a single
  // time.
  replayed.app.race.end.result->order = {3};
  replayed.check_at(423);
  EXPECT_EQ(replayed.app.race.end.result->order, (std::vector<std::uint64_t>{3}));
}

// A running network race with four seats. Player index 0 has seat 10 and indexes 1 to 3 have seats
// 11 to 13. A final time of -1 means that none has arrived.
struct NetRace : Race {
  ts::FakeNetSession* session = nullptr;
  NetRace() : Race(3) {
    front_end->flag = 1;
    front_end->state = 3;
    session = ts::install<ts::FakeNetSession>(app.services.net_session);
    session->own_seat = 10;
    session->remote_seats = {11, 12, 13};
    app.race.end.launched_as_network = true;
    app.race.end.net_final_times = {-1, -1, -1, -1};
  }
  // A time is kept twice, by seat in the session and by player index in the race. Set both
  // together, with the seat that belongs to the index.
  void final_time(std::size_t player, std::uint32_t seat, std::int32_t t) {
    session->final_times[seat] = t;
    app.race.end.net_final_times[player] = t;
  }
};

TEST(NetworkRaceOver, ARemoteWinnerWaitsForTheLocalTimeThenLaterSlotsFillIn) {
  NetRace r;
  r.final_time(1, 11, 4000);
  // The remote car has its time, but the result has to wait until the local player's own time is
  // in as well.
  r.check_at(501);
  EXPECT_FALSE(r.app.race.end.result);
  r.final_time(0, 10, 4500);
  r.check_at(503);
  ASSERT_TRUE(r.app.race.end.result);
  const auto& result = *r.app.race.end.result;
  EXPECT_EQ(result.records[1].place, 1u);
  EXPECT_EQ(result.records[0].place, 2u);
  EXPECT_EQ(result.records[0].finish_time, 4500u);
  // Players 2 and 3 have no time yet and follow the placed ones in index order.
  EXPECT_EQ(result.order, (std::vector<std::uint64_t>{1, 0, 2, 3}));
  EXPECT_EQ(result.tick, 503u);
  EXPECT_EQ(result.within_limit, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
  EXPECT_FALSE(result.mission);
  // The flag stays down on this path, and later checks go on filling in the slots that are still
  // open.
  EXPECT_FALSE(r.app.race.end.result_made);

  // Slot 3 arrives before slot 2: the order is rebuilt around it.
  r.final_time(3, 13, 4700);
  r.check_at(505);
  EXPECT_EQ(r.app.race.end.result->records[3].place, 3u);
  EXPECT_EQ(r.app.race.end.result->order, (std::vector<std::uint64_t>{1, 0, 3, 2}));
  r.final_time(2, 12, 4800);
  r.check_at(507);
  // Fourth in place and already last in the order, so the order doesn't change this time.
  EXPECT_EQ(r.app.race.end.result->records[2].place, 4u);
  EXPECT_EQ(r.app.race.end.result->order, (std::vector<std::uint64_t>{1, 0, 3, 2}));
  // A placed slot is never replaced.
  r.session->final_times[11] = 9999;
  r.check_at(509);
  EXPECT_EQ(r.app.race.end.result->records[1].finish_time, 4000u);
}

TEST(NetworkRaceOver, NothingWithoutTheOwnSeatOrTheNetworkLaunch) {
  NetRace no_seat;
  no_seat.session->own_seat.reset();
  // The player's own time is in, so the missing seat is the only thing that can stop the result.
  no_seat.final_time(0, 10, 100);
  no_seat.check_at(501);
  EXPECT_FALSE(no_seat.app.race.end.result);

  NetRace not_launched;
  not_launched.app.race.end.launched_as_network = false;
  not_launched.final_time(0, 10, 100);
  not_launched.check_at(501);
  EXPECT_FALSE(not_launched.app.race.end.result);
}

// The total is cut to a whole number after every addition, not once at the end. For {1.9, 1.9,
// 0.5} it runs 1, then 2.9 cut to 2, then 2.5 cut to 2, where a plain sum would give 4.
TEST(RaceEndDamage, TheTotalSaturatesAfterEachAddition) {
  struct Case {
    const char* what;
    rs::ConditionBlock block;
    std::int32_t total;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"small values truncate at each step", {1.9f, 1.9f, 0.5f}, 2},
      {"high, then back down from the cap", {3e9f, -3e9f}, -852516353},  // a plain sum gives 0
      {"not a number restarts at 0", {5.0f, nan, 2.0f}, 2},
      {"low end", {-3e9f, 1.0f}, -2147483647},
  };
  // In the second case the total stops at 2147483647 and then loses 3000000000, which gives
  // -852516353. The last digits need arithmetic wider than float.
  for (const Case& c : cases) EXPECT_EQ(re::damage_total(c.block), c.total) << c.what;
}

TEST(RaceEndDamage, StoredFlagsFollowTheLimits) {
  Race r(2);
  finish_at(*r.app.race.player_car, 100);
  // Opponent 0 is car 1 in the limits. Its total of 11 is over the limit of 10, while car 2
  // reaches exactly 10 and still passes.
  r.app.race.opponent_cars[0].vehicle.damage = {6.0f, 5.0f};
  r.app.race.opponent_cars[1].vehicle.damage = {6.0f, 4.0f};
  r.app.race.end.damage_limits[1] = 10;
  r.app.race.end.damage_limits[2] = 10;
  r.check_at(421);
  ASSERT_TRUE(r.app.race.end.result);
  // Cars for which the test sets no limit come out as within it, and so do the slots without a
  // car.
  EXPECT_EQ(r.app.race.end.result->within_limit, (std::array<bool, 8>{true, false, true, true, true, true, true, true}));
  EXPECT_EQ(re::cars_within_damage_limit(r.app), r.app.race.end.result->within_limit);
}

// A finished tournament with the player second: Summary, TournamentPlace(2), Standings.
struct TournamentRace : Race {
  ts::RecordingCareer* career = nullptr;
  TournamentRace() {
    career = ts::install<ts::RecordingCareer>(app.services.career);
    career->view = open_driftmoor::app::services::CareerView{true, 0, 0, 7, 2};
    career->entry = open_driftmoor::app::services::TournamentEntry{7, "cup"};
    career->standings = {1, 0, 2, 3};
    career->flags = {true, true};
    // An empty result is enough here: the page step only needs one to be stored.
    app.race.end.result = rs::StoredResult{};
    app.race.result_stored = true;
  }
  // Sets the timer as the HUD would: started at this tick, for the page at this index. The index
  // has to match the current page for it to open.
  void arm(std::uint64_t tick, std::uint8_t index) { app.race.end.page_timer = {1, tick, 1, index}; }
};

TEST(ResultPageStep, PagesOpenOnceTheirTimeHasRunOut) {
  TournamentRace r;
  r.app.race.end.pages.index = 1;  // TournamentPlace
  r.arm(1000, 1);
  // The tournament page waits until more than 192 ticks have passed, so 1192 is still too early
  // and 1193 opens it.
  r.check_at(1192);
  EXPECT_EQ(r.app.race.end.pages.index, 1u);
  r.check_at(1193);
  EXPECT_EQ(r.app.race.end.page_timer.armed, 0u);
  EXPECT_EQ(r.app.race.end.pages.index, 2u);  // opening it moves on to the standings
  EXPECT_EQ(r.app.race.end.pages.start_tick, 1193u);

  // Standings: 640 ticks, then marked shown.
  r.arm(2000, 2);
  r.check_at(2640);
  EXPECT_EQ(r.app.race.end.pages.shown, 0u);
  r.check_at(2641);
  EXPECT_EQ(r.app.race.end.pages.shown, 1u);
  // The last page has nowhere to move on to, so the index stays and only the shown mark changes.
  EXPECT_EQ(r.app.race.end.pages.index, 2u);

  // A timer armed for another page, or not set, opens nothing.
  r.app.race.end.pages = {};
  // The pages are back at index 0, so a timer for page 1 belongs to a page that isn't current.
  r.arm(0, 1);
  r.check_at(5000);
  EXPECT_EQ(r.app.race.end.pages.shown, 0u);
  r.arm(0, 0);
  r.app.race.end.page_timer.set = 0;
  r.check_at(5000);
  EXPECT_EQ(r.app.race.end.pages.shown, 0u);
}

TEST(ResultPageStep, ANetworkSummaryAndAMissionSummaryNeverOpenByTime) {
  TournamentRace net;
  net.career->view.reset();  // Summary only
  net.front_end->flag = 1;
  net.front_end->state = 3;
  net.arm(0, 0);
  net.check_at(100000);
  EXPECT_EQ(net.app.race.end.pages.shown, 0u);
  // The timer is left armed: the step passes over it rather than using it up.
  EXPECT_EQ(net.app.race.end.page_timer.armed, 1u);

  TournamentRace mission;
  mission.app.race.settings.mission = open_driftmoor::app::race_start::settings::MissionRef{};
  mission.arm(0, 0);
  mission.check_at(100000);
  EXPECT_EQ(mission.app.race.end.pages.shown, 0u);
}

// Three opponents with set finishes run through the race step to the
// stored records, the timed Summary, and the filing on the fakes.
TEST(RaceEndToEnd, FinishesRunToRecordsPagesAndTheFiling) {
  Race r(3);
  r.front_end->parked = true;
  auto& race = r.app.race;
  finish_at(race.opponent_cars[1], 1000);
  finish_at(*race.player_car, 1200);
  finish_at(race.opponent_cars[0], 1300);
  // The finishes lie in the past already. The wait counts from the player's finish at 1200, which
  // gives 1521; counted from the winner's 1000 it would be over before this loop begins.
  race.race_tick = 1400;
  // Still running at race over: held at two thirds of the race, whatever the
  // racers' phases make of its own progress.
  while (!race.result_stored && race.race_tick < 2000) {
    race.opponent_cars[2].progress->progress = 2.0f;
    sim::step_race(r.app);
  }
  ASSERT_TRUE(race.result_stored);
  // The step raises the tick after its checks, hence one more than the tick that stored the
  // result.
  EXPECT_EQ(race.race_tick, 1522u);  // stored during tick 1521
  const auto& result = *race.end.result;
  EXPECT_EQ(result.order, (std::vector<std::uint64_t>{2, 0, 1, 3}));
  EXPECT_EQ(result.records[0].place, 2u);
  // The clock starts at tick 448, so a finish at 1200 gives 752.
  EXPECT_EQ(result.records[0].finish_time, 752u);
  EXPECT_EQ(result.records[3].status, rs::kStatusFinished);
  // The car never finished. Its time is estimated from its pace: 1073 ticks for two thirds of the
  // race make 1609.5 for all of it, rounded to 1610. It is still filed as finished.
  EXPECT_EQ(result.records[3].finish_time, static_cast<std::uint32_t>(std::lround((1521.0 - 448.0) / (2.0 / 3.0))));
  EXPECT_EQ(rs::race_result_pages(r.app), (std::vector<rs::ResultPage>{rs::Summary{}}));

  // The HUD arms the Summary's timer; 640 ticks later the page is shown.
  race.end.page_timer = {1, race.race_tick, 1, 0};
  const std::uint64_t armed = race.race_tick;
  while (race.end.pages.shown == 0 && race.race_tick < armed + 1000) sim::step_race(r.app);
  // Opening needs more than 640 ticks, so tick armed + 641 does it, and the step then adds one.
  EXPECT_EQ(race.race_tick, armed + 642);  // opened during tick armed + 641

  ASSERT_TRUE(re::file_race_result(r.app));
  EXPECT_EQ(r.front_end->calls, (std::vector<std::string>{"reload_profile", "restore", "reenter 0"}));
  EXPECT_EQ(r.replay->fresh_streams, 1);
  EXPECT_EQ(r.sound->stops, 1);
  // The filing clears the race in place, so the reference taken at the top still reads the live
  // state.
  EXPECT_FALSE(race.end.result);
  EXPECT_FALSE(race.result_stored);
  EXPECT_TRUE(rs::race_result_pages(r.app).empty());
}

// The same race is run with and without sound. The choice between the two winner phrases uses the
// game's own random numbers, so a silent run must draw too, or the two would drift apart
// afterwards.
TEST(RaceOverCheck, AWinnerDrawsTheSameNumbersWithAndWithoutSoundAndIsToldThePlace) {
  struct Run {
    kvq_game::race::GameRandom random;
    std::vector<std::string> said;
  };
  const auto run = [](bool heard) {
    Race r;
    race_capture::Capture cap;
    open_driftmoor::app::race_audio::RaceAudioComponents c;
    if (heard) {
      kvq_audio::mixer::output::AudioOutput out;
      out.handle = cap.audio.handle;
      c.output = std::move(out);
      c.speech = std::make_unique<kvq_audio::speech::SpeechPlayer>();
      // Twenty made-up names let the queued phrase be traced back to its id.
      for (int id = 0; id < 20; ++id) c.speech->speech_names.push_back("id" + std::to_string(id));
    }
    open_driftmoor::app::race_audio::install_race_sound(r.app, std::move(c));
    finish_at(*r.app.race.player_car, 1000);
    // A copy of the generator from before the check. Drawing once from another copy must give the
    // state the app ends in, which proves that exactly one number was drawn.
    const auto before = r.app.random;
    EXPECT_NE(r.stored_tick(1000, 1400), 0u);
    EXPECT_EQ(r.app.race.end.result->records[0].place, 1u);
    auto expected = before;
    const std::uint32_t id = 7 + (kvq_game::race::game_random(expected) & 1);  // the winner's pair
    EXPECT_EQ(r.app.random, expected);
    Run out{r.app.random, {}};
    auto* sound = dynamic_cast<open_driftmoor::app::race_audio::AudioRaceSound*>(r.app.services.sound.get());
    // The silent run was given no speech player, so its list stays empty.
    if (const auto& speech = sound->binding().components().speech) {
      for (const auto& item : speech->queue) out.said.push_back(item.name);
    }
    if (heard) {
      EXPECT_EQ(out.said, std::vector<std::string>{"id" + std::to_string(id)});
    }
    r.app.services.sound.reset();  // it reads the race it belongs to
    return out;
  };
  const Run silent = run(false);
  const Run heard = run(true);
  EXPECT_EQ(silent.random, heard.random);
  EXPECT_TRUE(silent.said.empty());
}

TEST(RaceOverCheck, AWinnerTimeIsFiledIntoTheRecordsPage) {
  auto track = kvq_testkit::trk_db_record(2, "Harbour Run");
  // ACE's time is set far slower than the player's, so the new time must go in above it.
  kvq_testkit::poke_trk_holder(track, 0, "ACE", "GT", 1000000);
  track.poke_u16(430, 1);  // holder count
  const auto bytes = kvq_testkit::db_file({&track});
  Race r;
  r.app.track_records = kvq_game::career::track_records::track_records_from_bytes(bytes, std::nullopt);
  r.app.race.settings.track = "harbour run";
  r.app.player_name = "YOU";
  r.app.race.end.records_speech = true;
  ts::install<ts::RecordingCareer>(r.app.services.career);
  finish_at(*r.app.race.player_car, 1000);
  // Storing the result is also what builds the page; the test makes no separate call for it.
  ASSERT_NE(r.stored_tick(1000, 1400), 0u);
  const auto& page = r.app.race.end.records_page;
  ASSERT_TRUE(page.has_value());
  // Stops the test here if there are too few rows, since the lines below index the first two.
  ASSERT_GE(page->names.size(), 2u);
  EXPECT_EQ(page->names[0], "YOU");
  EXPECT_EQ(page->times[0], static_cast<std::int32_t>(r.app.race.end.result->records[0].finish_time));
  EXPECT_EQ(page->names[1], "ACE");
  ASSERT_EQ(page->cars.size(), page->names.size());
  EXPECT_EQ(page->cars[1], "GT");  // each holder with the car the table holds
  // Set before the race ended and found cleared, so the check has dealt with it.
  EXPECT_FALSE(r.app.race.end.records_speech);
  // A copy: the records' own table is left to the filing.
  EXPECT_EQ(kvq_game::career::track_records::find_track_records(r.app.track_records, "Harbour Run")->holders[0].name,
            "ACE");
}

}  // namespace
}  // namespace race_over_test
