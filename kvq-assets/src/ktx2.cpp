/*
 * Reads BC7 textures from KTX2 containers and decodes them to RGBA bytes. read_ktx2 checks the
 * header and copies out each level, largest first, and decode_ktx2_levels walks the same halving
 * sizes again to decode them. Both rely on a level having exactly the length its size implies.
 */
#include "kvq_assets/ktx2.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "kvq_formats/bytes.hpp"
#include "kvq_platform/image/bc7.hpp"

namespace kvq_assets::ktx2 {
namespace {

constexpr std::array<std::uint8_t, 12> kIdentifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                   0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t u32(std::span<const std::uint8_t> f, std::size_t at) {
  return kvq_formats::bytes::le_u32(f, at);
}
std::uint64_t u64(std::span<const std::uint8_t> f, std::size_t at) {
  return static_cast<std::uint64_t>(u32(f, at)) | (static_cast<std::uint64_t>(u32(f, at + 4)) << 32);
}

// Odd sizes round down and stop at 1: a side of 5 goes 5, 2, 1, 1.
std::uint32_t half(std::uint32_t v) { return std::max<std::uint32_t>(1, v / 2); }

// A partly filled block counts whole, so 5 pixels need 2 blocks. Widening first keeps the + 3 from
// wrapping.
std::uint64_t blocks_across(std::uint32_t v) { return (static_cast<std::uint64_t>(v) + 3) / 4; }

// ceil(w / 4) × ceil(h / 4) × 16, or none when it does not fit in 64 bits
// (2^32 − 1 on both sides would wrap to 0).
std::optional<std::uint64_t> level_length(std::uint32_t w, std::uint32_t h) {
  std::uint64_t blocks = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(blocks_across(w), blocks_across(h), &blocks)) return std::nullopt;
  if (__builtin_mul_overflow(blocks, std::uint64_t{16}, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<Ktx2Texture> read_ktx2(std::span<const std::uint8_t> f) {
  if (f.size() < 12 || !std::equal(kIdentifier.begin(), kIdentifier.end(), f.begin())) {
    return std::nullopt;
  }
  if (f.size() < 16 || u32(f, 12) != kVkFormatBc7Unorm) return std::nullopt;
  if (f.size() < 48) return std::nullopt;
  const std::uint32_t width = u32(f, 20);
  const std::uint32_t height = u32(f, 24);
  const std::uint32_t level_count = u32(f, 40);
  // Accepts plain 2D textures only: no depth, at most one layer, one face and no supercompression.
  if (level_count < 1 || level_count > kMaxLevels || width == 0 || height == 0 ||
      u32(f, 28) != 0 || u32(f, 32) > 1 || u32(f, 36) != 1 || u32(f, 44) != 0) {
    return std::nullopt;
  }

  Ktx2Texture t;
  t.width = width;
  t.height = height;
  std::uint32_t w = width;
  std::uint32_t h = height;
  for (std::size_t i = 0; i < level_count; ++i) {
    // Index entries are 24 bytes each from byte 80, so level 2 is at 128. Only offset and length,
    // the first 16 bytes, are read.
    const std::size_t slot = 80 + 24 * i;
    if (f.size() < slot + 16) return std::nullopt;
    const std::uint64_t offset = u64(f, slot);
    const std::uint64_t length = u64(f, slot + 8);
    const auto want = level_length(w, h);
    if (!want || length != *want) return std::nullopt;
    // The first test keeps the sum from wrapping, which could make a huge offset look as if it
    // were inside the file.
    if (offset > UINT64_MAX - length || offset + length > f.size()) return std::nullopt;
    const auto level = f.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    // Levels are copied, so the result does not depend on the input buffer staying alive.
    t.levels.emplace_back(level.begin(), level.end());
    w = half(w);
    h = half(h);
  }
  return t;
}

// Data that ends early is not an error: the blocks not reached stay zero, which is transparent
// black.
std::vector<std::uint8_t> decode_bc7_level(std::span<const std::uint8_t> data,
                                           std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
  const std::size_t across = static_cast<std::size_t>(blocks_across(width));
  const std::size_t down = static_cast<std::size_t>(blocks_across(height));
  kvq_platform::image::Bc7Pixels px{};
  for (std::size_t r = 0; r < down; ++r) {
    for (std::size_t c = 0; c < across; ++c) {
      const std::size_t at = 16 * (r * across + c);
      if (at > data.size() || data.size() - at < 16) return out;
      kvq_platform::image::decode_bc7_block(data.subspan(at).first<16>(), px);
      // Blocks at the right and bottom edges are clipped. At width 5 the second block supplies one
      // column.
      const std::size_t cols = std::min<std::size_t>(4, width - 4 * c);
      const std::size_t rows = std::min<std::size_t>(4, height - 4 * r);
      for (std::size_t y = 0; y < rows; ++y) {
        // Pixel row 2 of that second block lands at byte (2 * 5 + 4) * 4 = 56.
        std::memcpy(&out[((4 * r + y) * width + 4 * c) * 4], &px[16 * y], 4 * cols);
      }
    }
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> decode_ktx2_levels(const Ktx2Texture& t) {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(t.levels.size());
  std::uint32_t w = t.width;
  std::uint32_t h = t.height;
  for (const auto& level : t.levels) {
    out.push_back(decode_bc7_level(level, w, h));
    w = half(w);
    h = half(h);
  }
  return out;
}

}  // namespace kvq_assets::ktx2
