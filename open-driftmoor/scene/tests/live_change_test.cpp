#include <chrono>
#include <memory>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "open_driftmoor/app/render_scene/live_change.hpp"
#include "open_driftmoor/app/state.hpp"

namespace live_change_test {
namespace {

namespace lc = open_driftmoor::app::render_scene::live_change;
using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// Twenty models, each rebuild taking `cost` on the injected clock.
struct Fixture {
  TimePoint clock{};
  std::vector<bool> done = std::vector<bool>(20, false);
  int track_calls = 0, finish_calls = 0, rebuilds = 0;
  lc::LiveChangeWork work;
  explicit Fixture(milliseconds cost) {
    work.track_and_sky = [this] { ++track_calls; };
    for (std::size_t i = 0; i < done.size(); ++i)
      work.models.push_back({[this, i] { return !done[i]; }, [this, i, cost] {
                               done[i] = true;
                               ++rebuilds;
                               clock += cost;
                             }});
    work.finish = [this] {
      ++finish_calls;
      return lc::Residency{};
    };
  }
  lc::Clock now() {
    return [this] { return clock; };
  }
};

TEST(LiveEnhancementChange, NothingPendingOrHeadless) {
  Fixture f(milliseconds{1});
  bool pending = false;
  EXPECT_FALSE(lc::apply_enhancement_change(pending, f.work, true, f.now()));
  EXPECT_EQ(f.track_calls + f.rebuilds + f.finish_calls, 0);
  pending = true;
  f.work.headless = true;
  EXPECT_FALSE(lc::apply_enhancement_change(pending, f.work, true, f.now()));
  EXPECT_TRUE(pending);
  EXPECT_EQ(f.rebuilds, 0);
}

TEST(LiveEnhancementChange, BudgetedSpreadsOverFramesBlockingDoesAll) {
  Fixture f(milliseconds{10});
  bool pending = true;
  int frames = 0;
  while (pending && frames < 50) {
    lc::apply_enhancement_change(pending, f.work, true, f.now());
    ++frames;
  }
  // Three rebuilds fit a frame (checks at 0, 10 and 20 ms): seven frames.
  EXPECT_EQ(frames, 7);
  EXPECT_EQ(f.rebuilds, 20);
  EXPECT_EQ(f.finish_calls, 1);
  Fixture g(milliseconds{10});
  pending = true;
  EXPECT_TRUE(lc::apply_enhancement_change(pending, g.work, false, g.now()));
  EXPECT_FALSE(pending);
  EXPECT_EQ(g.rebuilds, 20);
  EXPECT_EQ(g.track_calls, 1);
}

TEST(LiveEnhancementChange, OneLongRebuildMayRunPastTheBudget) {
  Fixture f(milliseconds{100});
  bool pending = true;
  lc::apply_enhancement_change(pending, f.work, true, f.now());
  EXPECT_EQ(f.rebuilds, 1);
  EXPECT_TRUE(pending);
}

// The application's change over a front with a recording core: car models
// with and without a twin state, levels on the front.
struct AppFixture {
  open_driftmoor::app::state::AppState app;
  kvq_testkit::RecordingCore* core = nullptr;
  TimePoint clock{};
  milliseconds per_read{0};  // the clock moves on at every read

