/*
 * Finds which small button a pointer rests on and keeps tick counters for the row's hover and for
 * each cell's press. Both are worked out anew from the pointer on each tick, and the counters
 * carry over between ticks.
 */
#include "open_driftmoor/app/fe_draw/small_buttons.hpp"

namespace open_driftmoor::app::fe_draw::small_buttons {
namespace {

// Stops at the cap, since a wrap to 0 would look like a fresh start.
std::uint8_t count_up(std::uint8_t c) { return c < kCounterCap ? static_cast<std::uint8_t>(c + 1) : kCounterCap; }

bool live_in_network(std::size_t cell) { return cell != 3 && cell != 4 && cell != 6; }

}  // namespace

std::optional<std::size_t> small_button_at(const CellPositions& cells, float x, float y) {
  // Edges are inclusive, so on a shared edge the lower index wins.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Point& c = cells[i];
    if (x >= c.x && x <= c.x + kCellWidth && y >= c.y && y <= c.y + kCellHeight) return i;
  }
  return std::nullopt;
}

void small_buttons_tick(SmallButtons& buttons, const CellPositions& cells, Point origin,
                        const std::optional<Point>& pointer, bool network) {
  // The row's box: from the origin to the last cell's far corner, with the
  // origin's margin on the other side too.
  const Point& last = cells[kCells - 1];
  const float right = last.x + kCellWidth + (cells[0].x - origin.x);
  const float bottom = last.y + kCellHeight + (cells[0].y - origin.y);
  const bool over =
      pointer && pointer->x >= origin.x && pointer->x <= right && pointer->y >= origin.y && pointer->y <= bottom;
  // Hover counts ticks since the pointer left: 0 while it is over the row.
  buttons.hover = over ? 0 : count_up(buttons.hover);
  const auto cell = pointer ? small_button_at(cells, pointer->x, pointer->y) : std::nullopt;
  for (std::size_t i = 0; i < kCells; ++i) {
    // An empty cell equals no index, so without a button under the pointer the presses reset.
    const bool resting = cell == i && (!network || live_in_network(i));
    buttons.press[i] = resting ? count_up(buttons.press[i]) : 0;
  }
}

}  // namespace open_driftmoor::app::fe_draw::small_buttons
