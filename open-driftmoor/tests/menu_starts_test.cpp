// The race starts from the menus on the demo tree: the layout race, the
// player car's colours and folds, the career event and its three starts,
// the test drives, the knockout series and rounds, and the text menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "career_session_fixture.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/debug_menu.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_end/knockout.hpp"
#include "open_driftmoor/app/race_stages/stage_cars.hpp"
#include "open_driftmoor/app/race_start/career.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/race_start/player_car.hpp"
#include "open_driftmoor/app/race_start/test_drive.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/main.hpp"
#include "launch_session_fake.hpp"
#include "menu_window_run.hpp"

namespace menu_starts_test {
namespace {

namespace od = open_driftmoor;
namespace rs = od::app::race_start;
namespace fs = rs::fe_start;
namespace dm = od::app::debug_menu;
namespace re = od::app::race_end;
using od::app::state::AppState;
using kvq_renderer::front::RendererFront;

// The launch's phases stand still; "frame" marks a launch that ran.
struct QuietLaunch : rs::launch_services::LaunchServices {
  std::vector<std::string> calls;
  std::int64_t clock_seconds() const override { return 1000; }
  void show_loading_step(AppState&, RendererFront&, std::uint32_t) override {}
  od::app::race_audio::RaceAudioComponents load_race_audio(AppState&) override { return {}; }
  void build_sky(AppState&, RendererFront&) override {}
  void build_race_stages(AppState&, RendererFront&) override {}
  void place_cars(AppState&) override {}
  void load_race_visuals(AppState&, RendererFront&) override {}
  void end_of_launch(AppState&) override {}
  void network_barrier(AppState&, RendererFront&) override {}
  bool load_hud_art(AppState&, RendererFront&, bool, bool) override { return false; }
  void build_hud_track_map(AppState&, const kvq_game::race::RaceTrack&) override {}
  void render_frame(AppState&, RendererFront&) override { calls.push_back("frame"); }
  void after_first_frame(AppState&, rs::launch::LoopContext&) override {}
};

// The demo tree, written once for the suite.
class MenuStarts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kvq_testkit::TempDir();
    kvq_testkit::demo::write_demo_data(dir_->path());
    kvq_testkit::demo::write_demo_profile(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static const std::filesystem::path& root() { return dir_->path(); }

  // A front end on the menus: the demo's cars and tracks on offer, a
  // renderer front and a window, the launch's phases recorded.
  AppState& menus() {
    app.game_data_root = root();
    const kvq_assets::GameDataRoot r{root()};
    auto& s = app.race_setup.emplace();
    s.offered_cars = od::app::opponents::catalogues::read_car_catalogue(r);
    s.tracks = {kvq_testkit::demo::kDemoTrack, kvq_testkit::demo::kDemoNightTrack};
    s.looped_tracks = {"ALPS"};
    s.selected_car = car_index();
    app.lap_tracks = {"alps"};
    app.front = kvq_renderer::front::new_headless_front(4, 4);
    app.window = std::make_shared<int>(1);
    auto services = std::make_unique<QuietLaunch>();
    launch = services.get();
    app.window_loop.launch_services = std::move(services);
    app.fe_text["rand_seed"] = "1234";
    return app;
  }
  std::size_t car_index() const {
    const auto cars = od::app::opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{root()});
    for (std::size_t i = 0; i < cars.size(); ++i)
      if (cars[i].car_id == kvq_testkit::demo::kDemoCarId) return i;
    return 0;
  }
  // The demo profile's career as the program holds it.
  od::career_ui::CareerSession& with_career() {
    session = od::testing::load_demo_career(app, root());
    EXPECT_TRUE(session);
    return *session;
  }
  bool launched() const { return launch && std::count(launch->calls.begin(), launch->calls.end(), "frame") > 0; }
  const rs::settings::RaceSettings& race() const { return app.race.settings.race; }

  AppState app;
  QuietLaunch* launch = nullptr;
  std::shared_ptr<od::career_ui::CareerSession> session;
  static kvq_testkit::TempDir* dir_;
};
kvq_testkit::TempDir* MenuStarts::dir_ = nullptr;

// Career screens that hand out one prepared event.
struct FakeStarts : fs::StartServices {
  std::optional<od::career_ui::CareerEventLaunch> event;
  std::vector<std::string> calls;
  std::optional<od::career_ui::CareerEventLaunch> tournament_event_launch(AppState&, std::size_t g,
                                                                          std::size_t r) override {
    calls.push_back("tournament " + std::to_string(g) + " " + std::to_string(r));
    return event;
  }
  std::optional<od::career_ui::CareerEventLaunch> mission_launch(AppState&, std::size_t n) override {
    calls.push_back("mission " + std::to_string(n));
    return event;
  }
  std::optional<od::career_ui::CareerEventLaunch> era_event_launch(AppState&) override {
    calls.push_back("era");
    return event;
  }
  std::optional<od::career_ui::CareerEventLaunch> check_car_for_action(AppState&) override {
    calls.push_back("check");
    return event;
  }
};

od::career_ui::CareerEventLaunch demo_event(const std::filesystem::path& root) {
  od::career_ui::CareerEventLaunch e;
  e.track_name = kvq_testkit::demo::kDemoTrack;
  const auto cars = od::app::opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{root});
  for (const auto& c : cars)
    if (c.car_id == kvq_testkit::demo::kDemoCarId) e.car = c;
  e.laps = 3;
  e.car_class = 3;
  return e;
}

