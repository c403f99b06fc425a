/*
 * Checks how a table of level bytes becomes renderer settings: sample counts, cleaned-up levels,
 * filtering and present modes, the pipeline keys to warm up and the scene feature word. Most tests
 * set a few rows in a zeroed table and compare the whole result. What the device allows is passed
 * in as plain values, so no device is needed. The last test covers two small command helpers that
 * take no levels.
 */
#include "kvq_renderer/gpu/levels.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kvq_renderer/gpu/resources_commands.hpp"
#include "kvq_renderer/gpu/resources_levels.hpp"

namespace levels_tests {

namespace lv = kvq_renderer::gpu::levels;
namespace res = kvq_renderer::gpu::resources;
using kvq_platform::gpu::PresentMode;
using Levels = kvq_renderer::front::LevelBytes;

TEST(GpuLevels, SampleCount) {
  struct Case {
    std::uint8_t e1;
    std::uint32_t allowed;
    std::uint32_t expected;
  };
  // The mask holds each count as its own bit, so 14 is 8 | 4 | 2. Levels 0 to 3 wish for 1, 2, 4
  // and 8, and 200 counts as 3. The wish then drops to the nearest allowed count: 8 against 6
  // gives 4. It does not rise, so 4 against a mask of 8 gives 1.
  for (const auto& c : {Case{0, 14, 1}, Case{1, 14, 2}, Case{2, 14, 4}, Case{3, 14, 8}, Case{200, 14, 8},
                        Case{3, 6, 4}, Case{3, 2, 2}, Case{2, 8, 1}, Case{1, 0, 1}, Case{3, 0, 1}}) {
    EXPECT_EQ(lv::sample_count(c.e1, c.allowed), c.expected) << int{c.e1} << " " << c.allowed;
  }
}

TEST(GpuLevels, Sanitised) {
  Levels wanted{};
  wanted[lv::kE38] = 2;
  wanted[lv::kE34] = 1;
  wanted[50] = 9;  // past the table: kept as received
  auto out = res::sanitized_levels(wanted, false);
  // E37 was left at 0 and takes the 2 from E38; a nonzero E37 is kept beside it, as the 3 below
  // shows.
  EXPECT_EQ(out[lv::kE37], 2);
  EXPECT_EQ(out[lv::kE34], 0);
  EXPECT_EQ(out[50], 9);
  wanted[lv::kE37] = 3;
  EXPECT_EQ(res::sanitized_levels(wanted, false)[lv::kE37], 3);
  wanted[lv::kE38] = 1;
  // With E38 down at 1, the same 3 in E37 is cleared.
  EXPECT_EQ(res::sanitized_levels(wanted, false)[lv::kE37], 0);
  wanted.fill(3);
  // The flag clears the whole array, including the entries past the table.
  EXPECT_EQ(res::sanitized_levels(wanted, true), Levels{});
}

TEST(GpuLevels, AnisotropyAndPresentMode) {
  EXPECT_EQ(res::e2_anisotropy(0, true), 1);
  EXPECT_EQ(res::e2_anisotropy(1, true), 4);
  EXPECT_EQ(res::e2_anisotropy(2, true), 8);
  EXPECT_EQ(res::e2_anisotropy(3, true), 16);
  EXPECT_EQ(res::e2_anisotropy(3, false), 1);
  const std::vector<PresentMode> all{PresentMode::Fifo, PresentMode::Immediate, PresentMode::Mailbox};
  const std::vector<PresentMode> mailbox{PresentMode::Fifo, PresentMode::Mailbox};
  const std::vector<PresentMode> fifo{PresentMode::Fifo};
  using P = std::pair<PresentMode, std::uint32_t>;
  // Level 1 wants Mailbox, and level 2 tries Immediate, then Mailbox; both end at Fifo. The paired
  // number is 1 just for level 1 with Mailbox and 2 in the other cases.
  EXPECT_EQ(res::e6_present(1, all), (P{PresentMode::Mailbox, 1}));
  EXPECT_EQ(res::e6_present(1, fifo), (P{PresentMode::Fifo, 2}));
  EXPECT_EQ(res::e6_present(2, all), (P{PresentMode::Immediate, 2}));
  EXPECT_EQ(res::e6_present(2, mailbox), (P{PresentMode::Mailbox, 2}));
  EXPECT_EQ(res::e6_present(2, fifo), (P{PresentMode::Fifo, 2}));
  EXPECT_EQ(res::e6_present(0, all), (P{PresentMode::Fifo, 2}));
  EXPECT_EQ(res::e6_present(7, all), (P{PresentMode::Fifo, 2}));
}

TEST(GpuLevels, WarmupKeys) {
  res::WarmupFacts facts;
  facts.hdr_capable = true;
  facts.msaa_counts = 4 | 2;
  facts.float_msaa_counts = 2;
  EXPECT_TRUE(res::warmup_keys(Levels{}, facts).empty());

  Levels e8{};
  e8[lv::kE8] = 1;
  e8[lv::kE1] = 2;
  const auto keys = res::warmup_keys(e8, facts);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], (kvq_renderer::gpu::pipelines::KeyFields{0x40, 4, false, false}));
  EXPECT_EQ(keys[1], (kvq_renderer::gpu::pipelines::KeyFields{0x0, 4, false, false}));
  EXPECT_EQ(keys[2], (kvq_renderer::gpu::pipelines::KeyFields{0x40, 1, false, false}));

  // E9 alone: no environment faces; HDR at E7 1 for the main view only.
  Levels sun{};
  sun[lv::kE9] = 1;
  sun[lv::kE7] = 1;
  // A wish for 8 samples: the float mask cuts the HDR key to 2, while the plain mask 4 | 2 leaves
  // the other key 4.
  sun[lv::kE1] = 3;
  auto k = res::warmup_keys(sun, facts);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0], (kvq_renderer::gpu::pipelines::KeyFields{0x10001, 2, true, false}));
  EXPECT_EQ(k[1], (kvq_renderer::gpu::pipelines::KeyFields{0x0, 4, false, false}));
  // With the temporal resources and E37 the main view is temporal, one sample.
  facts.temporal_ready = true;
  sun[lv::kE37] = 2;
  k = res::warmup_keys(sun, facts);
  EXPECT_EQ(k[0], (kvq_renderer::gpu::pipelines::KeyFields{0x10001, 1, true, true}));
  facts.upscaler_unusable = true;
  EXPECT_FALSE(res::warmup_keys(sun, facts)[0].temporal);
}

