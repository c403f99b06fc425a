#pragma once

#include <bit>
#include <cstdint>

namespace kvq_game::gi {

// The total order of floats as a signed key: -NaN, -inf ... -0, +0 ... +inf, +NaN.
inline std::int32_t total_order_key(float f) {
  const auto i = std::bit_cast<std::int32_t>(f);
  return i < 0 ? (i ^ 0x7FFFFFFF) : i;
}

}  // namespace kvq_game::gi
