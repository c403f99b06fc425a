/*
 * Runs fixture-built races tick by tick and compares what recording fakes saw with the expected
 * phase order, sound calls, replay calls and counters. Each test fills an AppState with
 * build_race, installs fakes into its service slots, then calls step_race and reads the records
 * through the pointers that install returned. The phases that depend on environment switches are
 * checked in a child process: the parent test starts the test binary again with the switches set
 * and searches the text the child prints. The forced finish tests call apply_forced_finish
 * directly on the race state instead.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_platform/env.hpp"
#include "kvq_testkit/process.hpp"

#include "kvq_race/race/slices.hpp"

#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_tick_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using sim::Phase;

// Both ends are included, so span_of(15, 31) gives 17 phases; a from above to gives an empty list.
std::vector<int> span_of(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}
// The parts are appended in the order given, with no sorting and no removal of duplicates, so
// callers must write them in phase order to match a recorded tick.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(RaceTickOrder, EvenAndOddTicks) {
  AppState app;
  ts::build_race(app);
  auto* seen = ts::install<ts::RecordingObserver>(app.services.observer, app);
  // 66 steps run ticks 0 to 65, so ticks 64 and 65 can be compared with ticks 0 and 1, one 64-tick
  // second earlier.
  for (int i = 0; i < 66; ++i) sim::step_race(app);

  // Even: every phase but the gated ones (3 with nothing due, 4-6 without
  // switches, 7 odd only, 8 without a result, 9 off its tick, 11 without
  // effects, 13 without a session).
  EXPECT_EQ(seen->started(0), joined({{1, 2, 10, 12, 14}, span_of(15, 31)}));
  EXPECT_EQ(seen->started(64), seen->started(0));
  // Odd: the opening phases, then straight to 28; the progress list once a second.
  EXPECT_EQ(seen->started(1), (std::vector<int>{1, 2, 7, 9, 10, 12, 14, 28, 29, 30, 31}));
  // Tick 3 is odd like tick 1 but lacks phase 9, and tick 65 = 1 + 64 has it again. Parity alone
  // therefore doesn't open that phase.
  EXPECT_EQ(seen->started(3), (std::vector<int>{1, 2, 7, 10, 12, 14, 28, 29, 30, 31}));
  EXPECT_EQ(seen->started(65), seen->started(1));
  // Every start is closed by its own end before the next phase starts.
  for (std::size_t i = 0; i < seen->seen.size(); i += 2) {
    // A fatal check fits here: one missing or extra record shifts every later pair, and the
    // following mismatches would only repeat the first.
    ASSERT_EQ(seen->seen[i].edge, ts::sv::PhaseEdge::start);
    ASSERT_EQ(seen->seen[i + 1].edge, ts::sv::PhaseEdge::end);
    ASSERT_EQ(seen->seen[i + 1].phase, seen->seen[i].phase);
  }
}

// Each case changes one condition before the first step and checks a full even tick and a full odd
// tick, because the same gate can show differently in the two: losing the track world drops 29 to
// 31 from both, while phase 9 can be seen at tick 1 only.
TEST(RaceTickOrder, GatesOpenedByTheRaceState) {
  // The set-up is a plain function pointer, so the lambdas in the table can't capture anything and
  // must reach the race through their argument. The two lists hold all phases of the tick, not
  // just the difference from the normal run.
  struct Case {
    const char* what;
    void (*set_up)(AppState&);
    std::vector<int> tick0;
    std::vector<int> tick1;
  };
  // The action is due at tick 1, so phase 3 is missing from tick 0 and present in tick 1. A
  // session and a network replay each open phase 13 on their own.
  const Case cases[] = {
      {"no track world", [](AppState& a) { a.race.track_world.reset(); },
       joined({{1, 2, 10, 12, 14}, span_of(15, 28)}), {1, 2, 7, 9, 10, 12, 14, 28}},
      {"no human car", [](AppState& a) { a.race.player_car.reset(); },
       joined({{1, 2, 10, 12, 14}, span_of(15, 28)}), {1, 2, 7, 9, 10, 12, 14, 28}},
      {"no cars and no track: no progress list",
       [](AppState& a) {
         // The case above shows that phase 9 still runs when just the human car is gone, so the
         // opponents and the track have to go too before it drops out of tick 1.
         a.race.player_car.reset();
         a.race.opponent_cars.clear();
         a.race.track.reset();
       },
       joined({{1, 2, 10, 12, 14}, span_of(15, 28)}), {1, 2, 7, 10, 12, 14, 28}},
      {"an action due", [](AppState& a) { a.race.scripted_actions.push_back({1, {}, 3}); },
       joined({{1, 2, 10, 12, 14}, span_of(15, 31)}), {1, 2, 3, 7, 9, 10, 12, 14, 28, 29, 30, 31}},
      {"a result stored", [](AppState& a) { a.race.result_stored = true; },
       joined({{1, 2, 8, 10, 12, 14}, span_of(15, 31)}), {1, 2, 7, 8, 9, 10, 12, 14, 28, 29, 30, 31}},
      {"a network session",
       [](AppState& a) { ts::install<ts::FakeNetSession>(a.services.net_session); },
       joined({{1, 2, 10, 12, 13, 14}, span_of(15, 31)}), {1, 2, 7, 9, 10, 12, 13, 14, 28, 29, 30, 31}},
      {"a network replay",
       [](AppState& a) { ts::install<ts::RecordingReplay>(a.services.replay)->network_replay = true; },
       joined({{1, 2, 10, 12, 13, 14}, span_of(15, 31)}), {1, 2, 7, 9, 10, 12, 13, 14, 28, 29, 30, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppState app;
    ts::build_race(app);
    // The change has to follow build_race, which fills the state being changed, and precede the
    // first step, or tick 0 would still run with the normal race.
    c.set_up(app);
    auto* seen = ts::install<ts::RecordingObserver>(app.services.observer, app);
    sim::step_race(app);
    sim::step_race(app);
    EXPECT_EQ(seen->started(0), c.tick0);
    EXPECT_EQ(seen->started(1), c.tick1);
  }
}

// Compares addresses, so it isn't enough that some session is in the slot after the step: it must
// be the very object that was installed.
TEST(RaceTickOrder, SessionIsBackAfterTheExchange) {
  AppState app;
  ts::build_race(app);
  auto* session = ts::install<ts::FakeNetSession>(app.services.net_session);
  sim::step_race(app);
  EXPECT_EQ(app.services.net_session.get(), session);
}

// Set for the child process by the parent test. Without it the printing test skips itself, so an
// ordinary run of the whole binary doesn't print these lines.
constexpr const char* kGatesChild = "KVQ_TEST_SWITCH_GATES_CHILD";

// The switch hooks' phases (4 to 6) that ran in ticks 0 to 5, one line per
// race: "<race>:<tick>=<phases>;...".
std::string gated_phases(bool session, std::uint8_t replay_mode) {
  AppState app;
  ts::build_race(app);
  if (session) ts::install<ts::FakeNetSession>(app.services.net_session);
  // A replay is installed in both runs and just its mode differs: 0 for the session line, 2 for
  // the playback line.
  ts::install<ts::RecordingReplay>(app.services.replay)->mode = replay_mode;
  auto* seen = ts::install<ts::RecordingObserver>(app.services.observer, app);
  std::string out;
  for (std::uint64_t t = 0; t < 6; ++t) {
    // The race is new and each pass makes one step, so t is also the number of the tick that step
    // ran.
    sim::step_race(app);
    out += std::to_string(t) + "=";
    for (int p : seen->started(t)) {
      // The digits are written without a separator: "2=45" means that phases 4 and 5 ran in tick
      // 2, and "2=" would mean none of the three did.
      if (p >= 4 && p <= 6) out += std::to_string(p);
    }
    out += ";";
  }
  return out;
}

TEST(RaceTickOrderChild, PrintsTheSwitchGatedPhases) {
  if (!kvq_platform::env::var_bytes(kGatesChild)) GTEST_SKIP() << "run by the parent test";
  std::printf("session:%s\n", gated_phases(true, 0).c_str());
  std::printf("playback:%s\n", gated_phases(false, 2).c_str());
}

TEST(RaceTickOrder, SwitchHooksRunFromTheirTicks) {
  // The filter names the other suite, RaceTickOrderChild, which doesn't match this test, so the
  // child can't start children of its own. The switches travel in the child's environment and
  // leave the other tests in this process without them.
  const auto child = kvq_testkit::run_child(KVQ_TESTS_PATH, {"--gtest_filter=RaceTickOrderChild.*"},
                                            {{kGatesChild, "1"},
                                             {"KVQ_NET_TELEPORT", "3:1"},
                                             {"KVQ_TEST_SPEEDHACK", "1.5@2"},
                                             {"KVQ_RACE_PLACE", "1:4"}});
  // A skipped test also ends with exit code 0, so this check alone doesn't show that the races
  // ran; the two searches below do.
  ASSERT_EQ(child.exit_code, 0) << child.err;
  // Teleport on every tick (its items pick the ticks), the speed hack from
  // tick 2 with a session, the place from tick 4 outside a playback.
  EXPECT_NE(child.out.find("session:0=4;1=4;2=45;3=45;4=456;5=456;"), std::string::npos) << child.out;
  // Without a session phase 5 never appears, and mode 2 keeps phase 6 away at ticks 4 and 5, so
  // phase 4 is left alone in all six ticks.
  EXPECT_NE(child.out.find("playback:0=4;1=4;2=4;3=4;4=4;5=4;"), std::string::npos) << child.out;
}

TEST(RaceTickSound, FadeIsZeroBeforeAnySoundAndAudioRunsOnOddTicks) {
  AppState app;
  ts::build_race(app);
  // The level must be set before the first step: the run holds the live level at 0 at first, keeps
  // this 100 in saved_sfx_level, and fades back up to it.
  app.audio_levels.sfx_level = 100;
  // The tests that look for "dump" calls pass true as the last argument; the one that expects no
  // sound calls at all leaves it out.
  auto* sound = ts::install<ts::RecordingSound>(app.services.sound, app, true);
  for (int i = 0; i < 90; ++i) sim::step_race(app);
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(sound->calls.empty());
  EXPECT_EQ(sound->calls.front().what, "dump");
  EXPECT_EQ(sound->calls.front().sfx_level, 0);
  for (const auto& c : sound->calls) {
    if (c.what == "audio") {
      EXPECT_EQ(c.tick % 2, 1u) << c.tick;
    }
    // Tick 16 is the last silent one; the fade gives its first level at tick 17, so later calls
    // may see other values and aren't checked.
    if (c.tick <= 16) {
      EXPECT_EQ(c.sfx_level, 0) << c.what << " " << c.tick;
    }
  }
  // The 90 steps end with tick 89, beyond tick 80 where the fade reaches the full setting.
  EXPECT_EQ(app.audio_levels.sfx_level, 100);
  EXPECT_EQ(app.saved_sfx_level, 100);
}

TEST(RaceTickSound, NoRaceAudioWithoutTheTrackWorld) {
  AppState app;
  ts::build_race(app);
  app.race.track_world.reset();
  auto* sound = ts::install<ts::RecordingSound>(app.services.sound, app);
  // Eight steps include the odd ticks 1, 3, 5 and 7, where audio calls would be expected with a
  // track world.
  for (int i = 0; i < 8; ++i) sim::step_race(app);
  EXPECT_TRUE(sound->calls.empty());
}

// Modes 0 and 1 count as recording and mode 2 doesn't. Either a finished progress or a nonzero
// player_out ends the recording, unless the replay is already marked finished.
TEST(RaceTickReplay, RecordingEndsOnceThePlayersRaceHas) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    bool finished;
    std::uint8_t out;
    bool already;
    int calls;
  };
  const Case cases[] = {
      {"finished while recording", 0, true, 0, false, 1},
      {"recording mode 1", 1, true, 0, false, 1},
      {"knocked out", 0, false, 1, false, 1},
      {"still racing", 0, false, 0, false, 0},
      {"in a playback", 2, true, 0, false, 0},
      {"already marked finished", 0, true, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppState app;
    ts::build_race(app);
    auto* replay = ts::install<ts::RecordingReplay>(app.services.replay);
    replay->mode = c.mode;
    replay->finished = c.already;
    app.race.player_car->progress->finished = c.finished;
    app.race.player_out = c.out;
    // Several steps are needed to show that the end is reported once: a call repeated on each tick
    // would give a count above 1.
    for (int i = 0; i < 4; ++i) sim::step_race(app);
    EXPECT_EQ(replay->finish_calls, c.calls);
  }
}

// Each call runs tick n, raises the counter to n + 1 and then dumps. Three calls therefore show
// ticks 0, 1, 2 to the observer, 1, 2, 3 to the dump, and leave race_tick at 3.
TEST(RaceStep, CallIsTickThenCounterThenDump) {
  AppState app;
  ts::build_race(app);
  auto* sound = ts::install<ts::RecordingSound>(app.services.sound, app, true);
  auto* seen = ts::install<ts::RecordingObserver>(app.services.observer, app);
  for (int i = 0; i < 3; ++i) sim::step_race(app);
  EXPECT_EQ(app.race.race_tick, 3u);
  // This value names the tick that ran last, so between calls it stays one behind race_tick.
  EXPECT_EQ(sim::current_game_tick(), 2u);
  // The tick saw its own number; the dump followed the counter's rise.
  EXPECT_EQ(seen->seen.front().tick, 0u);
  EXPECT_EQ(seen->seen.back().tick, 2u);
  std::vector<std::uint64_t> dumps;
  for (const auto& c : sound->calls) {
    if (c.what == "dump") dumps.push_back(c.tick);
  }
  EXPECT_EQ(dumps, (std::vector<std::uint64_t>{1, 2, 3}));
  // Race time starts at tick 448 and is held at 0 before it: tick 10 gives 0 instead of wrapping
  // around as an unsigned difference, and 512 gives 512 - 448 = 64.
  EXPECT_EQ(sim::race_time(448), 0u);
  EXPECT_EQ(sim::race_time(10), 0u);
  EXPECT_EQ(sim::race_time(512), 64u);
}

TEST(RaceStep, ForcedFinish) {
  namespace sc = open_driftmoor::app::glue::scripted;
  struct Case {
    const char* what;
    // Holds the tick and then the lap to set; a lap of 0 stands for the race's own lap count.
    sc::PaFinish request;
    std::uint32_t laps;
    std::uint64_t tick;
    bool finished_before;
    std::uint32_t lap_mode;
    bool track;
    std::uint32_t lap_after;
    bool finished_after;
    std::size_t lap_times;
  };
  // With {640, 1} in a 3-lap race, the lap becomes 1 and one lap time is stored, but 1 is below 3
  // and the race goes on. The same request in a 1-lap race finishes it. With lap mode 1 or without
  // a track only the lap number changes.
  const Case cases[] = {
      {"640:3 in a 3-lap race", {640, 3}, 3, 640, false, 0, true, 3, true, 1},
      {"640 sets lap 1", {640, 1}, 3, 640, false, 0, true, 1, false, 1},
      {"640 finishes a 1-lap race", {640, 1}, 1, 640, false, 0, true, 1, true, 1},
      {"640:0 takes the race's laps", {640, 0}, 5, 640, false, 0, true, 5, true, 1},
      {"another tick", {640, 3}, 3, 639, false, 0, true, 0, false, 0},
      {"finished before", {640, 3}, 3, 640, true, 0, true, 0, true, 0},
      {"threshold laps: the lap alone", {640, 3}, 3, 640, false, 1, true, 3, false, 0},
      {"no track: the lap alone", {640, 3}, 3, 640, false, 0, false, 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppState app;
    ts::build_race(app, {.laps = c.laps});
    auto& race = app.race;
    if (!c.track) race.track.reset();
    // Set by hand because no step runs here. The request acts only when the counter equals its
    // tick, so 639 leaves everything untouched.
    race.race_tick = c.tick;
    auto& p = *race.player_car->progress;
    p.finished = c.finished_before;
    p.lap_mode = c.lap_mode;
    // Taken before the call, so the progress expected below is computed from the slice the car was
    // in when the finish was forced.
    const std::uint64_t slice = p.slice;
    sim::apply_forced_finish(race, c.request);
    EXPECT_EQ(p.laps, c.lap_after);
    EXPECT_EQ(p.finished, c.finished_after);
    // Fatal, since lap_ticks[0] is read next when one lap time is expected.
    ASSERT_EQ(p.lap_ticks.size(), c.lap_times);
    if (c.lap_times == 1) {
      // The lap time counts from the race start, 640 - 448 = 192, while last_lap_tick keeps the
      // raw tick 640.
      EXPECT_EQ(p.lap_ticks[0], 640u - 448u);
      EXPECT_EQ(p.last_lap_tick, 640u);
    }
    // Leaves out the car that had finished before, whose values the call doesn't touch. The cases
    // that remain all have a track, which the slice fraction below dereferences.
    if (c.finished_after && !c.finished_before) {
      EXPECT_EQ(p.slice_changed_tick, 640u);
      EXPECT_EQ(p.progress,
                kvq_game::race::slice_lap_fraction(*race.track, slice) + static_cast<float>(c.lap_after));
    }
  }
}

// Two fresh races in one process show that the request isn't used up by the first race that
// reaches its tick.
TEST(RaceStep, ForcedFinishActsInEveryRaceThatReachesItsTick) {
  for (int race_number = 0; race_number < 2; ++race_number) {
    AppState app;
    ts::build_race(app);
    // 640 steps run ticks 0 to 639 and leave the counter at 640, the tick of the request.
    for (int i = 0; i < 640; ++i) sim::step_race(app);
    sim::apply_forced_finish(app.race, open_driftmoor::app::glue::scripted::PaFinish{640, 0});
    EXPECT_TRUE(app.race.player_car->progress->finished) << race_number;
  }
  AppState none;
  ts::build_race(none, {.player = false});
  // The request's tick 0 equals the counter of the new race, so it is the missing car, not the
  // tick, that stops it.
  sim::apply_forced_finish(none.race, open_driftmoor::app::glue::scripted::PaFinish{0, 1});  // no player: nothing
  EXPECT_FALSE(none.race.player_car.has_value());
}

}  // namespace
}  // namespace race_tick_test
