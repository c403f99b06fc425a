/*
 * Checks what becomes of a race result once the race ends: the player's time goes into the track
 * records, and a knockout, tournament or mission result goes to the career. Records puts a small
 * records file in a temporary folder, and Race builds an app whose services are recording fakes. A
 * test points the app at the file, stores a result, calls a race_end function, then reads the app
 * state and the calls the fakes noted. The staged records image lives outside both fixtures, so
 * Records drops it before and after its use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvq_formats/career/track_db.hpp"
#include "kvq_testkit/career.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_filing_test {
namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::results;
namespace re = open_driftmoor::app::race_end;
namespace sv = open_driftmoor::app::services;
namespace kc = kvq_formats::career;
namespace tr = kvq_game::career::track_records;
using open_driftmoor::app::state::AppState;

// Binary mode keeps line-ending translation out of the byte comparison with the image in memory. A
// file that can't be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A title's records file of two tracks; "Dune Loop" (id 3) keeps a table of
// best laps. The app files into the save folder's copy.
struct Records {
  // Must stay declared before copy, whose initialiser reads dir.path(); members are initialised in
  // the order of their declaration.
  kvq_testkit::TempDir dir;
  std::filesystem::path copy = dir.path() / "saves" / "kvq5.trk";
  // The drop takes no argument and acts on state shared by the whole process, so an image staged
  // by an earlier test would otherwise still be pending here.
  Records() {
    tr::drop_track_records_save();
    auto a = kvq_testkit::trk_db_record(2, "Harbour Run");
    kvq_testkit::poke_trk_holder(a, 0, "ACE", "GT", 3000);
    a.poke_u16(430, 1);  // holder count
    auto b = kvq_testkit::trk_db_record(3, "Dune Loop");
    b.poke_u16(110, 1);
    // The order of the pointers sets the record indexes the tests use: 0 for "Harbour Run", 1 for
    // "Dune Loop".
    dir.write("game/FEData/Data/kvq5.trk", kvq_testkit::db_file({&a, &b}));
  }
  ~Records() { tr::drop_track_records_save(); }
  // Call this before filing. The app then loads from the game folder and stages under the same
  // path that staged() asks about.
  void use(AppState& app) const {
    app.game_data_root = dir.path() / "game";
    app.track_records_copy = copy;
  }
  bool staged() const { return tr::track_records_save_pending(copy); }
};

// Reads the slots straight from the image in memory, not from disk, so a filed time shows up
// before any flush. The result is indexed by slot, with slot 0 the best time.
std::vector<kc::RecordHolder> holders(const AppState& app, std::size_t record) {
  std::vector<kc::RecordHolder> out;
  kc::read_trk_holders(app.track_records.image, record, 0, kc::kTrackHolderSlots, out);
  return out;
}

// The raw pointers let a test set a fake's answers and read its notes after the fake has gone into
// the app's service slot. They are good only while that slot keeps the same fake.
struct Race {
  AppState app;
  ts::RecordingCareer* career = nullptr;
  ts::RecordingFrontEnd* front_end = nullptr;
  ts::RecordingReplay* replay = nullptr;
  ts::RecordingSound* sound = nullptr;
  ts::RecordingScene* scene = nullptr;
  Race() {
    ts::RaceShape shape;
    shape.opponents = 4;
    ts::build_race(app, shape);
    career = ts::install<ts::RecordingCareer>(app.services.career);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
    sound = ts::install<ts::RecordingSound>(app.services.sound, app);
    scene = ts::install<ts::RecordingScene>(app.services.scene);
    app.player_name = "KIM";
    // The settings and the catalogue give different names for car 12, so a test can tell which
    // source a filed name came from.
    app.race.settings.car = "Settings Car";
    app.race.settings.car_id = 12;
    career->catalogue_cars[12] = "Catalogue Car";
  }
  // A stored result: the player at `place` with these times.
  void store(std::uint32_t place, std::uint32_t finish, std::uint32_t best, std::uint8_t status = rs::kStatusFinished) {
    rs::StoredResult r;
    // One record for each car: index 0 is the player, 1 to 4 are the opponents from the race
    // shape.
    r.records.resize(5);
    r.records[0].place = place;
    r.records[0].finish_time = finish;
    r.records[0].best_lap = best;
    r.records[0].status = status;
    r.records[0].condition = {1.0f, 2.0f};
    r.order = {1, 2, 3, 4};
    // Places count from 1, so the player's index goes in at place - 1: place 2 turns {1, 2, 3, 4}
    // into {1, 0, 2, 3, 4}. The place must be 1 to 5, or the insert position falls outside the
    // vector.
    r.order.insert(r.order.begin() + (place - 1), 0);
    app.race.end.result = r;
    app.race.result_stored = true;
  }
};

// One stored result, finish 2500 and best lap 900, is filed into both kinds of table: Harbour Run
// takes the 2500 and Dune Loop the 900. The odd letter case of the track names shows that the
// lookup ignores case.
TEST(TrackRecordsFiling, TheTableKindPicksTheTime) {
  struct Case {
    const char* track;
    std::size_t record;
    std::int32_t filed;
  };
  for (const Case& c : {Case{"harbour run", 0, 2500}, Case{"DUNE LOOP", 1, 900}}) {
    Race r;
    Records records;
    records.use(r.app);
    r.app.race.settings.track = c.track;
    r.store(1, 2500, 900);
    re::file_track_records_after_race(r.app);
    const auto h = holders(r.app, c.record);
    // For Harbour Run, 2500 beats the 3000 already held by ACE and so takes slot 0.
    EXPECT_EQ(h[0].time, c.filed) << c.track;
    EXPECT_EQ(h[0].name, "KIM");
    EXPECT_EQ(h[0].car, "Catalogue Car");
    EXPECT_TRUE(records.staged());
  }
}

TEST(TrackRecordsFiling, NothingFiledForAnUnfinishedPlayerASessionOrAMission) {
  struct Case {
    const char* what;
    std::uint8_t status;
    std::uint32_t finish;
    bool session;
    bool mission;
  };
  // Each case spoils one condition and leaves the others good. A finish of 2500 would beat the
  // stored 3000, so an unchanged table means that the one condition stopped the filing.
  const Case cases[] = {
      {"put out", rs::kStatusOut, 2500, false, false},
      {"no time", rs::kStatusFinished, 0, false, false},
      {"network session", rs::kStatusFinished, 2500, true, false},
      {"mission", rs::kStatusFinished, 2500, false, true},
  };
  for (const Case& c : cases) {
    Race r;
    Records records;
    records.use(r.app);
    r.app.race.settings.track = "Harbour Run";
    r.store(1, c.finish, 900, c.status);
    if (c.session) ts::install<ts::FakeNetSession>(r.app.services.net_session);
    if (c.mission) r.app.race.settings.mission = open_driftmoor::app::race_start::settings::MissionRef{};
    re::file_track_records_after_race(r.app);
    EXPECT_FALSE(records.staged()) << c.what;
    // The image can be read here, so the table is loaded even when nothing is filed.
    EXPECT_EQ(holders(r.app, 0)[0].time, 3000) << c.what;
  }
}

TEST(TrackRecordsFiling, OnceARaceAndAStagedImageSurvivesTheReload) {
  Race r;
  Records records;
  records.use(r.app);
  r.app.race.settings.track = "Harbour Run";
  r.store(1, 2500, 900);
  re::file_track_records_after_race(r.app);
  re::file_track_records_after_race(r.app);  // the second exit files nothing more
  // A second filing would have put another 2500 in slot 1 and pushed the 3000 down to slot 2,
  // which has to stay empty.
  EXPECT_EQ(holders(r.app, 0)[1].time, 3000);
  EXPECT_EQ(holders(r.app, 0)[2].time, kc::kEmptyRecordTime);

  // The next race reloads before its filing: the staged, unwritten time stays.
  re::reset_race_state(r.app);
  // After the reset the filing runs again, and it needs a new stored result to work from.
  r.store(1, 2000, 800);
  re::file_track_records_after_race(r.app);
  const auto h = holders(r.app, 0);
  EXPECT_EQ(h[0].time, 2000);
  // The 2500 has not been written to disk yet, so it can only come from the staged image. A reload
  // from the title's file would give 2000 and then 3000.
  EXPECT_EQ(h[1].time, 2500);
  EXPECT_EQ(h[2].time, 3000);

  // The flush writes the image as the save folder's copy, through a temporary file.
  ASSERT_TRUE(r.career->RaceCareer::flush_track_records_save().has_value());
  // The RaceCareer:: in the call above turns off virtual dispatch, so the base class's own flush
  // runs and not an override in the fake.
  EXPECT_FALSE(records.staged());
  EXPECT_EQ(read_file(records.copy), r.app.track_records.image);
  EXPECT_FALSE(std::filesystem::exists(records.copy.string() + ".tmp"));
  // Loading afresh with the copy's path proves that the written file can be parsed and is
  // preferred to the title's file, which still holds 3000.
  const auto again = tr::load_track_records(kvq_assets::GameDataRoot{r.app.game_data_root}, records.copy);
  EXPECT_EQ(tr::find_track_records(again, "harbour run")->holders[0].time, 2000);
  // The title's own file is never written.
  EXPECT_EQ(tr::find_track_records(tr::load_track_records(kvq_assets::GameDataRoot{r.app.game_data_root}, "none.trk"),
                                   "harbour run")->holders[0].time, 3000);
}

// A filed race writes its staged records at once, parked menus or not: a
// windowed race has no later save point that would write them.
TEST(TrackRecordsFiling, AFiledRaceWritesItsRecords) {
  for (const bool parked : {false, true}) {
    Race r;
    Records records;
    records.use(r.app);
    r.front_end->parked = parked;
    r.app.race.settings.track = "Harbour Run";
    r.store(1, 2500, 900);
    // The return value tells whether a parked front-end state was there to go back to. The flush
    // count below is 1 either way.
    EXPECT_EQ(re::file_race_result(r.app), parked);
    EXPECT_EQ(r.career->flushes, 1) << parked;
  }
}

// The number of rounds already filed is the index of the race just run: 1 filed means this was
// race 2 of 4. The text for a series that goes on names the next race instead, so 0 filed gives
// "RACE 2 OF 4".
TEST(KnockoutFiling, StatusTexts) {
  struct Case {
    const char* what;
    std::uint32_t filed;
    bool advances;
    bool keeps_running;
    std::uint32_t player_place;
    const char* text;
  };
  const Case cases[] = {
      {"won the last of four", 3, true, true, 1, "KNOCKOUT WON  (4 RACES)"},
      {"out in the second of four", 1, false, false, 5, "KNOCKED OUT IN RACE 2 OF 4"},
      {"goes on after the first, fifth", 0, true, true, 5, "RACE 2 OF 4   (P5 LAST RACE)   ENTER"},
  };
  for (const Case& c : cases) {
    Race r;
    r.store(c.player_place, 2000, 700);
    r.app.race.settings.knockout = true;
    rs::KnockoutState series;
    series.series.active = 1;
    series.series.round_index = c.filed;
    series.series.opponents = 4;
    r.app.knockout = series;
    // The fake career only gives these two answers. The first and third cases share them, so the
    // won text has to come from the round and the place.
    r.career->knockout_advances = c.advances;
    r.career->knockout_keeps_running = c.keeps_running;
    re::file_knockout_race(r.app);
    EXPECT_EQ(r.app.knockout->status_text, c.text) << c.what;
    EXPECT_EQ(r.front_end->knockout_text, c.text) << c.what;
    // Filing clears the setting, so the race is no longer marked as a knockout race afterwards.
    EXPECT_FALSE(r.app.race.settings.knockout);
    ASSERT_TRUE(r.career->knockout_positions);
    // Positions are indexed by car slot, not by finishing order. Slot 0 is the player, and 99
    // stands for a slot without a car.
    EXPECT_EQ((*r.career->knockout_positions)[0], c.player_place);
    EXPECT_EQ((*r.career->knockout_positions)[5], 99u);  // no car in slot 5
  }
}

TEST(KnockoutFiling, TheCareerFilesSlotPlacesForTheRacersStillIn) {
  namespace st = kvq_game::career::standings;
  // Runs the real rule for three opponents, so four racers in slots 0 to 3. The last racer still
  // in drops out each round: slot 2 in fourth, slot 1 in third, then slot 3 in second, which
  // leaves the player alone and ends the series after three rounds.
  open_driftmoor::career_ui::SessionRaceCareer career;  // no career: the base rule files the round
  st::KnockoutSeries series;
  st::start_knockout_series(series, 3, {});
  auto places = [](std::initializer_list<std::uint32_t> first) {
    std::array<std::uint32_t, 9> p;
    // Slots the caller doesn't list keep 99. The list may hold at most nine values, the size of
    // the array.
    p.fill(99);
    std::copy(first.begin(), first.end(), p.begin());
    return p;
  };
  career.file_knockout_round(series, places({2, 1, 4, 3}), 3);
  EXPECT_FALSE(series.in_series[2]);
  EXPECT_EQ(series.round_index, 1u);
  // Slot 2 is out: slots 0, 1 and 3 take their own places.
  career.file_knockout_round(series, places({1, 3, 99, 2}), 3);
  EXPECT_EQ(series.results[3], 2u);
  EXPECT_FALSE(series.in_series[1]);
  EXPECT_TRUE(st::series_running(series));
  // An opponent count above eight reads slots 0 to 8 only.
  career.file_knockout_round(series, places({1, 99, 99, 2}), 40);
  EXPECT_FALSE(st::series_running(series));
  EXPECT_EQ(series.round_index, 3u);
}

TEST(LeaveRace, AKnockoutSeriesIsCancelledOutsideTheFactoryTypes) {
  for (std::uint8_t type : {2, 9}) {
    Race r;
    // Without a parked state the leave returns early and the series would never be looked at.
    r.front_end->parked = true;
    r.app.race.settings.game_type = type;
    rs::KnockoutState series;
    series.series.active = 1;
    series.status_text = "RACE 1 OF 4";
    r.app.knockout = series;
    const re::Leave left = re::leave_race_to_fe(r.app, 6);
    EXPECT_TRUE(left.left);
    // Type 2 ends the series and replaces its text; type 9 leaves both as they were.
    EXPECT_EQ(kvq_game::career::standings::series_running(r.app.knockout->series), type == 9) << int(type);
    EXPECT_EQ(r.app.knockout->status_text, type == 2 ? "SERIES CANCELLED" : "RACE 1 OF 4") << int(type);
  }
}

TEST(LeaveRace, StepsOfTheLeaveAndTheClearedRace) {
  // No parked state: the leave reports false, hands the requested screen 4 back and makes no call
  // to the front end.
  Race none;
  const re::Leave not_left = re::leave_race_to_fe(none.app, 4);
  EXPECT_FALSE(not_left.left);
  EXPECT_EQ(not_left.screen, 4u);
  EXPECT_TRUE(none.front_end->calls.empty());

  Race r;
  r.front_end->parked = true;
  // The front end may answer with another screen than the one asked for. The request is 4, and the
  // 9 given here is what the leave returns.
  r.front_end->reenter_answer = 9;
  r.career->view = sv::CareerView{true, 0, 0, 0, 0};
  r.career->event_to_close = false;
  r.app.switches.cheat_bits = 0x80;
  // The saved bits replace the current 0x80, and the saved value is emptied, so it can't be put
  // back a second time.
  r.app.saved_cheat_bits = 0x01;
  r.app.pending_window_size = AppState::PendingWindowSize{800, 600, 1};
  r.scene->window = true;
  r.store(2, 2000, 700);
  r.app.race.end.records_page = rs::RecordsPageEntry{};
  r.app.race.end.pages.index = 2;
  const re::Leave left = re::leave_race_to_fe(r.app, 4);
  EXPECT_TRUE(left.left);
  EXPECT_EQ(left.screen, 9u);
  // Comparing the whole list fixes the order as well as the calls: the profile is reloaded first,
  // and the front end is entered again only after the restore.
  EXPECT_EQ(r.front_end->calls,
            (std::vector<std::string>{"reload_profile", "snapshot", "restore", "reenter 4"}));
  EXPECT_EQ(r.career->calls, (std::vector<std::string>{"close", "clear_tournament", "drop_run"}));
  EXPECT_EQ(r.scene->size_requests, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{800, 600}}));
  EXPECT_FALSE(r.app.pending_window_size);
  EXPECT_EQ(r.app.switches.cheat_bits, 0x01u);
  EXPECT_FALSE(r.app.saved_cheat_bits);
  EXPECT_EQ(r.replay->finish_calls, 1);
  EXPECT_EQ(r.replay->fresh_streams, 1);
  EXPECT_EQ(r.scene->frame_resets, 1);
  // From here on the checks cover the race state itself, which must not carry a result, a car or a
  // page into the next race.
  EXPECT_FALSE(r.app.race.end.result);
  EXPECT_FALSE(r.app.race.player_car);
  EXPECT_FALSE(r.app.race.end.records_page);
  EXPECT_EQ(r.app.race.end.pages.index, 0u);
}

TEST(FileRaceResult, WithoutAParkedStateOnlyTheTrackRecords) {
  Race r;
  Records records;
  records.use(r.app);
  r.app.race.settings.track = "Harbour Run";
  r.store(1, 2500, 900);
  EXPECT_FALSE(re::file_race_result(r.app));
  // Still staged because the fake's flush only counts its calls and writes nothing.
  EXPECT_TRUE(records.staged());
  // Without a parked state the race isn't cleared, so the result stays and no new replay stream is
  // started.
  EXPECT_TRUE(r.app.race.end.result);
  EXPECT_EQ(r.replay->fresh_streams, 0);
}

TEST(FileRaceResult, FilesTheTournamentWithTheStoredBlock) {
  Race r;
  r.front_end->parked = true;
  r.career->view = sv::CareerView{true, 0, 0, 0, 0};
  r.store(2, 2000, 700);
  r.replay->finished = true;  // the tick finished the recording already: it keeps its end
  ASSERT_TRUE(re::file_race_result(r.app));
  EXPECT_EQ(r.career->calls, (std::vector<std::string>{"park", "tournament", "drop_run"}));
  // The block handed to the career is the condition that store() put in the player's record.
  EXPECT_EQ(r.career->parked_block, (rs::ConditionBlock{1.0f, 2.0f}));
  EXPECT_EQ(r.career->filed_summary->order, (std::vector<std::uint64_t>{1, 0, 2, 3, 4}));
  EXPECT_EQ(r.replay->finish_calls, 0);
  EXPECT_EQ(r.replay->fresh_streams, 1);
}

TEST(PlayerCarName, OverrideThenCareerOrCatalogueThenTheSettings) {
  Race r;
  EXPECT_EQ(re::player_car_name(r.app), "Catalogue Car");
  // An engaged view means a career is running. Its own car list is then asked before the
  // catalogue, which still knows car 12 by its other name.
  r.career->view = sv::CareerView{};
  r.career->career_cars[12] = "Career Car";
  EXPECT_EQ(re::player_car_name(r.app), "Career Car");
  // With no id in the settings, the selected id is looked up instead. Since 40 is in no list, the
  // name falls back to the text in the settings.
  r.app.race.settings.car_id.reset();
  r.app.selected_car_id = 40;  // in neither list
  EXPECT_EQ(re::player_car_name(r.app), "Settings Car");
}

// A race counts as a career mission only when both sides agree: the settings name a mission and
// the career view carries a mission marker. A later test sets the marker to 0 and nothing is
// filed.
struct MissionRace : Race {
  MissionRace() {
    app.race.settings.mission = open_driftmoor::app::race_start::settings::MissionRef{};
    career->view = sv::CareerView{true, 1, 0, 0, 0};
    career->mission = sv::MissionInfo{21, {0, 0, 0}, {0, 0, 0}};
    store(1, 2000, 700);
  }
};

// Whole seconds are added so that the sub-second part is just the given nanoseconds. The cast is
// explicit because the tick of system_clock differs between platforms, and a conversion that may
// lose precision doesn't compile on its own.
std::chrono::system_clock::time_point at_nanos(std::int64_t nanos) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(1000) +
                                                                      std::chrono::nanoseconds(nanos)));
}

TEST(MissionCue, PicksByTheSubSecondAndStartsThePlaylistEvenWithoutATextPick) {
  MissionRace none;
  none.app.race.end.result->mission = rs::MissionOutcome{2000, 1, 0};
  none.sound->music = none.sound->output = true;
  re::start_mission_result_cue(none.app, at_nanos(5));
  // No text could be picked, so done stays 0 although the playlist has started. It is therefore
  // not this field that holds back the second call below.
  EXPECT_EQ(none.app.mission_cue.done, 0);
  EXPECT_EQ(none.app.mission_cue.text_id, 0u);
  EXPECT_EQ(none.app.mission_cue.passed, 1u);
  EXPECT_EQ(none.sound->playlists, (std::vector<std::string>{"win*"}));
  re::start_mission_result_cue(none.app, at_nanos(5));  // at most once
  EXPECT_EQ(none.sound->playlists.size(), 1u);

  MissionRace failed;
  failed.app.race.end.result->mission = rs::MissionOutcome{2000, 0, 0};
  // A 0 is an empty text slot and is dropped before the pick, which leaves {11, 12}.
  failed.career->mission->fail_texts = {0, 11, 12};
  failed.sound->music = failed.sound->output = true;
  re::start_mission_result_cue(failed.app, at_nanos(3));
  EXPECT_EQ(failed.app.mission_cue.done, 1);
  EXPECT_EQ(failed.app.mission_cue.text_id, 12u);  // 3 mod 2 of the two left
  EXPECT_EQ(failed.sound->playlists, (std::vector<std::string>{"lose*"}));
}

TEST(MissionOutcome, FromTheRunRecordOrTheStoredGoalTest) {
  MissionRace timed;
  timed.app.race.end.result->mission.reset();
  // A time in the run record, 640, wins over the stored finish time of 2000. The cones are counted
  // from the race: two of the three are down.
  timed.career->run = std::optional<std::uint64_t>(640);
  timed.career->goals = true;
  timed.app.race.cones.resize(3);
  timed.app.race.cones[0].knocked_over = true;
  timed.app.race.cones[2].knocked_over = true;
  EXPECT_EQ(re::mission_outcome(timed.app), (rs::MissionOutcome{640, 1, 2}));

  MissionRace stored;
  stored.app.race.end.result->mission.reset();
  stored.app.race.player_car->progress->finished = true;
  stored.career->goals_stored = true;
  EXPECT_EQ(re::mission_outcome(stored.app), (rs::MissionOutcome{2000, 1, 0}));
  // The goals still count as met, but an unfinished player fails anyway, with 99999 in place of a
  // time.
  stored.app.race.player_car->progress->finished = false;
  EXPECT_EQ(re::mission_outcome(stored.app), (rs::MissionOutcome{99999, 0, 0}));

  Race no_mission;
  EXPECT_EQ(re::mission_outcome(no_mission.app).passed, rs::kPassedNone);
}

TEST(MissionFiling, TheCueDecidesThePassAndTheText) {
  MissionRace r;
  r.app.race.end.result->mission = rs::MissionOutcome{1280, 1, 4};
  r.career->mission->pass_texts = {31, 0, 0};
  // The test never starts the cue itself. The filing does so, and takes the pass flag and the text
  // from it; with a single text left, 31 is picked at any instant.
  re::file_mission_result(r.app, at_nanos(0));
  ASSERT_TRUE(r.career->mission_filing);
  const auto& f = *r.career->mission_filing;
  EXPECT_EQ(f.mission, 21u);
  EXPECT_EQ(f.time, 1280u);
  EXPECT_EQ(f.cones, 4u);
  EXPECT_EQ(f.passed, 1u);
  EXPECT_EQ(f.picked, 1u);
  EXPECT_EQ(f.text_id, 31u);
  EXPECT_EQ(f.player, "KIM");
  EXPECT_EQ(f.block, (rs::ConditionBlock{1.0f, 2.0f}));

  MissionRace not_career;
  not_career.career->view->mission_marker = 0;
  re::file_mission_result(not_career.app, at_nanos(0));
  EXPECT_FALSE(not_career.career->mission_filing);
}

}  // namespace
}  // namespace race_filing_test
