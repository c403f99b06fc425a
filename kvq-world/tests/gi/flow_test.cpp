// The bounce-light flow: the poll's states and lines, the launch path, a
// failed or interrupted bake and a dropped state, over injected bake steps
// and over the real cache-or-bake step.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gi_scenes.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/gi/cache.hpp"
#include "kvq_world/gi/flow.hpp"

namespace gi_flow_test {

namespace {

namespace gi = kvq_game::gi;
using namespace std::chrono_literals;

// A bake step that waits for the test's go, and counts its calls.
struct Gate {
  // Atomic because the step may run on the bake's thread while the test reads and sets these from
  // its own.
  std::atomic<bool> open{false};
  std::atomic<bool> saw_stop{false};
  std::atomic<int> calls{0};
  // Not atomic: a test sets it before the step can run, and changes it only between launch calls,
  // which have finished with the step when they return.
  gi::BakeResult result;

  // The returned step captures the gate by address, so the gate has to live until the last call of
  // the step has returned.
  gi::BakeStep step() {
    return [this](const std::string&, const gi::GiScene&, const std::filesystem::path&, std::stop_token stop) {
      ++calls;
      // The stop is looked at only while the gate is closed. An open gate gives its result at
      // once, even under a requested stop.
      while (!open.load()) {
        if (stop.stop_requested()) {
          saw_stop = true;
          return gi::BakeResult(std::unexpected(gi::BakeFailure::interrupted));
        }
        std::this_thread::sleep_for(1ms);
      }
      return result;
    };
  }
};

// The scatter's seed is fixed, so two states with the same receiver count hold equal scenes. The
// bake step stays at its default unless the test replaces it.
gi::BounceLightBake state_for(const std::filesystem::path& dir, std::size_t receivers = 3) {
  gi::BounceLightBake s;
  s.track_name = "alps";
  s.scene = std::make_shared<const gi::GiScene>(gi_scenes::scattered(8, receivers));
  s.cache_dir = dir;
  return s;
}

// The 2.5 seconds stay in the outcome even when `from_bake` is false, so a test can see whether
// the flow reports them or leaves them out.
gi::BakeOutcome baked(std::size_t n, bool from_bake = true) {
  return {std::vector<gi::GiSample>(n, gi::GiSample{0.1f, 0.1f, 0.1f, 0.5f, 1}), from_bake, 2.5f};
}

// Polls until the samples come (the poll itself never waits).
std::optional<std::span<const gi::GiSample>> poll_until_ready(gi::BounceLightBake& s) {
  // Bounded, so a bake that hangs fails the test after some five seconds rather than blocking it.
  for (int i = 0; i < 5000; ++i) {
    if (auto r = gi::bake_bounce_light(s)) return r;
    // No samples and no thread running is taken as a failed bake: nothing more would come.
    if (!s.thread.running()) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

}  // namespace

TEST(GiFlow, PollBakesOnItsThreadThenHoldsTheSamples) {
  kvq_testkit::TempDir dir;
  kvq_testkit::LogCapture log;
  auto s = state_for(dir.path());
  Gate gate;
  gate.result = baked(3);
  s.bake = gate.step();
  // The folder is empty, so this first poll misses the cache and starts the thread, giving nothing
  // yet.
  EXPECT_FALSE(gi::bake_bounce_light(s));
  EXPECT_EQ(log.count({"ENHANCEMENT E32: baking the bounce light", "track=\"alps\"", "receivers=3", "triangles=8"}), 1u);
  EXPECT_TRUE(s.thread.running());
  while (gate.calls.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(gi::bake_bounce_light(s));  // still baking: no wait
  // The launch path leaves a running bake alone.
  gi::bounce_light_at_launch(s);
  // Still the one call: neither the second poll nor the launch started another bake.
  EXPECT_EQ(gate.calls.load(), 1);
  gate.open = true;
  const auto samples = poll_until_ready(s);
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 3u);
  // Once the samples are held the scene is let go, since nothing is left to bake from it.
  EXPECT_FALSE(s.scene);
  EXPECT_EQ(log.count({"ENHANCEMENT E32: bounce light baked", "vertices=3", "seconds=2.5"}), 1u);
  // A later poll gives the held samples again, without a new bake or a second line in the log.
  EXPECT_TRUE(gi::bake_bounce_light(s));
  gi::bounce_light_at_launch(s);  // samples present: nothing
  EXPECT_EQ(gate.calls.load(), 1);
  EXPECT_EQ(log.count("bounce light baked"), 1u);
}

TEST(GiFlow, ThreadThatFoundACacheReportsNoSeconds) {
  kvq_testkit::TempDir dir;
  kvq_testkit::LogCapture log;
  auto s = state_for(dir.path());
  Gate gate;
  gate.open = true;
  // The outcome itself says 2.5 seconds, but as it was not baked the line has to say 0.
  gate.result = baked(3, false);
  s.bake = gate.step();
  ASSERT_TRUE(poll_until_ready(s));
  EXPECT_EQ(log.count({"ENHANCEMENT E32: bounce light baked", "seconds=0"}), 1u);
}

TEST(GiFlow, FailedBakeWarnsOnceAndStaysDark) {
  kvq_testkit::TempDir dir;
  kvq_testkit::LogCapture log;
  auto s = state_for(dir.path());
  Gate gate;
  gate.open = true;
  gate.result = std::unexpected(gi::BakeFailure::worker_failed);
  s.bake = gate.step();
  EXPECT_FALSE(poll_until_ready(s));
  EXPECT_FALSE(s.thread.running());
  // Polling on after the failure neither starts a new bake nor repeats the warning. The state has
  // given up its scene, so it has nothing to bake.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(gi::bake_bounce_light(s));
  EXPECT_EQ(log.count("ENHANCEMENT E32: the bake failed"), 1u);
  EXPECT_EQ(gate.calls.load(), 1);
  EXPECT_FALSE(s.scene);
  // A state without a scene gives nothing, at launch too.
  gi::bounce_light_at_launch(s);
  EXPECT_EQ(gate.calls.load(), 1);
}

TEST(GiFlow, LaunchBakesHereAndAFailureLeavesTheRaceUnlit) {
  kvq_testkit::TempDir dir;
  kvq_testkit::LogCapture log;
  auto s = state_for(dir.path());
  Gate gate;
  // Opened before the launch, which runs the step on this thread: with a closed gate the call
  // would wait for a test that can't go on to open it.
  gate.open = true;
  gate.result = baked(3);
  s.bake = gate.step();
  gi::bounce_light_at_launch(s);
  EXPECT_FALSE(s.thread.running());
  ASSERT_TRUE(s.samples);
  EXPECT_FALSE(s.scene);
  EXPECT_EQ(log.count({"ENHANCEMENT E32: bounce light baked", "receivers=3", "triangles=8", "seconds=2.5"}), 1u);

  // The injected step writes no file, so the folder is still empty here. It is the outcome's false
  // `baked` that turns the log line into the cache's.
  auto cached = state_for(dir.path());
  gate.result = baked(3, false);
  cached.bake = gate.step();
  gi::bounce_light_at_launch(cached);
  EXPECT_EQ(log.count({"ENHANCEMENT E32: bounce light from the cache", "receivers=3"}), 1u);

  auto failing = state_for(dir.path());
  gate.result = std::unexpected(gi::BakeFailure::worker_failed);
  failing.bake = gate.step();
  gi::bounce_light_at_launch(failing);
  // The launch returns normally after a failure. The missing samples and scene are all that the
  // state shows of it.
  EXPECT_FALSE(failing.samples);
  EXPECT_FALSE(failing.scene);
  EXPECT_EQ(log.count("ENHANCEMENT E32: the bake failed"), 1u);
}

TEST(GiFlow, DroppedStateStopsAndJoinsItsBake) {
  kvq_testkit::TempDir dir;
  // Declared outside the block, so that it outlives the state: the step still reads the gate while
  // the state's end stops the bake. The gate is never opened, so the stop is the only way out of
  // the step.
  Gate gate;
  {
    auto s = state_for(dir.path());
    s.bake = gate.step();
    EXPECT_FALSE(gi::bake_bounce_light(s));
    while (gate.calls.load() == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(gate.saw_stop.load());  // joined: the step has returned
}

TEST(GiFlow, RealStepCachesThenReads) {
  kvq_testkit::TempDir dir;
  kvq_testkit::LogCapture log;
  // The `gi` folder doesn't exist yet; the step has to create it. No step is injected, so the real
  // one runs.
  auto s = state_for(dir.path() / "gi", 300);
  // A second owner of the scene, because the state drops its own when the samples arrive and the
  // direct call of the step below still needs it.
  const auto scene = s.scene;
  // The result is a span and owns nothing, so `s` has to stay alive until the comparison with the
  // second samples.
  const auto first = poll_until_ready(s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 300u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "gi" / "alps.bin"));
  // No temporary file is left beside the finished cache.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gi" / "alps.tmp"));
  // The next world of the track finds it in the poll, without a thread.
  gi::BounceLightBake again = state_for(dir.path() / "gi", 300);
  // A single poll is enough, as the equal scene gives the key under which the first bake was
  // stored.
  const auto second = gi::bake_bounce_light(again);
  ASSERT_TRUE(second);
  EXPECT_FALSE(again.thread.running());
  // Compared for equality, not closeness: the samples have to come through the file unchanged.
  EXPECT_TRUE(std::equal(first->begin(), first->end(), second->begin(), second->end()));
  EXPECT_EQ(log.count({"ENHANCEMENT E32: bounce light from the cache", "track=\"alps\"", "vertices=300", "ms="}), 1u);
  // And the step itself reads it rather than baking.
  const auto step = gi::bake_and_cache_bounce_light("alps", *scene, dir.path() / "gi");
  ASSERT_TRUE(step);
  EXPECT_FALSE(step->baked);
  EXPECT_EQ(step->seconds, 0.0f);
}

// The poll's thread reads the cache again before baking: a cache that
// another start of the track wrote after the poll's miss is taken as it is.
TEST(GiFlow, TheBakeThreadTakesACacheWrittenAfterThePollMissed) {
  kvq_testkit::TempDir dir;
  const auto scene = std::make_shared<const gi::GiScene>(gi_scenes::scattered(8, 20));
  // Made by hand and stored under the scene's own key, so that getting exactly these back shows
  // that the thread read the file and did not bake.
  const std::vector<gi::GiSample> written(20, gi::GiSample{0.25f, 0.5f, 0.75f, 0.5f, 1});
  const auto path = gi::cache::gi_cache_file(dir.path(), "alps");
  ASSERT_TRUE(path);
  ASSERT_TRUE(gi::cache::write_gi_cache(*path, gi::cache::gi_cache_key(*scene), written));
  const auto r = gi::bake_thread_main("alps", scene, dir.path(), gi::BakeStep{}, {});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->baked);
  EXPECT_EQ(r->seconds, 0.0f);
  ASSERT_EQ(r->samples.size(), 20u);
  EXPECT_EQ(r->samples[7], written[7]);
}

TEST(GiFlow, NamesOutsideTheFolderAreNotCachedAndStopsWriteNothing) {
  kvq_testkit::TempDir dir;
  kvq_testkit::LogCapture log;
  const auto scene = gi_scenes::scattered(8, 20);
  const auto r = gi::bake_and_cache_bounce_light("../x", scene, dir.path() / "gi");
  ASSERT_TRUE(r);
  // A name that can't be cached costs only the file: the bake still runs and its samples are
  // returned.
  EXPECT_TRUE(r->baked);
  EXPECT_EQ(r->samples.size(), 20u);
  EXPECT_EQ(log.count({"ENHANCEMENT E32: the bake could not be cached", "error=\"the track name is not a plain"}), 1u);
  // Where `../x` would have led from the `gi` folder: one level up, beside it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.bin"));
  std::stop_source stop;
  // Requested before the call, so the step meets the stop from its start and has to end as
  // interrupted without leaving a cache.
  stop.request_stop();
  const auto stopped = gi::bake_and_cache_bounce_light("alps", scene, dir.path(), stop.get_token());
  EXPECT_EQ(stopped.error(), gi::BakeFailure::interrupted);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "alps.bin"));
}

}  // namespace gi_flow_test
