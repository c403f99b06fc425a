#pragma once

// The front end's pointer motion: the position handed to the current
// screen, the hover and its sound, the FE dialog's button hover sounds, and
// the drags a press started carried on (list scrolling, the scroll bar
// thumb, the colour picker, dead-zone bounds, moved elements, indicator
// bars). Presses and releases are app::input's. Main thread only.

#include <cstdint>
#include <optional>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::pointer {

// Reads the pointer of the window loop (absent: outside the window).
void handle_fe_pointer(state::AppState& app);

// A list drag's scroll position: the start plus (y - start y) x (steps - 1)
// / track, rounded half away from zero into 32 bits (not a number: 0); none
// below 2 steps or without a track.
std::optional<std::int32_t> list_drag_position(std::uint64_t start_scroll, float start_y, float y,
                                               std::uint64_t steps, float track);

}  // namespace open_driftmoor::app::pointer
