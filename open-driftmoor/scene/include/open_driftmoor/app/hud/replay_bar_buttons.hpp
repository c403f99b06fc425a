#pragma once

// Where the race HUD puts the replay bar: seven cells along the bottom of
// the window, in the front end's centred layout coordinates. The drawing,
// the hit test, the hover counters and scripted pointers all use this.

#include <cstdint>

#include "open_driftmoor/app/fe_draw/small_buttons.hpp"

namespace open_driftmoor::app::hud::replay_bar_buttons {

using fe_draw::small_buttons::CellPositions;
using fe_draw::small_buttons::Point;

struct ReplayBarLayout {
  CellPositions cells;
  Point origin;  // cell 0 less 3 in x and y
};

// For a window of `width` x `height` pixels.
ReplayBarLayout replay_bar_buttons(std::uint32_t width, std::uint32_t height);

// Where a scripted pointer aims inside a cell.
Point cell_aim_point(const ReplayBarLayout& layout, std::size_t cell);

}  // namespace open_driftmoor::app::hud::replay_bar_buttons
