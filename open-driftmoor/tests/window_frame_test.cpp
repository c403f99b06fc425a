// The race frame's clock: ticks from the elapsed time, the cap, the pause
// clock, the hold, the playback speeds and the automated end.

#include <gtest/gtest.h>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/movie.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/audio/fe_audio_scope.hpp"
#include "open_driftmoor/app/events.hpp"
#include "open_driftmoor/app/frame/redraw.hpp"
#include "open_driftmoor/main.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace window_frame_test {

using namespace std::chrono_literals;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FakePacerPlatform;
namespace frame = open_driftmoor::app::frame;

struct RaceFrames {
  AppState app;
  FakePacerPlatform platform;
  RaceFrames() {
    open_driftmoor::testing::build_race(app, {.opponents = 0});
    app.last_frame = platform.t;
  }
  // One frame `dt` after the last; the ticks it ran.
  std::uint64_t run(std::chrono::nanoseconds dt) {
    platform.advance(dt);
    const auto before = app.race.race_tick;
    frame::race_frame(app, nullptr, platform);
    return app.race.race_tick - before;
  }
};

TEST(RaceFrame, ElapsedTimeBecomesTicksWithTheRemainderCarried) {
  RaceFrames f;
  EXPECT_EQ(f.run(40ms), 2u);
  EXPECT_EQ(f.app.tick_accumulator, 8'750'000ns);
  EXPECT_EQ(f.run(10ms), 1u);
  EXPECT_EQ(f.app.tick_accumulator, 3'125'000ns);
  // A second is capped to a quarter: 16 ticks, nothing left.
  EXPECT_EQ(f.run(1s), 16u);
  EXPECT_EQ(f.app.tick_accumulator, 0ns);
  EXPECT_FLOAT_EQ(f.app.window_loop.frame_seconds, 1.0f);
}

TEST(RaceFrame, PausedRunsNoTickAndThePauseClockGrows) {
  RaceFrames f;
  f.app.race.pause.paused = true;
  EXPECT_EQ(f.run(500ms), 0u);
  EXPECT_EQ(f.run(500ms), 0u);
  EXPECT_EQ(f.app.tick_accumulator, 0ns);
  EXPECT_DOUBLE_EQ(f.app.window_loop.pause_clock, 64.0);
  f.app.race.pause.paused = false;
  EXPECT_EQ(f.run(0ns), 0u);
  EXPECT_DOUBLE_EQ(f.app.window_loop.pause_clock, 0.0);
  EXPECT_DOUBLE_EQ(f.app.window_loop.pause_clock_total, 64.0);
}

TEST(RaceFrame, AHoldEndsAfterSixtyFourPauseTicksEvenWithoutThePause) {
  RaceFrames f;
  f.app.window_loop.race_held = true;
  f.app.window_loop.restart_after_hold = true;  // no front: the restart changes nothing
  f.app.race.race_tick = 500;
  EXPECT_EQ(f.run(500ms), 0u);  // held: the owed time is dropped
  EXPECT_TRUE(f.app.window_loop.race_held);
  EXPECT_EQ(f.run(500ms), 0u);  // the clock reaches 64 in this frame
  EXPECT_EQ(f.run(100ms), 6u);  // released at the start of the next
  EXPECT_FALSE(f.app.window_loop.race_held);
  EXPECT_FALSE(f.app.window_loop.restart_after_hold);
  EXPECT_EQ(f.app.race.race_tick, 506u);
}

TEST(RaceFrame, PlaybackSpeedsStepEveryOtherFourthOrTwice) {
  struct Case {
    std::uint8_t speed;
    std::uint64_t ticks;  // for 8 passes
  };
  for (const Case c : {Case{0, 4}, Case{1, 2}, Case{2, 8}, Case{3, 16}}) {
    RaceFrames f;
    f.app.window_loop.playback = open_driftmoor::app::loop_state::PlaybackView{c.speed, 2};
    f.app.replay_state.replay_camera_mode = c.speed;  // the speed the frames read
    EXPECT_EQ(f.run(125ms), c.ticks) << int(c.speed);
    EXPECT_EQ(f.app.window_loop.playback_frame_counter, 8u);
  }
  // Outside the play-back mode every pass steps once.
  RaceFrames f;
  f.app.window_loop.playback = open_driftmoor::app::loop_state::PlaybackView{0, 1};
  EXPECT_EQ(f.run(125ms), 8u);
}

