#include "kvq_renderer/gpu/half.hpp"

#include <bit>
#include <cmath>

namespace kvq_renderer::gpu::half {

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1Fu;
  const std::uint32_t man = h & 0x3FFu;
  if (exp == 0) {
    const float v = std::ldexp(static_cast<float>(man), -24);
    return sign != 0 ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7F800000u | (man << 13));
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (man << 13));
}

std::uint8_t half_to_unorm8(std::uint16_t h) {
  const float v = half_to_float(h);
  if (!(v > 0.0f)) return 0;  // negative, zero and NaN
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace kvq_renderer::gpu::half
