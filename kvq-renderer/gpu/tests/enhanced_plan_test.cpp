/*
 * Checks the plan made for a frame before any drawing: which path it takes, its sample count, its
 * sizes, and the key that picks the tone mapping. The tests fill a FrameInputs with level rows,
 * device limits and the state of earlier frames, call plan_frame, and compare the returned plan.
 * Nothing carries over between calls, so a changed input can simply be planned again. The last
 * test covers the temporal path, which overrides multisampling and can show debug views.
 */
#include "kvq_renderer/gpu/enhanced.hpp"
#include "kvq_renderer/gpu/levels.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace enhanced_plan_tests {

namespace enhanced = kvq_renderer::gpu::enhanced;
namespace levels = kvq_renderer::gpu::levels;
using enhanced::Path;

struct Case {
  std::string name;
  // Pairs of level row and value; rows not named keep their default.
  std::vector<std::pair<std::size_t, std::uint8_t>> set;
  bool float_target = true;
  std::size_t draws = 1;
  std::uint32_t width = 64, height = 48, max_texture = 8192;
  Path path;
  bool hdr;
  std::uint32_t samples, render_width, render_height;
};

TEST(EnhancedFramePlan, PathSamplesAndSizes) {
  // A missing float target or an empty frame turns HDR off, and with no other setting the path
  // falls back to Plain. Multisampling alone gives MsaaOnly, while SMAA, scaling or HDR needs the
  // full path. Each side is scaled and held separately: 3000 at 200 % is 6000, held to 4096, while
  // the height becomes 200. For 1921 at 75 %, 1440.75 rounds to 1441.
  const std::vector<Case> cases{
      {"all off", {}, true, 1, 64, 48, 8192, Path::Plain, false, 1, 64, 48},
      {"msaa only", {{levels::kE1, 2}}, true, 1, 64, 48, 8192, Path::MsaaOnly, false, 4, 64, 48},
      {"hdr", {{levels::kE7, 1}}, true, 1, 64, 48, 8192, Path::Full, true, 1, 64, 48},
      {"hdr, no float target", {{levels::kE7, 1}}, false, 1, 64, 48, 8192, Path::Plain, false, 1, 64, 48},
      {"hdr, no draw item", {{levels::kE7, 2}}, true, 0, 64, 48, 8192, Path::Plain, false, 1, 64, 48},
      {"hdr with msaa on the float set", {{levels::kE7, 1}, {levels::kE1, 3}}, true, 1, 64, 48, 8192, Path::Full,
       true, 2, 64, 48},
      {"200 % held by the device", {{levels::kE3, 5}}, true, 1, 3000, 100, 4096, Path::Full, false, 1, 4096, 200},
      {"50 % of one pixel high", {{levels::kE3, 1}}, true, 1, 64, 1, 8192, Path::Full, false, 1, 32, 1},
      {"smaa alone", {{levels::kE35, 1}}, true, 1, 64, 48, 8192, Path::Full, false, 1, 64, 48},
      {"smaa with msaa", {{levels::kE35, 1}, {levels::kE1, 2}}, true, 1, 64, 48, 8192, Path::Full, false, 4, 64, 48},
      {"smaa, no draw item", {{levels::kE35, 1}}, true, 0, 64, 48, 8192, Path::Plain, false, 1, 64, 48},
      {"75 % of 1921", {{levels::kE3, 2}}, true, 1, 1921, 1080, 8192, Path::Full, false, 1, 1441, 810},
  };
  for (const auto& c : cases) {
    enhanced::FrameInputs in;
    for (const auto& [row, value] : c.set) in.levels[row] = value;
    in.float_target = c.float_target;
    // Each sample count is its own bit, so 2 and 4 together make 0b0110. The float target has a
    // smaller set, which is why E1 at 3 yields only 2 samples with HDR.
    in.msaa_counts = 0b0110;       // 2 and 4
    in.float_msaa_counts = 0b0010;  // 2 only
    in.draw_items = c.draws;
    in.width = c.width;
    in.height = c.height;
    in.max_texture = c.max_texture;
    const auto p = enhanced::plan_frame(in);
    EXPECT_EQ(p.path, c.path) << c.name;
    EXPECT_EQ(p.hdr, c.hdr) << c.name;
    EXPECT_EQ(p.samples, c.samples) << c.name;
    EXPECT_EQ(p.render_width, c.render_width) << c.name;
    EXPECT_EQ(p.render_height, c.render_height) << c.name;
    EXPECT_EQ(p.post_width, c.render_width) << c.name;
  }
}