  AppFixture(std::uint8_t hd, std::uint8_t rounding, std::size_t models) {
    auto owned = std::make_unique<kvq_testkit::RecordingCore>();
    core = owned.get();
    app.front = kvq_renderer::front::front_with_core(std::move(owned), 64, 64);
    app.front->sent_levels[37] = hd;
    app.front->sent_levels[38] = rounding;
    app.front->hd_level = hd;
    app.front->round_level = rounding;
    // Models of one car, whose files are not there: the first load fails
    // and the others take its unchanged twins from the cache.
    const auto source = std::make_shared<kvq_game::world::car_model::TwinSource>();
    source->car.name = "gone";
    for (std::size_t i = 0; i < models; ++i) app.race.opponent_models.emplace_back().twin_source = source;
  }
  lc::Clock now() {
    return [this] {
      const TimePoint t = clock;
      clock += per_read;
      return t;
    };
  }
  std::size_t commits() const {
    std::size_t n = 0;
    for (const auto& e : core->executed)
      n += std::holds_alternative<kvq_renderer::front::CommitFrees>(e.command) ? 1 : 0;
    return n;
  }
};

TEST(LiveEnhancementChange, TheApplicationsCallWithoutAChangeOrHeadless) {
  AppFixture f(1, 2, 2);
  lc::apply_enhancement_change(f.app, true, f.now());
  EXPECT_TRUE(f.core->executed.empty());
  EXPECT_EQ(f.app.race.opponent_models[0].round_level, 0);
  // Headless: nothing rebuilt, the mark kept for a front that can draw.
  f.app.enhancement_view.levels_changed = true;
  f.app.front = kvq_renderer::front::new_headless_front(64, 64);
  lc::apply_enhancement_change(f.app, false, f.now());
  EXPECT_TRUE(f.app.enhancement_view.levels_changed);
  EXPECT_EQ(f.app.race.opponent_models[0].round_level, 0);
}

TEST(LiveEnhancementChange, DueModelsByTheWantedLevels) {
  struct Case {
    std::uint8_t hd, rounding;      // on the front
    std::uint8_t model_rounding;    // the model was built with
    std::uint32_t model_hd_flags;
    bool twin_state;
    bool due;
  };
  const Case cases[] = {
      {0, 0, 0, 0, true, false},  // everything off
      {0, 2, 0, 0, true, true},   // E41 off: a rounding it lacks
      {0, 2, 2, 0, true, false},  // the same rounding
      {1, 0, 0, 0, true, true},   // HD wanted, none resident
      {1, 0, 0, 4, true, false},  // HD level reached
      {1, 2, 0, 0, false, false}, // no twin state: never rebuilt
  };
  for (const auto& c : cases) {
    kvq_game::world::car_model::CarModel m;
    m.round_level = c.model_rounding;
    m.hd_flags = c.model_hd_flags;
    if (c.twin_state) m.twin_source = std::make_shared<kvq_game::world::car_model::TwinSource>();
    EXPECT_EQ(lc::model_rebuild_due(m, {c.hd != 0, c.rounding}), c.due)
        << int(c.hd) << " " << int(c.rounding) << " " << int(c.model_rounding);
  }
}

TEST(LiveEnhancementChange, E41OffRebuildsForTheRoundingThenCommitsOnTheCore) {
  AppFixture f(0, 2, 3);
  f.app.race.opponent_models[1].round_level = 2;
  f.app.race.opponent_models[2].twin_source.reset();
  f.app.enhancement_view.levels_changed = true;
  kvq_testkit::LogCapture log;
  lc::apply_enhancement_change(f.app, false, f.now());
  EXPECT_FALSE(f.app.enhancement_view.levels_changed);
  EXPECT_EQ(f.app.race.opponent_models[0].round_level, 2);
  EXPECT_EQ(f.app.race.opponent_models[0].hd_flags, 0u);  // no HD re-upload with E41 off
  EXPECT_EQ(f.app.race.opponent_models[2].round_level, 0);
  EXPECT_EQ(f.commits(), 1u);
  EXPECT_TRUE(f.app.front->commands.empty());
  EXPECT_EQ(log.count("live twins resident (ENHANCEMENT ENH-LIVELEAK)"), 1u);
}

TEST(LiveEnhancementChange, TheWindowFramesCallSpreadsOverFramesAndReportsOnce) {
  AppFixture f(1, 1, 20);
  f.per_read = milliseconds{10};  // a read at the start, one before each rebuild
  f.app.enhancement_view.levels_changed = true;
  kvq_testkit::LogCapture log;
  int frames = 0;
  while (f.app.enhancement_view.levels_changed && frames < 50) {
    lc::apply_enhancement_change(f.app, true, f.now());
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_FALSE(f.app.enhancement_view.levels_changed);
  for (const auto& m : f.app.race.opponent_models) {
    EXPECT_EQ(m.hd_flags, 4u);
    EXPECT_EQ(m.round_level, 1);
  }
  EXPECT_EQ(f.commits(), 1u);
  EXPECT_EQ(log.count("live twins resident (ENHANCEMENT ENH-LIVELEAK)"), 1u);
  // One load for the car, across frames: the cache outlived the cut passes
  // and went with the completed one.
  EXPECT_EQ(log.count({"car twins could not be built live (ENHANCEMENT ENH-LIVETEX)", "model=\"gone\""}), 1u);
  EXPECT_TRUE(f.app.car_twin_cache.entries.empty());
}

TEST(LiveEnhancementChange, APassCutByItsBudgetKeepsTheCarTwinCache) {
  AppFixture f(1, 1, 20);
  f.per_read = milliseconds{10};
  f.app.enhancement_view.levels_changed = true;
  lc::apply_enhancement_change(f.app, true, f.now());
  ASSERT_TRUE(f.app.enhancement_view.levels_changed);
  EXPECT_EQ(f.app.car_twin_cache.entries.size(), 1u);
}

}  // namespace
}  // namespace live_change_test
