#pragma once

// Saves killed mid-write: a child test program saves two versions in turn
// while the parent kills it at a later moment each round and checks that
// every file left is whole.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kvq_platform/env.hpp"
#include "kvq_testkit/process.hpp"

namespace open_driftmoor::testing {

// The child's side: save(i) for i = 0, 1, ... for 30 s; once both versions
// exist (after i == 1) the mark the parent waits for is written.
// Skips when not run by the parent.
template <class SaveOne>
void save_in_turn_until_killed(const char* dir_env, const char* mark_env, SaveOne&& save) {
  const auto dir = kvq_platform::env::var_bytes(dir_env);
  const auto mark = kvq_platform::env::var_bytes(mark_env);
  if (!dir || !mark) GTEST_SKIP() << "run by the parent test";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    save(i, std::filesystem::path(*dir));
    if (i == 1) std::ofstream(std::filesystem::path(*dir) / *mark) << "x";
  }
}

// The parent's side: 20 rounds of the test program run with `child_filter`
// saving into `folder`, killed by signal 9 a little later each round;
// check(i) then looks at what it left.
template <class Check>
void kill_saving_child(const std::string& child_filter, const char* dir_env, const char* mark_env,
                       const std::filesystem::path& folder, Check&& check) {
  for (int i = 0; i < 20; ++i) {
    const std::string mark = "ready" + std::to_string(i);
    kvq_testkit::Child child(KVQ_TESTS_PATH, {"--gtest_filter=" + child_filter},
                             {{dir_env, folder.string()}, {mark_env, mark}});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(folder / mark) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(std::filesystem::exists(folder / mark)) << i;
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 917 * i));
    child.kill();
    const auto ended = child.wait();
    EXPECT_EQ(ended.signal, 9) << i;
    check(i);
  }
}

}  // namespace open_driftmoor::testing
