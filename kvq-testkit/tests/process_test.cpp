/*
 * Runs real child processes to check exit codes, captured error text and the time limit, which an
 * environment variable stretches. TimeScale sets that variable for one scope, so the cases do not
 * depend on the caller's environment or on each other.
 */
#include "kvq_testkit/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets KVQ_TEST_TIME_SCALE for one scope, then puts the old value back.
class TimeScale {
 public:
  explicit TimeScale(const char* value) {
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("KVQ_TEST_TIME_SCALE")) old_ = old;
    // Null removes the variable, which is a different case from setting it to an empty string.
    if (value) {
      ::setenv("KVQ_TEST_TIME_SCALE", value, 1);
    } else {
      ::unsetenv("KVQ_TEST_TIME_SCALE");
    }
  }
  ~TimeScale() {
    if (old_) {
      ::setenv("KVQ_TEST_TIME_SCALE", old_->c_str(), 1);
    } else {
      ::unsetenv("KVQ_TEST_TIME_SCALE");
    }
  }
  TimeScale(const TimeScale&) = delete;
  TimeScale& operator=(const TimeScale&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(ChildTimeScale, ReadsAPositiveFactorElseOne) {
  struct Case {
    const char* value;
    double scale;
  };
  // The whole text must be a finite number above zero: "2x" gives 1, not 2.
  for (const Case& c : {Case{nullptr, 1.0}, Case{"", 1.0}, Case{"abc", 1.0}, Case{"2x", 1.0}, Case{"0", 1.0},
                        Case{"-3", 1.0}, Case{"inf", 1.0}, Case{"4", 4.0}, Case{"2.5", 2.5}}) {
    TimeScale scope(c.value);
    EXPECT_EQ(kvq_testkit::test_time_scale(), c.scale) << (c.value ? c.value : "(unset)");
  }
}

// A child past its (scaled) limit is killed and says so; one that ends in
// time keeps its exit code.
TEST(ChildWait, KilledAtTheScaledLimitReportsTheTimeOut) {
  struct Case {
    const char* scale;
    const char* message;
  };
  for (const Case& c : {Case{nullptr, "timed out after 0.05 s\n"}, Case{"3", "timed out after 0.15 s\n"}}) {
    TimeScale scope(c.scale);
    kvq_testkit::Child child("/bin/sleep", {"30"});
    const kvq_testkit::ChildResult r = child.wait(std::chrono::milliseconds(50));
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    // sleep prints nothing, so err is exactly the message, with the scaled limit: 50 ms times 3 is
    // 0.15 s.
    EXPECT_EQ(r.err, c.message);
  }
  TimeScale scope(nullptr);
  const kvq_testkit::ChildResult done = kvq_testkit::run_child("/bin/sh", {"-c", "echo no >&2; exit 3"});
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.exit_code, 3);
  EXPECT_EQ(done.err, "no\n");
}

}  // namespace
