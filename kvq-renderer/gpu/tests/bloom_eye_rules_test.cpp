/*
 * Pins the numbers behind bloom and eye adaptation: mip sizes, bright-pass constants, adaptation
 * rates, exposure limits and the choice of time step. The tests pass in plain numbers, an
 * environment built from a map and made-up time points, so the results don't depend on the
 * machine's settings or clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kvq_platform/env.hpp"
#include "kvq_renderer/adapt.hpp"
#include "kvq_renderer/bloom.hpp"
#include "kvq_renderer/gpu/debug.hpp"

namespace bloom_eye_rules_tests {

namespace bloom = kvq_renderer::bloom;
namespace adapt = kvq_renderer::adapt;
using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Each mip is the full size halved again and rounded down, so 1080 gives 135 at the third and 67
// at the fourth. Sizes 9 and 10 sit on either side of the point where a second mip appears, and
// 1x1 still yields one mip instead of none.
TEST(BloomRules, MipSizesFollowTheFullSize) {
  EXPECT_EQ(bloom::bloom_mip_sizes(9, 9), (Sizes{{4, 4}}));
  EXPECT_EQ(bloom::bloom_mip_sizes(10, 10), (Sizes{{5, 5}, {2, 2}}));
  EXPECT_EQ(bloom::bloom_mip_sizes(1, 1), (Sizes{{1, 1}}));
  EXPECT_EQ(bloom::bloom_mip_sizes(1920, 1080),
            (Sizes{{960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}}));
  EXPECT_EQ(bloom::bloom_mip_sizes(2000, 12).size(), 2u);  // the smaller side decides
  EXPECT_EQ(bloom::wide_mip_index(1), 0u);
  EXPECT_EQ(bloom::wide_mip_index(6), 3u);
}

TEST(BloomRules, BrightPassConstantsByLevel) {
  EXPECT_EQ(bloom::bright_constants(0).threshold, 1.0);
  EXPECT_EQ(bloom::bright_constants(0).knee, 0.0);
  // The constants are floats widened to double; a plain 0.92 would differ in the last digits and
  // fail the exact comparison.
  EXPECT_EQ(bloom::bright_constants(1).threshold, static_cast<double>(0.92f));
  EXPECT_EQ(bloom::bright_constants(1).knee, static_cast<double>(0.08f));
  EXPECT_EQ(bloom::bright_constants(7).threshold, static_cast<double>(0.82f));
  EXPECT_EQ(bloom::bright_constants(2).knee, static_cast<double>(0.18f));
}

TEST(EyeRules, RatesExposureAndItsLimit) {
  // One second counts as a quarter.
  EXPECT_NEAR(adapt::eye_rate(1.0f, adapt::kFastTau), 0.764f, 0.0005f);
  EXPECT_NEAR(adapt::eye_rate(1.0f, adapt::kSlowTau), 0.251f, 0.0005f);
  const auto p = adapt::eye_params(0.016f, true);
  EXPECT_EQ(p[2], 1.0f);
  EXPECT_EQ(p[4], 0.35f);
  EXPECT_EQ(p[5], 0.5f);
  EXPECT_EQ(adapt::eye_params(0.016f, false)[2], 0.0f);
  EXPECT_EQ(adapt::eye_exposure(-3.0f, -3.0f), 1.0f);
  // A gap of 10 in either direction moves the exposure by just half a stop, to about 0.71 or 1.41.
  EXPECT_FLOAT_EQ(adapt::eye_exposure(0.0f, 10.0f), std::exp2(-0.5f));
  EXPECT_FLOAT_EQ(adapt::eye_exposure(10.0f, 0.0f), std::exp2(0.5f));
}

// Zero is a valid fixed step and differs from no step at all; text that isn't a number, negative
// values and infinity fall back to measured time.
TEST(EyeRules, FixedStepFromTheSwitchOrTheMeasuredTime) {
  struct Case {
    std::string text;
    std::optional<float> fixed;
  };
  const std::vector<Case> cases{{"0.016", 0.016f}, {"0", 0.0f}, {"fast", std::nullopt},
                                {"-0.5", std::nullopt}, {"inf", std::nullopt}};
  using Clock = std::chrono::steady_clock;
  for (const auto& c : cases) {
    const auto switches = kvq_renderer::gpu::debug::read_gpu_debug_switches(
        kvq_platform::env::Environment::from_map({{"KVQ_EYE_DT", c.text}}));
    // A fresh state for each case, since frame_dt remembers the time of its previous call.
    adapt::EyeAdaptation eye;
    eye.fixed_dt = adapt::usable_fixed_dt(switches.eye_dt);
    EXPECT_EQ(eye.fixed_dt, c.fixed) << c.text;
    const Clock::time_point t0{};
    const float first = adapt::frame_dt(eye, t0);
    const float second = adapt::frame_dt(eye, t0 + std::chrono::milliseconds(100));
    if (c.fixed) {
      EXPECT_EQ(first, *c.fixed) << c.text;
      EXPECT_EQ(second, *c.fixed) << c.text;
    } else {
      // The first call has no earlier time to measure from, so it reports 0; the second sees the
      // 100 ms.
      EXPECT_EQ(first, 0.0f) << c.text;
      EXPECT_NEAR(second, 0.1f, 1e-6f) << c.text;
    }
  }
  EXPECT_EQ(adapt::usable_fixed_dt(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

}  // namespace bloom_eye_rules_tests
