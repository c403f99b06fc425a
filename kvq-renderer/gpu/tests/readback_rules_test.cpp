/*
 * Pins the arithmetic for reading pictures back from the GPU: where a probe block lies, how half
 * floats become bytes, how padded rows are unpacked, and how far a still picture has to shrink.
 * The functions work on plain numbers and byte vectors, so no device is needed. Most expectations
 * sit on a limit or just beside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq_renderer/gpu/half.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/readback.hpp"

namespace kvq_readback_rules_test {

namespace rb = kvq_renderer::gpu::readback;
namespace lv = kvq_renderer::gpu::levels;

TEST(ReadbackRules, ProbeOrigins) {
  struct Case {
    std::uint32_t w, h;
    float x, y;
    std::optional<std::array<std::uint32_t, 2>> origin;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The point is given on a 640 x 480 grid and the block is 5 x 5 around it: 320 / 640 x 1920 =
  // 960, less 2 is 958. The origin stops at size - 5, so 100 gives 95 at most, and a side of 4 has
  // no room for a block. NaN lands on 0.
  for (const Case& c : {Case{1920, 1080, 320, 240, {{958, 538}}}, Case{1920, 1080, 0, 0, {{0, 0}}},
                        Case{100, 100, 640, 480, {{95, 95}}}, Case{100, 100, 627.2f, 470.4f, {{95, 95}}},
                        Case{4, 4, 0, 0, std::nullopt}, Case{5, 100, 0, 0, {{0, 0}}},
                        Case{100, 100, nan, -1e30f, {{0, 0}}}, Case{100, 100, 1e30f, 1e30f, {{95, 95}}}}) {
    EXPECT_EQ(rb::probe_origin(c.w, c.h, c.x, c.y), c.origin) << c.w << " " << c.x;
  }
}

TEST(ReadbackRules, HalfFloats) {
  namespace h = kvq_renderer::gpu::half;
  EXPECT_EQ(h::half_to_float(0x3C00), 1.0f);
  EXPECT_EQ(h::half_to_float(0x4000), 2.0f);
  EXPECT_EQ(h::half_to_float(0xC000), -2.0f);
  // The smallest subnormal; it has no implicit leading one, so it needs its own path in the
  // conversion.
  EXPECT_EQ(h::half_to_float(0x0001), std::ldexp(1.0f, -24));
  EXPECT_TRUE(std::isinf(h::half_to_float(0x7C00)));
  EXPECT_TRUE(std::isnan(h::half_to_float(0x7E00)));
  EXPECT_EQ(h::half_to_unorm8(0x4000), 255);  // 2.0
  EXPECT_EQ(h::half_to_unorm8(0xC000), 0);
  EXPECT_EQ(h::half_to_unorm8(0x7E00), 0);  // NaN
  EXPECT_EQ(h::half_to_unorm8(0x3800), 128);  // 0.5 x 255 = 127.5 rounds away
}

TEST(ReadbackRules, LensSampleRowsAndChannels) {
  // Four rows at a 256-byte pitch, with the texels in the first bytes of each row and padding
  // behind them.
  std::vector<std::uint8_t> bytes(1024);
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t i = 0; i < 16; ++i) bytes[row * 256 + i] = static_cast<std::uint8_t>(row * 16 + i);
  }
  const auto s = rb::lens_sample(bytes, false, true, 1, 7);
  // Texel 5 is row 1, column 1, so its first byte is 16 + 4 = 20. The third argument does not
  // reorder 8-bit texels; for half floats it swaps red and blue, as the last check shows.
  EXPECT_EQ(s.texels[5], (std::array<std::uint8_t, 4>{20, 21, 22, 23}));  // bytes taken as they are
  EXPECT_EQ(s.reference, 1);
  EXPECT_EQ(s.elapsed_ms, 7u);
  std::vector<std::uint8_t> f(1024);
  const std::uint16_t texel[4] = {0x4000, 0x0000, 0xBC00, 0x3C00};  // 2, 0, -1, 1
  for (int c = 0; c < 4; ++c) {
    f[2 * c] = static_cast<std::uint8_t>(texel[c] & 0xFF);
    f[2 * c + 1] = static_cast<std::uint8_t>(texel[c] >> 8);
  }
  EXPECT_EQ(rb::lens_sample(f, true, false, 0, 0).texels[0], (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(rb::lens_sample(f, true, true, 0, 0).texels[0], (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(ReadbackRules, OffscreenSizes) {
  // Rows take 4 bytes a pixel, rounded up to a multiple of 256: 4000 becomes 4096, and 65 pixels
  // (260 bytes) need 512.
  EXPECT_EQ(rb::row_pitch(1000), 4096u);
  EXPECT_EQ(rb::row_pitch(64), 256u);
  EXPECT_EQ(rb::row_pitch(65), 512u);
  EXPECT_TRUE(rb::offscreen_size_error(0, 10, 8192, 1u << 28));
  EXPECT_TRUE(rb::offscreen_size_error(10, 0, 8192, 1u << 28));
  EXPECT_TRUE(rb::offscreen_size_error(8193, 10, 8192, 1u << 28));
  // 8192 x 8192 x 4 bytes is exactly 2^28, so a limit one byte lower refuses it, and one row less
  // fits again.
  EXPECT_FALSE(rb::offscreen_size_error(8192, 8192, 8192, 1u << 28));  // exactly the largest buffer
  EXPECT_TRUE(rb::offscreen_size_error(8192, 8192, 8192, (1u << 28) - 1));
  EXPECT_FALSE(rb::offscreen_size_error(8192, 8191, 8192, (1u << 28) - 1));
  // A 1000-wide picture comes back in rows of 4000 bytes out of 4096-byte rows.
  std::vector<std::uint8_t> mapped(4096 * 2);
  mapped[4096] = 9;
  mapped[4096 + 2] = 7;
  // Row 1 starts at byte 4096 in the mapping but at 4000 in the result. The last argument swaps
  // bytes 0 and 2 of each pixel, so the 9 moves to 4002.
  const auto rows = rb::unpad_rows(mapped, 1000, 2, 4096, true);
  ASSERT_EQ(rows.size(), 8000u);
  EXPECT_EQ(rows[4000], 7);
  EXPECT_EQ(rows[4002], 9);
}

TEST(ReadbackRules, StillFitAndLevels) {
  const std::uint64_t buffer = 200000000;  // 0.25 x 0.85 of it is above 40 000 000
  // 400 million pixels are cut to 40 million: 20000 x sqrt(0.1) = 6324.6, rounded down so the area
  // stays under the limit.
  EXPECT_EQ(rb::fit_still_dimensions(20000, 20000, buffer, 16384), (std::array<std::uint32_t, 2>{6324, 6324}));
  EXPECT_EQ(rb::fit_still_dimensions(5000, 4000, buffer, 16384), (std::array<std::uint32_t, 2>{5000, 4000}));
  EXPECT_EQ(rb::fit_still_dimensions(4000, 4000, buffer, 16384), (std::array<std::uint32_t, 2>{4000, 4000}));
  EXPECT_EQ(rb::fit_still_dimensions(0, 0, buffer, 16384), (std::array<std::uint32_t, 2>{1, 1}));
  // The side limit scales both sides by 0.8192, which keeps the aspect; 81.92 is rounded down to
  // 81.
  EXPECT_EQ(rb::fit_still_dimensions(10000, 100, buffer, 8192), (std::array<std::uint32_t, 2>{8192, 81}));
  kvq_renderer::front::LevelBytes l{};
  l[lv::kE1] = 3;
  l[lv::kE3] = 2;
  l[lv::kE37] = 2;
  // The level of kE1 falls with the pixel count: 0 at 40 million, 1 at 20 million, unchanged at 16
  // million. The other two are switched off even at that smallest size.
  EXPECT_EQ(rb::still_levels(l, 6324, 6324)[lv::kE1], 0);
  EXPECT_EQ(rb::still_levels(l, 5000, 4000)[lv::kE1], 1);
  const auto same = rb::still_levels(l, 4000, 4000);
  EXPECT_EQ(same[lv::kE1], 3);
  EXPECT_EQ(same[lv::kE3], 0);
  EXPECT_EQ(same[lv::kE37], 0);
}

}  // namespace kvq_readback_rules_test
