/*
 * Rounds a car set-up value to a slider's grid: the row's range and step give a count, and the
 * value becomes the nearest step index held below that count.
 */
#include "open_driftmoor/app/carsetup/slider_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace open_driftmoor::app::carsetup {
namespace {

// Truncation held to the 32-bit range; NaN gives 0.
std::int32_t saturating_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t slider_points(const SliderRow& row) noexcept {
  // Adding 0.5 before truncation rounds to nearest: 0 to 10 by 2.5 gives 4.
  return saturating_i32(static_cast<double>((row.maximum - row.minimum) / row.step + 0.5f));
}

float snap_to_slider(const SliderRow& row, float value) noexcept {
  const std::int32_t count = slider_points(row);
  // Halves away from zero.
  const std::int32_t k0 = saturating_i32(std::round(static_cast<double>((value - row.minimum) / row.step)));
  const std::int32_t k = std::clamp(k0, 0, std::max(count - 1, 0));
  const double result = static_cast<double>(row.minimum) + static_cast<double>(row.step) * static_cast<double>(k);
  // A sum landing a hair from zero, or on negative zero, comes back as plain 0.
  if (result > -0.0001 && result < 0.0000001) return 0.0f;
  return static_cast<float>(result);
}

}  // namespace open_driftmoor::app::carsetup
