#pragma once

// A row of small buttons drawn over a race (the replay bar): the hit test
// of its cells and the hover and press counters the drawing fades by.

#include <array>
#include <cstdint>
#include <optional>

namespace open_driftmoor::app::fe_draw::small_buttons {

inline constexpr std::size_t kCells = 7;
inline constexpr float kCellWidth = 21.0f;
inline constexpr float kCellHeight = 18.0f;
inline constexpr std::uint8_t kCounterCap = 40;

// A point in the front end's centred 640 x 480 layout coordinates.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

using CellPositions = std::array<Point, kCells>;  // top-left corners

struct SmallButtons {
  // Frames since the pointer was last over the row; below the cap the row shows.
  std::uint8_t hover = 0;
  // Per cell, frames the pointer has rested on it.
  std::array<std::uint8_t, kCells> press{};
  std::uint8_t fade = 0;  // 0 hidden, 1 fading in, 2 fading out, 3 faded out
  bool forced = false;    // kept shown while a menu, box or page is up
  std::uint64_t stamp = 0;  // ticks of the last fade change
  friend bool operator==(const SmallButtons&, const SmallButtons&) = default;
};

// The first cell that holds the point; each cell's edges belong to it.
std::optional<std::size_t> small_button_at(const CellPositions& cells, float x, float y);

// One frame of the counters. `origin` is the row's top-left corner; in a
// network replay cells 3, 4 and 6 do nothing, so resting there counts no press.
void small_buttons_tick(SmallButtons& buttons, const CellPositions& cells, Point origin,
                        const std::optional<Point>& pointer, bool network);

}  // namespace open_driftmoor::app::fe_draw::small_buttons
