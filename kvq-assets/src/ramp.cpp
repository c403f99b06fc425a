/*
 * Multiplies the three colour channels of each packed ramp entry by its alpha, held in the top
 * byte, and repacks them with that alpha unchanged.
 */
#include "kvq_assets/ramp.hpp"

namespace kvq_assets {

ColourRamp premultiply_ramp(const ColourRamp& ramp) {
  ColourRamp out{};
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    const std::uint32_t px = ramp[i];
    const std::uint32_t a = px >> 24;
    const std::uint32_t r = premultiply_channel(px & 0xFFu, a);
    const std::uint32_t g = premultiply_channel((px >> 8) & 0xFFu, a);
    const std::uint32_t b = premultiply_channel((px >> 16) & 0xFFu, a);
    out[i] = r | (g << 8) | (b << 16) | (a << 24);
  }
  return out;
}

}  // namespace kvq_assets
