#pragma once

#include <array>
#include <cstdint>
#include <span>

// BC7 block decoding: one 16-byte block of the published BC7 format into
// 4 × 4 pixels of 8-bit RGBA.
namespace kvq_platform::image {

inline constexpr std::size_t kBc7BlockBytes = 16;

// 16 pixels, rows from the top, 4 bytes each (red, green, blue, alpha).
using Bc7Pixels = std::array<std::uint8_t, 64>;

// Decodes one block. A block of the reserved mode (first byte 0) decodes to
// transparent black, as the format prescribes for it.
void decode_bc7_block(std::span<const std::uint8_t, kBc7BlockBytes> block, Bc7Pixels& out);

// The partition tables of the format, for callers that build blocks.
// Subset of pixel p (0-15, row-major) in 2-subset partition n: bit p of the mask.
std::uint16_t bc7_partition2_mask(unsigned partition);
// Subset (0-2) of pixel p in 3-subset partition n.
std::uint8_t bc7_partition3_subset(unsigned partition, unsigned pixel);
// The anchor pixel of a subset (subset 0 always has pixel 0).
std::uint8_t bc7_anchor(unsigned subsets, unsigned partition, unsigned subset);

}  // namespace kvq_platform::image
