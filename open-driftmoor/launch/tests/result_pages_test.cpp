/*
 * Builds a small race with recording fakes in place of the career, sound, front end and replay
 * services, then compares the page list that race_result_pages derives from that state. The first
 * tests change one condition at a time and check which pages appear and in what order. The step
 * tests walk the list with next_result_page and open_result_page, and read the page index, the
 * shown mark, the start tick and the spoken ids. Random draws are checked by advancing a copy of
 * the app's generator alongside it.
 */
#include <gtest/gtest.h>

#include "kvq_race/race/random.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace result_pages_test {
namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::results;
namespace sv = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;
using Pages = std::vector<rs::ResultPage>;

// The raw pointers refer to the fakes installed in app.services, so a test can change what a
// service answers after construction and read what was said to it. As built, the race has a stored
// result with the player, seat 0, in first place, and gives just a Summary page.
struct Race {
  AppState app;
  ts::RecordingCareer* career = nullptr;
  ts::RecordingSound* sound = nullptr;
  ts::RecordingFrontEnd* front_end = nullptr;
  ts::RecordingReplay* replay = nullptr;
  Race() {
    ts::RaceShape shape;
    shape.opponents = 3;
    ts::build_race(app, shape);
    career = ts::install<ts::RecordingCareer>(app.services.career);
    sound = ts::install<ts::RecordingSound>(app.services.sound, app);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
    store({0, 1, 2, 3});
    // A fixed seed makes the speech draws repeatable; the step tests copy this state to predict
    // them.
    app.random = kvq_game::race::seed_game_random(5);
  }
  // Replaces the finishing order but keeps four default records whatever its length, so an empty
  // order can be stored too.
  void store(std::vector<std::uint64_t> order) {
    rs::StoredResult r;
    r.records.resize(4);
    r.order = std::move(order);
    app.race.end.result = r;
    app.race.result_stored = true;
  }
  // A tournament whose standings put the player at `place`.
  void tournament(std::uint64_t place, bool finished, bool second = true) {
    // The 4 here matches the entry's 4 below; TournamentPlaceGates breaks that match by selecting
    // 9.
    career->view = sv::CareerView{true, 0, 0, 4, 1};
    career->entry = sv::TournamentEntry{4, "cup"};
    career->standings = {1, 2, 3, 5};
    // Place 3 turns {1, 2, 3, 5} into {1, 2, 0, 3, 5}. The place must be 1 to 5, since any other
    // value puts the insert position outside the vector.
    career->standings.insert(career->standings.begin() + static_cast<std::ptrdiff_t>(place - 1), 0);
    career->flags = {finished, second};
  }
  Pages pages() const { return rs::race_result_pages(app); }
};

TEST(ResultPages, GatesBeforeTheSummary) {
  // The mission and the stored result are both present, so an empty list shows that the cheat bits
  // are checked ahead of them.
  Race cheat;
  cheat.app.switches.cheat_bits = 0x80;
  cheat.app.race.settings.mission = open_driftmoor::app::race_start::settings::MissionRef{};
  EXPECT_TRUE(cheat.pages().empty());

  // The result is removed and a finished tournament is set, yet the mission page stands alone: a
  // mission is decided before either is looked at.
  Race mission;
  mission.app.race.settings.mission = open_driftmoor::app::race_start::settings::MissionRef{};
  mission.tournament(1, true);
  mission.app.race.end.result.reset();
  EXPECT_EQ(mission.pages(), (Pages{rs::MissionSummary{}}));

  Race pending;
  pending.front_end->event_cleared = false;
  EXPECT_TRUE(pending.pages().empty());

  // result_stored stays true here, so it is the absent result itself that empties the list.
  Race running;
  running.app.race.end.result.reset();
  EXPECT_TRUE(running.pages().empty());

  Race plain;
  EXPECT_EQ(plain.pages(), (Pages{rs::Summary{}}));
  EXPECT_EQ(rs::page_text(rs::TournamentPlace{3}), "TournamentPlace(3)");
  EXPECT_EQ(rs::page_text(rs::Notice{18160}), "Notice(18160)");
}

TEST(ResultPages, EraFinalNotices) {
  struct Case {
    std::vector<std::uint64_t> order;
    std::uint8_t era;
    Pages pages;
  };
  // A win picks the notice by era, 18154 or 18155. Second place and an empty order both count as
  // not won and give 18156.
  const Case cases[] = {
      {{0, 1, 2, 3}, 1, {rs::Notice{18154}}},
      {{0, 1, 2, 3}, 2, {rs::Notice{18155}}},
      {{1, 0, 2, 3}, 1, {rs::Notice{18156}}},
      {{}, 1, {rs::Notice{18156}}},
      {{0, 1, 2, 3}, 255, {rs::Summary{}}},  // no era completed: not the notice
  };
  for (const Case& c : cases) {
    Race r;
    r.store(c.order);
    r.career->view = sv::CareerView{true, 0, 1, 0, 0};
    r.career->era = c.era;
    EXPECT_EQ(r.pages(), c.pages) << static_cast<int>(c.era) << " " << c.order.size();
  }
}

