/*
 * Checks what the start of a tick does before the cars are driven: fading the effects level in,
 * carrying out scripted actions, and setting the pedal mode, slope force switch and driving flags.
 * Most tests queue actions or set fakes on a Race, step it to a chosen tick and then read input
 * masks, pause state or fake counters. The fade and driving flag functions are also called
 * directly. The pedal mode and slope switch belong to the process and not to a race, so their test
 * puts them back at the end.
 */
#include <gtest/gtest.h>

#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/tick_start.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace tick_start_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace sc = open_driftmoor::app::glue::scripted;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using sc::RaceActionKind;

// The 1 is widened before the shift, so bits above 31 work; k must be 0 to 63.
constexpr std::uint64_t bit(int k) { return std::uint64_t{1} << k; }

struct Race {
  AppState app;
  ts::RecordingScene* scene = nullptr;
  ts::RecordingReplay* replay = nullptr;
  ts::RecordingFrontEnd* front_end = nullptr;
  Race() {
    ts::build_race(app);
    scene = ts::install<ts::RecordingScene>(app.services.scene);
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
  }
  void queue(std::initializer_list<sc::ScriptedRaceAction> actions) {
    for (const auto& a : actions) app.race.scripted_actions.push_back(a);
  }
  // The counter names the next tick to run, so the given tick is included: run_to(0) makes one
  // step, and a tick already run makes none. The loop also relies on the counter rising while the
  // race is paused.
  void run_to(std::uint64_t tick) {
    while (app.race.race_tick <= tick) sim::step_race(app);
  }
};