TEST(MenuStartTables, TrafficDensityAndWrappedSteps) {
  const std::pair<std::uint32_t, std::uint32_t> traffic[] = {{0, 0}, {1, 2}, {2, 5}, {3, 7}, {9, 7}};
  for (const auto& [choice, value] : traffic) {
    EXPECT_EQ(fs::traffic_density(choice), value) << choice;
    EXPECT_EQ(re::knockout_traffic(choice), value) << choice;
  }
  EXPECT_EQ(dm::step_wrapped(-1, 0, 3), 2u);
  EXPECT_EQ(dm::step_wrapped(1, 2, 3), 0u);
  EXPECT_EQ(dm::step_wrapped(-1, 0, 0), 0u);  // an empty list wraps over one
  EXPECT_EQ(dm::step_wrapped(1, 5, 0), 0u);
  EXPECT_EQ(dm::mode_rows(0), 10);
  EXPECT_EQ(dm::mode_rows(3), 2);
  EXPECT_EQ(dm::mode_rows(9), 4);
  const std::vector<std::string> tracks{"dragstrip", "Alps", "ring"};
  const std::vector<std::string> looped{"ring", "alps"};
  EXPECT_EQ(dm::first_looped_track(tracks, looped), 1u);
  EXPECT_FALSE(dm::first_looped_track(tracks, std::vector<std::string>{}));
}

TEST(MenuStartTables, NextMissionNumber) {
  const std::vector<std::int16_t> some{1, 1, 0, 1};
  const std::vector<std::int16_t> all{1, 1, 1, 1};
  EXPECT_EQ(rs::career::next_mission_number(4, some), 2u);
  EXPECT_EQ(rs::career::next_mission_number(4, all), 0u);
  EXPECT_EQ(rs::career::next_mission_number(0, some), 0u);
  EXPECT_EQ(rs::career::next_mission_number(6, all), 4u);  // past the states counts as not done
}

TEST(MenuStartTables, KnockoutRecordFromTheDrawnIds) {
  kvq_game::career::standings::KnockoutSeries s;
  s.in_series.assign(16, true);  // flags beyond slot 8 are carried
  re::init_knockout_series(s, 3, std::vector<std::uint16_t>{21, 22});
  EXPECT_EQ(s.opponents, 3u);
  EXPECT_EQ(s.round_index, 0u);
  EXPECT_EQ(s.slots[0], 4u);
  EXPECT_EQ(s.slots[1], 1u);
  EXPECT_EQ(s.slots[3], 3u);
  EXPECT_EQ(s.slots[4], static_cast<std::uint32_t>(-5));
  EXPECT_EQ(s.drivers[0], 21);
  EXPECT_EQ(s.drivers[1], 22);
  EXPECT_EQ(s.drivers[2], 0);
  EXPECT_TRUE(s.in_series[3]);
  EXPECT_FALSE(s.in_series[4]);
  EXPECT_TRUE(s.in_series[12]);
  EXPECT_EQ(s.results[0], ~0u);
  // Eight drivers: slot 8 reads the eighth id, never past the list.
  const std::vector<std::uint16_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
  re::init_knockout_series(s, 8, eight);
  EXPECT_EQ(s.drivers[7], 8);
}

