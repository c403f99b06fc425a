/*
 * Rounds a car's setup values to positions their sliders have, so that a stored setup holds only
 * values a slider can stand on.
 */
#include "kvq_game/career/record.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"

namespace kvq_game::career::record {

// The added half makes the cast round to nearest. A range of 0 to 10 in steps of 0.5 gives 20
// positions, numbered 0 to 19.
std::int64_t setup_positions(const SetupSlider& row) noexcept {
  const float n = (row.maximum - row.minimum) / row.step + 0.5f;
  return kvq_base::saturating_cast<std::int64_t>(n);
}

float setup_value_at(const SetupSlider& row, std::int64_t position) noexcept {
  const double v = static_cast<double>(row.minimum) + static_cast<double>(row.step) * static_cast<double>(position);
  const float f = static_cast<float>(v);
  // A position on zero is stored as an exact 0, never a tiny or negative one.
  return f > -0.0001f && f < 0.0000001f ? 0.0f : f;
}

void store_car_setup(OwnedCar& car) {
  for (std::size_t i = 0; i < kSetupValues; ++i) {
    const SetupSlider& row = car_setup_sliders[i];
    // Held at 0 or more because std::clamp is undefined when its upper bound is below the lower
    // one.
    const std::int64_t top = std::max<std::int64_t>(setup_positions(row) - 1, 0);
    const float at = std::round((car.setup[i] - row.minimum) / row.step);
    std::int64_t position = kvq_base::saturating_cast<std::int64_t>(at);  // NaN: 0
    position = std::clamp<std::int64_t>(position, 0, top);
    car.setup[i] = setup_value_at(row, position);
  }
  // Copied after the rounding, so both hold the same values.
  car.setup_backup = car.setup;
}

}  // namespace kvq_game::career::record
