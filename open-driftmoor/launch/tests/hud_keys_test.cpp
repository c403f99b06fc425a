/*
 * Checks what HUD keys and pause presses do to the race's end-of-race state. Most tests set the
 * state by hand and call the key or pause handler directly, then read the state back. Two others
 * queue scripted actions and step the race, which proves that the tick reaches the same handlers.
 * Fakes stand in for the scene, the front end and the network session, and record or steer what
 * the handlers see.
 */
#include <gtest/gtest.h>

#include "open_driftmoor/app/glue/scripted/schedules.hpp"
#include "open_driftmoor/app/results/hud_keys.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace hud_keys_test {
namespace {

namespace ts = open_driftmoor::testing;
namespace rs = open_driftmoor::app::results;
namespace sim = open_driftmoor::app::simulate;
namespace sc = open_driftmoor::app::glue::scripted;
using open_driftmoor::app::state::AppState;

// The raw pointers refer to the fakes installed in app.services, so they are good only while those
// services stay in place.
struct Race {
  AppState app;
  ts::RecordingScene* scene = nullptr;
  ts::RecordingFrontEnd* front_end = nullptr;
  Race() {
    ts::build_race(app);
    scene = ts::install<ts::RecordingScene>(app.services.scene);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
  }
  rs::HudKeys& keys() { return app.race.end.hud_keys; }
  void press(std::uint8_t key) { rs::hud_key(app, key); }
};

TEST(HudKey, MapModeAndScaleSteps) {
  struct Case {
    std::uint8_t key;
    std::uint64_t start;
    std::vector<std::uint64_t> seen;
    bool scale;
  };
  // Key 32 leaves mode 0 for good and then cycles 1, 3, 2. Keys 35 and 36 step the scale up and
  // down and stop at 4 and 1. A starting scale of 0 acts like 1: up gives 2, down gives 1.
  const Case cases[] = {
      {32, 0, {1, 3, 2, 1}, false},
      {35, 0, {2, 3, 4, 4}, true},
      {36, 0, {1, 1}, true},
      {36, 4, {3, 2, 1, 1}, true},
  };
  for (const Case& c : cases) {
    Race r;
    (c.scale ? r.keys().mapscale : r.keys().map) = c.start;
    std::vector<std::uint64_t> seen;
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
      r.press(c.key);
      seen.push_back(c.scale ? r.keys().mapscale : r.keys().map);
    }
    EXPECT_EQ(seen, c.seen) << int(c.key) << " from " << c.start;
  }
  Race boxes;
  boxes.press(28);
  EXPECT_TRUE(boxes.keys().boxes);
  const rs::HudKeys before = boxes.keys();
  // None of these keys may alter any HudKeys field, hence the comparison of the whole struct.
  for (std::uint8_t key : {29, 30, 31, 33, 34, 24, 37, 200}) boxes.press(key);
  EXPECT_EQ(boxes.keys(), before);
}

TEST(HudKey, HidingAndShowingRestoreTheMapAndTheMirror) {
  Race r;
  r.keys().map = 2;
  r.keys().rearview = true;
  r.app.race.race_tick = 100;
  r.press(25);
  EXPECT_FALSE(r.keys().live);
  EXPECT_EQ(r.keys().map, 0u);
  EXPECT_EQ(r.keys().map_kept, 2u);
  EXPECT_FALSE(r.keys().rearview);
  const auto& slides = r.app.race.end.slides;
  // Hiding stamps every slide with the current tick, and showing stamps them again with tick 200.
  for (const auto& s : slides) EXPECT_EQ(s, (rs::Slide{rs::kSlideOut, 100}));
  r.press(27);  // the map stays off while the HUD is hidden
  EXPECT_EQ(r.keys().map, 0u);
  r.press(26);
  EXPECT_FALSE(r.keys().rearview);
  r.app.race.race_tick = 200;
  r.press(25);
  EXPECT_TRUE(r.keys().live);
  EXPECT_EQ(r.keys().map, 2u);
  EXPECT_FALSE(r.keys().map_kept);
  EXPECT_TRUE(r.keys().rearview);
  for (const auto& s : slides) EXPECT_EQ(s, (rs::Slide{rs::kSlideIn, 200}));

  // With no map and no mirror before hiding, showing must not switch them on.
  Race off;
  off.press(25);
  off.press(25);
  EXPECT_EQ(off.keys().map, 0u);
  EXPECT_FALSE(off.keys().rearview);
  off.press(27);  // shown again: the map comes back at mode 1
  EXPECT_EQ(off.keys().map, 1u);
}