TEST(PlayerPaint, TableRowsCustomAndGarageColours) {
  namespace pc = rs::player_car;
  od::app::race_setup::RaceSetupState setup;
  kvq_formats::career::CarDbEntry bare;
  EXPECT_EQ(pc::player_paint_from_setup(setup, bare).paint, pc::kDefaultPaint);
  EXPECT_FALSE(pc::player_paint_from_setup(setup, bare).garage_paint);

  kvq_formats::career::CarDbEntry car;
  for (std::uint32_t i = 0; i < 3; ++i) {
    kvq_formats::career::PaintSet p;
    p.colours = {0x100000u * (i + 1), 0x000200u, 0x000003u};
    p.rgb = {{{static_cast<std::uint8_t>(0x10 * (i + 1)), 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    car.paint_sets.push_back(p);
  }
  setup.colour_index = 4;  // wraps to row 1
  EXPECT_EQ(pc::player_paint_from_setup(setup, car).paint, (rs::settings::Rgb24{0x20, 0, 0}));
  setup.custom_colour = 0x102030;
  const auto custom = pc::player_paint_from_setup(setup, car);
  EXPECT_EQ(custom.paint, (rs::settings::Rgb24{0x10, 0x20, 0x30}));
  ASSERT_TRUE(custom.garage_paint);
  EXPECT_EQ(custom.garage_paint->stripe1, (rs::settings::Rgb24{0, 2, 0}));
  EXPECT_EQ(custom.garage_paint->interior, (rs::settings::Rgb24{0x10, 0, 0}));  // no interior list: set 0's body
  const auto no_rows = pc::player_paint_from_setup(setup, bare);
  EXPECT_EQ(no_rows.garage_paint->stripe2, pc::kDefaultPaint);

  kvq_game::career::record::OwnedCar owned;
  owned.paint_set = 7;  // modulo 3 sets: set 1
  owned.custom[2] = 0x0A0B0C;
  owned.trim.decal = 12;
  const auto g = pc::owned_car_paint(car, owned);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->exterior, (rs::settings::Rgb24{0x20, 0, 0}));
  EXPECT_EQ(g->stripe1, (rs::settings::Rgb24{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(g->race_number, 12);
  EXPECT_FALSE(pc::owned_car_paint(bare, owned));
}

TEST_F(MenuStarts, LayoutRaceTracksLapsAndPolice) {
  struct Case {
    const char* what;
    std::uint8_t type;
    std::uint64_t track;
    std::uint32_t cheats;
    bool police;
    std::string track_name;
    std::uint32_t laps;
    bool cops, cops_race, quick_knockout;
  };
  const Case cases[] = {
      {"past the end: first track", 0, 9, 0, false, "alps", 3, false, false, false},
      {"not looped: one lap", 0, 1, 0, true, "alpsnight", 1, true, false, false},
      {"cheat bit 5: a police race", 0, 0, 32, false, "alps", 3, true, true, false},
      {"quick knockout: laps = opponents, never police", 1, 0, 32, true, "alps", 5, false, false, true},
      {"career type without a career", 9, 0, 0, false, "alps", 3, false, false, false},
  };
  for (const auto& c : cases) {
    AppState fresh;
    app = std::move(fresh);
    menus();
    auto& s = *app.race_setup;
    s.race_track = c.track;
    s.race_laps = 3;
    s.knockout_opponents = 5;
    s.knockout_race = 9;  // past the last slot: the first
    s.police = c.police;
    s.race_traffic = 2;
    app.race.settings.cheat_bits = c.cheats;
    app.fe.fe_game_type = c.type;
    kvq_testkit::LogCapture log;
    EXPECT_TRUE(fs::start_race_from_fe(app, nullptr)) << c.what;
    EXPECT_TRUE(launched()) << c.what;
    EXPECT_EQ(app.race.settings.track, c.track_name) << c.what;
    EXPECT_EQ(race().laps, c.laps) << c.what;
    EXPECT_EQ(race().traffic, 5u) << c.what;
    EXPECT_EQ(race().cops, c.cops) << c.what;
    EXPECT_EQ(race().cops_race, c.cops_race) << c.what;
    EXPECT_EQ(race().quick_knockout, c.quick_knockout) << c.what;
    EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(c.type)) << c.what;
    EXPECT_EQ(log.count("front end: start race"), 1u) << c.what;
    // The launch names the laps and opponents it races with.
    const std::string laps = "laps=" + std::to_string(c.laps);
    const std::string opponents = "opponents=" + std::to_string(c.type == 1 ? 5u : 4u);  // the set-up's default 4
    EXPECT_EQ(log.count({"front end: start race", laps, opponents}), 1u) << c.what;
    EXPECT_EQ(log.count("stock parts and neutral set-up folded"), 1u) << c.what;
    EXPECT_FALSE(app.race_setup) << c.what;
    EXPECT_TRUE(app.parked_race_setup) << c.what;
    EXPECT_EQ(app.race.settings.car_id, std::optional<std::uint16_t>(kvq_testkit::demo::kDemoCarId)) << c.what;
  }
}

// The run's first race from the menus keeps the keys read with the state;
// a later one reloads its own script (none is set here: no keys).
TEST_F(MenuStarts, TheFirstRaceKeepsItsKeysALaterOneReloadsItsOwn) {
  namespace sc = od::app::glue::scripted;
  for (int race = 1; race <= 2; ++race) {
    SCOPED_TRACE(race);
    menus();
    app.race.scripted_actions.assign(1, sc::ScriptedRaceAction{50, sc::RaceActionKind::pause, 0});
    EXPECT_TRUE(fs::start_race_from_fe(app, nullptr));
    EXPECT_EQ(app.race.scripted_actions.size(), race == 1 ? 1u : 0u);
    EXPECT_EQ(app.window_loop.race_counter, race == 1 ? 0u : 1u);
  }
}

TEST_F(MenuStarts, ANetworkClientLaunchesAsANetworkGame) {
  menus();
  kvq_testkit::FakeClock clock;
  kvq_testkit::launch::LaunchScript script;
  script.own_id = -1;  // the barrier passes at once
  app.launch_session = std::make_unique<od::testing::ScriptedLaunchSession>(script, clock);
  app.fe.fe_game_type = 1;
  EXPECT_TRUE(fs::start_race_from_fe(app, nullptr));
  EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(3));
}

TEST_F(MenuStarts, AFailedLoadOrNoWindowLeavesTheFrontEnd) {
  menus();
  app.race_setup->tracks.clear();  // an empty name cannot load
  app.race_setup->opponents = 6;
  app.fe.fe_screen_name = "quickrace";
  kvq_testkit::LogCapture log;
  EXPECT_FALSE(fs::start_race_from_fe(app, nullptr));
  EXPECT_EQ(log.count({"ERROR", "load failed"}), 1u);
  EXPECT_TRUE(app.race_setup);
  EXPECT_EQ(app.fe.fe_screen_name, "quickrace");
  EXPECT_EQ(race().opponents, 6u);  // applied before the load: it stays
  EXPECT_FALSE(launched());

  AppState other;
  app = std::move(other);
  menus();
  app.window.reset();
  app.fe.fe_screen_name = "quickrace";
  EXPECT_FALSE(fs::start_race_from_fe(app, nullptr));
  EXPECT_EQ(log.count({"ERROR", "race launch without a renderer / window"}), 1u);
  EXPECT_TRUE(app.race_setup);
  EXPECT_FALSE(app.parked_race_setup);
  EXPECT_EQ(app.fe.fe_screen_name, "quickrace");
}

TEST_F(MenuStarts, KnockoutRoundsFromTheSetUp) {
  menus();
  auto& s = *app.race_setup;
  s.knockout_opponents = 3;
  s.race_laps = 4;
  s.race_traffic = 2;
  s.knockout_races[2] = {1, 6, 1, true, false};
  kvq_testkit::LogCapture log;
  re::start_knockout_series(app);
  ASSERT_TRUE(app.knockout);
  auto& series = app.knockout->series;
  EXPECT_TRUE(kvq_game::career::standings::series_running(series));
  EXPECT_EQ(series.slots[0], 4u);
  EXPECT_EQ(log.count("knockout series started (0x4DDF30)"), 1u);

  // Round 0: the set-up's own track, laps and traffic.
  auto track = re::start_knockout_round(app);
  ASSERT_TRUE(track);
  EXPECT_EQ(*track, "alps");
  EXPECT_EQ(race().laps, 4u);
  EXPECT_EQ(race().traffic, 5u);
  EXPECT_EQ(race().grid, std::optional<std::uint32_t>(3));
  EXPECT_TRUE(app.race.settings.knockout);
  ASSERT_TRUE(race().career_opponents);
  const auto n = race().career_opponents->size();
  EXPECT_EQ(race().opponents, n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_LT(*(*race().career_opponents)[i].grid_slot, 3u);

  // Round 2: slot 2, a point-to-point track raced once; a dead slot drops out.
  series.round_index = 2;
  series.in_series[1] = false;
  track = re::start_knockout_round(app);
  ASSERT_TRUE(track);
  EXPECT_EQ(*track, "alpsnight");
  EXPECT_EQ(race().laps, 1u);
  EXPECT_TRUE(race().backwards);
  EXPECT_EQ(race().traffic, 2u);
  EXPECT_EQ(race().career_opponents->size(), n > 0 ? n - 1 : 0);

  // Past the slots: track 0, 2 laps, no traffic, forwards.
  s.knockout_races.resize(2);
  series.round_index = 3;
  track = re::start_knockout_round(app);
  ASSERT_TRUE(track);
  EXPECT_EQ(*track, "alps");
  EXPECT_EQ(race().laps, 2u);
  EXPECT_EQ(race().traffic, 0u);
  EXPECT_FALSE(race().backwards);

  series.active = 0;
  EXPECT_FALSE(re::start_knockout_round(app));
}

// The career keeps the drawn field as the profile's personalities, which the
// next save writes.
TEST_F(MenuStarts, AKnockoutSeriesHandsItsDrawnDriversToTheCareer) {
  menus();
  auto& s = with_career();
  s.settings.personality_ids = std::vector<std::uint16_t>{9999};
  app.race_setup->knockout_opponents = 3;
  re::start_knockout_series(app);
  ASSERT_TRUE(app.knockout);
  const auto& series = app.knockout->series;
  ASSERT_TRUE(s.settings.personality_ids);
  const auto& ids = *s.settings.personality_ids;
  ASSERT_FALSE(ids.empty());
  ASSERT_LE(ids.size(), series.drivers.size());
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(ids[i], static_cast<std::uint16_t>(series.drivers[i])) << i;
}

TEST_F(MenuStarts, KnockoutTypeStartsTheSeriesAndItsFirstRound) {
  menus();
  app.fe.fe_game_type = 2;
  app.race_setup->knockout_opponents = 2;
  EXPECT_TRUE(fs::start_race_from_fe(app, nullptr));
  EXPECT_TRUE(launched());
  ASSERT_TRUE(app.knockout);
  EXPECT_TRUE(app.race.settings.knockout);
  EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(2));
}

TEST_F(MenuStarts, QuitSaveStartsTheSeriesThroughTheHooks) {
  menus();
  app.window_loop.hooks->start_knockout_series(app);
  EXPECT_TRUE(app.knockout);
}

TEST_F(MenuStarts, GarageCarPartsAndTheMendedFold) {
  menus();
  auto& s = with_career();
  ASSERT_FALSE(s.career.garage.empty());
  const auto catalogue = od::app::race_stages::stage_cars::stage_part_catalogue(kvq_assets::GameDataRoot{root()});
  ASSERT_FALSE(catalogue.empty());
  ASSERT_FALSE(s.catalogues.parts.empty());
  auto& car = s.career.garage[0];
  app.race_setup->owned_car_selected = true;
  // 25 parts: only the first 20 ids are read.
  car.parts.clear();
  for (int i = 0; i < 25; ++i) car.parts.push_back(static_cast<std::int16_t>(i < 20 ? 9999 : s.catalogues.parts[0].part_id));
  EXPECT_FALSE(rs::player_car::garage_car_parts(app));
  car.parts[0] = static_cast<std::int16_t>(catalogue.front().part_id);
  car.part_state = {{car.parts[0], 37.5f}};
  const auto parts = rs::player_car::garage_car_parts(app);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->records.size(), 1u);

  // Fold 1 takes the garage car's own part values, never zeros.
  EXPECT_TRUE(fs::start_race_from_fe(app, nullptr));
  ASSERT_TRUE(app.prepared.car);
  const auto& installed = app.prepared.car->specs.parts;
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_FLOAT_EQ(installed[0].state, 37.5f);
  EXPECT_TRUE(race().garage_paint);
}

TEST_F(MenuStarts, CareerEventStartAndItsFailure) {
  menus();
  auto& s = with_career();
  auto event = demo_event(root());
  // No mission: no mission and no skill test; no parts and no marked car: stock parts.
  kvq_testkit::LogCapture log;
  s.pending_event.reset();
  EXPECT_TRUE(rs::career::start_career_event(app, event));
  EXPECT_FALSE(app.race.settings.mission);
  EXPECT_FALSE(app.race.settings.skill_test);
  EXPECT_EQ(race().laps, 3u);
  EXPECT_EQ(app.race.settings.car_id, std::optional<std::uint16_t>(kvq_testkit::demo::kDemoCarId));

  // A marked garage car with no parts: its set-up, no part entries.
  s.pending_event = od::career_ui::PendingEvent{1, 0};
  EXPECT_TRUE(rs::career::start_career_event(app, event));
  EXPECT_TRUE(app.prepared.car->specs.parts.empty());

  // A failed load clears the marker and the career opponents; the settings stay.
  event.track_name = "nowhere";
  event.laps = 5;
  event.opponents.emplace_back();
  EXPECT_FALSE(rs::career::start_career_event(app, event));
  EXPECT_EQ(s.pending_event->kind, 0);
  EXPECT_FALSE(race().career_opponents);
  EXPECT_EQ(race().laps, 5u);
  EXPECT_EQ(log.count({"ERROR", "career event load failed"}), 1u);
}

TEST_F(MenuStarts, TheThreeCareerStarts) {
  FakeStarts starts;
  starts.event = demo_event(root());
  // Era final: the set-up's skill 3 races as 2; kind 10.
  menus();
  with_career();
  app.race_setup->difficulty = 3;
  app.fe.fe_game_type = 10;
  EXPECT_TRUE(fs::start_race_from_fe(app, nullptr, starts));
  EXPECT_EQ(race().skill, 2);
  EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(10));

  // Mission without a nonzero list value: damage on whatever the set-up says.
  AppState next;
  app = std::move(next);
  menus();
  with_career();
  app.race_setup->damage = false;
  app.fe.fe_game_type = 9;
  starts.event->mission.emplace();
  EXPECT_TRUE(fs::start_race_from_fe(app, nullptr, starts));
  EXPECT_TRUE(race().damage);
  EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(9));

  // Tournament event: the remembered skill, damage on, kind 4.
  AppState third;
  app = std::move(third);
  menus();
  with_career();
  starts.event->mission.reset();
  app.fe.fe_game_type = 4;
  app.tournament_event_index = 2;
  EXPECT_TRUE(fs::start_race_from_fe(app, nullptr, starts));
  EXPECT_EQ(race().skill, 3);
  EXPECT_TRUE(race().damage);
  EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(4));
  EXPECT_EQ(starts.calls.back(), "tournament 0 2");

  // An empty garage starts nothing.
  AppState fourth;
  app = std::move(fourth);
  menus();
  with_career().career.garage.clear();
  app.fe.fe_game_type = 4;
  EXPECT_FALSE(fs::start_race_from_fe(app, nullptr, starts));
  EXPECT_TRUE(app.race_setup);
}

