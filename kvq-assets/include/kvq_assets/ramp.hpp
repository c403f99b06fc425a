#pragma once

#include <array>
#include <cstdint>

namespace kvq_assets {

// A colour ramp of 16 RGBA8 pixels, red in the lowest byte, alpha in the highest.
using ColourRamp = std::array<std::uint32_t, 16>;

// Each entry's red, green and blue multiplied by its alpha with the decal
// drawing's own rounding, ((c * a + 128) * 32897) >> 23, which gives one more
// than the rounded division by 255 where c * a leaves 127 modulo 255. Alpha
// is kept. Drawn decals depend on these bytes exactly.
ColourRamp premultiply_ramp(const ColourRamp& ramp);

// One channel of premultiply_ramp.
constexpr std::uint8_t premultiply_channel(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>(((c * a + 128u) * 32897u) >> 23);
}

}  // namespace kvq_assets
