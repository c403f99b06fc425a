// The frame pacer on a fake clock and platform.

#include <gtest/gtest.h>

#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace window_pacer_test {

using namespace std::chrono_literals;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FakePacerPlatform;
namespace idle = open_driftmoor::app::idle;
namespace settings = kvq_game::enhanced::settings;

// Finds the enhancement by its id and writes the level at the same index, as the table and the
// levels run in parallel. An unknown id changes nothing and gives no error.
void set_level(AppState& app, std::string_view id, std::uint8_t value) {
  for (std::size_t i = 0; i < settings::ENHANCEMENT_TABLE.size(); ++i)
    if (settings::ENHANCEMENT_TABLE[i].id == id) app.enhancements.level[i] = value;
}

TEST(FramePacer, FpsCapSwitchTakesTrimmedNumbersFromOne) {
  EXPECT_EQ(idle::fps_cap_switch(" 90 "), 90.0);
  EXPECT_EQ(idle::fps_cap_switch("1"), 1.0);
  // The whole text must be a number of at least 1, so trailing letters are refused. "nan" needs
  // care because it compares false with any bound: a test for "less than 1" alone would let it
  // through.
  for (std::string_view bad : {"0.5", "fast", "", "nan", "-60", "60fps"})
    EXPECT_EQ(idle::fps_cap_switch(bad), std::nullopt) << bad;
  EXPECT_EQ(idle::fps_cap_switch(std::nullopt), std::nullopt);
}

TEST(FramePacer, CapFromTheFrameRateAndFrameOutputLevels) {
  struct Case {
    std::uint8_t e22, e6;
    bool race;
    // An empty value means the platform reports no power status.
    std::optional<bool> battery;
    double hz;
    std::optional<double> cap;
  };
  const Case cases[] = {
      {0, 2, false, {}, 60.0, 120.0},    // immediate output outside a race
      {0, 2, true, {}, 60.0, {}},        // and none in a race
      {3, 0, false, {}, 60.0, 120.0},    // "120"
      {5, 0, false, {}, 144.0, {}},      // "display" without frame output
      {5, 1, false, {}, 144.0, 144.0},
      {6, 0, false, true, 60.0, 60.0},   // auto on battery
      {6, 0, false, true, 144.0, 72.0},
      {6, 0, false, true, 75.0, 75.0},
      {6, 0, false, false, 144.0, {}},   // auto on mains without frame output
      {6, 0, false, {}, 144.0, {}},      // no status counts as mains
      {6, 1, false, false, 120.0, 120.0},
  };
  for (const auto& c : cases) {
    // A new app and platform for each row, because the power source and refresh rate are cached
    // and would carry over from the row before.
    AppState app;
    if (c.race) open_driftmoor::testing::build_race(app, {.opponents = 0});
    set_level(app, "E22", c.e22);
    set_level(app, "E6", c.e6);
    auto window = open_driftmoor::testing::give_window(app);
    window->refresh_hz = c.hz;
    FakePacerPlatform platform;
    platform.battery = c.battery;
    // On battery the auto level halves 144 Hz to 72, but leaves 60 and 75 Hz whole, where half
    // would be 30 and 37.5.
    EXPECT_EQ(idle::frame_rate_cap(app, platform), c.cap) << int(c.e22) << " " << int(c.e6) << " " << c.hz;
  }
}

TEST(FramePacer, PowerAndRefreshAreCachedAndLoggedOnChange) {
  kvq_testkit::LogCapture log;
  AppState app;
  set_level(app, "E22", 6);
  set_level(app, "E6", 1);
  auto window = open_driftmoor::testing::give_window(app);
  window->refresh_hz = 0.0;  // a monitor that reports 0 Hz
  FakePacerPlatform platform;
  platform.battery = false;
  // A rate of 0 Hz is read as 60. The hundred calls ask the platform and the window once each, and
  // the rest are answered from the cache.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(idle::frame_rate_cap(app, platform), 60.0);
  EXPECT_EQ(platform.power_queries, 1);
  EXPECT_EQ(window->refresh_queries, 1u);
  // Five seconds are enough for both cached values to be asked for again. Battery and 144 Hz then
  // give 144 / 2 = 72.
  platform.advance(5s);
  platform.battery = true;
  window->refresh_hz = 144.0;
  EXPECT_EQ(idle::frame_rate_cap(app, platform), 72.0);
  EXPECT_EQ(platform.power_queries, 2);
  EXPECT_EQ(log.count("power source (E22 auto)"), 2u);
  EXPECT_EQ(log.count({"display refresh rate (E22)", "hz=60"}), 1u);
  EXPECT_EQ(log.count({"display refresh rate (E22)", "hz=144"}), 1u);
  // Without a window: 60.
  AppState bare;
  EXPECT_EQ(idle::display_refresh_rate(bare, platform), 60.0);
}

