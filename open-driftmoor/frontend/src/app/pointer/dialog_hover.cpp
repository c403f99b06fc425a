/*
 * Lays out a dialog's buttons in a fixed column and reports how many the pointer has just entered.
 * Each hover pass recomputes the rows and stores the result in `lit`, which the next pass reads to
 * tell entering from resting.
 */
#include "open_driftmoor/app/pointer/dialog_hover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace open_driftmoor::app::pointer::dialog_hover {
namespace {

constexpr float kLeft = 280.0f, kRight = 360.0f, kButtonHeight = 18.0f, kRowStep = 21.0f;

// Toward zero; NaN 0; held to 32 bits.
std::int64_t whole(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

float button_row_top(std::uint8_t style, float text_height, std::uint64_t row) {
  const std::int64_t t = whole(static_cast<double>(text_height) + 20.0);
  const std::int64_t h = t + (style == 0 ? 21 : style == 1 ? 42 : 60);
  // `h / 2` is integer division, so odd heights round down. Style 0 with text height 40 gives t =
  // 60 and h = 81, so row 0 starts at 240 - 40 + 60 = 260 and row 1 at 281.
  const double top = 240.0 - static_cast<double>(h / 2) + static_cast<double>(t) +
                     static_cast<double>(kRowStep) * static_cast<double>(row) + (style == 2 ? 18.0 : 0.0);
  return static_cast<float>(top);
}

std::uint32_t dialog_hover_sounds(kvq_game::layout::overlays::FeDialog& dialog, std::pair<float, float> point,
                                  float text_height) {
  const auto [x, y] = point;
  std::uint32_t entered = 0;
  for (std::uint64_t j = 0; j < dialog.buttons.size(); ++j) {
    const float top = button_row_top(dialog.box_kind, text_height, j);
    const bool inside = kLeft <= x && x <= kRight && top <= y && y <= top + kButtonHeight;
    auto& button = dialog.buttons[j];
    if (inside && !button.lit) ++entered;
    button.lit = inside;
  }
  return entered;
}

}  // namespace open_driftmoor::app::pointer::dialog_hover
