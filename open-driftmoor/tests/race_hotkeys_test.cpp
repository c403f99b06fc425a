/*
 * Drives the race hotkeys without a window or a keyboard: a test sets action bits in the
 * pressed-action latch, calls the handler once and checks both the changed state and the bits left
 * behind. A cleared bit means the press was used up, while a remaining bit is acted on by a later
 * call. The 0 key goes by another path, taking a key event instead of a latch bit. The helpers for
 * screenshots, percentiles and photo mode are checked directly, as is the timed panel script,
 * which is parsed into steps and then run by race tick.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_input/bindings.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "open_driftmoor/app/hotkeys.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_panel/script.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/tga.hpp"
#include "open_driftmoor/app/photo.hpp"
#include "open_driftmoor/app/photo/mode.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_hotkeys_test {
namespace {

namespace hk = open_driftmoor::app::hotkeys;
namespace ts = open_driftmoor::testing;
namespace act = kvq_input::bindings::action;
using open_driftmoor::app::state::AppState;

// Turns an action number into its mask in the latch. The one is widened to 64 bits before the
// shift, so numbers from 32 to 63 work too; 64 or more would be undefined.
constexpr std::uint64_t bit(std::size_t a) { return std::uint64_t{1} << a; }

TEST(RaceHotkeys, ScreenshotNamesWrapAfter98) {
  std::uint32_t index = 0;
  EXPECT_EQ(hk::next_screenshot_path(index, "/s").filename().string(), "Driftmoor00.tga");
  EXPECT_EQ(index, 1u);
  // The name is built from the index before it moves on, so 98 still names a file and the index
  // then returns to 0. The number 99 is not reached by counting.
  index = 98;
  EXPECT_EQ(hk::next_screenshot_path(index, "/s").filename().string(), "Driftmoor98.tga");
  EXPECT_EQ(index, 0u);
}

TEST(RaceHotkeys, Percentiles) {
  struct Case {
    std::vector<double> values;
    std::array<double, 3> want;
  };
  // Four values have no single middle one. Sorted they are 1, 2, 3, 4, and the expected median is
  // the upper of the middle pair, 3, not the average 2.5.
  const Case cases[] = {{{}, {0, 0, 0}}, {{5}, {5, 5, 5}}, {{4, 3, 2, 1}, {3, 4, 4}}};
  for (const auto& c : cases) EXPECT_EQ(hk::percentiles_50_95_99(c.values), c.want);
  std::vector<double> many;
  // Filled from high to low, so the values must be ordered before picking. With 0 to 100 present,
  // each value equals its own rank, which makes the expected answers 50, 95 and 99.
  for (int i = 100; i >= 0; --i) many.push_back(i);
  EXPECT_EQ(hk::percentiles_50_95_99(many), (std::array<double, 3>{50, 95, 99}));
}

TEST(RaceHotkeys, Tga16) {
  const std::vector<std::uint8_t> rgba{255, 255, 255, 255, 7, 7, 7, 255, 255, 0, 0, 255};
  const auto t = open_driftmoor::app::tga::encode_tga16(rgba, 3, 1);
  // An 18-byte header, then two bytes for each of the three pixels.
  ASSERT_EQ(t.size(), 18u + 6u);
  EXPECT_EQ(t[2], 2);
  EXPECT_EQ(t[12], 3);
  EXPECT_EQ(t[14], 1);
  EXPECT_EQ(t[16], 16);
  // This descriptor bit marks the first stored row as the top of the picture, so the rows need no
  // flipping.
  EXPECT_EQ(t[17], 0x20);
  EXPECT_EQ(t[18] | t[19] << 8, 0xFFFF);
  // Each channel keeps its upper five bits, so 7 becomes 7 >> 3 = 0. The top bit is clear here
  // although alpha is 255 as in the other two pixels, so it does not follow alpha.
  EXPECT_EQ(t[20] | t[21] << 8, 0);
  EXPECT_EQ(t[22] | t[23] << 8, 0x8000 | 31 << 10);
}

TEST(RaceHotkeys, ViewDistanceRotateAndPause) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  auto& latch = app.input.pressed_actions;
  // View distance 3 -> 0.
  latch |= bit(act::I_VIEWDISTANCE);
  hk::handle_race_hotkeys(app);
  EXPECT_EQ(app.view_distance_index, 0u);
  EXPECT_FLOAT_EQ(app.view_distance_factor, 0.5f);
  EXPECT_EQ(latch, 0u);
  // Rotate keys stay latched without a dialog.
  latch |= bit(act::I_ROTCAMCLOCK) | bit(act::I_ROTCAMCCLOCK);
  hk::handle_race_hotkeys(app);
  EXPECT_NE(latch, 0u);
  // The pause key opens the menu; the rotate keys then act: clockwise wins, stop wins over both.
  latch |= bit(act::I_PAUSE);
  // No rotate key is pressed again: the bits kept by the call before are acted on in the same call
  // that opens the pause menu.
  hk::handle_race_hotkeys(app);
  EXPECT_TRUE(app.race.pause.paused);
  EXPECT_EQ(app.race.camera_context.state.orbit_rate, -3);
  latch |= bit(act::I_ROTCAMCLOCK) | bit(act::I_ROTCAMCCLOCK) | bit(act::I_ROTCAMSTOP);
  hk::handle_race_hotkeys(app);
  EXPECT_EQ(app.race.camera_context.state.orbit_rate, 0);
  latch |= bit(act::I_ROTCAMCCLOCK);
  hk::handle_race_hotkeys(app);
  EXPECT_EQ(app.race.camera_context.state.orbit_rate, 3);
  // View distance waits while paused; the pause key does nothing more.
  latch |= bit(act::I_VIEWDISTANCE) | bit(act::I_PAUSE);
  hk::handle_race_hotkeys(app);
  EXPECT_EQ(app.view_distance_index, 0u);
  // A pause key that toggled would have cleared this.
  EXPECT_TRUE(app.race.pause.paused);
}

TEST(RaceHotkeys, HeadlessScreenshotAdvancesTheNumber) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  app.front = kvq_renderer::front::new_headless_front(64, 48);
  app.input.pressed_actions |= bit(act::I_SCREENSHOT);
  hk::handle_race_hotkeys(app);
  // Taking a screenshot name moves the index on, so a single press uses up one number on a
  // headless front as well.
  EXPECT_EQ(app.screenshot_index, 1u);
  EXPECT_EQ(app.input.pressed_actions, 0u);
}

TEST(RaceHotkeys, MenuHideHorizonAndHudKeys) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  auto& latch = app.input.pressed_actions;
  // No dialog up: the pause menu key does nothing; no sky: no horizon.
  latch |= bit(act::I_TOGGLEPAUSEMENU) | bit(act::I_HORIZON);
  hk::handle_race_hotkeys(app);
  EXPECT_FALSE(app.overlay_hidden);
  EXPECT_FALSE(app.horizon_on);
  // Both presses are dropped although neither had an effect. The horizon press therefore does not
  // fire later, once a sky exists, and the next step has to set its bit again.
  EXPECT_EQ(latch, 0u);
  app.race.sky.emplace();
  latch |= bit(act::I_HORIZON);
  hk::handle_race_hotkeys(app);
  EXPECT_TRUE(app.horizon_on);
  // The whole-HUD key reaches the HUD.
  ASSERT_TRUE(app.race.end.hud_keys.live);
  latch |= bit(act::I_TOGGLEHUD);
  hk::handle_race_hotkeys(app);
  EXPECT_FALSE(app.race.end.hud_keys.live);
  // Paused: the menu hides and shows again; the horizon and HUD keys wait.
  latch |= bit(act::I_PAUSE);
  // Pausing gets a call of its own, so the keys set next meet a race that is already paused.
  hk::handle_race_hotkeys(app);
  latch |= bit(act::I_TOGGLEPAUSEMENU) | bit(act::I_HORIZON) | bit(act::I_TOGGLEHUD);
  hk::handle_race_hotkeys(app);
  EXPECT_TRUE(app.overlay_hidden);
  EXPECT_TRUE(app.horizon_on);
  EXPECT_FALSE(app.race.end.hud_keys.live);
  // Only the HUD press is held back. The horizon press is used up without changing the horizon, so
  // it will not take effect after the menu closes.
  EXPECT_EQ(latch, bit(act::I_TOGGLEHUD));  // kept for after the menu
  // Drops the held HUD bit so that the next call sees the menu key alone.
  latch = 0;
  latch |= bit(act::I_TOGGLEPAUSEMENU);
  hk::handle_race_hotkeys(app);
  EXPECT_FALSE(app.overlay_hidden);
  // Without a race sound the sound keys are taken and change nothing.
  latch |= bit(act::I_SFX) | bit(act::I_MUSIC);
  hk::handle_race_hotkeys(app);
  EXPECT_EQ(latch, 0u);
}

TEST(RaceHotkeys, Digit0SwitchesEveryEnhancement) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  auto fe = std::make_unique<ts::RecordingFrontEnd>();
  // The raw pointer stays valid after the move, because only ownership passes to the services and
  // the object stays where it is.
  auto* rec = fe.get();
  app.services.front_end = std::move(fe);
  using K = kvq_platform::keys::KeyCode;
  struct Case {
    K key;
    bool pressed, repeat, typing;
    int toggles;
  };
  // The toggle count is a running total. The first row raises it to 1, and the rest must leave it
  // there: a release, an auto-repeat, another digit and a 0 typed as text.
  const Case cases[] = {
      {K::Digit0, true, false, false, 1}, {K::Digit0, false, false, false, 1}, {K::Digit0, true, true, false, 1},
      {K::Digit1, true, false, false, 1}, {K::Digit0, true, false, true, 1},  // a chat line types the 0
  };
  for (const auto& c : cases) {
    hk::enhancements_hotkey(app, c.key, c.pressed, c.repeat, c.typing);
    EXPECT_EQ(rec->toggles, c.toggles);
  }
  // The replay bar open outside the pause menu keeps the key.
  app.race.end.replay_bar_open = true;
  hk::enhancements_hotkey(app, K::Digit0, true, false, false);
  EXPECT_EQ(rec->toggles, 1);
  // The replay bar is still open here, so the pause menu outranks it and the key works again.
  app.race.pause.paused = true;
  hk::enhancements_hotkey(app, K::Digit0, true, false, false);
  EXPECT_EQ(rec->toggles, 2);
  // A key capture waiting for a binding keeps it too.
  app.frame.rebind_capture = "Controller.X";
  // The race is still paused, so a waiting key capture wins even where the replay bar did not.
  hk::enhancements_hotkey(app, K::Digit0, true, false, false);
  EXPECT_EQ(rec->toggles, 2);
}

// The program's hooks: a 0 typed into a box's line (an asking price) or
// the replay's name box is the text's; a box without a line keeps the key.
TEST(RaceHotkeys, TextBeingTypedKeepsDigit0) {
  AppState app;
  auto fe = std::make_unique<ts::RecordingFrontEnd>();
  auto* rec = fe.get();
  app.services.front_end = std::move(fe);
  open_driftmoor::app::loop_state::FrameHooks hooks;
  using K = kvq_platform::keys::KeyCode;
  namespace overlays = kvq_game::layout::overlays;
  app.fe.dialog = overlays::new_input_dialog("price", true, 8);
  // The hook is given no typing flag, unlike the direct call in the test above, so it has to find
  // out from the application state whether text is being typed.
  hooks.enhancements_hotkey(app, K::Digit0, true, false);
  EXPECT_EQ(rec->toggles, 0);
  app.fe.dialog = overlays::new_message_dialog("note", false, 702);
  hooks.enhancements_hotkey(app, K::Digit0, true, false);
  EXPECT_EQ(rec->toggles, 1);
  // With the box gone, only the replay's name box can account for the key being kept.
  app.fe.dialog.reset();
  app.replay_state.replay_name_box.open = true;
  hooks.enhancements_hotkey(app, K::Digit0, true, false);
  EXPECT_EQ(rec->toggles, 1);
}

TEST(RaceHotkeys, PhotoModeEndsWithTheRace) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .track_world = false});
  app.front = kvq_renderer::front::new_headless_front(64, 48);
  app.race.pause.paused = true;
  ASSERT_TRUE(open_driftmoor::app::photo::mode::enter_photo_mode(app));
  app.race.player_car.reset();
  // Nothing here asks to leave photo mode; the controls call has to notice that the player car is
  // gone and switch the mode off itself.
  open_driftmoor::app::photo::photo_controls(app, std::chrono::steady_clock::now());
  EXPECT_FALSE(app.window_loop.photo.on);
}

TEST(RacePanelScript, StepsParseSortAndDrop) {
  namespace rp = open_driftmoor::app::race_panel;
  using K = rp::PanelStepKind;
  // The malformed piece is skipped without losing its neighbours, and the rest are sorted by tick.
  // Rows are written from 1 but stored from 0, so "E1:2" gives row 0 with the value 2.
  const auto steps = rp::parse_panel_script("120:open,60:E1:2,bogus,90:row-");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], (rp::PanelScriptStep{60, K::set, 2, 0}));
  EXPECT_EQ(steps[1], (rp::PanelScriptStep{90, K::row, -1, 0}));
  EXPECT_EQ(steps[2], (rp::PanelScriptStep{120, K::open, 0, 0}));
  struct Case {
    std::string_view text;
    std::optional<rp::PanelScriptStep> want;
  };
  // The tick may carry a plus sign but not a minus, and the row letter may be in either case while
  // the command words may not. 18446744073709551616 is 2^64, one more than an unsigned 64-bit tick
  // can hold, and 2147483648 is one more than a signed 32-bit value can hold. Both are refused
  // instead of wrapping.
  const Case cases[] = {
      {"+5:lvl+", rp::PanelScriptStep{5, K::level, 1, 0}},
      {"5:lvl-", rp::PanelScriptStep{5, K::level, -1, 0}},
      {"0:close", rp::PanelScriptStep{0, K::close, 0, 0}},
      {"7:enh", rp::PanelScriptStep{7, K::all, 0, 0}},
      {"7:e1:-3", rp::PanelScriptStep{7, K::set, -3, 0}},
      {"7:E1:+3", rp::PanelScriptStep{7, K::set, 3, 0}},
      {"+:open", std::nullopt},
      {"-1:open", std::nullopt},
      {"18446744073709551616:open", std::nullopt},
      {"7:Open", std::nullopt},
      {"7:E999:1", std::nullopt},
      {"7:E1", std::nullopt},
      {"7:E1:2147483648", std::nullopt},
      {"7:E1:x", std::nullopt},
      {"open", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rp::parse_panel_script_step(c.text), c.want) << c.text;
  // Steps of one tick keep their order; white space around a piece is dropped.
  const auto same = rp::parse_panel_script(" 3:close , 3:open");
  ASSERT_EQ(same.size(), 2u);
  // The sort must be stable: "close" was written first and has to run first on the shared tick.
  EXPECT_EQ(same[0].kind, K::close);
  EXPECT_TRUE(rp::parse_panel_script("").empty());
}

TEST(RacePanelScript, DueStepsRunInTickOrder) {
  namespace rp = open_driftmoor::app::race_panel;
  rp::PanelScript script;
  std::vector<std::string> calls;
  rp::PanelScriptActions actions;
  actions.set_visible = [&](bool v) { calls.push_back(v ? "open" : "close"); };
  actions.apply_row = [&](std::int32_t v) { calls.push_back("lvl" + std::to_string(v)); };
  actions.change_row = [&](std::size_t row, std::int32_t v) {
    calls.push_back("set" + std::to_string(row) + ":" + std::to_string(v));
  };
  std::int32_t selection = 0;
  const std::string_view text = "120:open,60:E1:2,bogus,90:row-,90:lvl+";
  // One tick before the earliest step, so nothing is due yet.
  rp::race_panel_script_step(script, text, 59, selection, actions);
  EXPECT_TRUE(calls.empty());
  // The tick jumps from 59 to 100, past three steps, and all of them run in this one call. Only
  // two leave a record, since "row-" just moves the selection and calls no action.
  rp::race_panel_script_step(script, text, 100, selection, actions);
  EXPECT_EQ(calls, (std::vector<std::string>{"set0:2", "lvl1"}));
  EXPECT_EQ(selection, 46);  // row- from 0 wraps
  rp::race_panel_script_step(script, text, 500, selection, actions);
  EXPECT_EQ(calls.back(), "open");
  // The cursor counts finished steps: the four valid ones, without the malformed piece.
  EXPECT_EQ(script.cursor, 4u);
  // A new race starts the script over; no switch gives no steps.
  script.cursor = 0;
  calls.clear();
  // The parsed steps stay in the script, so rewinding the cursor replays them even though no text
  // is passed this time. Four steps give three calls because "row-" records none.
  rp::race_panel_script_step(script, std::nullopt, 500, selection, actions);
  EXPECT_EQ(calls.size(), 3u);
  rp::PanelScript none;
  rp::race_panel_script_step(none, std::nullopt, 500, selection, actions);
  // The list is present but empty, which differs from a script that has not been parsed yet.
  EXPECT_TRUE(none.steps && none.steps->empty());
}

}  // namespace
}  // namespace race_hotkeys_test
