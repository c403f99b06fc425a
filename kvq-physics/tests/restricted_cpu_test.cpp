// The pinned races once more in a child whose C library is held to its
// baseline routines (no AVX, no FMA): the simulation's maths are its own, so
// the pins hold there too.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kvq_testkit/process.hpp"

namespace {

constexpr const char* kChildVariable = "KVQ_TEST_RESTRICTED_CPU_CHILD";
constexpr const char* kRestricted = "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX,-FMA4";
// glibc's FMA and SSE2 sines of this argument differ in the last bit.
constexpr double kProbe = 0x1.ae0956c0d6f54p-1;
constexpr const char* kPinnedTests =
    "Driving.EightCarsStayFiniteAndRepeatTheirTrace:"
    "CollisionRace.EightCarsIntoWallsPropsAndSmackablesRepeatTheirTrace:"
    "Vehicle.SpinningBodyIsDeterministic:"
    "RestrictedCpu.ChildPrintsTheLibrarySine";

std::uint64_t library_sine_bits() {
  volatile double x = kProbe;  // computed at run time, by the C library
  return std::bit_cast<std::uint64_t>(std::sin(x));
}

TEST(RestrictedCpu, ChildPrintsTheLibrarySine) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run as a child by the test below";
  std::printf("library sine %llx\n", static_cast<unsigned long long>(library_sine_bits()));
}

TEST(RestrictedCpu, PinnedRacesHoldOnTheBaselineRoutines) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP();
  kvq_testkit::Child run(std::filesystem::read_symlink("/proc/self/exe"),
                         {std::string("--gtest_filter=") + kPinnedTests},
                         {{"GLIBC_TUNABLES", kRestricted}, {kChildVariable, "1"}});
  const kvq_testkit::ChildResult child = run.wait(std::chrono::minutes(5));  // slow under the sanitizers
  EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 4 tests."), std::string::npos) << child.out;

  // Where this processor has FMA, the child must really have run the other
  // routines, or the run above proved nothing.
  if (__builtin_cpu_supports("fma") && std::getenv("GLIBC_TUNABLES") == nullptr) {
    char own[64];
    std::snprintf(own, sizeof own, "library sine %llx\n", static_cast<unsigned long long>(library_sine_bits()));
    EXPECT_EQ(child.out.find(own), std::string::npos) << "the child's C library kept its FMA routines";
    EXPECT_NE(child.out.find("library sine "), std::string::npos) << child.out;
  }
}

}  // namespace
