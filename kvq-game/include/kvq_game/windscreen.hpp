#pragma once

// The windscreen's corners in the order the weather's fit reads them.

#include <array>

#include "kvq_game/weather.hpp"

namespace kvq_game::weather {

// Top left, top right, bottom left, bottom right, from four corners in any
// order; a corner is above another when higher by more than 0.08.
std::array<Vec3, 4> order_windscreen_corners(const std::array<Vec3, 4>& corners);

}  // namespace kvq_game::weather
