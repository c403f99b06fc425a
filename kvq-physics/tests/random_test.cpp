/*
 * Checks the shared random generator: its pinned first draws, how seeds choose a state, and the
 * trace line a draw can write to stderr. Seeding and drawing change one state for the process,
 * while step_random works on a state passed in and serves as the reference. The trace flag can be
 * fixed only once per process, so tests that need a certain setting skip if it is already taken,
 * and the environment variable is tested in child processes.
 */
#include "kvq_physics/random.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/process.hpp"

namespace {

using namespace kvq_physics::random;

TEST(Random, FirstDrawsFromStartUp) {
  seed_random(0);
  struct Draw {
    std::uint16_t value;
    std::uint32_t state;
  };
  // The state is the one left after the draw, so each row starts from the row before it.
  const Draw expected[] = {{65363, 21381}, {12122, 23273}, {42762, 2589}};
  for (const Draw& d : expected) {
    EXPECT_EQ(next_random(), d.value);
    EXPECT_EQ(random_state(), d.state);
  }
}

TEST(Random, SeedsWrapAtFiveHundred) {
  const struct {
    std::uint32_t seed;
    std::uint32_t state;
  } cases[] = {{0, 987654321}, {500, 987654321}, {1, 21381}, {501, 21381}, {3, 2589}};
  // A seed acts as a number of steps from the start state: seeds 1 and 3 give the states that one
  // and three draws from seed 0 leave. Counting wraps at 500, so 501 gives the same state as 1.
  for (const auto& c : cases) {
    seed_random(c.seed);
    EXPECT_EQ(random_state(), c.state) << "seed " << c.seed;
  }
}

TEST(Random, SameSeedSameSequence) {
  std::vector<std::uint16_t> first, second;
  seed_random(77);
  for (int i = 0; i < 100; ++i) first.push_back(next_random());
  seed_random(77);
  for (int i = 0; i < 100; ++i) second.push_back(next_random());
  EXPECT_EQ(first, second);
}

TEST(Random, PrivateStepLeavesSharedState) {
  seed_random(9);
  const std::uint32_t before = random_state();
  const RandomStep s = step_random(kStartState);
  EXPECT_EQ(s.state, 21381u);
  EXPECT_EQ(s.value, 65363u);
  EXPECT_EQ(random_state(), before);
  // Eight advances are one multiplication by 53345 kept to 16 bits.
  std::uint32_t x = 4242;
  for (int i = 0; i < 8; ++i) x = step_random(x).state;
  // For 4242 the product is 226289490, and its low 16 bits are 59218.
  EXPECT_EQ(x, (4242u * 53345u) & 0xFFFFu);
}

// The generator handed from one thread to the next continues its chain.
TEST(Random, HandedOverBetweenThreadsContinuesTheChain) {
  constexpr int kDraws = 1000;
  seed_random(123);
  std::vector<std::uint16_t> wanted;
  std::uint32_t x = random_state();
  for (int i = 0; i < 3 * kDraws; ++i) {
    // The expected values come from private steps on a copied state, so the shared generator has
    // not moved when the threads start drawing.
    const RandomStep s = step_random(x);
    wanted.push_back(s.value);
    x = s.state;
  }
  std::vector<std::uint16_t> drawn;
  for (int t = 0; t < 3; ++t) {
    // Joining at once keeps the threads from overlapping, so neither the generator nor the vector
    // needs a lock. State kept per thread would break the chain here.
    std::thread([&] { for (int i = 0; i < kDraws; ++i) drawn.push_back(next_random()); }).join();
  }
  EXPECT_EQ(drawn, wanted);
  EXPECT_EQ(random_state(), x);
}

TEST(Random, TraceFlagFromVariable) {
  EXPECT_TRUE(trace_flag_from(std::string_view("")));
  // Only presence counts, so a value of 0 turns the trace on as well.
  EXPECT_TRUE(trace_flag_from(std::string_view("0")));
  EXPECT_FALSE(trace_flag_from(std::nullopt));
}

TEST(Random, TraceLineNamesTheCaller) {
  const std::source_location here = std::source_location::current();
  EXPECT_EQ(trace_line(here, 21381),
            std::string("rng ") + here.file_name() + ":" + std::to_string(here.line()) + ":" +
                std::to_string(here.column()) + " 21381\n");
}

// The flag is fixed once per process; CTest runs each test in its own.
TEST(Random, TracedDrawWritesItsLine) {
  if (!set_random_trace(true)) GTEST_SKIP() << "trace flag already fixed in this process";
  // Once fixed, the flag refuses another setting.
  EXPECT_FALSE(set_random_trace(false));
  seed_random(0);
  testing::internal::CaptureStderr();
  const std::source_location site = std::source_location::current();
  // Passing the location explicitly makes the traced line predictable; left to its default, it
  // would be that of the call.
  next_random(site);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, trace_line(site, 21381));
}

// The first draw reads the variable from the process environment: present,
// even empty, it traces; absent, it does not.
TEST(Random, EnvironmentVariableTurnsTheTraceOn) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  // The chosen test draws without touching the trace flag, so in the child the environment alone
  // decides it.
  const std::vector<std::string> args{"--gtest_filter=Random.SameSeedSameSequence"};
  const struct {
    std::optional<std::string> value;
    bool traced;
  } cases[] = {{"", true}, {"0", true}, {std::nullopt, false}};
  for (const auto& c : cases) {
    const kvq_testkit::ChildResult child = kvq_testkit::run_child(self, args, {{"KVQ_PA_RNGLOG", c.value}});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.err.find("rng ") != std::string::npos, c.traced) << child.err.substr(0, 200);
    if (c.traced) {
      EXPECT_NE(child.err.find("random_test.cpp:"), std::string::npos);
    }
  }
}

TEST(Random, UntracedDrawWritesNothing) {
  if (!set_random_trace(false)) GTEST_SKIP() << "trace flag already fixed in this process";
  testing::internal::CaptureStderr();
  next_random();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
