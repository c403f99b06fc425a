/*
 * Checks the path of a panic: the hook sees the message, thread name and source line first, then
 * the exception unwinds to a catch or to the end of its thread. Most tests install a recording
 * hook for their own scope and read back what it stored; the stderr test runs with whatever hook
 * is in place, so each recorder must restore its predecessor. The spawn tests add what happens at
 * the thread's edge: names, stop tokens, joining, and results handed back through a handle.
 */
#include "kvq_base/panic.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kvq_base/thread.hpp"

namespace {

struct Seen {
  std::string message;
  std::string thread_name;
  unsigned line = 0;
};

// Records every report while alive; restores the previous hook after.
class RecordingHook {
 public:
  // The hook captures this, so the recorder must stay at one address until the destructor swaps
  // the hook out. The lock is needed because a panic reports from whichever thread raised it.
  RecordingHook() {
    previous_ = kvq_base::set_panic_hook([this](const kvq_base::PanicInfo& info) {
      std::lock_guard lock(mutex_);
      seen_.push_back({std::string(info.message), std::string(info.thread_name),
                       info.location ? info.location->line() : 0});
    });
  }
  // Runs before the members are destroyed, so the hook is replaced while the mutex and the vector
  // still exist.
  ~RecordingHook() { kvq_base::set_panic_hook(std::move(previous_)); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  kvq_base::PanicHook previous_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST(Panic, RunsTheHookThenUnwinds) {
  RecordingHook hook;
  unsigned line = 0;
  try {
    // The panic call must stay on the very next line, or the recorded line no longer matches this
    // number.
    line = __LINE__ + 1;
    kvq_base::panic("stride smaller than its fields");
  } catch (const kvq_base::Panic& p) {
    EXPECT_STREQ(p.what(), "stride smaller than its fields");
    EXPECT_EQ(p.location().line(), line);
    auto seen = hook.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "stride smaller than its fields");
    EXPECT_EQ(seen[0].thread_name, "main");
    EXPECT_EQ(seen[0].line, line);
    return;
  }
  FAIL() << "panic did not throw";
}

TEST(Panic, ReportText) {
  auto here = std::source_location::current();
  kvq_base::PanicInfo info{"boom", here, "start-guard"};
  EXPECT_EQ(kvq_base::panic_report(info, "   0: frame"),
            fmt::format("PANIC in thread start-guard: panicked at {}:{}:{}:\nboom\nbacktrace:\n"
                        "   0: frame\n",
                        here.file_name(), here.line(), here.column()));

  // With an empty message the text ends after the column, without the colon and line break that
  // would introduce one.
  kvq_base::PanicInfo silent{"", here, "main"};
  EXPECT_EQ(silent.description(),
            fmt::format("panicked at {}:{}:{}", here.file_name(), here.line(), here.column()));
  kvq_base::PanicInfo nowhere{"uncaught exception: x", std::nullopt, "?"};
  EXPECT_EQ(nowhere.description(), "panicked:\nuncaught exception: x");
}

TEST(Panic, DefaultHookWritesReportAndBlankLineToStderr) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(kvq_base::panic("broken"), kvq_base::Panic);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("PANIC in thread main: panicked at ")) << err;
  EXPECT_NE(err.find(":\nbroken\nbacktrace:\n"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\n\n")) << err;
}

TEST(Spawn, PanicEndsOnlyItsNamedThread) {
  RecordingHook hook;
  std::string os_name;
  bool after_panic = false;
  {
    // The lambda holds references to locals, so the inner scope joins the worker before any of
    // them is read.
    auto worker = kvq_base::spawn("start-guard-with-a-long-name", [&] {
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      os_name = buffer;
      kvq_base::panic("guard expired");
      // Reached only if panic returned, which the check on after_panic rules out.
      after_panic = true;
    });
  }  // joined
  EXPECT_FALSE(after_panic);
  // Linux keeps 15 characters of a thread name plus the terminator; the report still carries the
  // full name.
  EXPECT_EQ(os_name, "start-guard-wit");
  auto seen = hook.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread_name, "start-guard-with-a-long-name");
  EXPECT_EQ(seen[0].message, "guard expired");
}

TEST(Spawn, PassesTheStopToken) {
  bool stopped = false;
  auto worker = kvq_base::spawn("waiter", [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
    stopped = true;
  });
  // The worker loops until this request, so joining without it would hang.
  worker.request_stop();
  worker.join();
  EXPECT_TRUE(stopped);
}

TEST(Panic, UnnamedOtherThreadIsQuestionMark) {
  RecordingHook hook;
  std::thread plain([] {
    // An exception that leaves a plain std::thread ends the process, so it is caught inside.
    try {
      kvq_base::panic("lost");
    } catch (const kvq_base::Panic&) {
    }
  });
  plain.join();
  auto seen = hook.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread_name, "?");
}

TEST(PanicDeathTest, UncaughtExceptionReachesTheReport) {
  // The statement runs in a child process, which keeps the terminate handler out of the other
  // tests. The pattern is matched against the child's stderr.
  EXPECT_DEATH(
      {
        kvq_base::install_terminate_handler();
        kvq_base::spawn("loader", [] { throw std::runtime_error("bad alloc of doom"); });
      },
      "PANIC in thread loader: panicked:\nuncaught exception: bad alloc of doom\nbacktrace:");
}

}  // namespace

TEST(SpawnJoinable, JoinGivesTheResultOrThePanic) {
  RecordingHook hook;
  auto fine = kvq_base::spawn_joinable("", [] { return std::string("chunk"); });
  // The body has no return statement, so int is spelled out; otherwise the handle would carry
  // void.
  auto broken = kvq_base::spawn_joinable("decoder", []() -> int {
    kvq_base::panic("entry without blocks");
  });
  bool ran = false;
  auto nothing = kvq_base::spawn_joinable("", [&] { ran = true; });
  EXPECT_EQ(fine.join(), std::string("chunk"));
  EXPECT_EQ(broken.join(), std::unexpected(kvq_base::ThreadPanicked{}));
  EXPECT_TRUE(nothing.join().has_value());
  EXPECT_TRUE(ran);
  auto seen = hook.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread_name, "decoder");
}

TEST(SpawnJoinable, AMovedHandleStillWaitsForItsThread) {
  std::atomic<bool> done{false};
  {
    auto first = kvq_base::spawn_joinable("", [&] {
      // The pause makes it likely that the thread is still running when the moved handle is
      // destroyed.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done = true;
    });
    kvq_base::JoinHandle<void> moved = std::move(first);
  }  // destroyed unjoined: waits
  EXPECT_TRUE(done);
}