TEST(FramePacer, IntervalsWithAndWithoutCapMinimized) {
  EXPECT_EQ(idle::frame_interval(std::nullopt, false), std::nullopt);
  EXPECT_EQ(idle::frame_interval(std::nullopt, true), std::chrono::nanoseconds(33'333'333));
  // Minimized lowers a cap of 240 to 30 frames per second, but a cap already below 30 stays: 24
  // gives its own longer interval. That one is 41666666.67 ns, so the result is rounded and not
  // cut off.
  EXPECT_EQ(idle::frame_interval(240.0, true), std::chrono::nanoseconds(33'333'333));
  EXPECT_EQ(idle::frame_interval(24.0, true), std::chrono::nanoseconds(41'666'667));
  EXPECT_EQ(idle::frame_interval(120.0, false), std::chrono::nanoseconds(8'333'333));
}

TEST(FramePacer, MinimizedRaceRunsAtThirtyAndALateFrameRestartsTheCadence) {
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  set_level(app, "E22", 0);
  set_level(app, "E6", 0);
  auto window = open_driftmoor::testing::give_window(app);
  // Both levels are 0 and set no cap, so the 30 frames per second come from the minimized window
  // alone.
  window->minimized = true;
  FakePacerPlatform platform;
  platform.spin_step = 1000ns;
  idle::pace_frame(app, platform);  // the first frame goes at once
  const auto first = *app.window_loop.pacer_deadline;
  EXPECT_EQ(first, platform.t);
  idle::pace_frame(app, platform);
  // The next deadline is counted from the last deadline and not from the time of waking, so small
  // delays do not add up.
  EXPECT_EQ(*app.window_loop.pacer_deadline - first, 33'333'333ns);
  EXPECT_GE(platform.t, *app.window_loop.pacer_deadline);

  // Three intervals late: released at once, the next deadline one interval on.
  platform.advance(100ms);
  const auto late = platform.t;
  const auto sleeps = platform.sleeps.size();
  idle::pace_frame(app, platform);
  // The deadline moves to the present instead of one interval past the old one. Otherwise the
  // missed intervals would be made up by a burst of frames without a wait.
  EXPECT_EQ(*app.window_loop.pacer_deadline, late);
  EXPECT_EQ(platform.sleeps.size(), sleeps);
  idle::pace_frame(app, platform);
  EXPECT_EQ(*app.window_loop.pacer_deadline, late + 33'333'333ns);

  // Outside a race the window never counts as minimized: no cap, no wait.
  AppState menus;
  set_level(menus, "E22", 0);
  set_level(menus, "E6", 0);
  open_driftmoor::testing::give_window(menus)->minimized = true;
  idle::pace_frame(menus, platform);
  // With no interval to keep, no deadline is stored either.
  EXPECT_FALSE(menus.window_loop.pacer_deadline);
}

TEST(FramePacer, SpinMarginFollowsLateWakeUps) {
  AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 0});
  // An occluded race is paced like a minimized one, and no window is needed for it.
  app.occluded = true;  // 30 fps
  FakePacerPlatform platform;
  platform.spin_step = 1000ns;
  idle::pace_frame(app, platform);
  platform.lateness = 2ms;  // 1.5 x 2 ms is 3 ms
  // A late wake-up raises the margin at once to 1.5 times the lateness, so that the next sleep
  // ends early enough.
  idle::pace_frame(app, platform);
  EXPECT_EQ(app.pacer_spin_margin, 3ms);
  platform.lateness = 100us;  // 0.98 x the margin wins
  // The margin shrinks by at most 2 % a frame: 1.5 x 0.1 ms is only 0.15 ms, so 0.98 x 3 ms = 2.94
  // ms is kept.
  idle::pace_frame(app, platform);
  EXPECT_EQ(app.pacer_spin_margin, std::chrono::nanoseconds(2'940'000));
  // Two hundred steps of 2 % would take 2.94 ms down to about 0.05 ms, so it is the lower limit
  // that holds the margin here.
  for (int i = 0; i < 200; ++i) idle::pace_frame(app, platform);
  EXPECT_EQ(app.pacer_spin_margin, idle::kMinSpinMargin);
}

}  // namespace window_pacer_test
