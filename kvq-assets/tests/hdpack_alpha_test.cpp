/*
 * Checks how the alpha values of a title texture are summed up in a profile, and how that profile
 * is then forced onto the alpha of an HD replacement. Small helpers turn plain lists of alpha
 * values into RGBA8 bytes and back, so the expected tables can be read directly. The rewrite works
 * in place, and the colour bytes must come out as they went in.
 */
#include "kvq_assets/hdpack/alpha.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kvq_assets::hdpack::alpha;

// RGBA8 pixels with the given alpha values and a colour pattern.
std::vector<std::uint8_t> alpha_pixels(const std::vector<int>& alphas) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < alphas.size(); ++i) {
    // The multipliers and offsets keep the three colour bytes of a pixel different from one
    // another, which helps to show a write to the wrong channel.
    out.push_back(static_cast<std::uint8_t>(i * 3));
    out.push_back(static_cast<std::uint8_t>(i * 5 + 1));
    out.push_back(static_cast<std::uint8_t>(i * 7 + 2));
    out.push_back(static_cast<std::uint8_t>(alphas[i]));
  }
  return out;
}

std::vector<int> alphas_of(const std::vector<std::uint8_t>& px) {
  std::vector<int> out;
  for (std::size_t i = 3; i < px.size(); i += 4) out.push_back(px[i]);
  return out;
}

std::vector<int> range(int from, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

TEST(ClassifyAlpha, ProfilesOfTitleTextures) {
  struct Case {
    std::vector<int> alphas;
    AlphaProfile expected;
  };
  // No pixels count as opaque, while alpha 0 alone is already two-level. Other sets become a
  // sorted list without duplicates, up to 24 values; the 25th makes the profile continuous.
  const Case cases[] = {
      {{}, Opaque{}},
      {{255, 255}, Opaque{}},
      {{0, 0}, TwoLevel{}},
      {{0, 255, 0}, TwoLevel{}},
      {{255, 128, 0, 128}, Levels{{0, 128, 255}}},
      {{7}, Levels{{7}}},
      {range(100, 24), Levels{[] {
         std::vector<std::uint8_t> v;
         for (int i = 0; i < 24; ++i) v.push_back(static_cast<std::uint8_t>(100 + i));
         return v;
       }()}},
      {range(100, 25), Continuous{}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_alpha(alpha_pixels(c.alphas)), c.expected);

  // A trailing part of a pixel is not read.
  auto px = alpha_pixels({255});
  px.insert(px.end(), {9, 9, 9});
  EXPECT_EQ(classify_alpha(px), AlphaProfile(Opaque{}));
}

TEST(ApplyAlphaProfile, RewritesAlphaOnlyAsTheProfileSays) {
  const std::vector<int> hd = {0, 1, 50, 51, 63, 64, 65, 127, 128, 190, 191, 192, 254, 255};
  struct Case {
    AlphaProfile profile;
    std::vector<int> expected;
  };
  // Two-level cuts between 127 and 128. Levels takes the nearest value, and the lower one on a
  // tie: with 0, 128 and 255, alpha 64 is 64 away from both neighbours and goes to 0, while 192 is
  // 64 from 128 but 63 from 255 and goes to 255.
  const Case cases[] = {
      {Opaque{}, std::vector<int>(hd.size(), 255)},
      {TwoLevel{}, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}},
      {Levels{{0, 128, 255}}, {0, 0, 0, 0, 0, 0, 128, 128, 128, 128, 128, 255, 255, 255}},
      {Levels{{0, 100}}, {0, 0, 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {Continuous{}, hd},
  };
  for (const auto& c : cases) {
    auto px = alpha_pixels(hd);
    const auto before = px;
    apply_alpha_profile(c.profile, px);
    EXPECT_EQ(alphas_of(px), c.expected);
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (i % 4 != 3) {
        ASSERT_EQ(px[i], before[i]) << i;
      }
    }
  }
}

TEST(ApplyAlphaProfile, TitleWithTwentyFourLevelsConformsAndTwentyFiveDoNot) {
  const auto twenty_four = classify_alpha(alpha_pixels(range(100, 24)));
  auto px = alpha_pixels({0, 255, 110});
  apply_alpha_profile(twenty_four, px);
  // Values outside the title's range of 100 to 123 go to its nearest end.
  EXPECT_EQ(alphas_of(px), (std::vector<int>{100, 123, 110}));

  px = alpha_pixels({0, 255, 110});
  apply_alpha_profile(classify_alpha(alpha_pixels(range(100, 25))), px);
  EXPECT_EQ(alphas_of(px), (std::vector<int>{0, 255, 110}));
}

TEST(ApplyAlphaProfile, BufferOfSevenBytesRewritesOnlyItsFirstPixel) {
  std::vector<std::uint8_t> px = {1, 2, 3, 10, 5, 6, 7};
  apply_alpha_profile(Opaque{}, px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{1, 2, 3, 255, 5, 6, 7}));
}

}  // namespace
