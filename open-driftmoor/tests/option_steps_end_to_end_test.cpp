// End to end in one process on the demo tree through the window loop and
// its scripted event source: on "quickrace" the keys step the track, laps,
// traffic, opponents and colour rows in place, the mouse steps the laps and
// traffic rows, the opponents and traffic rows stop at their last values,
// and the colour combo's second swatch becomes the car's paint; the race
// set-up holds each value, and the race the bottom bar's PLAYGAME launches
// races with them.

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "menu_window_run.hpp"
#include "open_driftmoor/app/audio/fe_audio_scope.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/loading_services.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace option_steps_end_to_end_test {
namespace {

namespace win = kvq_platform::window;
namespace flow = open_driftmoor::app::fe_flow;
namespace loopctl = open_driftmoor::loopctl;
namespace fc = open_driftmoor::app::fe_choices;
using open_driftmoor::app::state::AppState;

// The program's option step; the other neighbours stay null.
class Services final : public open_driftmoor::app::fe::FeServices {
 public:
  void step_fe_option(AppState& app, std::string_view path, std::int32_t argument) override {
    fc::step_fe_option(app, path, argument);
  }
};

// The menus over the demo tree from its first screen, with the rows' helpers.
struct QuickRaceRun : open_driftmoor::testing::MenuWindowRun {
  open_driftmoor::testing::NoFocusOff focus;