TEST(EnhancedFramePlan, ToneMapKeyFromTheLevels) {
  enhanced::FrameInputs in;
  in.float_target = true;
  in.draw_items = 3;
  in.width = 8;
  in.height = 8;
  in.max_texture = 64;
  // Value 2 of this row gives tone mapping mode 1 in the key.
  in.levels[levels::kE7] = 2;
  in.levels[levels::kE19] = 1;
  const auto p = enhanced::plan_frame(in);
  EXPECT_TRUE(p.key.hdr);
  EXPECT_EQ(p.key.mode, 1u);
  EXPECT_TRUE(p.key.dither);
  // No bloom level is set, and the key marks that with its own value rather than with dirt 0,
  // which means bloom without dirt.
  EXPECT_EQ(p.key.bloom_dirt, kvq_renderer::gpu::post::kNoBloom);
  EXPECT_FALSE(p.key.eye);
  // Dither only on the HDR path.
  in.levels[levels::kE7] = 0;
  // Scaling keeps the frame on the full path, so this plan differs from Plain even though HDR is
  // off. E19 is still 1 here, and the dither goes away all the same.
  in.levels[levels::kE3] = 1;
  const auto scaled = enhanced::plan_frame(in);
  EXPECT_FALSE(scaled.key.hdr);
  EXPECT_FALSE(scaled.key.dither);
}

TEST(EnhancedFramePlan, BloomDirtAndEyeCountInTheKey) {
  namespace post = kvq_renderer::gpu::post;
  struct KeyCase {
    std::string name;
    std::uint8_t e7, e10, e28, e21;
    std::uint8_t bloom_level, bloom_dirt;
    bool eye;
  };
  // Dirt counts only together with bloom, and neither bloom nor eye adaptation survives without
  // HDR, even when their rows are set.
  const std::vector<KeyCase> cases{
      {"all three", 1, 2, 1, 1, 2, 1, true},
      {"bloom without dirt", 1, 1, 0, 0, 1, 0, false},
      {"dirt without bloom", 1, 0, 1, 0, 0, post::kNoBloom, false},
      {"eye alone", 2, 0, 0, 1, 0, post::kNoBloom, true},
      {"off the HDR path", 0, 2, 1, 1, 0, post::kNoBloom, false},
  };
  for (const auto& c : cases) {
    enhanced::FrameInputs in;
    in.float_target = true;
    in.draw_items = 1;
    in.width = 8;
    in.height = 8;
    in.max_texture = 64;
    in.levels[levels::kE3] = 1;  // the full path also without HDR
    in.levels[levels::kE7] = c.e7;
    in.levels[levels::kE10] = c.e10;
    in.levels[levels::kE28] = c.e28;
    in.levels[levels::kE21] = c.e21;
    const auto p = enhanced::plan_frame(in);
    EXPECT_EQ(p.key.bloom_level, c.bloom_level) << c.name;
    EXPECT_EQ(p.key.bloom_dirt, c.bloom_dirt) << c.name;
    EXPECT_EQ(p.key.eye, c.eye) << c.name;
    // Bloom and eye adaptation add one bind group each, whatever the bloom level or dirt: all
    // three settings give 2, the eye alone gives 1.
    EXPECT_EQ(post::expected_extra_groups(p.key), (c.bloom_level != 0 ? 1u : 0u) + (c.eye ? 1u : 0u)) << c.name;
  }
}

