#pragma once

#include <vector>

#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widget_kind.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "kvq_renderer/sprite.hpp"

// What the draw pass draws itself, kind by kind: shapes, bars, panels, the
// car view, pictures, labels, buttons, check boxes, sliders, tab buttons
// and the career screens' tables.
namespace kvq_game::layout::kinds {

using kvq_renderer::sprite::Sprite;
using screen::Screen;
using widget_kind::WidgetKind;
using widgets::ElementDrawContext;

// True when the pass draws this kind itself.
bool drawn_by_pass(WidgetKind kind) noexcept;

// Appends the element's records; true when an element that drew nothing
// must not be reported.
bool draw_kind(Screen& screen, const ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out);

// Two shaded strips inset 1 unit: white fading down, then black darkening.
void push_gloss(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float width,
                float height);

// The glinty box's glint: the element's rectangle glint, drawn only while
// its latch allows.
void glinty_box_glint(const Screen& screen, const widgets::GlintRequest& r, std::vector<Sprite>& out, float aspect);

}  // namespace kvq_game::layout::kinds
