/*
 * Paints the colour picker from back to front: the box, the panel below it, the lightness bar, the
 * preview, the square, the slot row and the two buttons. Places come from color_picker_layout_at,
 * the same function the pointer handling uses, so what is seen and what reacts stay aligned.
 * Colours come from the screen's picker_hsl, custom_colors and picker_slot. Whether the picker is
 * open is not tested here; that is up to the caller.
 */
#include <algorithm>
#include <cmath>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::picker {
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using primitives::kOpaqueBlack;
using primitives::kOpaqueWhite;
using primitives::push_flat_rect;

namespace {

constexpr Rgba kOrange{1.0f, 187.0f / 255.0f, 0.0f, 1.0f};
constexpr Rgba kDarkRed{188.0f / 255.0f, 0.0f, 0.0f, 1.0f};
// Bounds the lightness bar's loop, so a huge width cannot add sprites without end.
constexpr int kMaxColumns = 1024;

// Goes through the ARGB form, so the bar and preview show the same byte values that a slot would
// store.
Rgba hsl(float h, float s, float l) { return units::argb_tint(hsl_to_argb(h, s, l)); }

void frame(const Screen& s, std::vector<Sprite>& out, float aspect, float x, float y, float w, float h,
           const Rgba& colour) {
  widgets::push_outline_rect(s, aspect, out, x, y, w, h, colour);
}

void text(const Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out, std::string_view font_name,
          std::uint32_t id, float x, float y, float box, const Rgba& colour) {
  const text::FeFont* font = text_draw::find_font(s, font_name);
  // A missing font, string table or string leaves the label out and the rest of the picker is
  // still drawn.
  if (font == nullptr || c.strings == nullptr) return;
  const auto t = kvq_formats::fe_strings::fe_text_by_id(*c.strings, id);
  if (t) text_draw::draw_fe_text(out, c.aspect, *font, *t, x, y, box, 1, colour);
}

}  // namespace

void draw_color_picker(const Screen& s, const widgets::ElementDrawContext& c, std::vector<Sprite>& out) {
  const float a = c.aspect, x = c.x, y = c.y, w = c.width, h = c.height;
  const auto [H, S, L] = s.picker_hsl;
  push_flat_rect(s, out, a, {x, y, w, h}, kOrange);
  frame(s, out, a, x, y, w, h, kOpaqueBlack);
  text(s, c, out, "univers7b.ffn", 610, x, y + 2, w, kOpaqueBlack);
  const Rgba panel_bottom = primitives::byte_colour(130, 168, 176, 178);
  // The corners run top left, top right, bottom left, bottom right, and the colours follow that
  // order, so the panel fades from orange downwards.
  primitives::push_quad_pair(s, out, a, {{{x, y + h}, {x + w, y + h}, {x, y + h + 160}, {x + w, y + h + 160}}},
                             {kOrange, kOrange, panel_bottom, panel_bottom});
  // The panel's 160 units hold the whole layout, whose buttons end 155 below the box.
  frame(s, out, a, x, y + h, w, 160, kOpaqueBlack);

  const ColorPickerLayout l = color_picker_layout_at(x, y, w, h);
  {  // Lightness bar, one column a unit.
    const PickerRect& r = l.rects[kLightnessBar];
    const float d = r.x1 - r.x0, bh = r.y1 - r.y0;
    // Counted, not stepped in floats: far from the origin a float step of 1
    // changes nothing.
    for (int k = 0; k <= kMaxColumns && r.x0 + static_cast<float>(k) <= r.x1; ++k) {
      const float col = r.x0 + static_cast<float>(k);
      // A column's share of the width is its lightness: in a bar 115 wide, column 23 shows 0.2 and
      // column 115 shows 1.
      push_flat_rect(s, out, a, {col, r.y0, 1, bh}, hsl(H, S, (col - r.x0) / d));
    }
    frame(s, out, a, r.x0 - 1, r.y0 - 1, d + 2, bh + 2, kOpaqueBlack);
    // The marker is placed by lightness: with d 115 and L 0.5, 56.5 rounds to 57, and its frame
    // starts one unit further right.
    const float m = r.x0 + std::round((d - 2.0f) * L);  // halves away from zero
    frame(s, out, a, m + 1, r.y0 - 2, 3, bh + 4, kOpaqueBlack);
  }
  {
    const PickerRect& r = l.rects[kPreview];
    push_flat_rect(s, out, a, {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}, hsl(H, S, L));
    frame(s, out, a, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, kOpaqueBlack);
  }
  {
    const PickerRect& r = l.rects[kSquare];
    // The square's colours are a picture drawn at its own size. Without the icon or its picture,
    // only the frame below appears.
    if (s.color_box_icon)
      if (const records::Picture* p = pictures::cached_picture(s, *s.color_box_icon))
        primitives::push_picture(out, a, p->image, r.x0, r.y0, p->width, p->height, kOpaqueWhite);
    frame(s, out, a, r.x0 - 1, r.y0 - 1, (r.x1 - r.x0) + 2, (r.y1 - r.y0) + 2, kOpaqueBlack);
  }
  {
    const PickerRect& r = l.rects[kSlotRow];
    // Slots are whole units wide: a row of 140 gives 17 each, so eight of them cover 136. The
    // floor of 1 applies to the drawn width and not to the spacing.
    const float cw = std::trunc((r.x1 - r.x0) * 0.125f), cwm = std::max(cw, 1.0f), rh = r.y1 - r.y0;
    for (std::size_t i = 0; i < 8; ++i) {
      const float sx = r.x0 + static_cast<float>(i) * cw;
      push_flat_rect(s, out, a, {sx, r.y0, cwm, rh}, units::argb_tint(s.custom_colors[i]));
      frame(s, out, a, sx, r.y0, cwm, rh, kOpaqueBlack);
    }
    // The chosen slot's white frame comes after the loop, or the black frame of the next slot
    // would paint over their shared edge.
    const float sx = r.x0 + static_cast<float>(std::min<std::uint64_t>(s.picker_slot, 7)) * cw;
    frame(s, out, a, sx, r.y0, cwm, rh, kOpaqueWhite);
  }
  // With no drawn pointer neither button counts as hovered.
  const auto p = widgets::drawn_pointer(s);
  const std::uint32_t hovered = p ? color_picker_region_at(l, p->first, p->second) : kRegionNone;
  for (const auto& [rect, id, label] :
       {std::tuple{kAccept, kRegionAccept, 702u}, std::tuple{kCancel, kRegionCancel, 703u}}) {
    const PickerRect& r = l.rects[rect];
    const float bw = r.x1 - r.x0, bh = r.y1 - r.y0;
    push_flat_rect(s, out, a, {r.x0, r.y0, bw, bh}, hovered == id ? kOrange : kDarkRed);
    text(s, c, out, "universc11b.ffn", label, r.x0, r.y0 + 2, bw, kOpaqueWhite);
    // A hovered button gets an outline box and the other the input shading; both go over the
    // label, and the black frame comes last.
    if (hovered == id) primitives::push_outline_box(s, out, a, {r.x0, r.y0, bw, bh});
    else widgets::push_input_shading(s, out, a, r.x0, r.y0, bw, bh);
    frame(s, out, a, r.x0, r.y0, bw, bh, kOpaqueBlack);
  }
}

}  // namespace kvq_game::layout::picker
