#include "kvq_platform/process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using kvq_platform::process::RecordingSpawner;
using kvq_platform::process::SystemSpawner;

TEST(SystemSpawner, RefusesAnEmptyVector) {
  SystemSpawner s;
  EXPECT_FALSE(s.spawn_detached({}).has_value());
  EXPECT_FALSE(s.spawn_detached({""}).has_value());
}

TEST(SystemSpawner, AnUnknownProgramIsAnError) {
  SystemSpawner s;
  const auto r = s.spawn_detached({"kvq-no-such-program-here", "x"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("kvq-no-such-program-here"), std::string::npos);
}

// A shell's separators in an argument reach the program as plain text.
TEST(SystemSpawner, PassesEachArgumentWhole) {
  const auto dir = std::filesystem::temp_directory_path() / ("kvq_spawn_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "out";
  const auto marker = dir / "touched";
  SystemSpawner s;
  const std::string hostile = "a; touch " + marker.string() + " & b";
  ASSERT_TRUE(s.spawn_detached({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", hostile, out.string()}).has_value());
  std::string got;
  // The child is not waited for: look until its output is there.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got != hostile && std::chrono::steady_clock::now() < give_up) {
    std::ifstream f(out);
    got.assign(std::istreambuf_iterator<char>(f), {});
    if (got != hostile) std::this_thread::yield();
  }
  EXPECT_EQ(got, hostile);
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::remove_all(dir);
}

TEST(RecordingSpawner, KeepsTheVectors) {
  RecordingSpawner s;
  ASSERT_TRUE(s.spawn_detached({"xdg-open", "https://x"}).has_value());
  s.fail = true;
  EXPECT_FALSE(s.spawn_detached({"y"}).has_value());
  ASSERT_EQ(s.started.size(), 2u);
  EXPECT_EQ(s.started[0][1], "https://x");
}

}  // namespace

namespace {

TEST(ResourceUse, StatusTextsGiveTheirFiguresOrNothing) {
  using kvq_platform::process::parse_proc_status;
  using kvq_platform::process::ResourceUse;
  const auto whole = parse_proc_status("Name:\tx\nVmRSS:\t  123456 kB\nThreads:\t17\n");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (ResourceUse{123456, 0, 17}));
  for (const char* bad : {"", "VmRSS:\t1 kB\n", "Threads:\t3\n", "VmRSS:\t kB\nThreads:\t3\n",
                          "VmRSS:\t1 kB\nThreads:\t99999999999\n"})
    EXPECT_FALSE(parse_proc_status(bad)) << bad;
}

TEST(ResourceUse, ThisProcessCountsAnOpenedFileAndAStartedThread) {
  const auto before = kvq_platform::process::resource_use();
  ASSERT_TRUE(before);
  EXPECT_GT(before->rss_kib, 0u);
  EXPECT_GE(before->threads, 1u);
  std::ifstream file("/proc/self/status");
  std::atomic<bool> go{false};
  std::thread t([&] { while (!go) std::this_thread::yield(); });
  const auto during = kvq_platform::process::resource_use();
  go = true;
  t.join();
  ASSERT_TRUE(during);
  EXPECT_EQ(during->fds, before->fds + 1);
  EXPECT_EQ(during->threads, before->threads + 1);
}

}  // namespace
