#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "car_fixture.hpp"
#include "kvq_testkit/physics.hpp"

namespace {

using namespace car_fixture;
namespace tk = kvq_testkit::physics;

struct RaceResult {
  std::uint64_t hash = 0;
  bool finite = true;
  int first_bad_tick = -1;
};

// Eight cars on the driving loop from seed 42, driven by the scripted inputs.
RaceResult run_race(int ticks) {
  RaceResult out;
  const auto run = tk::run_driving_race(
      ticks, [](int car, std::uint64_t tick) { return tk::scripted_input(car, tick); },
      [&](int tick, std::span<const Vehicle> cars) {
        for (const Vehicle& car : cars) {
          if (out.finite && !all_finite(car)) {
            out.finite = false;
            out.first_bad_tick = tick;
          }
        }
      });
  out.hash = run.hash;
  return out;
}

constexpr int kTicks = 4000;

// Changed only with a deliberate change to the simulation, said in the commit.
constexpr std::uint64_t kPinnedTraceHash = 0x093f1497214394ceull;
constexpr const char* kHashOutVariable = "KVQ_TEST_TRACE_HASH_OUT";

TEST(Driving, EightCarsStayFiniteAndRepeatTheirTrace) {
  const RaceResult a = run_race(kTicks);
  EXPECT_TRUE(a.finite) << "first non-finite field at tick " << a.first_bad_tick;
  const RaceResult b = run_race(kTicks);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.hash, kPinnedTraceHash) << std::hex << a.hash;
}

// Run by the test below in a child process: writes the race's hash.
TEST(Driving, ChildWritesTraceHash) {
  const char* out = std::getenv(kHashOutVariable);
  if (out == nullptr) GTEST_SKIP() << "run as a child by Driving.ChildProcessGivesTheSameTrace";
  std::ofstream(out) << run_race(kTicks).hash << "\n";
}

TEST(Driving, ChildProcessGivesTheSameTrace) {
  if (std::getenv(kHashOutVariable) != nullptr) GTEST_SKIP();
  // One file a run: two test runs at once must not read each other's hash.
  const std::string file = ::testing::TempDir() + "kvq_trace_hash." + std::to_string(::getpid()) + ".txt";
  std::remove(file.c_str());
  const std::string command = std::string(kHashOutVariable) + "='" + file +
                              "' '" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter=Driving.ChildWritesTraceHash > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::uint64_t child = 0;
  std::ifstream(file) >> child;
  EXPECT_EQ(child, run_race(kTicks).hash);
  std::remove(file.c_str());
}

}  // namespace
