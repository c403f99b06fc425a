#pragma once

// The seventeen set-up sliders' grids (minimum, maximum, step) and the snap
// of a value onto its slider's grid, shared by the set-up screen and the
// screen hook that leaves it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kvq_game/career/record.hpp"

namespace open_driftmoor::app::carsetup {

// The career's one table of the set-up sliders (row 12's maximum is 0.405,
// not 0.4).
using SliderRow = kvq_game::career::record::SetupSlider;
inline constexpr std::size_t kSetupValues = kvq_game::career::record::kSetupValues;
inline constexpr const std::array<SliderRow, kSetupValues>& kSetupSliders =
    kvq_game::career::record::car_setup_sliders;

// The grid's point count: (max - min) / step + 0.5, truncated (NaN 0, held
// to the 32-bit range).
std::int32_t slider_points(const SliderRow& row) noexcept;
// The value on the grid: the nearest point, at most one step below the
// maximum; a result within (-0.0001, 0.0000001) is exactly 0. A value that is
// no number snaps to the minimum.
float snap_to_slider(const SliderRow& row, float value) noexcept;

}  // namespace open_driftmoor::app::carsetup