TEST_F(MenuStarts, TestDrives) {
  namespace td = rs::test_drive;
  // A new car from the set-up's list: no opponents, traffic 5, one lap; skill 3 -> 2.
  menus();
  app.race_setup->difficulty = 3;
  kvq_testkit::LogCapture log;
  td::start_test_drive(app, td::TestDriveKind::NewCar, nullptr);
  EXPECT_TRUE(launched());
  EXPECT_EQ(race().opponents, 0u);
  EXPECT_EQ(race().traffic, 5u);
  EXPECT_EQ(race().laps, 1u);
  EXPECT_EQ(race().skill, 2);
  ASSERT_TRUE(app.test_drive);
  EXPECT_EQ(app.test_drive->kind, td::TestDriveKind::NewCar);
  EXPECT_FALSE(app.test_drive->owned_car);
  EXPECT_EQ(app.race.settings.game_type, std::optional<std::uint8_t>(6));
  EXPECT_EQ(log.count("front end: test drive"), 1u);

  // The dealer's colours are the front end's choices for its car.
  app.dealer_paint_index = 3;
  app.dealer_interior_index = 1;
  EXPECT_EQ(td::no_dealer().colour_index(app), 3u);
  EXPECT_EQ(td::no_dealer().interior_index(app), 1u);

  // No cars on offer and no dealer car: nothing happens.
  AppState empty;
  app = std::move(empty);
  menus();
  app.race_setup->offered_cars.clear();
  td::start_test_drive(app, td::TestDriveKind::NewCar, nullptr);
  EXPECT_FALSE(launched());
  EXPECT_TRUE(app.race_setup);

  // The garage car of the car set-up screen: a copy kept in the context.
  AppState garage;
  app = std::move(garage);
  menus();
  with_career();
  td::start_test_drive(app, td::TestDriveKind::CarSetup, nullptr);
  EXPECT_TRUE(launched());
  ASSERT_TRUE(app.test_drive);
  EXPECT_TRUE(app.test_drive->owned_car);

  // Kinds that need a career do nothing without one.
  AppState none;
  app = std::move(none);
  menus();
  td::start_test_drive(app, td::TestDriveKind::UsedCar, nullptr);
  td::start_test_drive(app, td::TestDriveKind::VictoryRoom, nullptr);
  EXPECT_FALSE(launched());
  EXPECT_EQ(td::test_drive_kind(11), td::TestDriveKind::VictoryRoom);
  EXPECT_FALSE(td::test_drive_kind(9));
}

