#pragma once

// Uncompressed 16-bit true-colour TGA of read-back pixels, origin top left.

#include <cstdint>
#include <span>
#include <vector>

namespace open_driftmoor::app::tga {

// RGBA pixels (rows from the top) to TGA bytes; each pixel
// (R >> 3) << 10 | (G >> 3) << 5 | (B >> 3), bit 15 set when not 0.
// Pixels missing from `rgba` count as black.
std::vector<std::uint8_t> encode_tga16(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height);

}  // namespace open_driftmoor::app::tga