TEST(ResultPages, TournamentPagesAndTheRecordsPage) {
  struct Case {
    const char* what;
    std::uint64_t place;
    bool finished;
    Pages pages;
  };
  // The place page comes before the standings and needs a finished tournament; fourth place gets a
  // notice after the standings instead. The records page is last in each case.
  const Case cases[] = {
      {"third of a finished tournament", 3, true, {rs::Summary{}, rs::TournamentPlace{3}, rs::Standings{}, rs::Records{}}},
      {"fourth", 4, true, {rs::Summary{}, rs::Standings{}, rs::Notice{18160}, rs::Records{}}},
      {"not finished", 2, false, {rs::Summary{}, rs::Standings{}, rs::Records{}}},
  };
  for (const Case& c : cases) {
    Race r;
    r.tournament(c.place, c.finished);
    r.app.race.end.records_page = rs::RecordsPageEntry{};
    EXPECT_EQ(r.pages(), c.pages) << c.what;
  }
  // A multiplayer race never shows the records, by its settings or by the playback's recording.
  Race multi;
  multi.app.race.end.records_page = rs::RecordsPageEntry{};
  multi.app.race.settings.game_type = 3;
  EXPECT_EQ(multi.pages(), (Pages{rs::Summary{}}));
  // With the race's own type back at 0, the recording's type 3 is what hides the records. The last
  // check keeps that type but sets the playback mode to 0, and the records return.
  multi.app.race.settings.game_type = 0;
  multi.replay->mode = 2;
  multi.replay->game_type = 3;
  EXPECT_EQ(multi.pages(), (Pages{rs::Summary{}}));
  multi.replay->mode = 0;
  EXPECT_EQ(multi.pages(), (Pages{rs::Summary{}, rs::Records{}}));
}

TEST(ResultPages, TournamentPlaceGates) {
  Race r;
  r.tournament(2, true);
  EXPECT_EQ(rs::tournament_place(r.app)->place, 2u);
  ASSERT_TRUE(rs::current_tournament_record(r.app));
  EXPECT_EQ(rs::current_tournament_record(r.app)->event, 1u);
  // A non-zero marker closes both lookups although the standings and the entry are still valid.
  r.career->view->mission_marker = 1;
  EXPECT_FALSE(rs::tournament_place(r.app));
  EXPECT_FALSE(rs::current_tournament_record(r.app));
  r.career->view->mission_marker = 0;
  r.career->standings = {1, 2};  // the player not in the standings
  EXPECT_FALSE(rs::tournament_place(r.app));
  r.career->view->selected_tournament = 9;  // no such entry
  EXPECT_FALSE(rs::current_tournament_record(r.app));
}

TEST(ResultPageSteps, SpeechWhenSteppingOntoTournamentPages) {
  // Summary -> TournamentPlace(1) says 32 or 35, then 156 or 157 (second flag clear);
  // on to the Standings says nothing more.
  Race r;
  r.tournament(1, true, false);
  r.sound->output = r.sound->speech = true;
  // Drawing from a copy predicts the values without disturbing the app's generator. The order
  // matters: the first draw picks the place line, the second the follow-up. An odd d1 gives 32 + 3
  // = 35, an even d2 gives 156.
  auto expected = r.app.random;
  const std::uint32_t d1 = kvq_game::race::game_random(expected);
  const std::uint32_t d2 = kvq_game::race::game_random(expected);
  rs::next_result_page(r.app);
  EXPECT_EQ(r.app.race.end.pages.index, 1u);
  EXPECT_EQ(r.sound->said, (std::vector<std::uint32_t>{32 + 3 * (d1 & 1u), 156 + (d2 & 1u)}));
  // Equal states prove that the step made exactly two draws.
  EXPECT_EQ(r.app.random, expected);
  rs::open_result_page(r.app);  // a TournamentPlace page opens by moving on
  EXPECT_EQ(r.app.race.end.pages.index, 2u);
  EXPECT_EQ(r.sound->said.size(), 2u);

  // Straight onto the Standings of a running tournament: 158 only when leading.
  for (std::uint64_t place : {1u, 2u}) {
    // An unfinished tournament has no place page, so a single step from the Summary lands on the
    // Standings.
    Race s;
    s.tournament(place, false);
    s.sound->output = s.sound->speech = true;
    rs::next_result_page(s.app);
    EXPECT_EQ(s.sound->said, place == 1 ? std::vector<std::uint32_t>{158} : std::vector<std::uint32_t>{}) << place;
  }
}

TEST(ResultPageSteps, DrawsWithoutSoundAndTheIndexHeldAtTheEnd) {
  Race r;
  r.tournament(3, true, true);
  auto expected = r.app.random;
  // One draw is enough here, for third place with the second flag set; the value is dropped
  // because just the generator's state is compared.
  kvq_game::race::game_random(expected);
  rs::next_result_page(r.app);  // onto TournamentPlace(3), no audio output
  EXPECT_TRUE(r.sound->said.empty());
  EXPECT_EQ(r.app.random, expected);  // the one draw of the place speech still made

  // The pages are Summary, TournamentPlace and Standings, so index 3 is one past the last. Further
  // steps must not move it, and opening there must not either.
  for (int i = 0; i < 300; ++i) rs::next_result_page(r.app);
  EXPECT_EQ(r.app.race.end.pages.index, 3u);  // the list's length: every page passed
  rs::open_result_page(r.app);
  EXPECT_EQ(r.app.race.end.pages.index, 3u);

  // Opening a plain page marks it shown; the next step clears the mark.
  Race plain;
  rs::open_result_page(plain.app);
  EXPECT_EQ(plain.app.race.end.pages.shown, 1u);
  EXPECT_EQ(plain.app.race.end.pages.index, 0u);
  // The list has a single page, so this step runs off its end and still records the current race
  // tick as the start tick.
  plain.app.race.race_tick = 900;
  rs::next_result_page(plain.app);
  EXPECT_EQ(plain.app.race.end.pages.shown, 0u);
  EXPECT_EQ(plain.app.race.end.pages.start_tick, 900u);
}

}  // namespace
}  // namespace result_pages_test