TEST_F(MenuStarts, TournamentTestDrives) {
  namespace td = rs::test_drive;
  // The victory room with no era completed: the first tournament, its race.
  menus();
  auto& s = with_career();
  ASSERT_FALSE(s.catalogues.tournaments.empty());
  kvq_testkit::LogCapture log;
  // The first tournament of the list is the demo's event; without a prize
  // car in the catalogue there is no car and nothing happens.
  auto& list = s.catalogues.tournaments;
  std::stable_partition(list.begin(), list.end(), [](const auto& t) { return !t.events.empty(); });
  list.resize(1);
  td::start_test_drive(app, td::TestDriveKind::VictoryRoom, nullptr);
  EXPECT_EQ(log.count("front end: test drive"), 0u);
  EXPECT_FALSE(launched());
  s.catalogues.tournaments.front().word_224 = static_cast<std::uint16_t>(kvq_testkit::demo::kDemoCarId);
  td::start_test_drive(app, td::TestDriveKind::VictoryRoom, nullptr);
  EXPECT_EQ(log.count("front end: test drive"), 1u);
  EXPECT_TRUE(launched());
  EXPECT_EQ(app.fe.fe_game_type, 11);
  EXPECT_EQ(app.race.settings.car_id, std::optional<std::uint16_t>(kvq_testkit::demo::kDemoCarId));

  // The pre-race screen: the selected tournament's race, no traffic.
  AppState next;
  app = std::move(next);
  menus();
  with_career();
  app.tournament_event_index = 99;  // past the order: its last entry
  td::start_test_drive(app, td::TestDriveKind::Prerace, nullptr);
  EXPECT_EQ(log.count("front end: test drive"), 2u);
  EXPECT_TRUE(launched());
  EXPECT_EQ(race().traffic, 0u);
}

