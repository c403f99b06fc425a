// The way back to the menus after a race: the screens by game type and
// outcome, the profile check's name gate, and the rebuilt front end.
#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "menu_window_run.hpp"
#include "open_driftmoor/app/audio/fe_audio_scope.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/race_stages/program_launch.hpp"
#include "open_driftmoor/app/session/fe_start.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_end/front_end.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace race_reentry_test {

namespace re = open_driftmoor::app::race_end;
using open_driftmoor::app::state::AppState;
using Names = std::vector<std::string>;

// One line of the table: a label for the failure message, the state after the race, and the
// screens expected for it. The screens are those visited on the way, the one to land on, and a
// pop-up over it where there is one.
struct Row {
  const char* what;
  re::ReentryInput in;
  re::ReentryScreens out;
};

// Everything but the type and the abort keeps its default, so a row shows only what it changes.
re::ReentryInput with(std::uint8_t type, bool aborted = false) {
  re::ReentryInput in;
  in.game_type = type;
  in.aborted = aborted;
  return in;
}

TEST(RaceReentry, EveryRowOfTheTable) {
  // A replay started from the menus returns to its load screen whatever the game type; type 0
  // would otherwise lead to "quickrace".
  auto replay = with(0);
  replay.replay_from_fe = true;
  auto fv_done = with(9);
  // A victory that is due comes before the plain type 9 rows. With every stage done,
  // "factorydriver" is left out of the way back; otherwise it stays behind the victory screen.
  fv_done.factory_victory_due = true;
  fv_done.every_stage_done = true;
  auto fv = fv_done;
  fv.every_stage_done = false;
  auto net_host = with(0);
  // In a network game the host returns to "creategame" and a client to "joingame", and comms_mode
  // picks the connection screens in between. An unknown mode such as 9 adds none of them.
  net_host.network_game = true;
  net_host.host = true;
  auto net_client = net_host;
  net_client.host = false;
  net_client.comms_mode = 1;
  // An abort in a network game is decided by the type as well: type 7 goes back to "joingame",
  // type 0 only to "gamesetup".
  auto net_aborted7 = with(7, true);
  net_aborted7.network_game = true;
  net_aborted7.comms_mode = 3;
  auto net_odd = net_host;
  net_odd.comms_mode = 9;
  auto net_aborted0 = with(0, true);
  net_aborted0.network_game = true;
  auto era = with(4);
  // For type 4 the three flags decide: all set ends the era, the first set with the second clear
  // returns to "tournament", and a clear first flag goes to "prerace".
  era.event_flags = {true, true, true};
  auto tour = with(4);
  tour.event_flags = {true, false, true};
  // Without a victory due, a finished type 9 has nothing left to offer and goes straight to
  // "gamesetup".
  auto f9_done = with(9);
  f9_done.every_stage_done = true;
  // A running knockout overrides the type. Types 3 and 0 would otherwise end on "gamesetup" and
  // "quickrace".
  auto ko = with(3);
  ko.knockout_running = true;
  auto ko0 = with(0);
  ko0.knockout_running = true;
  const Row rows[] = {
      {"replay", replay, {{}, "gamesetup", "loadreplay"}},
      {"factory victory, all done", fv_done, {{"gamesetup"}, "factoryvictory", "levelvictory"}},
      {"factory victory", fv, {{"gamesetup", "factorydriver"}, "factoryvictory", "levelvictory"}},
      {"aborted test drive", with(7, true), {{"gamesetup", "tournament", "garage"}, "usedcars", {}}},
      {"aborted 5", with(5, true), {{"gamesetup", "tournament"}, "prerace", {}}},
      {"aborted factory", with(9, true), {{"gamesetup"}, "factorydriver", {}}},
      {"aborted 7 in a network game", net_aborted7, {{"gamesetup", "peertopeerip"}, "joingame", {}}},
      {"aborted victory room", with(11, true), {{"gamesetup"}, "victoryroom", {}}},
      {"aborted career", with(4, true), {{}, "gamesetup", {}}},
      {"aborted network quick race", net_aborted0, {{}, "gamesetup", {}}},
      {"network host", net_host, {{"gamesetup", "serverlist", "udpip"}, "creategame", {}}},
      {"network client", net_client, {{"gamesetup", "local"}, "joingame", {}}},
      {"network other mode", net_odd, {{"gamesetup"}, "creategame", {}}},
      {"career, first flag clear", with(4), {{"gamesetup", "tournament"}, "prerace", {}}},
      {"career, end of era", era, {{"gamesetup", "VictoryRoom"}, "endofera", {}}},
      {"career", tour, {{"gamesetup"}, "tournament", {}}},
      {"5", with(5), {{"gamesetup", "tournament"}, "prerace", {}}},
      {"6", with(6), {{"gamesetup", "tournament", "garage"}, "dealership", {}}},
      {"7", with(7), {{"gamesetup", "tournament", "garage"}, "usedcars", {}}},
      {"8", with(8), {{"gamesetup", "tournament", "garage"}, "carsetup", {}}},
      {"9, all done", f9_done, {{}, "gamesetup", {}}},
      {"9", with(9), {{"gamesetup"}, "factorydriver", {}}},
      {"10", with(10), {{"gamesetup"}, "tournament", {}}},
      {"11", with(11), {{"gamesetup"}, "victoryroom", {}}},
      {"knockout running, 3", ko, {{"gamesetup"}, "knockoutraceinfo", {}}},
      {"knockout running, 0", ko0, {{"gamesetup"}, "knockoutraceinfo", {}}},
      {"0", with(0), {{"gamesetup"}, "quickrace", {}}},
      {"1", with(1), {{"gamesetup"}, "quickknockout", {}}},
      {"2", with(2), {{"gamesetup"}, "knockout", {}}},
      {"3", with(3), {{}, "gamesetup", {}}},
      {"12", with(12), {{}, "gamesetup", {}}},
  };
  // The label tells which row failed, as one loop covers them all.
  for (const auto& r : rows) EXPECT_EQ(re::reentry_screens(r.in), r.out) << r.what;
}

