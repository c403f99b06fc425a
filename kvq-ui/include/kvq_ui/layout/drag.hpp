#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq_ui/layout/screen.hpp"

// Moving and ending a picture drag, the adjustable indicator bar under the
// pointer, and the screen-wide values pushed into a screen and its panels.
namespace kvq_game::layout::drag {

using screen::FrontEntry;
using screen::Screen;
using Point = std::pair<float, float>;

// Every screen tests the point as given, untranslated: the drag's start was
// recorded untranslated as well.
void drag_element_to(Screen& s, Point p);
void end_drag(Screen& s);

struct DraggedElement {
  std::uint64_t element = 0;  // own index in the screen holding the drag
  Point offset{0.0f, 0.0f};
  friend bool operator==(const DraggedElement&, const DraggedElement&) = default;
};
std::optional<DraggedElement> dragged_element(const Screen& s);

struct IndicatorHit {
  std::string binding;
  std::uint64_t element = 0;  // global
  float fraction = 0.0f;      // 0 at the bar's left edge, 1 at its right
  friend bool operator==(const IndicatorHit&, const IndicatorHit&) = default;
};
std::optional<IndicatorHit> indicator_bar_at_point(const Screen& s, Point p);

// On the screen and every panel.
void set_camera_picture_numbers(Screen& s, std::array<std::int32_t, 4> numbers);
void set_selected_camera(Screen& s, std::uint64_t camera);
void set_hud_preview_options(Screen& s, std::vector<FrontEntry> entries, float a, float b);
void set_shared_entry_list(Screen& s, std::vector<FrontEntry> entries);

}  // namespace kvq_game::layout::drag
