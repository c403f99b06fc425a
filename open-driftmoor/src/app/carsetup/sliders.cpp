/*
 * Converts car set-up values to slider steps and back, and lets the pointer drag those sliders.
 * slider_position turns a stored float into a step and slider_value turns a step into a float;
 * snap_car_setup runs both so that stored values sit exactly on steps. A drag is worked out from
 * the step and pointer x kept in the drag state, with dragged_position doing the integer
 * arithmetic.
 */
#include "open_driftmoor/app/carsetup/sliders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kvq_base/panic.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::carsetup {
namespace {

// Casting a NaN or out-of-range double to an integer is undefined, so those cases are settled
// before the cast, which drops the fraction.
std::int32_t saturate(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

const SliderRow& row_of(std::size_t index) {
  if (index >= kSetupValues)
    kvq_base::panic("set-up slider index " + std::to_string(index) + " out of range (bound " +
                    std::to_string(kSetupValues) + ")");
  return kSetupSliders[index];
}

}  // namespace

// With minimum -2, step 0.5 and value -0.9 the quotient 2.2 rounds to step 2. Steps beyond the row
// are held at its ends, and a row without points gives position 0.
SliderState slider_position(const SliderRow& row, float value) noexcept {
  const std::int32_t count = slider_points(row);
  // Halves away from zero.
  const std::int32_t p = saturate(std::round(static_cast<double>((value - row.minimum) / row.step)));
  return {std::clamp(p, 0, std::max(count - 1, 0)), count};
}

float slider_value(const SliderRow& row, std::int64_t position) noexcept {
  const double v = static_cast<double>(row.minimum) + static_cast<double>(row.step) * static_cast<double>(position);
  // A sum that misses zero by a rounding error, such as -0.00000001, becomes exactly 0; a negative
  // zero is replaced too.
  if (v > static_cast<double>(-0.0001f) && v < static_cast<double>(0.0000001f)) return 0.0f;
  return static_cast<float>(v);
}

std::optional<SliderState> car_setting_slider_position(const state::AppState& app, std::size_t index) {
  const SliderRow& row = row_of(index);
  const auto car = fe_lists::selected_garage_car(app);
  if (!car || car->entry == nullptr) return std::nullopt;
  return slider_position(row, car->car->setup[index]);
}

void snap_car_setup(state::AppState& app) {
  const auto car = fe_lists::selected_garage_car(app);
  if (!car) return;
  for (std::size_t i = 0; i < kSetupValues; ++i) {
    const auto& row = kSetupSliders[i];
    car->car->setup[i] = slider_value(row, slider_position(row, car->car->setup[i]).position);
  }
}

// From start 5 with count 21, moving 30 along a track of 200 gives 5 + 20 * 30 / 200 = 8. The
// division truncates toward zero, and the result is not held to 0..count-1 here.
std::int32_t dragged_position(std::int32_t start, std::int32_t count, std::int64_t x, std::int64_t start_x,
                              std::int64_t track) noexcept {
  if (track == 0) return start;
  // Pointer coordinates are small; the product is held anyway so that no
  // input can overflow it.
  const std::int64_t span = std::max<std::int64_t>(std::int64_t{count} - 1, 0);
  std::int64_t moved = 0;
  if (__builtin_sub_overflow(x, start_x, &moved))
    moved = x < start_x ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  moved = std::clamp<std::int64_t>(moved, -(std::int64_t{1} << 31), std::int64_t{1} << 31);
  const std::int64_t pos = std::int64_t{start} + span * moved / track;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

void drag_car_setting_slider(state::AppState& app) {
  auto& fe = app.fe;
  const auto& drag = fe.menu.setup_slider_drag;
  if (!drag || !fe.fe_pointer || !fe.fe_screen) return;
  const auto rect = kvq_game::layout::buttons::car_setting_slider_rect(*fe.fe_screen, drag->element);
  if (!rect) return;
  const auto [px, py] = *fe.fe_pointer;
  const auto [left, top] = rect->pos;
  if (!(px >= left && px < left + static_cast<float>(rect->width) && py >= top &&
        py < top + static_cast<float>(rect->height)))
    return;
  // row_of panics on a bad index, so an out-of-range slider must leave before the position is
  // looked up.
  if (drag->slider >= kSetupValues) return;
  const auto now = car_setting_slider_position(app, drag->slider);
  if (!now) return;
  // The travel is the rectangle's width less the width of its picture, in whole units.
  const std::int64_t track = saturate(static_cast<double>(static_cast<float>(rect->width) - rect->picture_size.first));
  if (track == 0) return;
  const std::int32_t next = dragged_position(drag->start_step, now->count, saturate(px), drag->grab_x, track);
  // Pointer moves within the same step write nothing and refresh no rows.
  if (next == now->position) return;
  const auto car = fe_lists::selected_garage_car(app);
  if (!car) return;
  (void)kvq_game::career::economy::set_setup_slider(car->car->setup, drag->slider, next);
  fe.callbacks->refresh_fe_rows(app);
}

}  // namespace open_driftmoor::app::carsetup