TEST(RaceReentry, ThePlayerListsNamePassesTheGateOrCountsAsNoProfile) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  kvq_testkit::demo::write_demo_profile(dir.path());
  const auto saves = kvq_testkit::demo::demo_save_folder(dir.path());
  // The untouched demo profile must pass first; otherwise the refusals below could have another
  // cause.
  EXPECT_TRUE(re::last_profile_file(saves));
  // Writes the text byte for byte, so a zero byte inside a name reaches the file too.
  const auto list = [&](std::string text) {
    kvq_testkit::car::write_bytes(saves / "player.lst",
                                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  // A profile file outside the folder that the crafted names would reach.
  kvq_testkit::car::write_bytes(dir.path() / "0x.sav", std::vector<std::uint8_t>(8, 0));
  // In turn: a name that climbs out of the folder, one of 100 letters, one with a zero byte in the
  // middle, one with a subfolder, and an empty list. The explicit length of 6 keeps the part after
  // the zero byte, which a plain literal would lose.
  for (const std::string& bad : {std::string("0../x"), std::string("0") + std::string(100, 'a'),
                                std::string("0DE\0MO", 6), std::string("0sub/DEMO"), std::string("")}) {
    list(bad);
    EXPECT_FALSE(re::last_profile_file(saves)) << bad.size();
  }
  // The demo's own name again, to show that the refusals came from the names and left the profile
  // usable.
  list("0DEMO");
  EXPECT_TRUE(re::last_profile_file(saves));
  // A good name alone is not enough: the file it leads to, the list's text with ".sav" added, has
  // to exist as well.
  std::filesystem::remove(saves / "0DEMO.sav");
  EXPECT_FALSE(re::last_profile_file(saves));
}

// A front end on a temporary tree, with a separate folder for saves that starts out empty. A test
// that needs a profile writes one there itself.
struct FeReentry : ::testing::Test {
  open_driftmoor::testing::FeTree t;
  AppState app;
  kvq_testkit::TempDir saves;
  open_driftmoor::testing::RecordingFeServices* services = nullptr;
  FeReentry() {
    // The screens these tests can land on or pass through. They are put into the tree before the
    // app is set up on it.
    for (const char* name : {"gamesetup", "selectname", "quickrace", "loadreplay"}) t.screen(name, "ID_NONE");
    services = &open_driftmoor::testing::fe_app(app, t);
  }
  // Puts the app into the state a race leaves behind. The way back reads the type from here and
  // clears the flag, so a test has to park again before each return it wants to see.
  void park(std::uint8_t type) {
    app.fe_parked = true;
    app.parked_game_type = type;
  }
};

// What the race filed is on disk: the reload takes it into the live career
// (the parked set-up standing in while the options are applied); with the
// file gone the live career stays.
TEST_F(FeReentry, TheProfileIsReloadedFromDisk) {
  namespace cu = open_driftmoor::career_ui;
  namespace cm = kvq_testkit::career_model;
  // The filter is raised to debug for the race end's messages only while this object lives. Its
  // destructor sets it back to "info" even when an ASSERT leaves the test early, so later tests
  // don't inherit it.
  struct DebugLog {
    DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info,open_driftmoor::app::race_end=debug")); }
    ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
  } debug;
  // Shared with the career given to the app below, so the test sees what the reload does to the
  // live career.
  auto session = std::make_shared<cu::CareerSession>();
  session->catalogues = cm::catalogues({cm::PartSpec{}}, {cm::CarSpec{}});
  session->save_dir = saves.path();
  // The profile has to exist and be loaded before its money is changed, since the save below
  // writes the session's current profile.
  ASSERT_TRUE(cu::create_profile(*session, "ANNA", 0, {}));
  ASSERT_TRUE(cu::load_profile(*session, {"ANNA", 0}));
  session->career.money = 13500;  // the race's prize, filed and saved
  cu::save_profile(*session);
  // The live value now differs from the saved 13500, so the check after the reload shows which of
  // the two won.
  session->career.money = 11000;
  app.career = std::make_unique<cu::SessionCareer>(session);
  // A parked set-up with no live one, as it is while the menus come back.
  app.parked_race_setup.emplace();
  kvq_testkit::LogCapture log;
  re::reload_profile_at_fe_entry(app);
  EXPECT_EQ(session->career.money, 13500);
  EXPECT_EQ(log.count({"front end: profile reloaded from disk (0x501340 + 0x4D3B52)", "profile=\"ANNA\"", "money=13500",
                       "money_before=11000"}),
            1u);
  EXPECT_EQ(log.count("front end: the profile's accessors re-applied (0x4D3B52 \u2192 0x4B7FD0)"), 1u);
  // The set-up was lent to the live slot only for the reload. Afterwards it must be parked again
  // and the live slot empty.
  EXPECT_TRUE(app.parked_race_setup);
  EXPECT_FALSE(app.race_setup);
  std::filesystem::remove(saves.path() / "0ANNA.sav");
  // A value found neither on disk nor earlier in the test, so an unchanged 7 proves that nothing
  // was loaded.
  session->career.money = 7;
  re::reload_profile_at_fe_entry(app);
  EXPECT_EQ(session->career.money, 7);
  EXPECT_EQ(log.count("found nothing on disk yet (0x4D3B52)"), 1u);
}

TEST_F(FeReentry, WithoutAProfileThePlayerLandsOnSelectnameOverGamesetup) {
  kvq_testkit::LogCapture log;
  // Type 0 would lead to "quickrace" if there were a profile, so "selectname" can only come from
  // the missing one.
  park(0);
  re::reenter_fe_after_race(app, false, saves.path());
  EXPECT_FALSE(app.fe_parked);
  ASSERT_TRUE(app.fe.fe_screen_name);
  EXPECT_EQ(*app.fe.fe_screen_name, "selectname");
  // Two levels, because "selectname" lies over "gamesetup" as a pop-up. The layout stack holds the
  // screen underneath, so it has one entry fewer than the navigation.
  ASSERT_EQ(app.fe.nav_stack.levels.size(), 2u);
  EXPECT_EQ(app.fe.nav_stack.levels[0].current, "gamesetup");
  EXPECT_EQ(app.fe.nav_stack.levels[1].current, "selectname");
  ASSERT_EQ(app.fe.layout_stack.size(), 1u);
  EXPECT_EQ(app.fe.layout_stack[0].name, "gamesetup");
  EXPECT_EQ(log.count({"front end: back from the race, no profile to load (0x4D3B63)", "selectname"}), 1u);
  // A second call finds nothing parked.
  app.replay_from_fe = true;
  re::reenter_fe_after_race(app, false, saves.path());
  EXPECT_FALSE(app.replay_from_fe);
  // The short text matches both forms of the message, so a count of one shows that the second call
  // logged neither.
  EXPECT_EQ(log.count("front end: back from the race"), 1u);
}

TEST_F(FeReentry, WithAProfileAQuickRaceReturnsBehindGamesetupAndAReplayWithItsPopUp) {
  kvq_testkit::demo::write_demo_data(saves.path());
  kvq_testkit::demo::write_demo_profile(saves.path());
  const auto folder = kvq_testkit::demo::demo_save_folder(saves.path());
  kvq_testkit::LogCapture log;
  park(0);
  // Differs from the parked type on purpose: the parked 0 picks the screen, while this one is what
  // the sync changes.
  app.fe.fe_game_type = 10;
  re::reenter_fe_after_race(app, false, folder);
  ASSERT_TRUE(app.fe.fe_screen_name);
  EXPECT_EQ(*app.fe.fe_screen_name, "quickrace");
  ASSERT_EQ(app.fe.nav_stack.levels.size(), 1u);
  // Both screens share one level, since "quickrace" is an ordinary screen, and "gamesetup" is the
  // one visited before it.
  EXPECT_EQ(app.fe.nav_stack.levels[0].visited, (Names{"gamesetup", "quickrace"}));
  EXPECT_TRUE(app.fe.layout_stack.empty());
  EXPECT_FALSE(app.fe.nav_stack.back_locked);
  EXPECT_EQ(app.fe.fe_game_type, 4);  // the event type's sync
  EXPECT_EQ(log.count({"front end: back from the race (0x4D3420)", "quickrace"}), 1u);

  // The first return cleared the parked state, so it is set up again for the second.
  park(0);
  app.replay_from_fe = true;
  re::reenter_fe_after_race(app, true, folder);
  EXPECT_EQ(*app.fe.fe_screen_name, "loadreplay");
  // Unlike "quickrace", the replay list opens a level of its own and keeps "gamesetup" on the
  // layout stack below it.
  ASSERT_EQ(app.fe.nav_stack.levels.size(), 2u);
  EXPECT_EQ(app.fe.nav_stack.levels[0].current, "gamesetup");
  ASSERT_EQ(app.fe.layout_stack.size(), 1u);
  EXPECT_EQ(app.fe.layout_stack[0].name, "gamesetup");
}

TEST(RaceReentry, TheEventTypeSyncWithoutAProfile) {
  AppState app;
  app.fe_settings["Tournament.EventType"] = 3;
  // Types 5, 10 and 11 all become 4; 12 and 0 are left as they are.
  for (const auto& [from, to] : std::initializer_list<std::pair<int, int>>{{5, 4}, {10, 4}, {11, 4}, {12, 12}, {0, 0}}) {
    app.fe.fe_game_type = static_cast<std::uint8_t>(from);
    // Set again on each round, so every type has to reset it, including those that don't change.
    app.tournament_event_index = 7;
    re::sync_tournament_event_type(app);
    EXPECT_EQ(app.fe.fe_game_type, to);
    EXPECT_EQ(app.tournament_event_index, 0u);
  }
  // With no career to ask, the stored event type is neither limited nor reset.
  EXPECT_EQ(app.fe_settings["Tournament.EventType"], 3u);
}

// A career that reports its open event types and keeps the types handed to it.
class EventTypeCareer final : public open_driftmoor::career_ui::ProgramCareer {
 public:
  // What event_types_open reports; a test sets it before the sync. The remaining overrides return
  // empty values or errors.
  std::pair<bool, std::int32_t> open{false, -1};
  // Every type handed over, in order, so a second call would show as a second entry.
  std::vector<std::uint32_t> handed;
  std::pair<bool, bool> play_mode() const override { return {}; }
  void set_play_mode(bool, bool) override {}
  void clear_current_event() override {}
  std::expected<open_driftmoor::career_ui::CareerEventLaunch, std::string> start_career_mission() override {
    return std::unexpected("none");
  }
  std::vector<std::uint16_t> tournament_list() const override { return {}; }
  void select_current_tournament(std::size_t) override {}
  std::expected<open_driftmoor::career_ui::CareerEventLaunch, std::string> check_car_for_action() override {
    return std::unexpected("none");
  }
  const open_driftmoor::career_ui::RacedGarageCar* garage_car() const override { return nullptr; }
  std::pair<bool, std::int32_t> event_types_open() const override { return open; }
  void select_tournament_event_type(std::uint32_t type) override { handed.push_back(type); }
};

TEST(RaceReentry, TheEventTypeSyncHandsTheTypeToTheCareer) {
  struct Case {
    std::pair<bool, std::int32_t> open;
    std::uint64_t stored, handed, kept;
  };
  // With {true, 3} a stored 3 is lowered to 2 and handed over as 2. In the other cases the stored
  // type is handed over unchanged and the setting is adjusted afterwards: it stays when it is not
  // above the reported number (1 against 1) and falls to 0 when it is (2 against 1, 1 against 0).
  const Case cases[] = {{{true, 3}, 3, 2, 2}, {{false, 1}, 2, 2, 0}, {{false, 1}, 1, 1, 1}, {{false, 0}, 1, 1, 0}};
  for (const auto& c : cases) {
    AppState app;
    auto career = std::make_unique<EventTypeCareer>();
    // The app takes ownership two lines below; this reference keeps the fake within reach.
    auto& k = *career;
    k.open = c.open;
    app.career = std::move(career);
    app.fe_settings["Tournament.EventType"] = c.stored;
    re::sync_tournament_event_type(app);
    // Exactly one hand-over, with the type from before the setting was reset.
    EXPECT_EQ(k.handed, std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.handed)}) << c.stored;
    EXPECT_EQ(app.fe_settings["Tournament.EventType"], c.kept) << c.stored;
  }
}