TEST(TickStartFade, LevelsOfTheRamp) {
  struct Case {
    std::uint64_t tick;
    std::optional<std::uint8_t> level;
  };
  // The levels fit setting * (tick - 16) / 64, rounded down: tick 17 gives 100 / 64 = 1, tick 48
  // gives 50 and tick 80 the full 100. Outside ticks 17 to 80 there is no value.
  const Case cases[] = {{1, std::nullopt}, {16, std::nullopt}, {17, 1}, {48, 50}, {80, 100}, {81, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(sim::faded_sfx_level(c.tick, 100), c.level) << c.tick;
  // At the top of the ramp 127 * 64 = 8128 is far more than a byte holds, yet the full setting
  // must come out.
  EXPECT_EQ(sim::faded_sfx_level(80, 127), 127);
  // A setting of 0 inside the ramp gives the level 0, not an absent value.
  EXPECT_EQ(sim::faded_sfx_level(17, 0), 0);

  Race r;
  r.app.audio_levels.sfx_level = 100;
  std::vector<std::uint8_t> levels;
  for (int i = 0; i <= 100; ++i) {
    sim::step_race(r.app);
    // Stored after the step, so levels[t] is the level that tick t left behind.
    levels.push_back(r.app.audio_levels.sfx_level);
  }
  // The ramp function has no value for these ticks, yet the level must be 0 and not the 100 set
  // above.
  for (int t = 0; t <= 16; ++t) EXPECT_EQ(levels[t], 0) << t;
  EXPECT_EQ(levels[17], 1);
  EXPECT_EQ(levels[48], 50);
  EXPECT_EQ(levels[80], 100);
  EXPECT_EQ(levels[100], 100);
}

TEST(TickStartActions, KeysOnTheActionMasks) {
  Race r;
  auto& in = r.app.input;
  // Two actions due at tick 0 act in the first tick, in schedule order.
  r.queue({{0, RaceActionKind::key_down, 11}, {0, RaceActionKind::key_up, 11}, {3, RaceActionKind::key_tap, 7},
           {5, RaceActionKind::key_down, 11}, {7, RaceActionKind::key_down, 11}, {9, RaceActionKind::key_up, 11},
           {11, RaceActionKind::key_down, 75}});
  r.run_to(0);
  EXPECT_EQ(in.held_actions, 0u);
  // Down and up in one tick leave the key released, but the press stays recorded, so a short press
  // isn't lost.
  EXPECT_EQ(in.pressed_actions, bit(11));
  in.pressed_actions = 0;  // as a reader of the mask does

  r.run_to(3);
  EXPECT_EQ(in.pressed_actions, bit(7));
  // A tap records a press without leaving the key held.
  EXPECT_EQ(in.held_actions & bit(7), 0u);
  in.pressed_actions = 0;

  r.run_to(5);
  EXPECT_EQ(in.pressed_actions, bit(11));
  in.pressed_actions = 0;
  r.run_to(7);  // still held: no new press
  EXPECT_EQ(in.pressed_actions, 0u);
  EXPECT_EQ(in.held_actions, bit(11));
  r.run_to(9);
  EXPECT_EQ(in.held_actions, 0u);
  // 75 - 64 = 11: key numbers wrap at the 64 bits of the mask. The key was let go at tick 9, so
  // this counts as a new press.
  r.run_to(11);  // 75 is bit 11 again
  EXPECT_EQ(in.pressed_actions, bit(11));
  EXPECT_TRUE(r.app.race.scripted_actions.empty());
}

TEST(TickStartActions, PauseKinds) {
  struct Case {
    const char* what;
    RaceActionKind kind;
    bool live_network;
    bool result_stored;
    bool paused;
    bool restart;
    bool quit;
  };
  // A live network game refuses the plain pause but still carries out the pause that quits. Once a
  // result is stored, that one is refused too.
  const Case cases[] = {
      {"pause", RaceActionKind::pause, false, false, true, false, false},
      {"pause, then restart", RaceActionKind::pause_restart, false, false, true, true, false},
      {"pause, then quit", RaceActionKind::pause_quit, false, false, true, false, true},
      {"pause, then quit after the result", RaceActionKind::pause_quit, false, true, false, false, false},
      {"pause in a live network game", RaceActionKind::pause, true, false, false, false, false},
      {"pause, then quit in a live network game", RaceActionKind::pause_quit, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Race r;
    if (c.live_network) {
      // The flag and the state together make the game count as live; the values test below shows
      // that flag 1 with state 2 doesn't.
      r.front_end->flag = 1;
      r.front_end->state = 3;
    }
    r.app.race.result_stored = c.result_stored;
    // Both start as true, so the checks below prove that a pause clears whichever request its kind
    // doesn't ask for.
    r.app.race.pause.restart_requested = true;  // a pause sets both anew
    r.app.race.pause.quit_requested = true;
    r.queue({{2, c.kind, 0}});
    r.run_to(2);
    const auto& p = r.app.race.pause;
    EXPECT_EQ(p.paused, c.paused);
    EXPECT_EQ(p.pause_requested, c.paused);
    // The network pause action's notice clears the same camera values.
    const bool notice = c.live_network && c.kind == RaceActionKind::pause;
    // The condition covers the whole "paused or notice" part, because || binds tighter than ?:, so
    // either one expects exactly one reset.
    EXPECT_EQ(r.scene->camera_resets, c.paused || notice ? 1 : 0);
    EXPECT_EQ(r.replay->bar_resets, c.paused ? 1 : 0);
    // When no pause happened the two requests still hold the values set above, so they say nothing
    // about the action.
    if (c.paused) {
      EXPECT_EQ(p.restart_requested, c.restart);
      EXPECT_EQ(p.quit_requested, c.quit);
    }
    EXPECT_FALSE(p.network_pause_requested);
  }
}

TEST(TickStartActions, DroppedWhilePausedOrWithoutAHumanCar) {
  Race paused;
  // The pause takes hold at tick 1, before the key falls due at tick 2.
  paused.queue({{1, RaceActionKind::pause, 0}, {2, RaceActionKind::key_down, 4}});
  paused.run_to(3);
  EXPECT_EQ(paused.app.input.held_actions, 0u);
  // Actions that fall due during a pause are removed, not kept for later.
  EXPECT_TRUE(paused.app.race.scripted_actions.empty());
  paused.app.race.pause.paused = false;  // the pause ends; the lost key stays lost
  paused.run_to(5);
  EXPECT_EQ(paused.app.input.held_actions, 0u);

  Race carless;
  // Without a human car the due actions are taken off the list as well, with no effect on keys or
  // pause.
  carless.app.race.player_car.reset();
  carless.queue({{0, RaceActionKind::key_down, 4}, {0, RaceActionKind::pause_quit, 0}});
  carless.run_to(0);
  EXPECT_EQ(carless.app.input.held_actions, 0u);
  EXPECT_FALSE(carless.app.race.pause.paused);
  EXPECT_TRUE(carless.app.race.scripted_actions.empty());
}

TEST(TickStartValues, PedalModeAndPositionalValue) {
  struct Case {
    const char* what;
    std::uint8_t flag, state;
    bool network_replay, session;
    std::int32_t pedal;
    std::uint8_t positional;
  };
  // The pedal value is 4 in a live network game or a network replay. The positional value needs a
  // live game and a session as well, although the front end offers 1 in all cases.
  const Case cases[] = {
      {"offline", 0, 0, false, false, 0, 0},
      {"live network game", 1, 3, false, true, 4, 1},
      {"live without a session", 1, 3, false, false, 4, 0},
      {"network state not live", 1, 2, false, true, 0, 0},
      {"network replay", 0, 0, true, false, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Race r;
    r.front_end->flag = c.flag;
    r.front_end->state = c.state;
    r.front_end->positional = 1;
    r.replay->network_replay = c.network_replay;
    if (c.session) ts::install<ts::FakeNetSession>(r.app.services.net_session);
    // 7 is not an expected result in any case, so a step that failed to write either value would
    // be noticed.
    kvq_physics::vehicle::set_pedal_mode(7);
    kvq_physics::vehicle::set_slope_force_switch(7);
    sim::step_race(r.app);
    EXPECT_EQ(kvq_physics::vehicle::pedal_mode(), c.pedal);
    EXPECT_EQ(kvq_physics::vehicle::slope_force_switch(), c.positional);
  }
  // Both values outlast the races above, so they are set back to 0 for the tests that follow in
  // this process.
  kvq_physics::vehicle::set_pedal_mode(0);
  kvq_physics::vehicle::set_slope_force_switch(0);
}

TEST(TickStartValues, DrivingFlags) {
  Race r;
  auto& race = r.app.race;
  // Rally sets the first flag, heavy the second and derby the third.
  race.option_bits = sim::kOptionRally | sim::kOptionDerby;
  EXPECT_EQ(sim::driving_flags(race), (sim::DrivingFlags{true, false, true}));
  race.option_bits = sim::kOptionHeavy;
  EXPECT_EQ(sim::driving_flags(race), (sim::DrivingFlags{false, true, false}));
  // The heavy bit is still set, but a stored triple replaces the option bits entirely instead of
  // being combined with them.
  race.driving_flags = std::array<std::uint8_t, 3>{0, 0, 1};  // the settings' triple wins
  EXPECT_EQ(sim::driving_flags(race), (sim::DrivingFlags{false, false, true}));
  sim::step_race(r.app);
  EXPECT_EQ(race.tick_context.driving, (sim::DrivingFlags{false, false, true}));
}

}  // namespace
}  // namespace tick_start_test
