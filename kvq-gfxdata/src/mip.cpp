/*
 * Builds mip chains on the CPU and finds the lowest alpha of RGBA8 or BC7 levels. The chain
 * builder copies level 0 into a zero-padded buffer, then halves the latest level until it is 1 x
 * 1. With coverage kept, a level's alphas are raised before it is stored, so the next level is
 * averaged from the raised ones. The two scans start from 255 and stop reading pixels or blocks
 * once they meet 0. BC7 blocks are judged from their mode and endpoints, without decoding the
 * indices.
 */
#include "kvq_gfxdata/mip.hpp"

#include <algorithm>
#include <cmath>

namespace kvq_gfxdata::mip {

namespace {

// The share of whole pixels whose alpha is above the reference.
float coverage(std::span<const std::uint8_t> rgba, std::uint8_t alpha_ref) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return 0.0f;
  std::size_t above = 0;
  for (std::size_t i = 0; i < pixels; ++i) above += rgba[i * 4 + 3] > alpha_ref ? 1 : 0;
  return static_cast<float>(above) / static_cast<float>(pixels);
}

// Counts as coverage() does, but on alphas scaled, capped at 255 and cut to whole numbers, leaving
// the level unchanged so that a search can try many scales. Alpha 64 at scale 2.02 is 129.28,
// counts as 129 and so passes a reference of 128.
float scaled_coverage(std::span<const std::uint8_t> rgba, std::uint8_t alpha_ref, float scale) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return 0.0f;
  std::size_t above = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const float a = std::min(static_cast<float>(rgba[i * 4 + 3]) * scale, 255.0f);
    above += static_cast<std::uint32_t>(a) > alpha_ref ? 1 : 0;
  }
  return static_cast<float>(above) / static_cast<float>(pixels);
}

std::vector<std::uint8_t> halve(const std::vector<std::uint8_t>& cur, std::uint32_t w, std::uint32_t h,
                                std::uint32_t nw, std::uint32_t nh) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * 4);
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return cur.data() + (static_cast<std::size_t>(y) * w + x) * 4; };
  for (std::uint32_t y = 0; y < nh; ++y) {
    // The clamps matter when a side is already 1: both samples then fall on the same row or column
    // instead of reading past the image.
    const std::uint32_t y0 = std::min(2 * y, h - 1);
    const std::uint32_t y1 = std::min(2 * y + 1, h - 1);
    for (std::uint32_t x = 0; x < nw; ++x) {
      const std::uint32_t x0 = std::min(2 * x, w - 1);
      const std::uint32_t x1 = std::min(2 * x + 1, w - 1);
      const std::uint8_t* p[4] = {at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1)};
      // Colours are weighted by alpha so that clear pixels do not bleed into the edges of
      // cut-outs. The sum is at most 4 x 255 x 255 = 260100, well inside 32 bits.
      const std::uint32_t a = std::uint32_t{p[0][3]} + p[1][3] + p[2][3] + p[3][3];
      std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * nw + x) * 4;
      for (int c = 0; c < 3; ++c) {
        if (a > 0) {
          std::uint32_t sum = 0;
          for (const auto* q : p) sum += std::uint32_t{q[c]} * q[3];
          d[c] = static_cast<std::uint8_t>((sum + a / 2) / a);
        } else {
          // With no alpha in the box there are no weights to divide by, so the colours get a plain
          // rounded average.
          d[c] = static_cast<std::uint8_t>((std::uint32_t{p[0][c]} + p[1][c] + p[2][c] + p[3][c] + 2) / 4);
        }
      }
      d[3] = static_cast<std::uint8_t>((a + 2) / 4);
    }
  }
  return out;
}

// Raises a level's alphas until its coverage reaches the target. A level already there is left
// alone, so alphas never go down.
void keep_level_coverage(std::vector<std::uint8_t>& level, std::uint8_t alpha_ref, float target) {
  if (coverage(level, alpha_ref) >= target) return;
  float lo = 1.0f;
  float hi = 8.0f;
  // Bisects for the smallest scale that meets the target; 16 halvings narrow the range of 7 to
  // about 0.0001. The upper end is the one used, as it has met the target, unless even a scale of
  // 8 falls short and it stays at 8.
  for (int i = 0; i < 16; ++i) {
    const float mid = (lo + hi) * 0.5f;
    if (scaled_coverage(level, alpha_ref, mid) < target) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  for (std::size_t i = 3; i < level.size(); i += 4) {
    // Rounding never gives less than the cut-off value the search tested, so the stored level
    // covers at least as much as was measured. The clamp keeps products above 255 from wrapping in
    // the byte.
    const float a = std::round(static_cast<float>(level[i]) * hi);
    level[i] = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
  }
}

// Bits [first, first + count) of a block, the lowest bit of byte 0 first.
std::uint32_t bits(std::span<const std::uint8_t, kBc7BlockBytes> block, unsigned first, unsigned count) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned b = first + i;
    v |= static_cast<std::uint32_t>((block[b / 8] >> (b % 8)) & 1u) << i;
  }
  return v;
}

// Widens an endpoint to 8 bits by repeating its top bits in the empty low ones, so 0 stays 0 and
// the largest value becomes 255. Six-bit 62 gives 248 | 3 = 251. The width must be 4 to 8, or a
// shift count goes negative.
std::uint8_t expand(std::uint32_t v, unsigned width) {
  return static_cast<std::uint8_t>((v << (8 - width)) | (v >> (2 * width - 8)));
}

}  // namespace

