/*
 * Checks the mip chain builder and the minimum-alpha scans on small images and blocks whose
 * results can be worked out by hand. The BC7 cases start from a zeroed block and write the mode
 * bit and endpoints with a helper that can only set bits, so a field must still be 0 when it is
 * written. Expected values follow from the endpoint bits alone, as the index bits are left at 0.
 */
#include "kvq_gfxdata/mip.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using kvq_gfxdata::mip::bc7_block_min_alpha;
using kvq_gfxdata::mip::bc7_levels_min_alpha;
using kvq_gfxdata::mip::build_mip_chain;
using Block = std::array<std::uint8_t, 16>;

// Gives all four channels the same value, alpha included.
std::vector<std::uint8_t> mip_image(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, value);
}

// Writes `count` bits of `value` at bit `first` of the block.
void put_bits(Block& block, unsigned first, unsigned count, std::uint32_t value) {
  for (unsigned i = 0; i < count; ++i) {
    const unsigned b = first + i;
    if ((value >> i) & 1u) block[b / 8] = static_cast<std::uint8_t>(block[b / 8] | (1u << (b % 8)));
  }
}

// Counts coverage separately from the code under test. The level must hold at least one pixel, or
// the division is 0 by 0.
float mip_coverage(const std::vector<std::uint8_t>& level, std::uint8_t ref) {
  std::size_t above = 0;
  for (std::size_t i = 3; i < level.size(); i += 4) above += level[i] > ref ? 1 : 0;
  return static_cast<float>(above) / static_cast<float>(level.size() / 4);
}

// The longer side sets the count: 256 needs eight halvings to reach 1, while 64 gets there in six
// and then stays.
TEST(MipChain, LevelCountAndSizesDownToOnePixel) {
  const auto chain = build_mip_chain(mip_image(256, 64, 9), 256, 64, false, 0);
  ASSERT_EQ(chain.size(), 8u);  // 128x32 ... 1x1; with level 0 that is 9
  std::uint32_t w = 256, h = 64;
  for (const auto& level : chain) {
    w = std::max<std::uint32_t>(w / 2, 1);
    h = std::max<std::uint32_t>(h / 2, 1);
    EXPECT_EQ(level.size(), std::size_t{w} * h * 4);
  }
  // A 1 x 1 image has nothing below it, and level 0 is not part of the result.
  EXPECT_TRUE(build_mip_chain(mip_image(1, 1, 0), 1, 1, false, 0).empty());
}

TEST(MipChain, AlphaWeightedBoxAndOddEdgesUnsampled) {
  // 3 x 3: only the top-left 2 x 2 feeds the 1 x 1 level.
  std::vector<std::uint8_t> src = mip_image(3, 3, 200);
  const std::array<std::array<std::uint8_t, 4>, 4> box{{{100, 10, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
  // Pixel numbers of the top-left box in a row width of 3: 0 and 1 in the first row, 3 and 4 in
  // the second.
  const std::array<std::size_t, 4> at{0, 1, 3, 4};
  for (std::size_t i = 0; i < 4; ++i) std::copy(box[i].begin(), box[i].end(), src.begin() + at[i] * 4);
  auto chain = build_mip_chain(src, 3, 3, false, 0);
  ASSERT_EQ(chain.size(), 1u);
  // The clear pixels weigh nothing, so the colour stays 100, 10, 0, while alpha is (255 + 2) / 4 =
  // 64. The 200s outside the box leave no trace.
  EXPECT_EQ(chain[0], (std::vector<std::uint8_t>{100, 10, 0, 64}));

  // All four alphas 0: a plain rounded average of the colours.
  const std::vector<std::uint8_t> clear{1, 2, 3, 0, 2, 2, 3, 0, 2, 2, 3, 0, 2, 3, 3, 0};
  chain = build_mip_chain(clear, 2, 2, false, 0);
  // Red sums to 7 and green to 9; with 2 added for rounding, both divide by 4 to 2. Blue stays 3.
  EXPECT_EQ(chain[0], (std::vector<std::uint8_t>{2, 2, 3, 0}));
}

TEST(MipChain, CoverageKeptForCutOuts) {
  // Columns alternate alpha 255 and 0: coverage 0.5 at alpha_ref 128.
  const std::uint32_t n = 16;
  std::vector<std::uint8_t> src(n * n * 4, 255);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x)
      if ((x + y) % 2 == 1) src[(y * n + x) * 4 + 3] = 0;
  // Every 2 x 2 box holds two opaque pixels, so its alpha is (510 + 2) / 4 = 128, just short of
  // passing. A scale near 129 / 128 lifts the whole level over the reference at once, which is why
  // the kept coverage is tested as at least 0.5.
  const auto kept = build_mip_chain(src, n, n, true, 128);
  const auto plain = build_mip_chain(src, n, n, false, 128);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_GE(mip_coverage(kept[0], 128), 0.5f);
  EXPECT_LT(mip_coverage(plain[0], 128), 0.5f);  // averaged to 128: not above the reference
  EXPECT_EQ(plain[0][3], 128);
}

// Five bytes are one whole pixel and a stray byte of the 64 that 4 x 4 needs. The chain must still
// have its full 2 x 2 and 1 x 1 levels.
TEST(MipChain, ShortSourceReadAsZeros) {
  const std::vector<std::uint8_t> src(5, 255);
  const auto chain = build_mip_chain(src, 4, 4, true, 0);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1].size(), 4u);
}

