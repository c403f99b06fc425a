/*
 * Runs guard_begin and guard_finish on temporary folders to pin down when a start goes into safe
 * mode. A start leaves startup.guard in its folder; a later start that finds it without a living
 * holder, or finds a flag file, turns on SAFE_MODE, keeps gpu-safe.flag and sets two variables
 * through a callback. A normal finish, the survival timer or end_gpu_safe_mode brings it back to
 * normal. SAFE_MODE is shared by the whole process, so a test that turns it on has to see it off
 * again before it ends. Crashes are made real by running this test binary as a child and killing
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_platform/file_lock.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/diag.hpp"
#include "open_driftmoor/guard.hpp"

namespace {

using namespace open_driftmoor::guard;
using kvq_platform::env::Environment;
using kvq_testkit::TempDir;
namespace fs = std::filesystem;

// Passed as the survival timer where it must not fire; an hour far outlasts a test.
constexpr std::chrono::hours kNever{1};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string guard_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the setter of environment variables, so a test can see what guard_begin wanted to
// set. The function from fn() holds a pointer to this object, which must outlive its use.
struct Recorder {
  std::map<std::string, std::string> set;
  SetVar fn() {
    return [this](std::string_view n, std::string_view v) { set[std::string(n)] = std::string(v); };
  }
};

// emplace does not replace a key that is already there, so a value given in extra wins over the
// two added here.
Environment guarded(const fs::path& dir, Environment::Map extra = {}) {
  extra.emplace("KVQ_GUARD", "1");
  extra.emplace("KVQ5_SAVE_DIR", dir.string());
  return Environment::from_map(std::move(extra));
}

TEST(Guard, Enabled) {
  // KVQ_GUARD decides first: only "0" turns the guard off, while "no" and the empty string leave
  // it on. Without a readable KVQ_GUARD, the mere presence of KVQ5_SAVE_DIR or KVQ_NO_FOCUS turns
  // it off, even when empty.
  const std::vector<std::pair<Environment::Map, bool>> cases = {
      {{}, true},
      {{{"KVQ_GUARD", "0"}}, false},
      {{{"KVQ_GUARD", "1"}, {"KVQ5_SAVE_DIR", "/x"}, {"KVQ_NO_FOCUS", "1"}}, true},
      {{{"KVQ_GUARD", "no"}}, true},
      {{{"KVQ_GUARD", ""}}, true},
      {{{"KVQ5_SAVE_DIR", ""}}, false},
      {{{"KVQ_NO_FOCUS", ""}}, false},
      // Not UTF-8: the variable does not decide.
      {{{"KVQ_GUARD", "\xff"}, {"KVQ_NO_FOCUS", "1"}}, false},
  };
  for (const auto& [vars, enabled] : cases) {
    EXPECT_EQ(guard_enabled(Environment::from_map(vars)), enabled) << vars.size();
  }
}

TEST(Guard, WhatAStartFindsDecidesItsMode) {
  struct Case {
    const char* name;
    std::vector<std::string> found;
    bool marker_is_folder;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false, false},
      {"marker only", {"startup.guard"}, false, true},
      {"marker folder", {"startup.guard"}, true, true},
      {"flag only", {"gpu-safe.flag"}, false, true},
      {"flag and marker", {"gpu-safe.flag", "startup.guard"}, false, true},
      {"older flag", {"enh-safe.flag"}, false, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& f : c.found) {
      if (f == "startup.guard" && c.marker_is_folder) {
        // A folder in the marker's place cannot be read or written as a file, yet it must still
        // count as a marker left behind.
        fs::create_directories(dir.path() / f);
      } else {
        dir.write(f, "old");
      }
    }
    Recorder rec;
    kvq_testkit::LogCapture capture;
    guard_begin(guarded(dir.path()), rec.fn(), kNever);
    EXPECT_EQ(SAFE_MODE.load(), c.safe) << c.name;
    if (!c.marker_is_folder) {
      EXPECT_EQ(guard_slurp(dir.path() / "startup.guard"), kMarkerText) << c.name;
    }
    // The older flag is never left in place: it leads to safe mode and is replaced by
    // gpu-safe.flag.
    EXPECT_FALSE(fs::exists(dir.path() / "enh-safe.flag")) << c.name;
    const bool found_flag = std::find(c.found.begin(), c.found.end(), "gpu-safe.flag") != c.found.end();
    // Only a lone gpu-safe.flag keeps its old text. With flag and marker, found.size() is 2, so
    // the flag is expected to be written anew; with the marker alone or the older flag, found_flag
    // is false and the result is the same.
    const bool rewritten = c.safe && !(found_flag && c.found.size() == 1);
    if (c.safe) {
      EXPECT_EQ(guard_slurp(dir.path() / "gpu-safe.flag"), rewritten ? kSafeFlagText : "old") << c.name;
      EXPECT_EQ(rec.set["KVQ_GPU_PROFILE"], "minimal");
      EXPECT_EQ(rec.set["WGPU_BACKEND"], "vulkan");
      EXPECT_EQ(capture.count("safe mode: a plain GPU device (no optional features), Vulkan for "
                              "this start; the flag is dropped once it survives flag=" +
                              (dir.path() / "gpu-safe.flag").string() + "\n"),
                1u);
    } else {
      EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag")) << c.name;
      EXPECT_TRUE(rec.set.empty());
    }
    // Ends the case as a clean exit would, which also resets SAFE_MODE before the next case reads
    // it.
    guard_finish(guarded(dir.path()));
    EXPECT_FALSE(SAFE_MODE.load());
    EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag")) << c.name;
    if (!c.marker_is_folder) {
      EXPECT_FALSE(fs::exists(dir.path() / "startup.guard")) << c.name;
    }
  }
}

TEST(Guard, SetVariablesStay) {
  TempDir dir;
  dir.write("gpu-safe.flag");
  Recorder rec;
  // A variable that is present counts as chosen by the user, even when empty, so safe mode starts
  // but overwrites neither of the two.
  guard_begin(guarded(dir.path(), {{"KVQ_GPU_PROFILE", ""}, {"WGPU_BACKEND", "gl"}}), rec.fn(),
              kNever);
  EXPECT_TRUE(SAFE_MODE.load());
  EXPECT_TRUE(rec.set.empty());
  // guard_finish is not called here, so the shared mode is reset by hand for the tests that
  // follow.
  SAFE_MODE.store(false);
}

TEST(Guard, DisabledTouchesNothing) {
  TempDir dir;
  // The leftover marker would mean safe mode if the guard were on; its old text must outlast both
  // calls.
  dir.write("startup.guard", "old");
  const auto env = Environment::from_map({{"KVQ_GUARD", "0"}, {"KVQ5_SAVE_DIR", dir.path().string()}});
  Recorder rec;
  guard_begin(env, rec.fn(), kNever);
  EXPECT_FALSE(SAFE_MODE.load());
  EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag"));
  guard_finish(env);
  EXPECT_EQ(guard_slurp(dir.path() / "startup.guard"), "old");
}

TEST(Guard, EndSafeModeOnce) {
  TempDir dir;
  dir.write("startup.guard");
  Recorder rec;
  const auto env = guarded(dir.path());
  guard_begin(env, rec.fn(), kNever);
  ASSERT_TRUE(SAFE_MODE.load());
  // Capturing starts after guard_begin, so the count covers the two end calls alone. The second
  // one must find nothing to do and log nothing.
  kvq_testkit::LogCapture capture;
  end_gpu_safe_mode(env);
  end_gpu_safe_mode(env);
  EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag"));
  EXPECT_EQ(capture.count("a set was chosen in the panel: safe mode is over"), 1u);
  guard_finish(env);
}

TEST(Guard, ThreadEndsASurvivingSafeStart) {
  TempDir dir;
  dir.write("gpu-safe.flag");
  Recorder rec;
  kvq_testkit::LogCapture capture;
  guard_begin(guarded(dir.path()), rec.fn(), std::chrono::milliseconds(20));
  // Polls for up to about a second (500 times 2 ms) and stops as soon as the 20 ms timer has
  // removed the marker.
  for (int i = 0; i < 500 && fs::exists(dir.path() / "startup.guard"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The log line may come after the marker is gone, so it gets a wait of its own before the
  // checks.
  for (int i = 0; i < 500 && capture.count("safe start survived") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "startup.guard"));
  EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag"));
  EXPECT_FALSE(SAFE_MODE.load());
  EXPECT_EQ(capture.count("INFO open_driftmoor::guard: safe start survived: the next start tries "
                          "the normal path again"),
            1u);
}

// Run as a child by the tests below: a guarded start with its log that
// waits to be killed.
TEST(GuardHelper, HoldsTheStart) {
  const char* dir = std::getenv("KVQ_TEST_GUARD_DIR");
  const char* ms = std::getenv("KVQ_TEST_GUARD_MS");
  // In an ordinary run of the whole test binary these variables are unset, and the helper must not
  // hold it up.
  if (!dir || !ms) GTEST_SKIP() << "only run as a helper process";
  auto log = open_driftmoor::diag::open_log_file(guarded(dir));
  if (log.sink) log.sink->write("the first start\n");
  Recorder rec;
  guard_begin(guarded(dir), rec.fn(), std::chrono::milliseconds(std::atoi(ms)));
  // Limits the child's life should nobody kill it, yet is longer than the two waits of about 5
  // seconds each in the parent.
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

kvq_testkit::Child start_helper(const fs::path& dir, int timer_ms) {
  return kvq_testkit::Child(KVQ_TESTS_PATH, {"--gtest_filter=GuardHelper.HoldsTheStart"},
                            {{"KVQ_TEST_GUARD_DIR", dir.string()},
                             {"KVQ_TEST_GUARD_MS", std::to_string(timer_ms)}});
}

// Waits for the lock and not just for the file, since a marker counts as a running start's only
// while it is held. The ASSERT leaves just this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void wait_for_marker(const fs::path& dir) {
  const fs::path marker = dir / "startup.guard";
  for (int i = 0; i < 2500 && !kvq_platform::file_lock::is_held(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(kvq_platform::file_lock::is_held(marker));
}

void run_helper(const fs::path& dir, int timer_ms, bool wait_for_timer) {
  auto child = start_helper(dir, timer_ms);
  const fs::path marker = dir / "startup.guard";
  int i = 0;
  ASSERT_NO_FATAL_FAILURE(wait_for_marker(dir));
  // The marker vanishing shows that the child's timer has fired, so the kill comes after the start
  // was judged a success.
  if (wait_for_timer) {
    for (i = 0; i < 2500 && fs::exists(marker); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  child.kill();
  // Waiting until the process has ended makes sure its file lock is released before the caller
  // starts again in the same folder.
  child.wait();
}

TEST(Guard, KilledStartMakesTheNextOneSafe) {
  TempDir dir;
  // The timer of 60 seconds outlasts the helper's sleep of 20, so the marker is still there when
  // the child is killed.
  run_helper(dir.path(), 60'000, false);
  Recorder rec;
  guard_begin(guarded(dir.path()), rec.fn(), kNever);
  EXPECT_TRUE(SAFE_MODE.load());
  EXPECT_EQ(guard_slurp(dir.path() / "gpu-safe.flag"), kSafeFlagText);
  guard_finish(guarded(dir.path()));
}

// A second start with the folder of one still running is not a crash: it
// leaves the first one's marker and log alone, and runs in the normal mode.
// Once the first is gone (killed), its marker is a crash's again.
TEST(Guard, SecondStartLeavesARunningStartsGuardAndLogAlone) {
  TempDir dir;
  auto first = start_helper(dir.path(), 60'000);
  ASSERT_NO_FATAL_FAILURE(wait_for_marker(dir.path()));
  const auto env = guarded(dir.path());
  {
    kvq_testkit::LogCapture capture;
    Recorder rec;
    guard_begin(env, rec.fn(), kNever);
    EXPECT_FALSE(SAFE_MODE.load());
    EXPECT_TRUE(rec.set.empty());
    EXPECT_EQ(capture.count("another start with this folder is still running"), 1u);
    EXPECT_EQ(capture.count("did not finish"), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag"));

    const auto log = open_driftmoor::diag::open_log_file(env);
    ASSERT_TRUE(log.sink);
    EXPECT_EQ(log.path, dir.path() / "open-driftmoor.2.log");
    EXPECT_EQ(log.busy, dir.path() / "open-driftmoor.log");
    log.sink->write("the second start\n");
    // Finishing the second start must not remove the marker, which belongs to the first.
    guard_finish(env);
  }
  EXPECT_EQ(guard_slurp(dir.path() / "startup.guard"), kMarkerText);
  EXPECT_TRUE(kvq_platform::file_lock::is_held(dir.path() / "startup.guard"));
  EXPECT_EQ(guard_slurp(dir.path() / "open-driftmoor.log"), "the first start\n");
  // A previous log here would mean that the second start had rotated the log the first is still
  // writing.
  EXPECT_FALSE(fs::exists(dir.path() / "open-driftmoor.prev.log"));
  EXPECT_EQ(guard_slurp(dir.path() / "open-driftmoor.2.log"), "the second start\n");

  first.kill();
  first.wait();
  Recorder rec;
  guard_begin(env, rec.fn(), kNever);
  EXPECT_TRUE(SAFE_MODE.load());
  EXPECT_EQ(guard_slurp(dir.path() / "gpu-safe.flag"), kSafeFlagText);
  guard_finish(env);
  EXPECT_FALSE(fs::exists(dir.path() / "startup.guard"));
  // The dead start's log is rotated as any previous log.
  const auto log = open_driftmoor::diag::open_log_file(env);
  EXPECT_EQ(log.path, dir.path() / "open-driftmoor.log");
  EXPECT_EQ(guard_slurp(dir.path() / "open-driftmoor.prev.log"), "the first start\n");
}

TEST(Guard, StartKilledAfterItsTimerLeavesTheNextOneNormal) {
  TempDir dir;
  run_helper(dir.path(), 30, true);
  Recorder rec;
  guard_begin(guarded(dir.path()), rec.fn(), kNever);
  EXPECT_FALSE(SAFE_MODE.load());
  EXPECT_FALSE(fs::exists(dir.path() / "gpu-safe.flag"));
  guard_finish(guarded(dir.path()));
}

}  // namespace
