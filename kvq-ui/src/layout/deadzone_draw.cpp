/*
 * Paints one dead-zone bar as a back-to-front run of sprites: two coloured spans mirrored about
 * the centre, a marker for the live axis value, then four handles. The bounds come from
 * current_table, and the drag and hover state set by the pointer functions decides how each handle
 * looks. The positions use the same half width and 128ths as the hit test, so a change to the
 * scaling must be made in both places.
 */
#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/props.hpp"

namespace kvq_game::layout::deadzone {
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using primitives::push_flat_rect;

namespace {

// From (253, 179, 6) at 0 through (255, 215, 108) at 50 to (230, 0, 0) at 100.
Rgba span_colour(float c) {
  // Channels are given as bytes and returned as 0 to 1; at c = 25 the colour is (254, 197, 57)
  // before the division.
  const auto mix = [](float a, float b, float f) { return (a + (b - a) * f) / 255.0f; };
  if (c <= 50.0f) {
    const float f = c / 50.0f;
    return {mix(253, 255, f), mix(179, 215, f), mix(6, 108, f), 1.0f};
  }
  const float f = (c - 50.0f) / 50.0f;
  return {mix(255, 230, f), mix(215, 0, f), mix(108, 0, f), 1.0f};
}

// The selection is counted among active entries only: for inactive, active, active and selection 1
// the third entry is returned. Null means that fewer are active than the selection needs.
const ControllerEntry* selected_controller(const Screen& s) {
  std::uint64_t n = 0;
  for (const ControllerEntry& c : s.controllers) {
    if (c.active == 0) continue;
    if (n++ == s.controller_selection) return &c;
  }
  return nullptr;
}

// Four gradient strips over the 5-unit handle: light along the top and left, dark along the right
// and bottom, each fading to zero alpha inwards.
void handle_bevel(const Screen& s, std::vector<Sprite>& out, float aspect, float hx, float y, float h) {
  const Rgba w1{1, 1, 1, kHandleHighlightAlpha}, w0{1, 1, 1, 0}, k1{0, 0, 0, kHandleShadowAlpha}, k0{0, 0, 0, 0};
  using P = primitives::LayoutPoint;
  primitives::push_quad_pair(s, out, aspect, {{P{hx, y}, P{hx + 5, y}, P{hx + 2, y + 3}, P{hx + 3, y + 3}}},
                             {w1, w1, w0, w0});
  primitives::push_quad_pair(s, out, aspect, {{P{hx, y}, P{hx + 1, y}, P{hx, y + h}, P{hx + 1, y + h}}},
                             {w1, w0, w1, w0});
  primitives::push_quad_pair(s, out, aspect, {{P{hx + 4, y}, P{hx + 5, y}, P{hx + 4, y + h}, P{hx + 5, y + h}}},
                             {k0, k1, k0, k1});
  primitives::push_quad_pair(s, out, aspect,
                             {{P{hx + 2, y + h - 3}, P{hx + 3, y + h - 3}, P{hx, y + h}, P{hx + 5, y + h}}},
                             {k0, k0, k1, k1});
}

}  // namespace

bool draw_deadzone(const Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out) {
  if (!any_controller_active(s)) return true;
  if (c.element == nullptr) return false;
  const auto hv = props::element_prop_number(s, *c.element, "hackindex");
  const std::uint64_t a = hv ? kvq_base::saturating_cast<std::uint64_t>(*hv) : 0;
  // Keeps the axis inside the 16 bounds, the mask shift and the axis values used below.
  if (a >= 8) return false;
  const ControllerEntry* ctl = selected_controller(s);
  // Draws nothing when the controller's mask has no bit for this axis.
  if (ctl == nullptr || (ctl->axis_mask >> a & 1u) == 0) return false;
  const float aspect = c.aspect, x = c.x, y = c.y;
  const std::int64_t half = bar_half(c.width);
  const DeadzoneTable& t = current_table(s);
  // Bounds in use are 0..128; a stray value must not stretch the spans.
  const std::int64_t low = std::clamp(t.bounds[a * 2], 0, 128), high = std::clamp(t.bounds[a * 2 + 1], 0, 128);
  // First whole units, then percent of the half width. Half 100 with bounds 32 and 64 gives 25 and
  // 50 for both pairs.
  const std::int64_t inner = half * low / 128, outer = half * high / 128;
  const std::int64_t p_in = inner * 100 / half, p_out = outer * 100 / half;
  const float step = static_cast<float>(half) / 100.0f;
  const float H = std::max(c.height, 1.0f);
  const float hf = static_cast<float>(half);
  // The left span is built from strips of one percent each. For percents 25 and 50 it covers
  // strips 50 to 74, and the colour moves towards the red end nearer the centre. Equal percents
  // draw neither strips nor shadow.
  if (100 - p_out < 100 - p_in) {
    for (std::int64_t i = 100 - p_out; i < 100 - p_in; ++i)
      push_flat_rect(s, out, aspect, {x + 1 + static_cast<float>(i) * step, y, step, H},
                     span_colour(static_cast<float>(i) + 0.5f));
    primitives::push_drop_shadow(
        s, out, aspect,
        {x + 1 + static_cast<float>(100 - p_out) * step, y, static_cast<float>(p_out - p_in) * step, H}, -4.0f);
  }
  // The mirror of the left span: strips 25 to 49, with the colour index reversed, so the strip
  // nearest the centre gets 74.5 on both sides.
  if (p_in < p_out) {
    for (std::int64_t i = p_in; i < p_out; ++i)
      push_flat_rect(s, out, aspect, {x + hf - 1 + static_cast<float>(i) * step, y, step, H},
                     span_colour(100.0f - (static_cast<float>(i) + 0.5f)));
    primitives::push_drop_shadow(
        s, out, aspect, {x + hf - 1 + static_cast<float>(p_in) * step, y, static_cast<float>(p_out - p_in) * step, H},
        3.0f);
  }
  const std::int64_t v = std::clamp(ctl->axes[a], 0, 65535);
  // Scaling by the width less 10 keeps the 10-unit marker inside the bar: width 210 gives 100 for
  // 32768 and 199 for 65535.
  const std::int64_t mx = v * (kvq_base::saturating_cast<std::int64_t>(c.width) - 10) / 65536;
  push_flat_rect(s, out, aspect, {x + static_cast<float>(mx), y, 10, c.height}, primitives::byte_colour(255, 187, 0, 255));
  kinds::push_gloss(s, out, aspect, x + static_cast<float>(mx), y, 10, c.height);
  // Handles in the order 1, 3, 2, 4.
  const std::pair<std::uint32_t, std::int64_t> handles[] = {
      {kLowerLeft, half - inner}, {kLowerRight, half + inner}, {kUpperLeft, half - outer}, {kUpperRight, half + outer}};
  for (const auto& [code, pos] : handles) {
    // Shifted by 2 so that the 5-unit handle is centred on its mark. The upper handles come last
    // and cover the lower ones, matching the hit test, where upper wins.
    const float hx = x + static_cast<float>(pos) - 2.0f;
    const bool dragged = s.deadzone_drag && s.deadzone_drag->element == c.index && s.deadzone_drag->grab == code;
    push_flat_rect(s, out, aspect, {hx, y, 5, c.height},
                   dragged ? primitives::byte_colour(255, 187, 0, 255) : primitives::byte_colour(188, 0, 0, 255));
    // The outline replaces the bevel on a hovered handle. The element index is compared too, so
    // another bar's handle with the same code is left alone.
    if (s.deadzone_hover && s.deadzone_hover->element == c.index && s.deadzone_hover->grab == code)
      primitives::push_outline_box(s, out, aspect, {hx, y, 5, c.height});
    else handle_bevel(s, out, aspect, hx, y, c.height);
  }
  return false;
}

}  // namespace kvq_game::layout::deadzone