TEST(GpuLevels, FeatureWord) {
  Levels l{};
  for (const std::size_t row : {lv::kE9, lv::kE16, lv::kE8, lv::kE43, lv::kE15, lv::kE23, lv::kE47, lv::kE17,
                                lv::kE26, lv::kE19, lv::kE18, lv::kE12, lv::kE11, lv::kE50, lv::kE51, lv::kE49}) {
    l[row] = 1;
  }
  // Sixteen rows fill seventeen bits, because E9 alone sets both 0x1 and 0x10000.
  EXPECT_EQ(res::scene_feature_word(l), 0x1FFFFu);
  // Seven bits go with these two rows. 0x1, 0x10000 and 0x40 are their own; the other four belong
  // to rows still at 1 that have no effect without them.
  l[lv::kE9] = 0;
  l[lv::kE8] = 0;
  // Without E9 and E8 their pairs go too.
  EXPECT_EQ(res::scene_feature_word(l), 0x1FFFFu & ~(0x1u | 0x2u | 0x40u | 0x2000u | 0x4000u | 0x8000u | 0x10000u));
}

TEST(GpuCommands, GammaClamp) {
  // NaN fails ordered comparisons, so the order of tests inside the clamp decides its result; it
  // has to come out as the upper bound, 4.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& [in, out] : std::vector<std::pair<float, float>>{
           {-1.0f, 0.0f}, {0.0f, 0.0f}, {2.5f, 2.5f}, {4.0f, 4.0f}, {7.0f, 4.0f}, {nan, 4.0f}}) {
    EXPECT_EQ(res::clamp_gamma(in), out) << in;
  }
  for (std::uint8_t kind = 0; kind < 26; ++kind) {
    EXPECT_EQ(res::submits_first(kind), kind != 0 && kind != 1 && kind != 23 && kind != 24) << int{kind};
  }
}

}  // namespace levels_tests
