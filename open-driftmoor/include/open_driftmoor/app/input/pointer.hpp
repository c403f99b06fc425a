#pragma once

// The primary pointer button on the menus: one press or release becomes
// the race overlay's, the dialog's, the bottom bar's or the current
// screen's action (lists, bars, combos, tabs, input boxes, buttons); and the
// list scroll bar's drag that a press starts. Main thread only.

#include <cstdint>

#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::input {

using fe::ActiveLoop;

void handle_pointer_button(state::AppState& app, ActiveLoop* loop, bool pressed);
void update_pointer_drags(state::AppState& app);
// The current screen's widgets with a pointer press (true) or release (false).
void build_fe_widgets(state::AppState& app, ActiveLoop* loop, bool pressed);

// A dragged scroll bar's position: start + (y - start y) x range / travel,
// formed in 64 bits and held to 32 (the pointer may sit at +-2^31).
std::int32_t dragged_scroll(std::int64_t start_scroll, float start_y, float y, std::uint64_t range,
                            std::int32_t travel);

// The open dialog's button under a point, by the room dialog's layout.
std::optional<std::size_t> dialog_button_at(const state::AppState& app, float x, float y);

}  // namespace open_driftmoor::app::input
