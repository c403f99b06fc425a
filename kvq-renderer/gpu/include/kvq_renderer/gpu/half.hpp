#pragma once

// Half floats: read back from float targets, and written into them.

#include <cstdint>
#include <span>

namespace kvq_renderer::gpu::half {

// The exact value (subnormals, infinities and NaN included).
float half_to_float(std::uint16_t h);
// Clamped to 0..1, scaled to 255 and rounded; NaN gives 0.
std::uint8_t half_to_unorm8(std::uint16_t h);

// IEEE 754 binary16 of the float: round to nearest even, too large gives
// infinity, NaN stays NaN (quiet, its payload's top bits kept).
std::uint16_t float_to_half(float f);
// The same over a run; `out` holds at least as many values as `in`.
void floats_to_halves(std::span<const float> in, std::span<std::uint16_t> out);

}  // namespace kvq_renderer::gpu::half