std::vector<std::vector<std::uint8_t>> build_mip_chain(std::span<const std::uint8_t> src, std::uint32_t w,
                                                       std::uint32_t h, bool keep_coverage,
                                                       std::uint8_t alpha_ref) {
  std::vector<std::vector<std::uint8_t>> out;
  if (w == 0 || h == 0) return out;
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  std::vector<std::uint8_t> cur(bytes, 0);
  std::copy_n(src.begin(), std::min(bytes, src.size()), cur.begin());
  const float target = keep_coverage ? coverage(src.first(src.size() / 4 * 4), alpha_ref) : 0.0f;
  // Runs while either side is above 1; the shorter side waits at 1. 256 x 64 therefore gives eight
  // levels, the last three 4 x 1, 2 x 1 and 1 x 1.
  while (w >= 2 || h >= 2) {
    const std::uint32_t nw = std::max<std::uint32_t>(w / 2, 1);
    const std::uint32_t nh = std::max<std::uint32_t>(h / 2, 1);
    auto next = halve(out.empty() ? cur : out.back(), w, h, nw, nh);
    // A target of 0 means no pixel passed the reference at the start, so there is no share to
    // restore.
    if (keep_coverage && target > 0.0f) keep_level_coverage(next, alpha_ref, target);
    if (out.empty()) std::vector<std::uint8_t>().swap(cur);  // level 0's copy is no longer needed
    out.push_back(std::move(next));
    w = nw;
    h = nh;
  }
  return out;
}

std::uint8_t rgba_levels_min_alpha(std::span<const std::vector<std::uint8_t>> levels) {
  std::uint8_t low = 255;
  for (const auto& level : levels) {
    const std::size_t pixels = level.size() / 4;
    for (std::size_t i = 0; i < pixels && low > 0; ++i) low = std::min(low, level[i * 4 + 3]);
  }
  return low;
}

// Interpolated alphas lie between a pair's two endpoints, so the smaller endpoint bounds them all
// without looking at the indices.
std::uint8_t bc7_block_min_alpha(std::span<const std::uint8_t, kBc7BlockBytes> block) {
  // A first byte of 0 names no valid mode and decodes to transparent black. It must also be caught
  // here because the bit count below is undefined for 0.
  if (block[0] == 0) return 0;
  const unsigned mode = static_cast<unsigned>(__builtin_ctz(block[0]));
  switch (mode) {
    case 4: {
      // A rotation swaps alpha with red, green or blue after decoding, so the final alpha comes
      // from that colour's endpoints. Rotation 2 reads green, at 8 + 10 = 18.
      const std::uint32_t rotation = bits(block, 5, 2);
      // Red, green and blue endpoints are 5 bits at 8, 18, 28; alpha 6 bits at 38.
      const unsigned width = rotation == 0 ? 6 : 5;
      const unsigned first = rotation == 0 ? 38 : 8 + (rotation - 1) * 10;
      return std::min(expand(bits(block, first, width), width), expand(bits(block, first + width, width), width));
    }
    case 5: {
      const std::uint32_t rotation = bits(block, 6, 2);
      // Colour endpoints 7 bits at 8, 22, 36; alpha 8 bits at 50.
      const unsigned width = rotation == 0 ? 8 : 7;
      const unsigned first = rotation == 0 ? 50 : 8 + (rotation - 1) * 14;
      return std::min(expand(bits(block, first, width), width), expand(bits(block, first + width, width), width));
    }
    case 6: {
      // Each 7-bit endpoint takes its own p-bit as the lowest bit, which makes a full 8-bit alpha
      // with nothing left to expand.
      const std::uint32_t a0 = (bits(block, 49, 7) << 1) | bits(block, 63, 1);
      const std::uint32_t a1 = (bits(block, 56, 7) << 1) | bits(block, 64, 1);
      return static_cast<std::uint8_t>(std::min(a0, a1));
    }
    case 7: {
      // Two subsets with two endpoints each: 5 bits plus a p-bit make 6, then expanded. The lowest
      // of the four bounds the block whatever its partition.
      std::uint8_t low = 255;
      for (unsigned e = 0; e < 4; ++e) {
        const std::uint32_t a = (bits(block, 74 + e * 5, 5) << 1) | bits(block, 94 + e, 1);
        low = std::min(low, expand(a, 6));
      }
      return low;
    }
    default: return 255;  // modes 0 to 3 carry no alpha
  }
}

std::uint8_t bc7_levels_min_alpha(std::span<const std::vector<std::uint8_t>> levels) {
  std::size_t first = 0;
  while (first < levels.size() && levels[first].size() < kBc7BlockBytes) ++first;
  std::uint8_t low = 255;
  for (std::size_t l = first; l < levels.size(); ++l) {
    const auto& level = levels[l];
    // A later level too short for a block simply runs no rounds here, and bytes after the last
    // whole block are not read.
    for (std::size_t b = 0; b + kBc7BlockBytes <= level.size() && low > 0; b += kBc7BlockBytes) {
      low = std::min(low, bc7_block_min_alpha(std::span<const std::uint8_t, kBc7BlockBytes>(level.data() + b,
                                                                                            kBc7BlockBytes)));
    }
  }
  return low;
}

}  // namespace kvq_gfxdata::mip
