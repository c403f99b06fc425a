/*
 * Runs the scripted race loop on a rig of fakes and checks what the fakes recorded: ticks, frames,
 * sleeps, audio pauses and restarts. A loop test sets switches or race state on a LoopRig, calls
 * run with a length in seconds, then reads the app, scene, sound and clock. A length becomes a
 * number of passes at 64 a second, so 10 seconds are 640, and the expected counts follow from
 * that. The helpers that turn seconds into ticks and passes into clock offsets are checked on
 * their own first.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/simulate/phase.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"
#include "race_loop_support.hpp"

namespace race_loop_test {
namespace {

namespace gs = open_driftmoor::app::glue::scripted;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using ts::loops::FakeLoopClock;
using ts::loops::LoopRig;

TEST(RaceLoopBudget, SecondsToTicksAndPacing) {
  struct Case {
    float seconds;
    std::uint32_t ticks;
  };
  // Zero, negative and NaN lengths give no ticks, and a fraction is cut off: 0.01 s is 0.64 of a
  // tick. The last two cases are neighbouring floats: 67108856 * 64 = 4294966784 comes out
  // exactly, while the next float up already gives the maximum.
  const Case cases[] = {{0.0f, 0},      {-1.0f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0},
                        {10.0f, 640},   {0.01f, 0},   {1e10f, UINT32_MAX},
                        {67108860.0f, UINT32_MAX}, {67108856.0f, 4294966784u}};
  for (const auto& c : cases) EXPECT_EQ(gs::tick_budget(c.seconds), c.ticks) << c.seconds;
  EXPECT_EQ(gs::pace_offset(0), std::chrono::nanoseconds(0));
  // Offsets count from the start of the run, not from the previous pass: 63 * 15.625 ms = 984.375
  // ms.
  EXPECT_EQ(gs::pace_offset(63), std::chrono::microseconds(984'375));
  EXPECT_EQ(gs::pace_offset(64), std::chrono::seconds(1));
  EXPECT_EQ(gs::pace_offset(65), std::chrono::seconds(1) + std::chrono::microseconds(15'625));
}

TEST(RaceLoop, LengthsWithoutTicksGoStraightToTheEnd) {
  for (const float seconds : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    LoopRig rig;
    EXPECT_TRUE(rig.run(seconds));
    EXPECT_EQ(rig.app.race.race_tick, 0u);
    EXPECT_TRUE(rig.loop.exit_requested);  // the final end without a front end
    EXPECT_EQ(rig.replay->finish_calls, 1);
    EXPECT_EQ(rig.clock.sleeps, 0);
  }
}

TEST(RaceLoop, TenSecondsWithAndWithoutAPause) {
  LoopRig plain;
  plain.run(10.0f);
  EXPECT_EQ(plain.app.race.race_tick, 640u);
  EXPECT_EQ(plain.scene->panel_steps, 640);
  EXPECT_EQ(plain.scene->frames, 0);  // no display: not even the final end's frame

  LoopRig paused;
  // The budget counts passes, and a paused pass uses one up without a tick. The pause lifts after
  // 64 of them, which leaves 640 - 64 = 576 ticks.
  paused.app.race.pause.pause_requested = true;
  paused.app.race.pause.paused = true;
  paused.run(10.0f);
  EXPECT_EQ(paused.app.race.race_tick, 576u);
  EXPECT_FALSE(paused.app.race.pause.paused);
  // Guards the indexing below: 64 paused entries and the one that resumes.
  ASSERT_GE(paused.sound->pauses.size(), 65u);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(paused.sound->pauses[i].first) << i;
  EXPECT_FALSE(paused.sound->pauses[64].first);  // the audio resumes
}

TEST(RaceLoop, FramesOnlyWhereASwitchAsksForThem) {
  LoopRig fx({{"KVQ_FX_FRAMES", "1"}});
  fx.run(1.0f);
  EXPECT_EQ(fx.scene->frames, 32);  // odd passes; no display for the final end's frame
  EXPECT_FALSE(fx.app.live_render);
  EXPECT_EQ(fx.scene->frame_calls[0], "frame");
  EXPECT_EQ(fx.scene->frame_calls[1], "models 15");  // pass 1, tick 1: 1000 >> 6 ms

  LoopRig refl({{"KVQ_REFL_LIVE", "10"}, {"KVQ_SHOT_SIZE", "320x200"}});
  // Frames start at pass 10 and then come on every pass: 64 - 10 = 54. The first one's model time
  // is 10 * 1000 >> 6 = 156 ms.
  refl.scene->bench_target = true;
  refl.run(1.0f);
  EXPECT_EQ(refl.scene->frames, 54);
  EXPECT_TRUE(refl.app.live_render);
  const std::vector<std::string> first(refl.scene->frame_calls.begin(), refl.scene->frame_calls.begin() + 5);
  EXPECT_EQ(first, (std::vector<std::string>{"frame live", "models 156", "prepare 320x200", "bench", "readbacks"}));

  // With the panel shown its frame records come from these frames: one a
  // frame after the first.
  LoopRig panel({{"KVQ_FX_FRAMES", "1"}});
  panel.app.window_loop.race_panel_shown = true;
  panel.run(1.0f);
  EXPECT_EQ(panel.app.frame.panel_frame_ring.size(), 31u);
}

// The pressed mask at the start of each tick; like the application, it
// clears the mask once the tick has begun.
class MaskWatch final : public open_driftmoor::app::services::PhaseObserver {
 public:
  explicit MaskWatch(AppState& app) : app_(app) {}
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // (tick, pressed)
  void phase(open_driftmoor::app::simulate::Phase, open_driftmoor::app::services::PhaseEdge edge) override {
    // Any edge but a start clears the mask, so only the first start of a tick still sees what was
    // pressed for it.
    if (edge != open_driftmoor::app::services::PhaseEdge::start) {
      app_.input.pressed_actions = 0;
      return;
    }
    // A later start within the same tick would record the mask after it was cleared, so it is
    // skipped.
    if (!seen.empty() && seen.back().first == app_.race.race_tick) return;
    seen.emplace_back(app_.race.race_tick, app_.input.pressed_actions);
  }

 private:
  AppState& app_;
};

TEST(RaceLoop, ScriptedInputGasOnEvenPassesRightInTheLastThird) {
  for (const bool autopilot : {false, true}) {
    LoopRig rig;
    rig.app.autopilot = autopilot;
    auto* watch = ts::install<MaskWatch>(rig.app.services.observer, rig.app);
    rig.run(10.0f);
    std::optional<std::uint64_t> first_right;
    // Nothing pauses in this run, so tick numbers and pass numbers agree and the parity of one
    // holds for the other.
    for (const auto& [tick, pressed] : watch->seen) {
      if (tick % 2 == 0) {
        EXPECT_NE(pressed & 4u, 0u) << tick;
      }
      if ((pressed & 2u) != 0) {
        EXPECT_EQ(tick % 2, 0u) << tick;
        if (!first_right) first_right = tick;
      }
    }
    if (autopilot) {
      EXPECT_FALSE(first_right);
    } else {
      ASSERT_TRUE(first_right);
      // 0.66 * 640 = 422.4, and pass 423 is odd.
      EXPECT_EQ(*first_right, 424u);  // the first even pass past 0.66 of 640
    }
  }
}

TEST(RaceLoop, PacingSleepsOnlyInANetworkRace) {
  LoopRig alone({{"KVQ_NET_PACE", "1"}});
  alone.run(2.0f);
  EXPECT_EQ(alone.clock.sleeps, 0);

  LoopRig paced({{"KVQ_NET_PACE", "1"}});
  auto* net = ts::install<ts::FakeNetSession>(paced.app.services.net_session);
  net->clock.race_running = true;
  paced.run(2.0f);
  // The clock only moves by the sleeps: each pass waits for its own 1/64 s.
  EXPECT_EQ(paced.clock.t - paced.clock.origin, std::chrono::microseconds(127 * 15'625));
  // Two seconds are 128 passes, but pass 0 has an offset of zero and needs no sleep.
  EXPECT_EQ(paced.clock.sleeps, 127);
}

TEST(RaceLoop, PauseThenRestartOnThe64thPausedPass) {
  LoopRig rig;
  rig.app.race.pause.pause_requested = true;
  rig.app.race.pause.restart_requested = true;
  EXPECT_TRUE(rig.run(10.0f));
  EXPECT_EQ(rig.launcher.restarts, 1);
  // The restart is taken while the race is still paused, so not one tick has run.
  EXPECT_EQ(rig.app.race.race_tick, 0u);
  EXPECT_TRUE(rig.loop.exit_requested);
  EXPECT_FALSE(rig.app.race.pause.pause_requested);
  EXPECT_FALSE(rig.app.race.pause.restart_requested);
  std::size_t paused = 0;
  for (const auto& p : rig.sound->pauses) paused += p.first ? 1 : 0;
  EXPECT_EQ(paused, 64u);
}

TEST(RaceLoop, LockstepWaitEndsAt120SecondsWithItsWarning) {
  kvq_testkit::LogCapture log;
  LoopRig rig;
  auto* net = ts::install<ts::FakeNetSession>(rig.app.services.net_session);
  net->clock.race_running = true;
  net->clock.input_exchange = true;
  net->clock.complete_frames = -1;  // the next tick's inputs never come
  // The result is true here as well; the early end shows only in the tick count and the warning.
  EXPECT_TRUE(rig.run(10.0f));
  EXPECT_EQ(rig.app.race.race_tick, 0u);
  EXPECT_EQ(log.count({"the input exchange stopped: the scripted run ends", "tick=0"}), 1u);
  const auto waited = rig.clock.t - rig.clock.origin;
  EXPECT_GE(waited, std::chrono::seconds(120));
  // The wait advances in whole 0.5 ms steps, so it may overshoot the limit by less than two of
  // them.
  EXPECT_LT(waited, std::chrono::seconds(120) + std::chrono::milliseconds(1));
  EXPECT_EQ(rig.clock.slept, waited);  // nothing but the 0.5 ms sleeps
}

}  // namespace
}  // namespace race_loop_test