TEST(RaceReentry, TheRaceViewOfTheParkedFrontEnd) {
  AppState app;
  re::FeFrontEnd fe(app);
  EXPECT_FALSE(fe.has_parked_state());
  // An empty result, not type 0, which would be a valid game type.
  EXPECT_FALSE(fe.parked_return_screen());
  app.fe_parked = true;
  app.parked_game_type = 2;
  app.parked_race_setup.emplace();
  app.parked_race_setup->opponents = 5;
  EXPECT_TRUE(fe.has_parked_state());
  EXPECT_EQ(fe.parked_return_screen(), 2);
  EXPECT_EQ(fe.game_type(), 2);
  EXPECT_EQ(fe.opponent_count(), 5u);
  // Moves the parked set-up into the live slot: one is filled and the other emptied, so there is
  // never a second copy to fall out of step.
  fe.restore_parked_state();
  EXPECT_TRUE(app.race_setup);
  EXPECT_FALSE(app.parked_race_setup);
  EXPECT_EQ(fe.network_flag(), 0);
}

// The menus' immediate PLAYGAME on the demo tree, in one process through the
// window loop, twice, with the demo's rear-view mirror on: the quick race on
// "alps" with "abc", a forced finish, the result pages over the automatic
// replay, and the menus again, drawn for a while before the next race. The
// race frames' mirror camera and draw ranges end with the race, so no menu
// frame draws a mirror from them.
TEST(FeRaceRoundTripEndToEnd, PlaygameRaceResultPagesAndBackToTheMenusTwiceWithTheMirror_end_to_end) {
  // Remembers the earlier value and puts it back on every way out of the test, as the flag is
  // global to the process.
  struct NoFocusOn {
    bool was = open_driftmoor::main::NO_FOCUS.exchange(true);
    ~NoFocusOn() { open_driftmoor::main::NO_FOCUS.store(was); }
  } unattended;
  namespace od = open_driftmoor;
  od::testing::MenuWindowRun r;
  auto& app = r.app;
  // Has to be a named object that lives to the end of the test. It is declared after the run whose
  // audio it points to, so it goes first.
  const od::app::audio::ScopedFeAudioLoaders quiet(&r.audio);
  app.fe.skip_start_movies = true;
  app.fe_start_screen = "gamesetup";
  app.prepared.front_end_start = true;
  app.race.recorder = kvq_game::replay::new_recording();  // every race records, as the program's state does
  // The demo's fe.txt turns the mirror on; the program's launch reads it
  // through the option choices.
  app.fe_text = kvq_formats::fetxt::load_fe_txt(r.dir.path());
  auto& setup = app.race_setup.emplace();
  setup.offered_cars = od::app::opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{r.dir.path()});
  // The selection is an index into the offered cars, not a car id, so the demo car has to be
  // searched for.
  for (std::size_t i = 0; i < setup.offered_cars.size(); ++i)
    if (setup.offered_cars[i].car_id == kvq_testkit::demo::kDemoCarId) setup.selected_car = i;
  setup.tracks = {kvq_testkit::demo::kDemoTrack};
  setup.looped_tracks = setup.tracks;
  od::app::fe_flow::bind_program_front_end(app);
  od::app::fe_choices::bind_option_front_end(app);
  // The loaders are set through the concrete type before the object moves into the window loop.
  auto stages = std::make_unique<od::app::race_stages::ProgramLaunchServices>(app);
  stages->set_audio_loaders(&r.audio);
  app.window_loop.launch_services = std::move(stages);
  // Starts before the front end does, so the first choice of menu music is counted too. The log is
  // never emptied, which is why the counts in the loop are compared with the race's number.
  kvq_testkit::LogCapture log;
  // The front end starts on this event, so the bindings and launch services above have to be in
  // place first.
  od::loopctl::dispatch_app_event(app, r.loop, kvq_platform::window::Resumed{}, r.services);
  ASSERT_TRUE(app.fe.started);

  for (std::size_t race = 1; race <= 2; ++race) {
    SCOPED_TRACE(race);
    od::app::session::run_fe_playgame(app, r.loop, 0);
    ASSERT_TRUE(od::app::loop_state::race_present(app));
    EXPECT_EQ(log.count({"front end: start race", "track=\"alps\"", "car=\"abc\""}), race);
    EXPECT_TRUE(app.race.hud_display.rear_view);
    bool flagged = false, mirrored = false;
    // Ends when the menus are back or the loop wants to exit. The limit of 4000 passes at 100 ms,
    // or 400 seconds of the rig's time, keeps a race that never ends from hanging the test.
    for (int i = 0; i < 4000 && log.count("front end: back from the race") < race && !r.loop.exiting(); ++i) {
      r.platform.t += std::chrono::milliseconds(100);
      r.redraw();
      // Remembered as soon as it is seen once, because the camera is gone again by the time the
      // loop ends.
      mirrored = mirrored || app.scene_state.mirror_camera.present;
      // What KVQ_RACE_PLACE=1:320 does.
      auto& race_state = app.race;
      // Tick 320 is 5 seconds into the race at 64 ticks a second. The car and its progress are
      // tested first, since either may be absent outside a race.
      if (!flagged && race_state.player_car && race_state.player_car->progress && race_state.race_tick >= 320 &&
          !race_state.player_car->progress->finished) {
        // The finish is set once, together with the tick it happened on, and the race's own end
        // then has to take over from there.
        race_state.player_car->progress->finished = true;
        race_state.player_car->progress->slice_changed_tick = race_state.race_tick;
        flagged = true;
      }
    }
    EXPECT_TRUE(flagged);
    EXPECT_TRUE(mirrored) << "the race frames drew the mirror";
    EXPECT_EQ(log.count("race over (0x417010)"), race);
    EXPECT_GE(log.count("result pages over the replay"), race);
    // No profile on disk: "selectname" over "gamesetup".
    EXPECT_EQ(log.count({"front end: back from the race, no profile to load (0x4D3B63)", "selectname"}), race);
    ASSERT_FALSE(od::app::loop_state::race_present(app));
    // Checked before the menu frames below, which would otherwise find the race's camera still
    // there.
    EXPECT_FALSE(app.scene_state.mirror_camera.present);
    // The menus run on (a panic here would end the test).
    for (int i = 0; i < 30 && !r.loop.exiting(); ++i) {
      r.platform.t += std::chrono::milliseconds(16);
      r.redraw();
    }
    // Still the same screen after 30 more frames: drawing the menus must not move them on. The
    // second race starts from this state, not from a fresh front end.
    EXPECT_EQ(app.fe.fe_screen_name, std::optional<std::string>("selectname"));
    ASSERT_EQ(app.fe.layout_stack.size(), 1u);
    EXPECT_EQ(app.fe.layout_stack[0].name, "gamesetup");
    // The menus' music is chosen again and their sound is back.
    EXPECT_GE(log.count("front end: music (0x4D1BD0)"), race + 1);
    EXPECT_TRUE(app.fe_audio.output);
    EXPECT_FALSE(r.loop.exiting());
  }
}

}  // namespace race_reentry_test
