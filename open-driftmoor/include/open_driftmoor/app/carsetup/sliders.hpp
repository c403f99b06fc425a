#pragma once

// The selected garage car's seventeen set-up values as sliders: a value's
// position, the snap of all values onto their steps before the test drive's
// set-up screen, and the drag of a slider's knob with the pointer.

#include <cstdint>
#include <optional>
#include <utility>

#include "open_driftmoor/app/carsetup/slider_grid.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::carsetup {

struct SliderState {
  std::int32_t position = 0;
  std::int32_t count = 0;
  friend bool operator==(const SliderState&, const SliderState&) = default;
};

// The position of a value on its slider, held to 0 .. max(count - 1, 0).
SliderState slider_position(const SliderRow& row, float value) noexcept;
// The value at a position already in range (the near-zero rule applied).
float slider_value(const SliderRow& row, std::int64_t position) noexcept;

// None without a career, a selected car or its catalogue record. An index
// above 16 stops the program.
std::optional<SliderState> car_setting_slider_position(const state::AppState& app, std::size_t index);
void snap_car_setup(state::AppState& app);

// A knob dragged along a track: start + (count - 1) x (x - start x) / track,
// formed in 64 bits and held to the 32-bit range; the start without a track.
std::int32_t dragged_position(std::int32_t start, std::int32_t count, std::int64_t x, std::int64_t start_x,
                              std::int64_t track) noexcept;
void drag_car_setting_slider(state::AppState& app);

}  // namespace open_driftmoor::app::carsetup