TEST(RaceFrame, ForcedKeyAndExitingLoop) {
  RaceFrames f;
  f.app.window_loop.forced_key = true;
  auto source = std::make_unique<kvq_platform::window::ScriptedEventSource>();
  kvq_platform::window::ActiveLoop loop(*source);
  f.platform.advance(1s);
  frame::race_frame(f.app, &loop, f.platform);
  EXPECT_EQ(f.app.race.race_tick, 16u);
  EXPECT_NE(f.app.input.held_actions & 4u, 0u);
  loop.exit();
  const auto ticks = f.app.race.race_tick;
  frame::race_frame(f.app, &loop, f.platform);  // an exiting loop runs nothing
  EXPECT_EQ(f.app.race.race_tick, ticks);
}

TEST(RaceFrame, LockstepRunsAtMostSixteenExchangesAndKeepsAtMostATick) {
  RaceFrames f;
  auto session = std::make_unique<open_driftmoor::testing::FakeNetSession>();
  auto* s = session.get();
  s->exchange_race = true;
  s->own_seat = 0;
  s->clock.positional = true;  // the room clock alone limits the steps
  s->clock.room_clock = 1000;
  f.app.services.net_session = std::move(session);
  EXPECT_EQ(f.run(1ms), 16u);  // the owed time does not matter
  s->clock.room_clock = static_cast<std::uint32_t>(f.app.race.race_tick + 3);
  EXPECT_EQ(f.run(1ms), 3u);
  EXPECT_LE(f.app.tick_accumulator, frame::kTick);
  f.app.race.pause.paused = true;  // frozen: the exchange runs, no tick
  s->clock.room_clock = 1000;
  EXPECT_EQ(f.run(1ms), 0u);
}

// The race's redraw runs the network notices before the pump: frames that
// lag behind the room clock put up the late notice the HUD shows, and it
// closes once they are back.
TEST(RaceFrame, TheRedrawRaisesAndClosesTheLateFramesNotice) {
  RaceFrames f;
  auto session = std::make_unique<open_driftmoor::testing::FakeNetSession>();
  auto* s = session.get();
  s->own_seat = 0;
  s->clock.input_exchange = true;
  s->clock.race_running = true;
  s->clock.complete_frames = 0;
  s->clock.room_clock = 34;  // lag -33
  f.app.services.net_session = std::move(session);
  f.run(1ms);
  EXPECT_EQ(f.app.net_notice, (open_driftmoor::app::state::NetNotice{1, 18193, 0, 1}));
  s->clock.complete_frames = 60;
  s->clock.room_clock = static_cast<std::uint32_t>(f.app.race.race_tick + 1);
  f.run(1ms);
  EXPECT_EQ(f.app.net_notice.shown, 0u);
  EXPECT_EQ(f.app.net_notice.late, 0);
  EXPECT_NE(f.app.services.net_session, nullptr);
}

TEST(RaceFrame, DrawsAndAsksForTheNextRedraw) {
  RaceFrames f;
  auto hooks = std::make_unique<open_driftmoor::testing::CountingHooks>();
  auto* h = hooks.get();
  f.app.window_loop.hooks = std::move(hooks);
  auto window = open_driftmoor::testing::give_window(f.app);
  f.run(16ms);
  EXPECT_EQ(h->calls["app_frame"], 1);
  EXPECT_TRUE(window->redraw_pending());
}