  QuickRaceRun() {
    app.fe_start_screen = "gamesetup";
    app.prepared.front_end_start = true;
    app.fe.skip_start_movies = true;
  }
  // The combo bound to the accessor and a point that hits it.
  std::pair<std::uint64_t, std::pair<float, float>> combo(std::string_view accessor) {
    auto& s = *app.fe.fe_screen;
    std::optional<std::uint64_t> element;
    for (const auto& [a, index] : kvq_game::layout::lists::collect_combo_accessors(s))
      if (a && *a == accessor) element = index;
    EXPECT_TRUE(element) << accessor;
    if (!element) return {0, {0.0f, 0.0f}};
    const auto point = open_driftmoor::testing::point_hitting(s, *element);
    if (!point) ADD_FAILURE() << "no point hits " << accessor;
    return {*element, point.value_or(std::pair{0.0f, 0.0f})};
  }
  // Down and Up walk the pad focus onto the row.
  bool focus_on(std::uint64_t element) {
    const auto there = [&] { return app.fe.pad_focus.mode == 1 && app.fe.pad_focus.element == element; };
    for (const auto k : {win::NamedKey::ArrowDown, win::NamedKey::ArrowUp})
      for (int i = 0; i < 8 && !there(); ++i) key(k);
    return there();
  }
  // From "gamesetup" over its quick-race button to "quickrace".
  void open_quick_race() {
    loopctl::dispatch_app_event(app, loop, win::Resumed{}, services);
    ASSERT_EQ(source.windows.size(), 1u);
    flow::fe_go_back(app, &loop);
    settle();
    ASSERT_EQ(app.fe.fe_screen_name, "gamesetup");
    key(win::NamedKey::ArrowDown);
    key(win::NamedKey::Enter);
    ASSERT_EQ(app.fe.fe_screen_name, "quickrace");
    settle();
  }
};

struct StepsRun : QuickRaceRun {
  StepsRun() {
    app.race_setup.emplace();
    auto& s = *app.race_setup;
    s.tracks = {"alpha", "beta"};
    s.offered_cars.resize(1);
    s.offered_cars[0].paint_sets.resize(3);
    s.offered_cars[0].paint_sets[1].colours[0] = 0xFF204060u;
    app.fe.services = std::make_unique<Services>();
    fc::bind_option_front_end(app);
  }
};

TEST(OptionStepsEndToEnd, QuickRaceRowsStepTheRaceSetup) {
  StepsRun r;
  ASSERT_NO_FATAL_FAILURE(r.open_quick_race());
  auto& s = *r.app.race_setup;

  // Keys: Down and Up walk the pad focus onto a row, Right and Left step its
  // value in place (the focus stays on the row).
  const auto focus_on = [&](std::uint64_t element) { return r.focus_on(element); };
  const auto track = r.combo("Track1.Track");
  ASSERT_TRUE(focus_on(track.first));
  r.key(win::NamedKey::ArrowLeft);  // wraps to the last track
  EXPECT_EQ(s.race_track, 1u);

  const auto laps = r.combo("Track1.Laps");
  ASSERT_EQ(s.race_laps, 2u);
  ASSERT_TRUE(focus_on(laps.first));
  r.key(win::NamedKey::ArrowRight);
  EXPECT_EQ(s.race_laps, 3u);
  EXPECT_EQ(r.app.fe.pad_focus.element, laps.first);
  r.key(win::NamedKey::ArrowLeft);
  EXPECT_EQ(s.race_laps, 2u);

  const auto opponents = r.combo("Game.NumOpponents");
  ASSERT_TRUE(focus_on(opponents.first));
  for (int i = 0; i < 10; ++i) r.key(win::NamedKey::ArrowRight);
  EXPECT_EQ(s.opponents, 7u);  // clamped, not wrapped

  const auto traffic = r.combo("Track1.Traffic");
  ASSERT_EQ(s.race_traffic, 0u);
  ASSERT_TRUE(focus_on(traffic.first));
  r.key(win::NamedKey::ArrowRight);
  r.key(win::NamedKey::ArrowRight);
  EXPECT_EQ(s.race_traffic, 2u);
  EXPECT_EQ(r.app.fe.pad_focus.element, traffic.first);
  for (int i = 0; i < 3; ++i) r.key(win::NamedKey::ArrowRight);
  EXPECT_EQ(s.race_traffic, 3u);  // clamped, not wrapped
  r.key(win::NamedKey::ArrowLeft);
  EXPECT_EQ(s.race_traffic, 2u);

  const auto colour = r.combo("GenericCar.Colour");
  ASSERT_TRUE(focus_on(colour.first));
  r.key(win::NamedKey::ArrowRight);
  EXPECT_EQ(s.colour_index, 1u);
  r.key(win::NamedKey::ArrowLeft);
  EXPECT_EQ(s.colour_index, 0u);
  EXPECT_FALSE(r.app.colour_picker_open);
  s.opponents = 0;

  // A click on the laps row moves it to its next value.
  r.click(laps.second);
  EXPECT_EQ(s.race_laps, 3u);
  EXPECT_EQ(fc::option_list(r.app, "Track1.Laps"), std::nullopt);  // a race set-up row, not an option
  r.click(traffic.second);
  EXPECT_EQ(s.race_traffic, 3u);

  // The opponents row: chosen past its end it takes the last value, and a
  // step up from there stays.
  EXPECT_TRUE(r.app.fe.callbacks->step_combo_box(r.app, opponents.first, 20));
  EXPECT_EQ(s.opponents, 7u);
  r.app.fe.services->step_fe_option(r.app, "Game.NumOpponents", 1);
  EXPECT_EQ(s.opponents, 7u);

  // The colour box: a click opens it, its second swatch becomes the paint.
  r.app.fe.menu.open_combo = colour.first;
  EXPECT_TRUE(r.app.fe.callbacks->step_combo_box(r.app, colour.first, 1));
  EXPECT_EQ(s.colour_index, 1u);
  EXPECT_FALSE(s.custom_colour);
  EXPECT_FALSE(r.app.colour_picker_open);

  // The set-up holds every value chosen.
  EXPECT_EQ(s.race_laps, 3u);
  EXPECT_EQ(s.race_traffic, 3u);
  EXPECT_EQ(s.opponents, 7u);
  EXPECT_EQ(s.colour_index, 1u);
  loopctl::dispatch_app_event(r.app, r.loop, win::LoopExiting{}, r.services);
}

// The program's own bindings, the demo tree's cars and its track list: the
// day track races in laps, so the laps chosen reach the race.
struct LaunchRun : QuickRaceRun {
  open_driftmoor::app::audio::ScopedFeAudioLoaders quiet{&audio};