TEST(MinAlpha, RgbaLevels) {
  const std::vector<std::vector<std::uint8_t>> levels{{0, 0, 0, 90, 0, 0, 0, 40, 7}, {1, 1, 1, 60}};
  // The stray 7 at the end of the first level belongs to no whole pixel; if it were read, the
  // answer would be 7 instead of 40.
  EXPECT_EQ(kvq_gfxdata::mip::rgba_levels_min_alpha(levels), 40);
  EXPECT_EQ(kvq_gfxdata::mip::rgba_levels_min_alpha({}), 255);
}

TEST(MinAlpha, Bc7BlocksByMode) {
  Block mode6{};
  // The mode is the position of the lowest set bit, so mode 6 is six zeros and a one.
  put_bits(mode6, 0, 7, 1u << 6);
  put_bits(mode6, 49, 7, 127);
  put_bits(mode6, 56, 7, 3);
  put_bits(mode6, 63, 1, 1);
  put_bits(mode6, 64, 1, 0);
  // The endpoints with their p-bits are 127 x 2 + 1 = 255 and 3 x 2 + 0 = 6.
  EXPECT_EQ(bc7_block_min_alpha(mode6), 6);

  Block mode1{};
  mode1[0] = 0x02;
  EXPECT_EQ(bc7_block_min_alpha(mode1), 255);
  EXPECT_EQ(bc7_block_min_alpha(Block{}), 0);

  Block mode5{};  // rotation 0: the 8-bit alpha endpoints
  put_bits(mode5, 0, 6, 1u << 5);
  put_bits(mode5, 50, 8, 200);
  put_bits(mode5, 58, 8, 77);
  EXPECT_EQ(bc7_block_min_alpha(mode5), 77);
  put_bits(mode5, 6, 2, 2);  // rotation 2: green's 7-bit endpoints are the alpha
  put_bits(mode5, 22, 7, 127);
  put_bits(mode5, 29, 7, 16);
  // This comes to 32, from green's second endpoint; the first expands to 255. The 77 still in the
  // alpha field must no longer count.
  EXPECT_EQ(bc7_block_min_alpha(mode5), (16 << 1) | (16 >> 6));

  Block mode4{};  // rotation 0: 6-bit alpha endpoints
  put_bits(mode4, 0, 5, 1u << 4);
  put_bits(mode4, 38, 6, 63);
  put_bits(mode4, 44, 6, 1);
  // Six-bit 1 expands to 1 << 2 = 4, its top bits adding nothing; 63 expands to 255.
  EXPECT_EQ(bc7_block_min_alpha(mode4), 4);

  Block mode7{};
  put_bits(mode7, 0, 8, 1u << 7);
  for (unsigned e = 0; e < 4; ++e) put_bits(mode7, 74 + e * 5, 5, 31);
  put_bits(mode7, 94, 4, 0xF);
  // Each endpoint is 31 x 2 + 1 = 63, the largest 6-bit value, so no alpha is below 255.
  EXPECT_EQ(bc7_block_min_alpha(mode7), 255);
  Block low = mode7;
  low[97 / 8] = static_cast<std::uint8_t>(low[97 / 8] & ~(1u << (97 % 8)));  // last p-bit 0: 62 -> 251
  EXPECT_EQ(bc7_block_min_alpha(low), 251);
}

// The 3-byte level is passed over, and the mode 1 block holds no alpha, so the result is 255 until
// an all-zero block brings it to 0.
TEST(MinAlpha, Bc7LevelsSkipShortLeadingLevels) {
  Block mode1{};
  mode1[0] = 0x02;
  std::vector<std::vector<std::uint8_t>> levels{{0, 0, 0}, std::vector<std::uint8_t>(mode1.begin(), mode1.end())};
  levels[1].push_back(0);  // trailing bytes of no whole block are ignored
  EXPECT_EQ(bc7_levels_min_alpha(levels), 255);
  levels.push_back(std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(bc7_levels_min_alpha(levels), 0);
  EXPECT_EQ(bc7_levels_min_alpha({}), 255);
}

}  // namespace