// A start-up movie of 60 frames on a clock 10 ms a redraw: an
// unattended run with KVQ_PLAY_INTRO skips it; its end gives the front and
// the window back and starts the front end.
struct MovieRig {
  kvq_testkit::TempDir dir;
  AppState app;
  open_driftmoor::testing::CountingHooks* hooks = nullptr;
  std::shared_ptr<kvq_platform::window::FakeWindow> window;
  std::chrono::steady_clock::time_point now{std::chrono::seconds(50)};
  std::unique_ptr<kvq_platform::window::ScriptedEventSource> source =
      std::make_unique<kvq_platform::window::ScriptedEventSource>();
  kvq_platform::window::ActiveLoop loop{*source};
  FakePacerPlatform platform;
  open_driftmoor::testing::NoAudioOutput no_audio;
  open_driftmoor::app::audio::ScopedFeAudioLoaders quiet{&no_audio};
  explicit MovieRig(kvq_testkit::movie::MoviePlan plan = {.frames = 60, .with_sound = false}) {
    kvq_testkit::car::write_bytes(dir.path() / "madtables.bin",
                                  kvq_testkit::madtables_bin(kvq_testkit::invented_mad_tables()));
    kvq_testkit::car::write_bytes(dir.path() / "FEData" / "Movies" / "orvel-av.mad",
                                  kvq_testkit::movie::startup_movie(plan));
    auto h = std::make_unique<open_driftmoor::testing::CountingHooks>();
    hooks = h.get();
    app.window_loop.hooks = std::move(h);
    window = open_driftmoor::testing::give_window(app);
    app.window.reset();  // the movie holds it
    app.window_loop.movie = open_driftmoor::intro_run::list_startup_movies(
        nullptr, kvq_renderer::front::new_headless_front(640, 480), kvq_assets::GameDataRoot{dir.path()},
        [this] { return now; });
  }
  void redraw() {
    open_driftmoor::app::events::window_event(app, &loop, 1, kvq_platform::window::ev::RedrawRequested{}, platform);
  }
  // Redraws until the movies end (at most 1000).
  int play() {
    int redraws = 0;
    while (app.window_loop.movie && redraws < 1000) {
      redraw();
      now += 10ms;
      ++redraws;
    }
    return redraws;
  }
};

TEST(MovieFrame, UnattendedIntroSkipsAndTheEndHandsBack) {
  const bool no_focus = open_driftmoor::main::NO_FOCUS.exchange(false);
  const bool play_intro = open_driftmoor::main::PLAY_INTRO.exchange(true);
  MovieRig watched;
  ASSERT_EQ(watched.app.window_loop.movie->queue.size(), 1u);
  const int full = watched.play();
  open_driftmoor::main::NO_FOCUS.store(true);
  MovieRig skipped;
  const int short_run = skipped.play();
  EXPECT_LT(short_run, full);
  EXPECT_LT(full, 1000);
  auto& app = skipped.app;
  EXPECT_TRUE(app.front);
  EXPECT_EQ(app.window.get(), static_cast<void*>(skipped.window.get()));
  EXPECT_EQ(skipped.hooks->calls["fe_sequence"], 1);
  EXPECT_EQ(skipped.hooks->calls["fe_music"], 0);

  // The idle movie (none here) ends at once and restarts the music.
  app.window_loop.idle_movie_request = true;
  skipped.redraw();
  EXPECT_FALSE(app.window_loop.idle_movie_request);
  EXPECT_FALSE(app.window_loop.idle_movie_playing);
  EXPECT_EQ(skipped.hooks->calls["fe_music"], 1);
  EXPECT_TRUE(app.front && app.window);
  open_driftmoor::main::NO_FOCUS.store(no_focus);
  open_driftmoor::main::PLAY_INTRO.store(play_intro);
}

// A windowed start whose audio output has no device (none could be opened,
// or KVQ_MUTE): that mixer runs only when a command is posted, so the
// movie's sound would never play out. The movie goes by its own clock and
// the front end starts; with a device-less output or none alike.
TEST(MovieFrame, SoundOnAnOutputWithoutADeviceStillEnds) {
  const bool no_focus = open_driftmoor::main::NO_FOCUS.exchange(false);
  const bool play_intro = open_driftmoor::main::PLAY_INTRO.exchange(false);
  for (const bool output : {true, false}) {
    MovieRig rig({.frames = 6, .with_sound = true});
    if (output) {
      auto [handle, rt] = kvq_audio::mixer::rt_cmd::new_mixer(kvq_audio::mixer::output::kOfflineRate, true);
      rig.app.fe_audio.output.emplace(
          kvq_audio::mixer::output::AudioOutput{std::move(handle), kvq_audio::mixer::output::kOfflineRate, nullptr});
    }
    kvq_testkit::LogCapture logs;
    const int redraws = rig.play();
    // Three settle redraws, then six frames of 66 ms at 10 ms a redraw.
    EXPECT_LE(redraws, 3 + 40 + 4) << output;
    EXPECT_EQ(logs.count("start-up movie over"), 1u) << output;
    EXPECT_EQ(rig.hooks->calls["fe_sequence"], 1) << output;
    EXPECT_TRUE(rig.app.front && rig.app.window) << output;
  }
  open_driftmoor::main::NO_FOCUS.store(no_focus);
  open_driftmoor::main::PLAY_INTRO.store(play_intro);
}

}  // namespace window_frame_test
