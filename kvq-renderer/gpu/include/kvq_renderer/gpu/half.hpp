#pragma once

// Half floats read back from float targets.

#include <cstdint>

namespace kvq_renderer::gpu::half {

// The exact value (subnormals, infinities and NaN included).
float half_to_float(std::uint16_t h);
// Clamped to 0..1, scaled to 255 and rounded; NaN gives 0.
std::uint8_t half_to_unorm8(std::uint16_t h);

}  // namespace kvq_renderer::gpu::half
