#include "kvq_renderer/smaa.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace smaa_area_tests {

namespace smaa = kvq_renderer::smaa;

// The two bytes of block (left, right) at distances l, r.
std::pair<int, int> texel(const std::vector<std::uint8_t>& t, std::uint32_t left, std::uint32_t right,
                          std::uint32_t l, std::uint32_t r) {
  const std::size_t at = ((std::size_t{(left * 4 + right) * smaa::kAreaRun + r}) * smaa::kAreaWidth + l) * 2;
  return {t[at], t[at + 1]};
}

TEST(SmaaAreaTable, KnownTexelsAndZeroBlocks) {
  const auto t = smaa::area_table();
  ASSERT_EQ(t.size(), 34848u);
  EXPECT_EQ(texel(t, 1, 2, 0, 0), std::make_pair(64, 64));
  EXPECT_EQ(texel(t, 2, 1, 0, 0), std::make_pair(64, 64));
  EXPECT_EQ(texel(t, 0, 0, 5, 7), std::make_pair(0, 0));  // no crossing: no line
  // A line rising from below at the left end over one pixel: the pixel lies half under it.
  EXPECT_EQ(texel(t, 1, 0, 0, 0), std::make_pair(0, 64));
  EXPECT_EQ(texel(t, 2, 0, 0, 0), std::make_pair(64, 0));
  for (std::uint32_t left = 0; left < 4; ++left) {
    for (std::uint32_t right = 0; right < 4; ++right) {
      if (left != 3 && right != 3) continue;
      int nonzero = 0;
      for (std::uint32_t r = 0; r < smaa::kAreaRun; ++r) {
        for (std::uint32_t l = 0; l < smaa::kAreaRun; ++l) {
          const auto [a, b] = texel(t, left, right, l, r);
          nonzero += (a != 0) + (b != 0);
        }
      }
      EXPECT_EQ(nonzero, 0) << "block " << left << ", " << right;
    }
  }
}

}  // namespace smaa_area_tests
