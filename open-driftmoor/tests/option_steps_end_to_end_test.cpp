// End to end in one process on the demo tree through the window loop and
// its scripted event source: on "quickrace" the keys step the track, laps,
// opponents and colour rows in place, the mouse steps the laps row,
// the opponents row stops at its last value, and the colour combo's second
// swatch becomes the car's paint; the race set-up holds each value.

#include <gtest/gtest.h>

#include "kvq_ui/layout/lists.hpp"
#include "menu_window_run.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/fe_flow.hpp"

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

struct StepsRun : open_driftmoor::testing::MenuWindowRun {
  open_driftmoor::testing::NoFocusOff focus;

  StepsRun() {
    app.race_setup.emplace();
    auto& s = *app.race_setup;
    s.tracks = {"alpha", "beta"};
    s.offered_cars.resize(1);
    s.offered_cars[0].paint_sets.resize(3);
    s.offered_cars[0].paint_sets[1].colours[0] = 0xFF204060u;
    app.fe_start_screen = "gamesetup";
    app.prepared.front_end_start = true;
    app.fe.skip_start_movies = true;
    app.fe.services = std::make_unique<Services>();
    fc::bind_option_front_end(app);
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
};

TEST(OptionStepsEndToEnd, QuickRaceRowsStepTheRaceSetup) {
  StepsRun r;
  loopctl::dispatch_app_event(r.app, r.loop, win::Resumed{}, r.services);
  ASSERT_EQ(r.source.windows.size(), 1u);
  flow::fe_go_back(r.app, &r.loop);
  r.settle();
  ASSERT_EQ(r.app.fe.fe_screen_name, "gamesetup");
  r.key(win::NamedKey::ArrowDown);
  r.key(win::NamedKey::Enter);
  ASSERT_EQ(r.app.fe.fe_screen_name, "quickrace");
  r.settle();
  auto& s = *r.app.race_setup;

  // Keys: Down and Up walk the pad focus onto a row, Right and Left step its
  // value in place (the focus stays on the row).
  const auto focus_on = [&](std::uint64_t element) {
    const auto there = [&] { return r.app.fe.pad_focus.mode == 1 && r.app.fe.pad_focus.element == element; };
    for (const auto k : {win::NamedKey::ArrowDown, win::NamedKey::ArrowUp})
      for (int i = 0; i < 6 && !there(); ++i) r.key(k);
    return there();
  };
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
  EXPECT_EQ(s.opponents, 7u);
  EXPECT_EQ(s.colour_index, 1u);
  loopctl::dispatch_app_event(r.app, r.loop, win::LoopExiting{}, r.services);
}

}  // namespace
}  // namespace option_steps_end_to_end_test
