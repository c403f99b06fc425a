#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/screen.hpp"

// The drop-down box of a focused combo: it hangs below the element, may be
// wider and slide left, and has a scroll bar of 13-unit arrows in a 16-unit
// column with a thumb of at least 16 units. Its scroll state, the parts and
// rows under a point and the thumb drag. Layout units.
namespace kvq_game::layout::combo {

using lists::Rect;
using screen::Screen;

// The box of element `own` placed at (x, y); none without rows.
std::optional<Rect> list_selection_box_rect(const Screen& s, const kvq_formats::lc::LcElement& e, std::uint64_t own,
                                            float x, float y);

struct ListScrollState {
  std::uint64_t steps = 0;  // the scroll limit + 1
  float bar_x = 0.0f;       // left edge of the 16-unit column
  float box_top = 0.0f;
  float box_height = 0.0f;
  std::uint64_t scroll = 0;
  friend bool operator==(const ListScrollState&, const ListScrollState&) = default;
};
// None without rows or while the box is taller than the rows.
std::optional<ListScrollState> list_scroll_state(const Screen& s, std::uint64_t own);

enum class ScrollbarPart : std::uint32_t { None = 0, Up = 1, Down = 2, Thumb = 3, Track = 4 };

// The bar at (x, y), h high, with n steps and step f shown; edges count.
ScrollbarPart scrollbar_part_at(float x, float y, float h, std::int32_t n, std::int32_t f, float px,
                                float py) noexcept;

struct ThumbTravel {
  std::int32_t travel = 0;  // track length less thumb length
  std::uint64_t steps = 0;
  friend bool operator==(const ThumbTravel&, const ThumbTravel&) = default;
};
std::optional<ThumbTravel> list_scrollbar_thumb(const Screen& s, std::uint64_t global);

struct ScrollDragAnchor {
  std::uint64_t element = 0;  // global
  float anchor_y = 0.0f;      // top screen's units
  std::uint64_t scroll = 0;   // when the drag began
  friend bool operator==(const ScrollDragAnchor&, const ScrollDragAnchor&) = default;
};
std::optional<ScrollDragAnchor> scroll_drag_anchor(const Screen& s, std::uint64_t global, ScrollbarPart pressed,
                                                   float pointer_y);

struct PartHit {
  std::uint64_t element = 0;  // global
  ScrollbarPart part = ScrollbarPart::None;
  friend bool operator==(const PartHit&, const PartHit&) = default;
};
// The focused drop-down's scroll bar part under the point; allocates nothing.
std::optional<PartHit> list_scrollbar_part_at(const Screen& s, float x, float y);

struct RowHit {
  std::uint64_t element = 0;  // global
  std::uint64_t row = 0;
  friend bool operator==(const RowHit&, const RowHit&) = default;
};
// The focused drop-down's row under the point; allocates nothing.
std::optional<RowHit> list_part_at(const Screen& s, float x, float y);

}  // namespace kvq_game::layout::combo
