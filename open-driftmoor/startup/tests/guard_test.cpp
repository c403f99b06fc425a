#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/guard.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

using namespace open_driftmoor::guard;
using kvq_platform::env::Environment;
using kvq_testkit::TempDir;
namespace fs = std::filesystem;

constexpr std::chrono::hours kNever{1};

std::string guard_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Recorder {
  std::map<std::string, std::string> set;
  SetVar fn() {
    return [this](std::string_view n, std::string_view v) { set[std::string(n)] = std::string(v); };
  }
};

Environment guarded(const fs::path& dir, Environment::Map extra = {}) {
  extra.emplace("KVQ_GUARD", "1");
  extra.emplace("KVQ5_SAVE_DIR", dir.string());
  return Environment::from_map(std::move(extra));
}

TEST(Guard, Enabled) {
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
    EXPECT_FALSE(fs::exists(dir.path() / "enh-safe.flag")) << c.name;
    const bool found_flag = std::find(c.found.begin(), c.found.end(), "gpu-safe.flag") != c.found.end();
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
  guard_begin(guarded(dir.path(), {{"KVQ_GPU_PROFILE", ""}, {"WGPU_BACKEND", "gl"}}), rec.fn(),
              kNever);
  EXPECT_TRUE(SAFE_MODE.load());
  EXPECT_TRUE(rec.set.empty());
  SAFE_MODE.store(false);
}

TEST(Guard, DisabledTouchesNothing) {
  TempDir dir;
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
  for (int i = 0; i < 500 && fs::exists(dir.path() / "startup.guard"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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

// Run as a child by the test below: a guarded start that waits to be killed.
TEST(GuardHelper, HoldsTheStart) {
  const char* dir = std::getenv("KVQ_TEST_GUARD_DIR");
  const char* ms = std::getenv("KVQ_TEST_GUARD_MS");
  if (!dir || !ms) GTEST_SKIP() << "only run as a helper process";
  Recorder rec;
  guard_begin(guarded(dir), rec.fn(), std::chrono::milliseconds(std::atoi(ms)));
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

void run_helper(const fs::path& dir, int timer_ms, bool wait_for_timer) {
  kvq_testkit::Child child(KVQ_TESTS_PATH, {"--gtest_filter=GuardHelper.HoldsTheStart"},
                           {{"KVQ_TEST_GUARD_DIR", dir.string()},
                            {"KVQ_TEST_GUARD_MS", std::to_string(timer_ms)}});
  const fs::path marker = dir / "startup.guard";
  int i = 0;
  for (; i < 2500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(fs::exists(marker));
  if (wait_for_timer) {
    for (i = 0; i < 2500 && fs::exists(marker); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  child.kill();
  child.wait();
}

TEST(Guard, KilledStartMakesTheNextOneSafe) {
  TempDir dir;
  run_helper(dir.path(), 60'000, false);
  Recorder rec;
  guard_begin(guarded(dir.path()), rec.fn(), kNever);
  EXPECT_TRUE(SAFE_MODE.load());
  EXPECT_EQ(guard_slurp(dir.path() / "gpu-safe.flag"), kSafeFlagText);
  guard_finish(guarded(dir.path()));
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