TEST(EnhancedFramePlan, SaturatingConversion) {
  EXPECT_EQ(enhanced::saturating_u32(-3.0f), 0u);
  EXPECT_EQ(enhanced::saturating_u32(std::numeric_limits<float>::quiet_NaN()), 0u);
  // Too large for 32 bits, so it stops at the largest value. A plain cast of such a float, or of a
  // negative one or a NaN, would be undefined in C++.
  EXPECT_EQ(enhanced::saturating_u32(5e9f), 4294967295u);
  // The conversion cuts off the fraction, so the rounding of 1440.75 to 1441 in the size test is
  // not its work.
  EXPECT_EQ(enhanced::saturating_u32(7.9f), 7u);
  EXPECT_EQ(enhanced::render_extent(1, 0.25f, 100), 1u);  // 0 becomes 1
  // A level value outside the known ones takes the scale of 200 %, the same as value 5.
  EXPECT_EQ(enhanced::render_scale(9), 2.0f);
}

}  // namespace enhanced_plan_tests

namespace enhanced_plan_tests {

// The temporal path and its one sample; once the state exists E37 no longer matters.
TEST(EnhancedFramePlan, TemporalPathAndItsDebugView) {
  struct TemporalCase {
    std::string name;
    std::uint8_t e7, e37;
    // An empty view means that no temporal state exists yet, which differs from a state whose view
    // is 0.
    std::optional<std::uint8_t> view;  // the temporal state's
    bool history = true, mirror_render = false, failed = false;
    bool temporal;
    std::uint32_t samples;
    bool shown;
  };
  // Without a state, E37 must ask for the upscaler and it must not have failed; with one, neither
  // matters. HDR, history and no mirror render are needed in both situations. Of the views, 1, 2
  // and 5 are shown, while 0, 3 and 4 leave the picture as it is.
  const std::vector<TemporalCase> cases{
      {"hdr alone", 1, 0, std::nullopt, true, false, false, false, 2, false},
      {"upscaler asked for", 1, 2, std::nullopt, true, false, false, true, 1, false},
      {"upscaler failed", 1, 2, std::nullopt, true, false, true, false, 2, false},
      {"state kept, E37 off", 1, 0, 0, true, false, false, true, 1, false},
      {"state kept, upscaler failed", 1, 0, 4, true, false, true, true, 1, false},
      {"no history", 1, 2, 0, false, false, false, false, 2, false},
      {"mirror render left set", 1, 2, 0, true, true, false, false, 2, false},
      {"not hdr", 0, 2, 0, true, false, false, false, 4, false},
      {"velocity view", 1, 0, 1, true, false, false, true, 1, true},
      {"masks view", 1, 0, 2, true, false, false, true, 1, true},
      {"jitter view", 1, 0, 3, true, false, false, true, 1, false},
      {"reprojection view", 1, 0, 5, true, false, false, true, 1, true},
  };
  for (const auto& c : cases) {
    enhanced::FrameInputs in;
    // Asks for multisampling in every case, so the sample count tells the paths apart: 1 when
    // temporal, 2 from the float set with HDR, and 4 without HDR.
    in.levels[levels::kE1] = 3;
    in.levels[levels::kE7] = c.e7;
    in.levels[levels::kE37] = c.e37;
    in.levels[levels::kE10] = 2;
    in.levels[levels::kE21] = 1;
    in.float_target = true;
    in.msaa_counts = 0b0110;
    in.float_msaa_counts = 0b0010;
    in.draw_items = 1;
    in.width = 64;
    in.height = 48;
    in.max_texture = 8192;
    in.temporal_view = c.view;
    in.history = c.history;
    in.mirror_render = c.mirror_render;
    in.upscaler_failed = c.failed;
    const auto p = enhanced::plan_frame(in);
    EXPECT_EQ(p.temporal, c.temporal) << c.name;
    EXPECT_EQ(p.samples, c.samples) << c.name;
    EXPECT_EQ(p.debug_shown, c.shown) << c.name;
    if (p.hdr) {
      // A shown view leaves bloom and eye adaptation out.
      EXPECT_EQ(p.bloom_level, c.shown ? 0 : 2) << c.name;
      // Eye adaptation also needs history, while bloom does not: the case without history keeps
      // bloom level 2 but loses the eye.
      EXPECT_EQ(p.eye, !c.shown && c.history) << c.name;
    }
  }
}

}  // namespace enhanced_plan_tests
