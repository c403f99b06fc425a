#include "kvq_renderer/camfx/dirt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kvq_renderer/gpu/half.hpp"

namespace lens_dirt_tests {

namespace dirt = kvq_renderer::camfx::dirt;

TEST(LensDirt, TheSameImageEveryTimeWithinZeroAndOne) {
  const auto a = dirt::generate_lens_dirt(dirt::kDirtWidth, dirt::kDirtHeight);
  const auto b = dirt::generate_lens_dirt(dirt::kDirtWidth, dirt::kDirtHeight);
  ASSERT_EQ(a.size(), std::size_t{dirt::kDirtWidth} * dirt::kDirtHeight);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
  EXPECT_GE(*lo, 0.0f);
  EXPECT_LE(*hi, 1.0f);
  EXPECT_GT(*hi, 0.5f);  // the pattern is there
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return v == v; }));
  // Odd and tiny sizes paint without reaching outside the image.
  EXPECT_EQ(dirt::generate_lens_dirt(3, 1).size(), 3u);
  EXPECT_TRUE(dirt::generate_lens_dirt(0, 7).empty());
}

TEST(LensDirt, SpotsAreClippedAtTheBorderAndNeverDarken) {
  constexpr std::uint32_t w = 16, h = 8;
  std::vector<float> image(w * h, 0.0f);
  image[5 * w + 8] = 0.9f;  // brighter than the spot: kept
  dirt::stamp_dirt_spot(image, w, h, 0.5f, 4.0f, 3.0f, 0.5f, 0.0f);
  dirt::stamp_dirt_spot(image, w, h, 8.0f, 5.0f, 2.0f, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(image[4 * w + 0], 0.5f);  // inside, at the left border
  EXPECT_FLOAT_EQ(image[5 * w + 8], 0.9f);
  for (std::uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(image[y * w + (w - 1)], 0.0f) << "wrapped to the right edge, row " << y;
  }
  // A spot wholly outside and one with a NaN strength leave the image.
  const auto before = image;
  dirt::stamp_dirt_spot(image, w, h, -50.0f, 4.0f, 3.0f, 1.0f, 0.0f);
  dirt::stamp_dirt_spot(image, w, h, 4.0f, 4.0f, 3.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
  EXPECT_EQ(image, before);
}

TEST(LensDirt, OnlySpecksAboveThreeAndAHalfPixelsHaveARim) {
  EXPECT_EQ(dirt::speck_ring_share(3.5f), 0.0f);
  EXPECT_EQ(dirt::speck_ring_share(3.6f), 0.6f);
  // With a rim share the centre is darker than the rim.
  constexpr std::uint32_t n = 32;
  std::vector<float> image(n * n, 0.0f);
  dirt::stamp_dirt_spot(image, n, n, 16.0f, 16.0f, 10.0f, 1.0f, dirt::speck_ring_share(3.6f));
  EXPECT_NEAR(image[16 * n + 16], 0.4f, 1e-6f);
  EXPECT_GT(image[16 * n + 25], 0.6f);  // d = 0.9: the rim's top
}

TEST(LensDirt, HalfFloatsOfTheImageRoundTrip) {
  const std::vector<float> values{0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.125f, 0.0009765625f};
  std::vector<std::uint16_t> halves(values.size());
  kvq_renderer::gpu::half::floats_to_halves(values, halves);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(kvq_renderer::gpu::half::half_to_float(halves[i]), values[i]) << values[i];
  }
}

}  // namespace lens_dirt_tests
