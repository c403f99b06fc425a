#pragma once

// The FE dialog's buttons under the pointer: where each button row sits for
// the dialog's style and text height, and which buttons the pointer has
// newly entered. Front-end units.

#include <cstdint>
#include <utility>

#include "kvq_ui/layout/overlays.hpp"

namespace open_driftmoor::app::pointer::dialog_hover {

inline constexpr std::uint32_t kHoverSound = 6;

// The top of button row `row`: t = text height + 20 cut to whole units, the
// box t + 21, t + 42 or t + 60 high by style, centred on y = 240.
float button_row_top(std::uint8_t style, float text_height, std::uint64_t row);

// Each button's hovered flag (`lit`) follows the point (80 x 18 from x 280,
// edges included); the number of buttons newly entered, one sound 6 each.
std::uint32_t dialog_hover_sounds(kvq_game::layout::overlays::FeDialog& dialog, std::pair<float, float> point,
                                  float text_height);

}  // namespace open_driftmoor::app::pointer::dialog_hover
