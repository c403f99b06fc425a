#pragma once

// The in-race panel's measures, worked out each frame before it is drawn:
// the text size after shrinking to a third of the window, the line height,
// the box, and which enhancement rows show around the selection.

#include <cstddef>
#include <string_view>

#include "open_driftmoor/app/race_panel/draw.hpp"

namespace open_driftmoor::app::race_panel {

struct ShownRows {
  std::size_t rows = 0;   // shown
  std::size_t first = 0;  // the first shown
  std::size_t sel = 0;    // the selection, clamped to the list
  friend bool operator==(const ShownRows&, const ShownRows&) = default;
};

// `fit` rows fit; at least 3 show, never more than `n`, the selection in view.
ShownRows shown_rows(std::size_t fit, std::size_t n, std::size_t selected, std::size_t scroll);
// "^v", "^", "v" or "" for rows hidden above and below.
std::string_view scroll_marks(std::size_t first, std::size_t rows, std::size_t n);
// A graph bar's width for a text column `gw` pixels wide.
float graph_bar_width(float gw);

struct PanelLayout {
  float K = 0.0f;  // text size
  float pad = 0.0f;
  float pad2 = 0.0f;
  float text_w = 0.0f;
  float line_h = 0.0f;
  float panel_w = 0.0f;
  float panel_h = 0.0f;
  float graph_h = 0.0f;
  float fixed_h = 0.0f;
  ShownRows shown;
};

PanelLayout layout_panel(const PanelView& view, const PanelDrawContext& ctx, float font_size);

}  // namespace open_driftmoor::app::race_panel
