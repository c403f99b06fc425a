#pragma once

#include <vector>

#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widget_kind.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "kvq_renderer/sprite.hpp"

// The kinds the draw pass hands to the dedicated widget drawers: the
// dead-zone editor, text boxes, list boxes, movie boxes and the showcase,
// drop-down lists and colour boxes.
namespace kvq_game::layout::widget_dispatch {

using kvq_renderer::sprite::Sprite;
using widget_kind::WidgetKind;

bool drawn_here(WidgetKind kind) noexcept;

// True when an element that drew nothing must not be reported (a dead-zone
// editor without an active controller). Open popups go to `overlay`.
bool draw_widget(screen::Screen& s, const widgets::ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out,
                 std::vector<Sprite>& overlay);

}  // namespace kvq_game::layout::widget_dispatch
