#pragma once

// The seventeen set-up sliders' grids (minimum, maximum, step) and the snap
// of a value onto its slider's grid, shared by the set-up screen and the
// screen hook that leaves it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace open_driftmoor::app::carsetup {

struct SliderRow {
  float minimum;
  float maximum;
  float step;
};

inline constexpr std::size_t kSetupValues = 17;

// Row 12's maximum is 0.405, not 0.4.
inline constexpr std::array<SliderRow, kSetupValues> kSetupSliders{{
    {0.0f, 100.0f, 1.0f},   {0.0f, 100.0f, 1.0f},   {30.0f, 70.0f, 1.0f},   {-20.0f, 20.0f, 1.0f},
    {-30.0f, 30.0f, 1.0f},  {-5.0f, 5.0f, 0.1f},    {0.7f, 1.5f, 0.01f},    {25.0f, 45.0f, 1.0f},
    {25.0f, 45.0f, 1.0f},   {-0.5f, 0.5f, 0.05f},   {-0.5f, 0.5f, 0.05f},   {-0.45f, 0.45f, 0.05f},
    {-0.4f, 0.405f, 0.05f}, {-0.35f, 0.35f, 0.05f}, {-0.3f, 0.3f, 0.05f},   {-0.25f, 0.25f, 0.05f},
    {-0.5f, 0.5f, 0.05f},
}};

// The grid's point count: (max - min) / step + 0.5, truncated (NaN 0, held
// to the 32-bit range).
std::int32_t slider_points(const SliderRow& row) noexcept;
// The value on the grid: the nearest point, at most one step below the
// maximum; a result within (-0.0001, 0.0000001) is exactly 0. A value that is
// no number snaps to the minimum.
float snap_to_slider(const SliderRow& row, float value) noexcept;

}  // namespace open_driftmoor::app::carsetup