// Each blocker is raised alone and lowered before the next, so each of them must stop the key by
// itself. One leak would leave the map at a mode other than 0.
TEST(HudKey, IgnoredWhileSomethingElseIsUp) {
  Race pages;
  pages.app.race.end.result = rs::StoredResult{};  // its Summary page not yet passed
  pages.press(32);
  EXPECT_EQ(pages.keys().map, 0u);
  pages.app.race.end.pages.index = 1;  // passed
  pages.press(32);
  EXPECT_EQ(pages.keys().map, 1u);

  Race menu;
  menu.app.race.end.menu.open = true;
  menu.press(32);
  menu.app.race.end.menu.open = false;
  menu.app.race.end.notice.shown = true;
  menu.press(32);
  menu.app.race.end.notice.shown = false;
  menu.app.race.end.replay_bar_open = true;
  menu.press(32);
  menu.app.race.end.replay_bar_open = false;
  menu.app.race.end.race_status_cue = 3;
  menu.press(32);
  EXPECT_EQ(menu.keys().map, 0u);
}

TEST(HudKey, ReachesTheTickThroughItsRaceAction) {
  Race r;
  // The action is due at tick 3, so the loop must also step tick 3 itself and ends with the tick
  // at 4.
  r.app.race.scripted_actions.push_back({3, sc::RaceActionKind::hud_key, 32});
  while (r.app.race.race_tick <= 3) sim::step_race(r.app);
  EXPECT_EQ(r.keys().map, 1u);
}

TEST(PauseAction, OutsideASessionEarlyOnlyShowsTheNotice) {
  // Tick 20 is early and only shows the notice, while tick 40 leaves. The text id and the single
  // camera reset are expected either way.
  for (std::uint64_t tick : {20u, 40u}) {
    Race r;
    r.app.race.race_tick = tick;
    const bool leave = rs::pause_action(r.app, 7);
    EXPECT_EQ(leave, tick == 40) << tick;
    const auto& notice = r.app.race.end.notice;
    EXPECT_EQ(notice.shown, tick == 20) << tick;
    EXPECT_EQ(notice.text_id, rs::kPauseNoticeText);
    EXPECT_EQ(r.scene->camera_resets, 1);
  }
}

TEST(PauseAction, ALiveSessionQueuesTheNoticeThenLeaves) {
  struct Case {
    const char* what;
    bool flag;
    std::optional<std::uint8_t> reason;
    bool down;
    bool live;
  };
  // The session counts as live when the link flag is off, or when the reason is 14 and the session
  // is not down. Any other row leaves on the first press.
  const Case cases[] = {
      {"link fine", false, std::nullopt, false, true},
      {"reason 14", true, 14, false, true},
      {"reason 14, torn down", true, 14, true, false},
      {"other reason", true, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Race r;
    auto* s = ts::install<ts::FakeNetSession>(r.app.services.net_session);
    s->link_flag = c.flag;
    s->reason = c.reason;
    s->down = c.down;
    // Late enough that a race without a session would leave at once, as tick 40 does above, so a
    // notice here comes from the session.
    r.app.race.race_tick = 1000;
    EXPECT_EQ(rs::pause_action(r.app, 0), !c.live);
    if (c.live) {
      EXPECT_TRUE(r.app.race.end.notice.shown);
      EXPECT_EQ(r.app.race.end.notice.state_a, 1u);
      r.app.race.end.menu.open = true;
      // The second press finds the notice already up: it leaves, and clears both the notice and
      // the open menu.
      EXPECT_TRUE(rs::pause_action(r.app, 0));
      EXPECT_FALSE(r.app.race.end.notice.shown);
      EXPECT_EQ(r.app.race.end.notice.state_a, 0u);
      EXPECT_FALSE(r.app.race.end.menu.open);
      EXPECT_EQ(r.scene->camera_resets, 1);  // the second press shows no notice
    }
  }
}

TEST(PauseAction, DuringThePagesLeavesAtOnce) {
  Race r;
  r.app.race.end.result = rs::StoredResult{};
  r.app.race.race_tick = 10;  // early, yet the pages are up
  EXPECT_TRUE(rs::pause_action(r.app, 0));
  EXPECT_FALSE(r.app.race.end.notice.shown);
  // Leaving from the pages skips the notice path altogether, so the camera is not reset.
  EXPECT_EQ(r.scene->camera_resets, 0);
}

TEST(PauseAction, TheNetworkPauseRaceActionRequestsTheLeave) {
  Race r;
  r.front_end->flag = 1;
  r.front_end->state = 3;
  auto* s = ts::install<ts::FakeNetSession>(r.app.services.net_session);
  s->link_flag = false;
  // The first pause only raises the notice; the second, 20 ticks later, finds it shown and
  // requests the leave.
  r.app.race.scripted_actions.push_back({40, sc::RaceActionKind::pause, 0});
  r.app.race.scripted_actions.push_back({60, sc::RaceActionKind::pause, 0});
  r.app.race.race_tick = 40;
  sim::step_race(r.app);
  EXPECT_FALSE(r.app.race.pause.network_pause_requested);
  EXPECT_TRUE(r.app.race.end.notice.shown);
  while (r.app.race.race_tick <= 60) sim::step_race(r.app);
  EXPECT_TRUE(r.app.race.pause.network_pause_requested);
}

}  // namespace
}  // namespace hud_keys_test
