#pragma once

#include <chrono>
#include <cstdint>

// A clock that moves only when the code under test sleeps (or the test
// moves it), so that waits of minutes run in microseconds.
namespace kvq_testkit {

struct FakeClock {
  std::int64_t now_ns = 1'000'000'000;  // monotonic nanoseconds
  std::uint64_t sleeps = 0;
  std::int64_t slept_ns = 0;

  std::int64_t now() const { return now_ns; }
  void sleep(std::chrono::nanoseconds d) {
    ++sleeps;
    slept_ns += d.count();
    now_ns += d.count();
  }
  void advance(std::chrono::nanoseconds d) { now_ns += d.count(); }
};

}  // namespace kvq_testkit
