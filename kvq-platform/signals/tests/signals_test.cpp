// The stop handlers in this process: a signal is noted, not acted on, and
// the first one is kept.

#include <gtest/gtest.h>

#include <signal.h>

#include "kvq_platform/signals.hpp"

namespace {

using namespace kvq_platform::signals;

TEST(StopSignals, TheFirstSignalIsNotedAndTheProcessGoesOn) {
  for (const int first : {SIGTERM, SIGINT}) {
    reset_stop_request();
    EXPECT_FALSE(stop_requested());
    ASSERT_EQ(::raise(first), 0);
    EXPECT_TRUE(stop_requested());
    EXPECT_EQ(stop_signal(), first);
    // The handler is reset by then: put it back before the other signal,
    // which must not replace the first.
    install_stop_handlers();
    ASSERT_EQ(::raise(first == SIGTERM ? SIGINT : SIGTERM), 0);
    EXPECT_EQ(stop_signal(), first);
  }
  reset_stop_request();
  // Leave the process as it was for the other tests of the program.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

TEST(StopSignals, Names) {
  EXPECT_EQ(signal_name(SIGINT), "SIGINT");
  EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
  EXPECT_EQ(signal_name(SIGHUP), "signal");
}

}  // namespace