TEST_F(MenuStarts, TextMenuRowsAndValues) {
  menus();
  auto& s = *app.race_setup;
  s.debug_row = 0;
  dm::debug_menu_start_race(app, dm::kUp, nullptr);
  EXPECT_EQ(s.debug_row, 9);
  s.menu_mode = 3;
  s.debug_row = 1;
  dm::debug_menu_start_race(app, dm::kDown, nullptr);
  EXPECT_EQ(s.debug_row, 0);

  // MODE without a career: 0, 4, 5 only.
  s.menu_mode = 0;
  dm::debug_menu_start_race(app, dm::kLeft, nullptr);
  EXPECT_EQ(s.menu_mode, 5);
  dm::debug_menu_start_race(app, dm::kRight, nullptr);
  EXPECT_EQ(s.menu_mode, 0);
  // Switching to QUICK KNOCKOUT moves a point-to-point track to a looped one.
  s.race_track = 1;
  dm::debug_menu_start_race(app, dm::kRight, nullptr);
  EXPECT_EQ(s.menu_mode, 4);
  EXPECT_EQ(s.race_track, 0u);

  s.menu_mode = 0;
  s.debug_row = 6;  // DIRECTION
  std::vector<std::pair<bool, bool>> seen;
  for (int i = 0; i < 4; ++i) {
    dm::debug_menu_start_race(app, dm::kRight, nullptr);
    seen.emplace_back(s.race_backwards, s.race_mirror);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}, {false, false}}));

  s.debug_row = 4;  // OPPONENTS
  s.opponents = 7;
  dm::debug_menu_start_race(app, dm::kRight, nullptr);
  EXPECT_EQ(s.opponents, 7u);
  s.menu_mode = 4;
  s.knockout_opponents = 1;
  dm::debug_menu_start_race(app, dm::kLeft, nullptr);
  EXPECT_EQ(s.knockout_opponents, 1u);

  s.menu_mode = 0;
  s.debug_row = 3;  // PAINT
  s.colour_index = 0;
  dm::debug_menu_start_race(app, dm::kLeft, nullptr);
  EXPECT_EQ(s.colour_index, 0u);
  s.colour_index = 4;
  s.custom_colour = 5;
  s.debug_row = 2;  // CAR resets PAINT
  dm::debug_menu_start_race(app, dm::kRight, nullptr);
  EXPECT_EQ(s.colour_index, 0u);
  EXPECT_FALSE(s.custom_colour);

  // A mode with a career steps through all six.
  with_career();
  s.debug_row = 0;
  s.menu_mode = 0;
  dm::debug_menu_start_race(app, dm::kLeft, nullptr);
  EXPECT_EQ(s.menu_mode, 5);
  dm::debug_menu_start_race(app, dm::kRight, nullptr);
  EXPECT_EQ(s.menu_mode, 0);
  dm::debug_menu_start_race(app, dm::kRight, nullptr);
  EXPECT_EQ(s.menu_mode, 1);
}

