#include "open_driftmoor/app/hud/replay_bar_buttons.hpp"

namespace open_driftmoor::app::hud::replay_bar_buttons {

ReplayBarLayout replay_bar_buttons(std::uint32_t width, std::uint32_t height) {
  // Window pixels first, then moved into the layout's frame; signed 64-bit
  // so that a window smaller than the layout gives negative places.
  const std::int64_t half_w = width / 2;
  const std::int64_t half_h = height / 2;
  const std::int64_t dx = half_w - 320;
  const std::int64_t dy = half_h - 240;
  ReplayBarLayout out;
  for (std::size_t i = 0; i < out.cells.size(); ++i) {
    const std::int64_t x = half_w - 163 + 51 * static_cast<std::int64_t>(i) - dx;
    const std::int64_t y = static_cast<std::int64_t>(height) - 30 - dy;
    out.cells[i] = {static_cast<float>(x), static_cast<float>(y)};
  }
  out.origin = {out.cells[0].x - 3.0f, out.cells[0].y - 3.0f};
  return out;
}

Point cell_aim_point(const ReplayBarLayout& layout, std::size_t cell) {
  const Point& c = layout.cells[cell];
  return {c.x + 10.0f, c.y + 9.0f};
}

}  // namespace open_driftmoor::app::hud::replay_bar_buttons
