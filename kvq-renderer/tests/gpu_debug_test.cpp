/*
 * Reads the debug switches from made-up environments and checks how each text is taken, then
 * checks that the process-wide record stays as first read. `from` builds an environment out of a
 * map, so only the last test touches the real one.
 */
#include "kvq_renderer/gpu/debug.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gpu_debug_tests {

using kvq_platform::env::Environment;
using namespace kvq_renderer::gpu::debug;

GpuDebugSwitches from(Environment::Map vars) { return read_gpu_debug_switches(Environment::from_map(std::move(vars))); }

TEST(GpuDebug, FlagsAndTexts) {
  const std::string bad = "\xFF\xFE";
  EXPECT_EQ(from({}), GpuDebugSwitches{});
  EXPECT_TRUE(from({{"KVQ_GPU_TIME", "0"}}).gpu_time);
  EXPECT_TRUE(from({{"KVQ_GPU_TIME", ""}}).gpu_time);
  // Any readable text turns this switch on, even "0" or an empty one, but text that isn't valid
  // UTF-8 counts as unset. KVQ_TEST_GPU_ERROR goes by presence alone.
  EXPECT_FALSE(from({{"KVQ_GPU_TIME", bad}}).gpu_time);
  EXPECT_TRUE(from({{"KVQ_TEST_GPU_ERROR", ""}}).test_gpu_error);
  EXPECT_TRUE(from({{"KVQ_TEST_GPU_ERROR", bad}}).test_gpu_error);
  EXPECT_TRUE(from({{"KVQ_FSR_PASSTHROUGH", "0"}}).fsr_passthrough);
  EXPECT_EQ(from({{"KVQ_GPU_PROFILE", "minimal"}}).profile, "minimal");
  EXPECT_EQ(from({{"KVQ_GPU_PROFILE", bad}}).profile, std::nullopt);
  EXPECT_EQ(from({{"KVQ_TEMPORAL_DEBUG", ""}}).temporal_debug, "");
}

TEST(GpuDebug, NearDebugModes) {
  struct Case {
    std::optional<std::string> value;
    std::uint8_t mode;
  };
  // The whole text must be a number that fits a byte, so "3 " and "256" give 0. Above 5 the value
  // folds by parity: 7 and 255 give 3, 8 and 254 give 4.
  const Case cases[] = {
      {std::nullopt, 0}, {"+3", 3}, {"3 ", 0}, {"256", 0}, {"7", 3}, {"8", 4}, {"255", 3}, {"254", 4},
      {"5", 5},          {"-1", 0}, {"", 0},   {"+", 0},   {"003", 3}, {"\xFF", 0}, {"0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    Environment::Map vars;
    if (c.value) vars.emplace("KVQ_NEAR_DEBUG", *c.value);
    EXPECT_EQ(from(vars).near_debug, c.mode);
  }
  const float weights[] = {0, 1, 1, 2, 2, 3};
  for (std::uint8_t m = 0; m < 6; ++m) {
    EXPECT_EQ(near_debug_weight(m), weights[m]);
    // Modes 1 and 2 share a weight, as do 3 and 4; skipping the proxy is what tells them apart.
    EXPECT_EQ(near_debug_skips_proxy(m), m == 2 || m == 4);
  }
}

TEST(GpuDebug, EyeDtParsesWhole) {
  struct Case {
    std::string value;
    std::optional<float> dt;
  };
  // Only finite decimal numbers count: "1e60" is too large for a float and is refused like "inf".
  const Case cases[] = {
      {"0.5", 0.5f}, {"5e-1", 0.5f}, {" 0.5", std::nullopt}, {"0.5 ", std::nullopt}, {"+0.25", 0.25f},
      {"-2", -2.0f}, {"inf", std::nullopt}, {"NaN", std::nullopt}, {"1e60", std::nullopt}, {"", std::nullopt},
      {"0.5s", std::nullopt}, {"+-1", std::nullopt}, {"0x1p3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(from({{"KVQ_EYE_DT", c.value}}).eye_dt, c.dt);
  }
}

TEST(GpuDebug, TheProcessRecordIsReadOnce) {
  const auto& first = gpu_debug_switches();
  // Picks a value unlike the one already read, so a second read would show.
  ASSERT_TRUE(kvq_platform::env::set_var("KVQ_NEAR_DEBUG", first.near_debug == 5 ? "1" : "5"));
  EXPECT_EQ(&gpu_debug_switches(), &first);
  EXPECT_EQ(gpu_debug_switches().near_debug, first.near_debug);
}

}  // namespace gpu_debug_tests