  LaunchRun() {
    namespace od = open_driftmoor;
    const kvq_assets::GameDataRoot root{dir.path()};
    auto& s = app.race_setup.emplace();
    s.offered_cars = od::app::opponents::catalogues::read_car_catalogue(root);
    for (std::size_t i = 0; i < s.offered_cars.size(); ++i)
      if (s.offered_cars[i].car_id == kvq_testkit::demo::kDemoCarId) s.selected_car = i;
    auto& careers = od::career_ui::career_service();
    // The start's track catalogue: the game type's SETTYPE rebuilds the lists from it.
    app.prepared.config.track_catalogue = careers.load_track_catalogue(root);
    const auto offered = careers.available_track_list(app.prepared.config.track_catalogue, 1950, 0);
    s.tracks = offered.tracks;
    s.looped_tracks = offered.looped;
    app.fe_text["rand_seed"] = "1234";
    od::app::fe_flow::bind_program_front_end(app);
    fc::bind_option_front_end(app);
    auto stages = std::make_unique<od::app::race_stages::StagesLaunchServices>(
        od::app::race_start::launch_services::loading_launch_services());
    stages->set_audio_loaders(&audio);
    app.window_loop.launch_services = std::move(stages);
  }
};

// Keys step the rows, the mouse presses the bottom bar's PLAYGAME; the race
// launched names the laps and opponents chosen and races with the traffic
// and the paint chosen.
TEST(OptionStepsEndToEnd, TheChosenValuesReachTheLaunchedRace) {
  LaunchRun r;
  kvq_testkit::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(r.open_quick_race());
  auto& s = *r.app.race_setup;
  ASSERT_EQ(s.tracks.at(s.race_track), kvq_testkit::demo::kDemoTrack);
  const auto step = [&](std::string_view accessor, win::NamedKey k, int times) {
    ASSERT_TRUE(r.focus_on(r.combo(accessor).first)) << accessor;
    for (int i = 0; i < times; ++i) r.key(k);
  };
  step("Track1.Track", win::NamedKey::ArrowRight, 1);
  EXPECT_EQ(s.tracks.at(s.race_track), kvq_testkit::demo::kDemoNightTrack);
  step("Track1.Track", win::NamedKey::ArrowLeft, 1);
  step("Track1.Laps", win::NamedKey::ArrowRight, 2);
  step("Track1.Traffic", win::NamedKey::ArrowRight, 2);
  step("Game.NumOpponents", win::NamedKey::ArrowLeft, 1);
  step("GenericCar.Colour", win::NamedKey::ArrowRight, 1);
  EXPECT_EQ(s.race_laps, 4u);
  EXPECT_EQ(s.race_traffic, 2u);
  EXPECT_EQ(s.opponents, 3u);
  EXPECT_EQ(s.colour_index, 1u);

  ASSERT_TRUE(r.app.fe.bottom_bar);
  const std::string_view play[] = {"ID_PLAYGAMEBUTTON"};
  const auto found = kvq_game::layout::buttons::find_elements_by_name(*r.app.fe.bottom_bar, play);
  ASSERT_FALSE(found.empty());
  const auto point = open_driftmoor::testing::point_hitting(*r.app.fe.bottom_bar, found.front().first);
  ASSERT_TRUE(point);
  r.click(*point);
  ASSERT_TRUE(open_driftmoor::app::loop_state::race_present(r.app));
  EXPECT_EQ(log.count({"front end: start race", "track=\"alps\"", "laps=4", "opponents=3"}), 1u);
  EXPECT_EQ(log.count({"race settings", "laps=4", "opponents=3", "traffic=5"}), 1u);
  const auto& race = r.app.race.settings.race;
  EXPECT_EQ(race.laps, 4u);
  EXPECT_EQ(race.opponents, 3u);
  EXPECT_EQ(race.traffic, 5u);  // the third traffic choice's density
  EXPECT_EQ(race.paint, (open_driftmoor::app::race_start::settings::Rgb24{0xB0, 0x30, 0x20}));
  loopctl::dispatch_app_event(r.app, r.loop, win::LoopExiting{}, r.services);
}

}  // namespace
}  // namespace option_steps_end_to_end_test
