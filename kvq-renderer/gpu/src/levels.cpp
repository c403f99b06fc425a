/*
 * Turns a quality level into a sample count that the allowed mask permits.
 */
#include "kvq_renderer/gpu/levels.hpp"

namespace kvq_renderer::gpu::levels {

std::uint32_t wanted_sample_count(std::uint8_t e1) {
  switch (e1) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 8;
  }
}

std::uint32_t sample_count(std::uint8_t e1, std::uint32_t allowed) {
  const std::uint32_t wanted = wanted_sample_count(e1);
  // Each count is its own mask bit: wanting 8 with a mask of 5 gives 4.
  for (const std::uint32_t n : {8u, 4u, 2u}) {
    if (n <= wanted && (allowed & n) != 0) return n;
  }
  return 1;
}

}  // namespace kvq_renderer::gpu::levels
