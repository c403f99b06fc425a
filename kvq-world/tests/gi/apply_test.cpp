// How the samples light a vertex colour.

#include <gtest/gtest.h>

#include "kvq_world/gi/apply.hpp"

namespace gi_apply_test {

namespace {

namespace gi = kvq_game::gi;

const gi::BounceStrength kFull = gi::bounce_strength(2);

}  // namespace

TEST(GiApply, Levels) {
  const std::vector<gi::Rgba> colours{{1, 1, 1, 1}, {0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}};
  const std::vector<gi::GiSample> samples{{0.2f, 0.4f, 0, 0, 0}, {0.4f, 0, 0, 0, 0}};
  const auto l = gi::bounce_light_levels({1, 1, 1}, colours, samples, true);
  EXPECT_FLOAT_EQ(l.median, 0.5f);
  EXPECT_FLOAT_EQ(l.highlight, 0.4f);
  for (float t : l.tint) EXPECT_FLOAT_EQ(t, 1.0f);  // a white sky
  EXPECT_FLOAT_EQ(l.mean_bounce[0], 0.3f);
  EXPECT_FLOAT_EQ(l.mean_bounce[1], 0.2f);
  EXPECT_TRUE(l.fade_on);
  const auto none = gi::bounce_light_levels({0.6f, 0.7f, 0.85f}, {}, {}, false);
  EXPECT_FLOAT_EQ(none.median, 0.6f);
  EXPECT_EQ(none.mean_bounce, (gi::Vec3{0, 0, 0}));
  // A saturated sky is limited to 0.75 ... 1.3 of its luminance, then normalised.
  const auto red = gi::bounce_light_levels({1, 0, 0}, {}, {}, false);
  const float g = gi::luminance(1.3f, 0.75f, 0.75f);
  EXPECT_FLOAT_EQ(red.tint[0], 1.3f / g);
  EXPECT_FLOAT_EQ(red.tint[1], 0.75f / g);
  EXPECT_FLOAT_EQ(gi::luminance(red.tint[0], red.tint[1], red.tint[2]), 1.0f);
}

TEST(GiApply, VertexColour) {
  gi::BounceLevels l = gi::bounce_light_levels({0.4f, 0.6f, 1.0f}, {}, {}, false);
  l.mean_bounce = {0.4f, 0.4f, 0.4f};
  const gi::Rgba grey{0.3f, 0.3f, 0.3f, 0.5f};
  // Half the mean bounce and no sky: unchanged.
  EXPECT_EQ(gi::bounce_light_vertex_color(grey, {0.2f, 0.2f, 0.2f, 0, 0}, kFull, l), grey);
  // The gain's limits: 1 + 0.3 s above, 0.97 below; sky 0 keeps the hue.
  const auto bright = gi::bounce_light_vertex_color(grey, {5, 0.2f, -5, 0, 0}, kFull, l);
  EXPECT_FLOAT_EQ(bright[0], 0.3f * 1.3f);
  EXPECT_FLOAT_EQ(bright[1], 0.3f);
  EXPECT_FLOAT_EQ(bright[2], 0.3f * 0.97f);
  EXPECT_EQ(bright[3], 0.5f);
  const auto weak = gi::bounce_light_vertex_color(grey, {5, 0.2f, 0.2f, 0, 0}, gi::bounce_strength(1), l);
  EXPECT_FLOAT_EQ(weak[0], 0.3f * 1.18f);
  // Sky tints towards blue at the vertex's own luminance.
  const auto tinted = gi::bounce_light_vertex_color(grey, {0.2f, 0.2f, 0.2f, 1, 0}, kFull, l);
  EXPECT_LT(tinted[0], tinted[2]);
  EXPECT_NEAR(gi::luminance(tinted[0], tinted[1], tinted[2]), 0.3f, 1e-6f);
  // Black stays black.
  EXPECT_EQ(gi::bounce_light_vertex_color({0, 0, 0, 1}, {1, 1, 1, 1, 0}, kFull, l), (gi::Rgba{0, 0, 0, 1}));
}

TEST(GiApply, Fade) {
  gi::BounceLevels l = gi::bounce_light_levels({0.4f, 0.6f, 1.0f}, {}, {}, true);
  l.median = 0.5f;
  l.highlight = 0.4f;
  l.mean_bounce = {0.4f, 0.4f, 0.4f};
  const gi::GiSample sky{0.2f, 0.2f, 0.2f, 1, 0};
  // At or above the highlight, or in full sun: no tint.
  const gi::Rgba high{0.5f, 0.5f, 0.5f, 1};
  EXPECT_EQ(gi::bounce_light_vertex_color(high, sky, kFull, l), high);
  const gi::Rgba low{0.1f, 0.1f, 0.1f, 1};
  EXPECT_EQ(gi::bounce_light_vertex_color(low, {0.2f, 0.2f, 0.2f, 1, 1}, kFull, l), low);
  // Below 0.6 of the highlight the whole tint, stronger than the flat 0.25 without the fade.
  const auto faded = gi::bounce_light_vertex_color(low, sky, kFull, l);
  l.fade_on = false;
  const auto flat = gi::bounce_light_vertex_color(low, sky, kFull, l);
  EXPECT_LT(faded[0], flat[0]);
  EXPECT_LT(flat[0], low[0]);
}

}  // namespace gi_apply_test
