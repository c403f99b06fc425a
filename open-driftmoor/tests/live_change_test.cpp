/*
 * Drives a pending enhancement change through a list of model rebuilds against a clock that moves
 * only when a rebuild runs. Budgeted calls do part of the work and leave the change pending for
 * the next frame, while a blocking call completes it at once. The counters show that track and
 * finish steps are not repeated for every model.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "open_driftmoor/app/render_scene/live_change.hpp"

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
  // The callbacks capture this, so a fixture must stay where it was built. Each model pairs a
  // check for work left with the rebuild that clears it.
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
  // A headless call does no work and keeps the change pending.
  f.work.headless = true;
  EXPECT_FALSE(lc::apply_enhancement_change(pending, f.work, true, f.now()));
  EXPECT_TRUE(pending);
  EXPECT_EQ(f.rebuilds, 0);
}

TEST(LiveEnhancementChange, BudgetedSpreadsOverFramesBlockingDoesAll) {
  Fixture f(milliseconds{10});
  bool pending = true;
  int frames = 0;
  // The limit of 50 ends the loop should the change never complete.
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

// Time is checked between rebuilds, not during one: the first starts at 0 ms and ends at 100, and
// no second one begins.
TEST(LiveEnhancementChange, OneLongRebuildMayRunPastTheBudget) {
  Fixture f(milliseconds{100});
  bool pending = true;
  lc::apply_enhancement_change(pending, f.work, true, f.now());
  EXPECT_EQ(f.rebuilds, 1);
  EXPECT_TRUE(pending);
}

}  // namespace
}  // namespace live_change_test