TEST_F(MenuStarts, TextMenuStarts) {
  // Quick knockout of 5: 5 laps, police only with POLICE on.
  menus();
  auto* s = &*app.race_setup;
  s->menu_mode = 4;
  s->knockout_opponents = 5;
  s->race_laps = 2;
  app.race.settings.cheat_bits = 32;
  kvq_testkit::LogCapture log;
  dm::debug_menu_start_race(app, dm::kAccept, nullptr);
  EXPECT_TRUE(launched());
  EXPECT_EQ(race().laps, 5u);
  EXPECT_FALSE(race().cops);
  EXPECT_TRUE(race().quick_knockout);
  EXPECT_FALSE(app.race_setup);
  EXPECT_TRUE(app.parked_race_setup);
  EXPECT_EQ(log.count("menu: start race"), 1u);

  // A quick race off the looped list: 1 lap, the police cheat races police.
  AppState quick;
  app = std::move(quick);
  menus();
  s = &*app.race_setup;
  s->race_track = 1;
  s->race_laps = 4;
  app.race.settings.cheat_bits = 32;
  dm::debug_menu_start_race(app, dm::kAccept, nullptr);
  EXPECT_TRUE(launched());
  EXPECT_EQ(race().laps, 1u);
  EXPECT_TRUE(race().cops);
  EXPECT_TRUE(race().cops_race);

  // A track that cannot load: "load failed" with the track set, the menu stays.
  AppState broken;
  app = std::move(broken);
  menus();
  app.race_setup->tracks = {"nowhere"};
  app.race_setup->pending_record = std::vector<std::uint8_t>{7};
  dm::debug_menu_start_race(app, dm::kAccept, nullptr);
  EXPECT_FALSE(launched());
  ASSERT_TRUE(app.race_setup);
  // The parked copy took the set-up's pending record with it.
  EXPECT_FALSE(app.race_setup->pending_record);
  ASSERT_TRUE(app.parked_race_setup);
  EXPECT_EQ(app.parked_race_setup->pending_record, std::optional(std::vector<std::uint8_t>{7}));
  EXPECT_EQ(log.count({"ERROR", "load failed", "track", "Some("}), 1u);

  // Knockout: the series and its first round, filed into the series.
  AppState knockout;
  app = std::move(knockout);
  menus();
  app.race_setup->menu_mode = 5;
  app.race_setup->knockout_opponents = 2;
  dm::debug_menu_start_race(app, dm::kAccept, nullptr);
  EXPECT_TRUE(launched());
  ASSERT_TRUE(app.knockout);
  EXPECT_TRUE(app.race.settings.knockout);
  EXPECT_EQ(log.count("knockout race"), 1u);

  // A career event whose load fails: the message and the set-up back.
  AppState career;
  app = std::move(career);
  menus();
  auto& session = with_career();
  app.race_setup->menu_mode = 2;
  FakeStarts starts;
  starts.event = demo_event(root());
  starts.event->track_name = "nowhere";
  app.race_setup->pending_record = std::vector<std::uint8_t>{7};
  dm::debug_menu_start_race(app, dm::kAccept, nullptr, starts);
  EXPECT_EQ(session.status_line, "EVENT LOAD FAILED");
  ASSERT_TRUE(app.race_setup);
  EXPECT_TRUE(app.race_setup->pending_record) << "it came back with the parked copy";
  EXPECT_FALSE(app.parked_race_setup);
  starts.event = demo_event(root());
  dm::debug_menu_start_race(app, dm::kAccept, nullptr, starts);
  EXPECT_TRUE(launched());
  EXPECT_FALSE(app.race_setup);
}

}  // namespace
}  // namespace menu_starts_test

// End to end in one process: the window loop with its scripted event
// source, the program's front-end services and the text game-mode menu.
namespace menu_starts_end_to_end_test {
namespace {

namespace win = kvq_platform::window;
namespace loopctl = open_driftmoor::loopctl;
using open_driftmoor::app::state::AppState;

struct TextMenuRun : open_driftmoor::testing::MenuWindowRun {
  TextMenuRun() {
    kvq_testkit::demo::write_demo_profile(dir.path());
    app.debug_menu = true;
    app.fe.skip_start_movies = true;
    app.fe_text["rand_seed"] = "1234";
    auto& s = app.race_setup.emplace();
    s.offered_cars = open_driftmoor::app::opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{dir.path()});
    for (std::size_t i = 0; i < s.offered_cars.size(); ++i)
      if (s.offered_cars[i].car_id == kvq_testkit::demo::kDemoCarId) s.selected_car = i;
    s.tracks = {kvq_testkit::demo::kDemoNightTrack, kvq_testkit::demo::kDemoTrack};
    s.looped_tracks = s.tracks;
    open_driftmoor::app::fe_flow::bind_program_front_end(app);
    auto stages = std::make_unique<open_driftmoor::app::race_stages::StagesLaunchServices>(
        open_driftmoor::app::race_start::launch_services::loading_launch_services());
    stages->set_audio_loaders(&audio);
    app.window_loop.launch_services = std::move(stages);
  }
  void open() {
    loopctl::dispatch_app_event(app, loop, win::Resumed{}, services);
    // The text menu: the front end runs with no screen open.
    app.fe.started = true;
    app.fe.fe_screen.reset();
    app.fe.fe_screen_name.reset();
  }
};

TEST(MenuStartsEndToEnd, TextMenuKeysStartARaceOnAlps) {
  TextMenuRun r;
  kvq_testkit::LogCapture log;
  r.open();
  ASSERT_TRUE(r.app.race_setup);
  r.key(win::NamedKey::ArrowDown);   // TRACK
  r.key(win::NamedKey::ArrowRight);  // alpsnight -> alps
  EXPECT_EQ(r.app.race_setup->race_track, 1u);
  r.key(win::NamedKey::Enter);
  EXPECT_FALSE(r.app.race_setup);
  EXPECT_TRUE(open_driftmoor::app::loop_state::race_present(r.app));
  EXPECT_EQ(r.app.race.settings.track, "alps");
  EXPECT_EQ(log.count("menu: start race"), 1u);
  EXPECT_GE(log.count("car placed"), 1u);
}

TEST(MenuStartsEndToEnd, ACareerPageStartsItsEvent) {
  TextMenuRun r;
  const auto shared = open_driftmoor::testing::load_demo_career(r.app, r.dir.path());
  ASSERT_TRUE(shared);
  r.app.race_setup->menu_mode = 2;  // TOURNAMENT
  open_driftmoor::career_ui::follow_play_mode(*r.app.career, true, false);
  kvq_testkit::LogCapture log;
  r.open();
  r.key(win::NamedKey::Enter);
  EXPECT_TRUE(open_driftmoor::app::loop_state::race_present(r.app)) << shared->status_line;
  EXPECT_GE(log.count("car placed"), 1u);
}

// The option bindings installed after the program's keep its test drives.
TEST(MenuStartsEndToEnd, TestDriveCallbackSurvivesTheOptionBindings) {
  TextMenuRun r;
  ASSERT_TRUE(open_driftmoor::testing::load_demo_career(r.app, r.dir.path()));
  open_driftmoor::app::fe_choices::bind_option_front_end(r.app);
  ASSERT_NE(dynamic_cast<open_driftmoor::app::fe_flow::ProgramCallbackServices*>(r.app.fe.callbacks.get()), nullptr);
  kvq_testkit::LogCapture log;
  r.open();
  EXPECT_TRUE(r.app.fe.callbacks->can_test_drive_garage_car(r.app));
  r.app.fe.callbacks->start_test_drive(r.app, 8, &r.loop);  // the garage car's set-up drive
  EXPECT_EQ(log.count("front end: test drive"), 1u);
  EXPECT_TRUE(open_driftmoor::app::loop_state::race_present(r.app));
}

}  // namespace
}  // namespace menu_starts_end_to_end_test
